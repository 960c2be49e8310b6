#!/usr/bin/env bash
# Builds zornflash.exe and zornflash-cli.exe for 64-bit Windows from here,
# with MinGW-w64 (POSIX thread model) and a static Qt from scripts/mingwQt.sh
# (built once into its cache, then reused), warnings as errors, and packs
# them. Everything goes to build-windows/ in the clone:
#
#   zornflash.exe, zornflash-cli.exe   the programs, stripped; nothing but
#                                      Windows' own DLLs needed beside them
#   firmware\                          the (empty) firmware folder beside them
#   licenses\                          Qt's licences, notices, README.txt
#   debug\                             the programs' debug information
#   zornflash-<v>-windows-x64.zip      the portable zip of the above (less
#                                      debug\), in one folder
#   zornflash-<v>-windows-x64-setup.exe
#                                      the installer (NSIS): per user, no
#                                      administrator rights (/ALLUSERS as
#                                      administrator: for all users, with
#                                      the firewall rules); /S is silent
#   zornflash-<v>-windows-x64-relink.zip
#                                      object code, link command and Qt's
#                                      source, for linking with a changed Qt
#   cmake/                             the CMake build tree
#
#   bash scripts/windows.sh [--unit-tests]
#
# With --unit-tests it also builds the QTest unit tests (CTest label unit)
# and coreCheck for Windows, into build-windows/cmake-tests/tests/unit/ and
# tests/core/ (a build tree of their own, with ZRN_BUILD_TESTS=ON), which
# scripts/wineTests.sh runs under wine.
#
# Nothing here runs the programs or the tests.
set -euo pipefail
unitTests=0
case "${1:-}" in
    "") ;;
    --unit-tests) unitTests=1 ;;
    *) echo "windows.sh: unknown argument '$1' (--unit-tests or nothing)" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
repo="$(pwd)"
out="$repo/build-windows"
build="$out/cmake"
say() { echo "windows.sh: $*" >&2; }
started=$SECONDS

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-objcopy cmake ninja makensis zip; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        say "$tool is missing (scripts/install-deps.sh --tests installs it)"
        exit 1
    fi
done

qt="$(bash scripts/mingwQt.sh | tail -n 1)"
[ -f "$qt/lib/cmake/Qt6/Qt6Config.cmake" ] || { say "no Qt from scripts/mingwQt.sh"; exit 1; }
qtReady=$SECONDS

# CMake reads a toolchain file's flags only when it makes a build folder's
# cache, so a folder made with another toolchain file (or another Qt) starts
# afresh.
toolchain="$repo/cmake/toolchains/mingw-w64-x86_64-posix.cmake"
toolchainKey="$( { sha256sum <"$toolchain"; echo "$qt"; } | sha256sum | cut -c1-16)"
freshCache() {
    if [ -f "$1/CMakeCache.txt" ] && [ "$(cat "$1/toolchain.key" 2>/dev/null)" != "$toolchainKey" ]; then
        say "the toolchain or Qt changed: $1 is configured afresh"
        rm -f "$1/CMakeCache.txt"
    fi
    mkdir -p "$1"
    echo "$toolchainKey" >"$1/toolchain.key"
}

# The same build type as the Linux build (scripts/build.sh).
freshCache "$build"
cmake -S . -B "$build" -G Ninja --toolchain "$toolchain" \
    -DZRN_QT_PREFIX="$qt" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZRN_WERROR=ON -DZRN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)"
built=$SECONDS

version="$(sed -n 's/^inline constexpr char kZornflashVersion\[\] = "\(.*\)";$/\1/p' "$build/generated/zornflashVersion.h")"
[ -n "$version" ] || { say "no version in $build/generated/zornflashVersion.h"; exit 1; }
name="zornflash-$version-windows-x64"

# Every file of the packages dated at the commit built (objcopy too writes
# that time into the programs it strips), so that the same commit packs the
# same way.
stamp="$(git log -1 --format=%ct 2>/dev/null || date +%s)"
export SOURCE_DATE_EPOCH="$stamp"

# The programs stripped, their debug information kept apart (debug\, found
# through each program's .gnu_debuglink).
rm -rf "$out/debug" "$out/licenses" "$out/$name" "$out/$name".zip "$out/$name"-*.zip "$out/$name"-setup.exe
mkdir -p "$out/debug" "$out/firmware"
for program in zornflash zornflash-cli; do
    x86_64-w64-mingw32-objcopy --only-keep-debug "$build/app/$program.exe" "$out/debug/$program.exe.debug"
    x86_64-w64-mingw32-objcopy --strip-all --add-gnu-debuglink="$out/debug/$program.exe.debug" \
        "$build/app/$program.exe" "$out/$program.exe"
done
# Only Windows' own DLLs: the runtime and Qt are inside.
for program in zornflash zornflash-cli; do
    stray="$(x86_64-w64-mingw32-objdump -p "$out/$program.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' |
        grep -viE '^(api-ms-win-.*|advapi32|authz|bcrypt|comdlg32|crypt32|d3d9|d3d11|dwmapi|dxgi|gdi32|imm32|iphlpapi|kernel32|msvcrt|netapi32|ole32|oleaut32|secur32|shcore|shell32|shlwapi|user32|userenv|uxtheme|version|winhttp|winmm|ws2_32|wtsapi32)\.dll$' || true)"
    if [ -n "$stray" ]; then
        say "FAIL: $program.exe needs DLLs that Windows does not have: $stray"
        exit 1
    fi
