#!/usr/bin/env bash
# Installs what the bench needs on Debian: what building and testing the
# program needs (scripts/install-deps.sh: compilers, Qt, Xvfb, xdotool,
# iproute2, python3, ...) and, for the bench alone, the XTest and X11
# headers for bench/zrn-press.c, strace for the system call counts, and
# heaptrack and zstd for bench/soak.sh --heaptrack.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bash "$here/../scripts/install-deps.sh"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
packages=(
  gcc libc6-dev
  libx11-dev libxtst-dev
  strace
  heaptrack zstd
  procps coreutils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
