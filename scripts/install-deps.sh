#!/usr/bin/env bash
# Installs what building and running Zornflash needs on Debian; with --tests
# also what its tests need (package checkers, the Windows cross compilers and
# wine for the Windows builds, NSIS and zip for the Windows packages).
#
#   bash scripts/install-deps.sh [--tests]
set -euo pipefail
# Root is needed only here, to install packages: through sudo when the
# caller is not root.
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  fonts-dejavu-core fonts-liberation
  iproute2 python3
  xvfb xauth x11-utils xdotool imagemagick
)
case "${1:-}" in
  "") ;;
  --tests)
    packages+=(
      # The files under dist/ and the Debian package (tests/packaging).
      desktop-file-utils appstream groff-base man-db lintian dpkg-dev file
      # The Windows programs and unit tests run under wine64 (e2e_wine_cli,
      # scripts/wineTests.sh), with wine's own fonts for the window and tmux
      # for a console that Ctrl-C is typed in.
      g++-mingw-w64-x86-64 wine64 fonts-wine tmux
      # Qt for Windows built from Debian's source package (scripts/mingwQt.sh:
      # apt-get source, dpkg-source, the POSIX thread model's compiler), the
      # programs for Windows and their zip and installer (scripts/windows.sh).
      dpkg-dev patch xz-utils g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
      util-linux nsis zip
    )
    ;;
  *)
    echo "install-deps.sh: unknown argument '$1' (--tests or nothing)" >&2
    exit 2
    ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  if [ -n "$SUDO" ] && ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps.sh: these packages are missing and sudo is not installed; run as root: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
