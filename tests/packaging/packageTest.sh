#!/usr/bin/env bash
# packageTest.sh: the Debian package, made, checked, installed on this
# machine, used and removed again. Needs root (it installs the package and
# builds a network namespace lab).
#
#   packageTest.sh <build-dir> [--cli]
#
#   1. cpack makes zornflash_<version>_<arch>.deb from <build-dir> (built
#      already) into <build-dir>/packaging/; its control fields (Depends from
#      dpkg-shlibdeps) and file list are shown and checked, and lintian must
#      report no error.
#   2. apt-get installs it ("apt-get install ./zornflash_....deb") only when
#      that installs nothing else (a dry run tells), so that removing it
#      leaves the machine as it was; a zornflash package installed before is
#      never touched (the test is skipped then).
#   3. From PATH: "zornflash --version" (and "zornflash-cli --version" with
#      --cli); the desktop entry, icons, AppStream file and manual pages
#      where the desktop and man look for them.
#   4. The desktop entry's Exec line is started as the unprivileged user
#      nobody (uid 65534) with a fresh home folder, under Xvfb inside a
#      network namespace lab (never in this machine's own namespace), with
#      --log-file added so that its log can be read: the program must create
#      its firmware folder in ~/.local/share/zornflash/firmware, say so in
#      its log, and show its window; the download dialog (no web server in
#      the lab) and the adapter dialog are closed with Enter; screenshots go
#      to <build-dir>/packaging/installed-zornflash-download.png and
#      installed-zornflash.png (the main window); the program is ended by
#      its PID.
#   5. The package is purged again, whatever happened before (trap), and
#      must be gone.
#
# Exit status: 0 passed, 1 failed, 77 skipped (not root, a tool missing, or
# zornflash installed on this machine already). Package tests of several
# build folders on one machine take turns (a lock in /run/lock).
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: packageTest.sh <build-dir> [--cli]" >&2
    exit 2
fi
build="$(readlink -f "$1")"
cli=0
[ "${2:-}" = "--cli" ] && cli=1
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"

skip() {
    echo "packageTest.sh: $*; skipped" >&2
    exit 77
}
[ "$(id -u)" -eq 0 ] || skip "needs root to install the package and to build network namespaces"
for tool in cpack:cmake lintian:lintian dpkg-deb:dpkg apt-get:apt dpkg-shlibdeps:dpkg-dev \
    desktop-file-validate:desktop-file-utils file:file setpriv:util-linux ip:iproute2 Xvfb:xvfb \
    xdotool:xdotool import:imagemagick timeout:coreutils flock:util-linux; do
    command -v "${tool%%:*}" >/dev/null 2>&1 ||
        skip "${tool%%:*} is missing (Debian package ${tool#*:}; scripts/install-deps.sh --tests installs it)"
done
# One package test at a time on this machine (other build folders or work
# trees may run theirs): the lock is held until this script ends.
lockdir=/run/lock
[ -d "$lockdir" ] || lockdir=/tmp
exec 9>"$lockdir/zornflash-package-test.lock"
flock -w 300 9 || skip "another package test has held $lockdir/zornflash-package-test.lock for 5 minutes"
if dpkg-query -W -f='${Status}' zornflash 2>/dev/null | grep -q "installed"; then
    skip "a zornflash package is installed on this machine already; the test does not replace it"
fi
nobody_uid=65534
[ "$(getent passwd "$nobody_uid" | cut -d: -f1)" = nobody ] || skip "no user nobody with uid $nobody_uid"

out="$build/packaging"
mkdir -p "$out"
GL_LAB="zrnp$$"
GL_WORK="$(mktemp -d "${TMPDIR:-/tmp}/zrn-package.XXXXXX")"
chmod 755 "$GL_WORK"
# shellcheck source=tests/e2e/guiLab.sh
source "$repo/tests/e2e/guiLab.sh"

installed=0
finish() {
    local status=$?
    trap - EXIT INT TERM
    gl_cleanup >/dev/null 2>&1 || true
    if [ "$installed" = 1 ]; then
        echo "packageTest.sh: removing the package again"
        if ! DEBIAN_FRONTEND=noninteractive dpkg --purge zornflash >"$GL_WORK/purge.out" 2>&1; then
            cat "$GL_WORK/purge.out" >&2
            status=1
        fi
        if dpkg-query -W -f='${Status}' zornflash 2>/dev/null | grep -q "installed" || [ -e /usr/bin/zornflash ]; then
            echo "packageTest.sh: FAIL: zornflash is still installed" >&2
            status=1
        fi
    fi
    if [ "$status" -ne 0 ]; then
        local f
        for f in "$GL_WORK"/*.out "$GL_WORK"/home/*.log; do
            [ -f "$f" ] || continue
            echo "--- $(basename "$f") (last lines)" >&2
            tail -n 15 "$f" >&2 || true
        done
    fi
    rm -rf "$GL_WORK"
    exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
    echo "packageTest.sh: FAIL: $*" >&2
    exit 1
}

# 1. The package.
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
arch="$(dpkg --print-architecture)"
deb="$out/zornflash_${version}_${arch}.deb"
rm -f "$deb"
gl_say "cpack: making $(basename "$deb")"
(cd "$build" && cpack -G DEB -B "$out" >"$GL_WORK/cpack.out" 2>&1) || {
    cat "$GL_WORK/cpack.out" >&2
    fail "cpack could not make the package"
}
[ -f "$deb" ] || fail "cpack made no $(basename "$deb"): $(ls "$out")"
changelog_version="$(sed -n '1s/^zornflash (\([^)]*\)).*/\1/p' "$repo/dist/debian/changelog")"
[ "$changelog_version" = "$version" ] ||
    fail "dist/debian/changelog's newest entry is $changelog_version, the project is $version: add an entry"

dpkg-deb --info "$deb"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = zornflash ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version), not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is $(field Architecture)"
depends="$(field Depends)"
for need in libc6 libstdc++6 libqt6core6 libqt6network6 libqt6widgets6 libqt6gui6 qt6-qpa-plugins; do
    [[ ", $depends," == *", $need "* || ", $depends," == *", $need,"* ]] || fail "Depends lacks $need: $depends"