done

# Licences and notices (dist/windows/licenses-README.txt says what is what).
qtDebianVersion="$(sed -n 's/^source: Debian qt6-base //p' "$qt/zornflash-recipe.txt")"
qtVersion="$(basename "$qt" | cut -d- -f2)"
mkdir -p "$out/licenses"
cp -r "$qt/share/licenses/qtbase" "$out/licenses/"
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$out/licenses/MinGW-w64.txt"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$out/licenses/GCC-runtime.txt"
sed -e "s/@VERSION@/$version/g" -e "s/@QT_VERSION@/$qtVersion/g" -e "s/@QT_DEBIAN_VERSION@/$qtDebianVersion/g" \
    dist/windows/licenses-README.txt >"$out/licenses/README.txt"
# Text files with Windows line ends, for Notepad.
find "$out/licenses" -name '*.txt' -exec sed -i 's/\r\?$/\r/' {} +

# The portable zip: one folder with the programs, firmware\ and licenses\.
mkdir -p "$out/$name"
cp -r "$out/zornflash.exe" "$out/zornflash-cli.exe" "$out/firmware" "$out/licenses" "$out/$name/"
find "$out/$name" -exec touch -h -d "@$stamp" {} +
(cd "$out" && find "$name" | LC_ALL=C sort | zip -q -X -@ "$name.zip")

# The installer.
makensis -V2 -DVERSION="$version" -DSTAGE="$out/$name" -DOUTFILE="$out/$name-setup.exe" \
    "$repo/dist/windows/zornflash.nsi" >&2

# The relink kit: what the programs are linked from, less Qt, and the link
# command with Qt's prefix as ${QT}; with the source of the Qt used.
kit="$out/$name-relink"
rm -rf "$kit"
mkdir -p "$kit/objects" "$kit/qt-source"
{
    echo '#!/bin/sh'
    echo "# Links zornflash.exe and zornflash-cli.exe $version again from the object code"
    echo "# in objects/, with the Qt $qtVersion for Windows (static, MinGW-w64 with the POSIX"
    echo '# thread model) in the folder QT names, for example one built from qt-source/'
    echo '# with your changes:'
    echo '#   QT=/path/to/qt sh relink.sh'
    echo '# CXX names the compiler when it is not x86_64-w64-mingw32-g++-posix.'
    echo 'set -e'
    echo ': "${QT:?QT must name the Qt prefix to link with}"'
    echo 'cd "$(dirname "$0")/objects"'
} >"$kit/relink.sh"
set -f
for program in zornflash zornflash-cli; do
    command="$(ninja -C "$build" -t commands "app/$program.exe" | tail -n 1)"
    command="${command#: && }"
    command="${command% && :}"
    line=""
    for word in $command; do
        case "$word" in
            -*|/*) ;;
            *)
                # Without debug information: only what linking needs.
                if [ -f "$build/$word" ] && [ "$word" != "app/$program.exe" ] && [ ! -f "$kit/objects/$word" ]; then
                    mkdir -p "$kit/objects/$(dirname "$word")"
                    x86_64-w64-mingw32-objcopy --strip-debug "$build/$word" "$kit/objects/$word"
                fi
                ;;
        esac
        word="${word//$qt/\$\{QT\}}"
        case "$word" in
            x86_64-w64-mingw32-g++-posix|*/x86_64-w64-mingw32-g++-posix) word='"${CXX:-x86_64-w64-mingw32-g++-posix}"' ;;
        esac
        [ "$word" = "app/$program.exe" ] && word="../$program.exe"
        line="$line $word"
    done
    echo "${line# }" >>"$kit/relink.sh"
done
set +f
cp "$qt"/source/* "$kit/qt-source/"
find "$kit" -exec touch -h -d "@$stamp" {} +
(cd "$out" && find "$(basename "$kit")" | LC_ALL=C sort | zip -q -X -@ "$name-relink.zip")
rm -rf "$kit" "$out/$name"

packed=$SECONDS

if [ "$unitTests" -eq 1 ]; then
    tests="$out/cmake-tests"
    freshCache "$tests"
    cmake -S . -B "$tests" -G Ninja --toolchain "$toolchain" \
        -DZRN_QT_PREFIX="$qt" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZRN_WERROR=ON -DZRN_BUILD_TESTS=ON >/dev/null
    # The QTest programs of the label and coreCheck (compared with the
    # Linux build's by scripts/wineTests.sh); the label's other tests run
    # the emulator or Python, which are Linux's.
    mapfile -t names < <(cd "$tests" && ctest -N -L unit | sed -n 's/^ *Test *#[0-9]*: \(tst_.*\|coreCheck\)$/\1/p')
    [ "${#names[@]}" -gt 0 ] || { say "no unit tests found in $tests"; exit 1; }
    cmake --build "$tests" --parallel "$(nproc)" --target "${names[@]}"
    say "${#names[@]} unit tests built for Windows in $((SECONDS - packed)) s, in $tests/tests/ (scripts/wineTests.sh runs them)"
fi

say "Qt ready in $((qtReady - started)) s ($qt); programs built in $((built - qtReady)) s; packed in $((packed - built)) s"
ls -l "$out"/*.exe "$out"/*.zip >&2
