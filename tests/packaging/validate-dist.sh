#!/usr/bin/env bash
# Checks the files under dist/ that a package installs: the desktop entry
# (desktop-file-validate), the AppStream metainfo, alone and in an install
# tree beside the desktop entry and the icons (appstreamcli, without network
# access), the manual pages (groff and man with warnings on, as lintian runs
# them, and lexgrog for their NAME line) and the sizes of the PNG icons.
# Exit status: 0 all clean; 1 any error or warning; 77 nothing failed but a
# checker is not installed (packages desktop-file-utils, appstream, groff-base,
# man-db, python3).
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1

# The component id follows the desktop file's name, zornflash, which is not a
# reverse domain name; AppStream warns about that, and that one warning is
# shown as an info here. Every other warning fails.
appstream_overrides=(--override=cid-desktopapp-is-not-rdns=info)

failed=0
missing=0
fail() { echo "FAIL: $*" >&2; failed=1; }
have() {
  if command -v "$1" >/dev/null 2>&1; then return 0; fi
  echo "SKIP: $1 is not installed (Debian package $2)" >&2
  missing=1
  return 1
}
# Runs a checker; it fails when it exits non-zero or prints anything on its
# error output. Its output is shown either way.
check_quiet() {
  local what=$1 out rc
  shift
  out=$("$@" 2>&1 >/dev/null)
  rc=$?
  if [ -n "$out" ]; then echo "$out" >&2; fi
  if [ "$rc" -ne 0 ] || [ -n "$out" ]; then fail "$what"; fi
}

desktop=dist/zornflash.desktop
metainfo=dist/zornflash.metainfo.xml
manpages=(dist/man/zornflash.1 dist/man/zornflash-cli.1)

if have desktop-file-validate desktop-file-utils; then
  # It reports errors, warnings and hints all on standard output.
  out=$(desktop-file-validate "$desktop" 2>&1)
  rc=$?
  if [ -n "$out" ]; then echo "$out" >&2; fi
  if [ "$rc" -ne 0 ] || [ -n "$out" ]; then fail "desktop-file-validate $desktop"; fi
fi

if have appstreamcli appstream; then
  appstreamcli validate --no-net "${appstream_overrides[@]}" "$metainfo" >&2 ||
    fail "appstreamcli validate $metainfo"

  # The same file in the tree a package installs, so that its launchable is
  # checked against the desktop entry beside it.
  tree=$(mktemp -d)
  trap 'rm -rf -- "$tree"' EXIT
  mkdir -p "$tree/usr/share/metainfo" "$tree/usr/share/applications" \
    "$tree/usr/share/icons/hicolor/scalable/apps"
  cp "$metainfo" "$tree/usr/share/metainfo/"
  cp "$desktop" "$tree/usr/share/applications/"
  cp -r dist/icons/hicolor "$tree/usr/share/icons/"
  cp dist/icons/zornflash.svg "$tree/usr/share/icons/hicolor/scalable/apps/"
  appstreamcli validate-tree --no-net "${appstream_overrides[@]}" "$tree" >&2 ||
    fail "appstreamcli validate-tree (install tree of dist/)"
fi

if have groff groff-base; then
  for page in "${manpages[@]}"; do
    check_quiet "groff -man -ww $page" groff -man -ww -z "$page"
  done
fi
if have man man-db; then
  for page in "${manpages[@]}"; do
    check_quiet "man --warnings $page" \
      env LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page"
  done
fi
if have lexgrog man-db; then
  for page in "${manpages[@]}"; do
    lexgrog "$page" >/dev/null || fail "lexgrog $page: no NAME line that whatis can read"
  done
fi

if have python3 python3; then
  for size in 64 128 256; do
    png=dist/icons/hicolor/${size}x${size}/apps/zornflash.png
    python3 - "$png" "$size" <<'PY' || fail "$png is not a ${size}x${size} PNG"
import struct, sys
with open(sys.argv[1], "rb") as f:
    head = f.read(24)
size = int(sys.argv[2])
ok = head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR" and struct.unpack(">II", head[16:24]) == (size, size)
sys.exit(0 if ok else 1)
PY
  done
fi

if [ "$failed" -ne 0 ]; then
  echo "validate-dist: FAILED" >&2
  exit 1
fi
if [ "$missing" -ne 0 ]; then
  echo "validate-dist: skipped, a checker is missing" >&2
  exit 77
fi
echo "validate-dist: all files under dist/ are clean"