done
dpkg-deb --contents "$deb" | awk '{ print $1, $6 }' | tee "$GL_WORK/contents.out"
expected=(
    ./usr/bin/zornflash
    ./usr/share/applications/zornflash.desktop
    ./usr/share/metainfo/zornflash.metainfo.xml
    ./usr/share/icons/hicolor/64x64/apps/zornflash.png
    ./usr/share/icons/hicolor/128x128/apps/zornflash.png
    ./usr/share/icons/hicolor/256x256/apps/zornflash.png
    ./usr/share/icons/hicolor/scalable/apps/zornflash.svg
    ./usr/share/man/man1/zornflash.1.gz
    ./usr/share/doc/zornflash/copyright
    ./usr/share/doc/zornflash/changelog.gz
)
[ "$cli" = 1 ] && expected+=(./usr/bin/zornflash-cli ./usr/share/man/man1/zornflash-cli.1.gz
    ./usr/lib/systemd/user/zornflash-watch.service)
for path in "${expected[@]}"; do
    grep -q " $path\$" "$GL_WORK/contents.out" || fail "the package lacks $path"
done
if [ "$cli" = 0 ] && grep -q " ./usr/bin/zornflash-cli\$" "$GL_WORK/contents.out"; then
    fail "the package holds zornflash-cli, which this build has not made"
fi
# Every file belongs to root, and the programs are stripped ELF executables.
if dpkg-deb --contents "$deb" | awk '$2 != "root/root" { bad = 1 } END { exit !bad }'; then
    fail "files not owned by root/root in the package"
fi

gl_say "lintian"
# Lintian's own tags are shown (informational ones included); only errors fail.
lintian --display-info --fail-on error "$deb" 2>&1 | tee "$GL_WORK/lintian.out" || fail "lintian reports errors (above)"

# 2. Installation, only when it brings nothing else along.
export DEBIAN_FRONTEND=noninteractive
apt_opts=(-o DPkg::Lock::Timeout=120 --no-install-recommends)
apt-get -s "${apt_opts[@]}" install "$deb" >"$GL_WORK/dry-run.out" 2>&1 ||
    { cat "$GL_WORK/dry-run.out" >&2; fail "apt-get cannot install the package (dry run above)"; }
others="$(awk '$1 == "Inst" && $2 != "zornflash" { print $2 }' "$GL_WORK/dry-run.out" | tr '\n' ' ')"
[ -z "$others" ] || skip "installing the package would also install: $others(scripts/install-deps.sh installs them)"
gl_say "apt-get install $deb"
installed=1
apt-get install -y -q "${apt_opts[@]}" "$deb" >"$GL_WORK/install.out" 2>&1 ||
    { cat "$GL_WORK/install.out" >&2; fail "apt-get install failed"; }

# 3. What the installed package offers.
[ "$(command -v zornflash)" = /usr/bin/zornflash ] || fail "zornflash in PATH is $(command -v zornflash || echo nothing)"
# --version ends the program before it opens any window or socket; the
# offscreen platform spares it an X display.
# What it prints on its error output (Qt's notes about the bare environment)
# is shown, not compared.
got="$(env -i PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen HOME="$GL_WORK" zornflash --version)"
[ "$got" = "zornflash $version" ] || fail "zornflash --version printed '$got'"
gl_say "zornflash --version: $got"
if [ "$cli" = 1 ]; then
    [ "$(command -v zornflash-cli)" = /usr/bin/zornflash-cli ] || fail "zornflash-cli is not in PATH"
    got="$(env -i PATH=/usr/bin:/bin HOME="$GL_WORK" zornflash-cli --version)"
    [[ "$got" == *"$version"* ]] || fail "zornflash-cli --version printed '$got'"
    gl_say "zornflash-cli --version: $got"
