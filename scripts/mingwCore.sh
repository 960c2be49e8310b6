#!/usr/bin/env bash
# Builds the standard C++ core (texts/, link/, store/ and the platform file
# operations) for 64-bit Windows with MinGW-w64, warnings as errors, into
# build-mingw/ (or the folder given as $1); then, when wine64 can run here,
# runs coreCheck.exe under wine and compares what it prints with the Linux
# build's coreCheck (in build/, brought up to date).
#
#   bash scripts/mingwCore.sh [BUILD_DIR] [NATIVE_BUILD_DIR]
#
# The build failing fails the script. Without wine64, or with a wine that
# cannot start a program here, the comparison is skipped with a note; a
# difference fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$(pwd)"
dir="$(readlink -f "${1:-build-mingw}")"
native="$(readlink -f "${2:-build}")"

if ! command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1; then
    echo "mingwCore.sh: x86_64-w64-mingw32-g++ is missing (Debian package g++-mingw-w64-x86-64; scripts/install-deps.sh --tests installs it)" >&2
    exit 1
fi
cmake -S . -B "$dir" -G Ninja --toolchain "$repo/cmake/toolchains/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZRN_CORE_ONLY=ON -DZRN_WERROR=ON >/dev/null
cmake --build "$dir" -j2
echo "mingwCore.sh: texts, link, store and fleet build for Windows with MinGW-w64 (warnings as errors)"

# Debian installs wine64 outside PATH unless the package wine is there too.
wine=""
for candidate in wine64 /usr/lib/wine/wine64 wine; do
    if command -v "$candidate" >/dev/null 2>&1; then
        wine="$(command -v "$candidate")"
        break
    fi
done
if [ -z "$wine" ]; then
    echo "mingwCore.sh: wine64 is not installed; coreCheck.exe not run (skipped)"
    exit 0
fi

# The Linux build's coreCheck, brought up to date (configured first when
# that build folder is new).
[ -f "$native/CMakeCache.txt" ] || cmake -S . -B "$native" -G Ninja >/dev/null
cmake --build "$native" -j2 --target coreCheck >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/zrn-mingw.XXXXXX")"
prefix="$dir/wineprefix"
finish() {
    # wineserver ends by itself once its last program has; wait for it so
    # that nothing of this run is left behind.
    WINEPREFIX="$prefix" timeout 30 "$(dirname "$wine")/wineserver" -w 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT

(cd "$work" && "$native/tests/core/coreCheck" linux-work >linux.out 2>&1) || {
    cat "$work/linux.out" >&2
    echo "mingwCore.sh: the Linux coreCheck failed" >&2
    exit 1
}
cp "$dir/tests/core/coreCheck.exe" "$work/"
status=0
(cd "$work" && WINEPREFIX="$prefix" WINEDEBUG=-all timeout -k 10 300 "$wine" coreCheck.exe windows-work \
    >windows.raw 2>wine.err) || status=$?
if [ ! -s "$work/windows.raw" ]; then
    echo "mingwCore.sh: wine could not run coreCheck.exe here (exit status $status); comparison skipped:" >&2
    tail -n 5 "$work/wine.err" >&2 || true
    exit 0
fi
tr -d '\r' <"$work/windows.raw" >"$work/windows.out"
if ! diff -u "$work/linux.out" "$work/windows.out"; then
    echo "mingwCore.sh: FAIL: coreCheck.exe under wine printed something else than on Linux (diff above)" >&2
    exit 1
fi
if [ "$status" -ne 0 ]; then
    echo "mingwCore.sh: FAIL: coreCheck.exe ended with status $status" >&2
    exit 1
fi
echo "mingwCore.sh: coreCheck.exe under wine printed the same $(wc -l <"$work/linux.out") lines as on Linux"