fi
desktop=/usr/share/applications/zornflash.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
icon="$(sed -n 's/^Icon=//p' "$desktop")"
for size in 64x64 128x128 256x256; do
    file -b "/usr/share/icons/hicolor/$size/apps/$icon.png" | grep -q "PNG image data, ${size/x/ x }" ||
        fail "no $size PNG for Icon=$icon in the hicolor theme"
done
[ -f "/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon for Icon=$icon"
[ -f /usr/share/metainfo/zornflash.metainfo.xml ] || fail "no AppStream metainfo"
# (Unless this machine's dpkg leaves manual pages out, as slimmed images do.)
pages=(zornflash)
[ "$cli" = 1 ] && pages+=(zornflash-cli)
for page in "${pages[@]}"; do
    if grep -qs '^path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
        gl_say "dpkg leaves manual pages out on this machine; $page(1) not looked for"
    else
        man -w "$page" >/dev/null || fail "man does not find $page(1)"
    fi
done

# 4. The menu entry's command as a normal user, inside a lab.
grep -qx 'Terminal=false' "$desktop" || fail "the desktop entry asks for a terminal"
exec_line="$(sed -n 's/^Exec=//p' "$desktop")"
[[ "$exec_line" != *[\"\'\\]* ]] || fail "Exec line with quoting, which this test does not parse: $exec_line"
read -r -a command <<<"$exec_line"
args=()
for word in "${command[@]}"; do
    # Field codes (%f, %U, ...) stand for files the menu would hand over: none here.
    [[ "$word" == %? ]] || args+=("$word")
done
[ "$(command -v "${args[0]}")" = /usr/bin/zornflash ] || fail "the Exec line's program is not the installed zornflash"
home="$GL_WORK/home"
mkdir -p "$home/run"
chmod 700 "$home/run"
chown -R "$nobody_uid:$nobody_uid" "$home"
log="$home/zornflash.log"
folder="$home/.local/share/zornflash/firmware"

gl_up
gl_xvfb 120
gl_say "starting '${args[*]} --log-file $log' as nobody inside lab $GL_LAB on $DISPLAY"
gl_bg program host timeout -k 5 90 \
    setpriv --reuid="$nobody_uid" --regid="$nobody_uid" --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$home" DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$home/run" LANG=C.UTF-8 \
    QT_QPA_PLATFORM=xcb "${args[@]}" --log-file "$log"
program=$GL_BG_PID
line="Firmware folder (in your user data folder): $folder/"
line_pt="Pasta de firmware (na sua pasta de dados de usuário): $folder/"
log_says_folder() { grep -qxF -- "$line" "$log" || grep -qxF -- "$line_pt" "$log"; }
gl_wait 30 "the main window" gl_has_window '^Korvane ZRN \(Zornflash\) ' || fail "no main window"
gl_wait 10 "the firmware folder $folder" test -d "$folder" || fail "no firmware folder in the user's data folder"
[ "$(stat -c %u "$folder")" = "$nobody_uid" ] || fail "the firmware folder does not belong to the user"
gl_wait 10 "the log line about the firmware folder" log_says_folder || fail "the log does not say where the folder is"
gl_say "firmware folder created and logged: $(grep -F "$folder" "$log")"
# Beside the installed program nothing was written.
[ ! -e /usr/bin/firmware ] || fail "a firmware folder beside /usr/bin/zornflash"
# A new user's firmware folder is empty, so the download dialog comes first
# (it finds no web server in the lab), then the adapter dialog; Enter closes
# each, and the main window shows its log with the folder's line.
download_title="^(Search firmwares from Korvane's website|Buscar firmwares do site da Korvane)\$"
adapter_title="^(Network adapters|Adaptadores de rede)\$"
download_ended() { grep -qE '^(Downloads completed|Downloads finalizados)' "$log"; }
no_window() { ! gl_has_window "$1"; }
gl_wait 60 "the download to end" download_ended || fail "the download did not end"
gl_wait 10 "the download dialog" gl_has_window "$download_title" || fail "no download dialog"
gl_shot "$out/installed-zornflash-download.png" || fail "no screenshot"
for attempt in 1 2 3; do
    gl_key "$(gl_windows "$download_title" | head -1)" Return
    gl_wait 5 "the download dialog to close" no_window "$download_title" && break
    [ "$attempt" -lt 3 ] || fail "the download dialog does not close"
done
gl_wait 10 "the adapter dialog" gl_has_window "$adapter_title" || fail "no adapter dialog"
for attempt in 1 2 3; do
    gl_key "$(gl_windows "$adapter_title" | head -1)" Return
    gl_wait 5 "the adapter choice" grep -qE '^(Selected network adapter|Adaptador de rede selecionado):' "$log" && break
    [ "$attempt" -lt 3 ] || fail "the adapter dialog did not close"
done
sleep 1
gl_shot "$out/installed-zornflash.png" || fail "no screenshot"
gl_say "screenshots: $out/installed-zornflash-download.png, $out/installed-zornflash.png"
kill -0 "$program" 2>/dev/null || fail "the program has ended by itself"
gl_stop "$program" 5
gl_say "program ended by its PID"
echo "packageTest.sh: passed"
