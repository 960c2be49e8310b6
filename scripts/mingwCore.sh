#!/usr/bin/env bash
# Builds the standard C++ core (texts/, link/, store/, fleet/ and the
# platform file operations) alone, without Qt, for 64-bit Windows with
# MinGW-w64 (its win32 thread model), warnings as errors, into build-mingw/
# (or the folder given as $1): the core needs nothing but the standard
# library. scripts/windows.sh builds the whole programs, the core with them.
#
#   bash scripts/mingwCore.sh [BUILD_DIR]
#
# The build failing fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$(pwd)"
dir="$(readlink -f "${1:-build-mingw}")"

if ! command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1; then
    echo "mingwCore.sh: x86_64-w64-mingw32-g++ is missing (Debian package g++-mingw-w64-x86-64; scripts/install-deps.sh --tests installs it)" >&2
    exit 1
fi
cmake -S . -B "$dir" -G Ninja --toolchain "$repo/cmake/toolchains/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZRN_CORE_ONLY=ON -DZRN_WERROR=ON >/dev/null
cmake --build "$dir" -j2
echo "mingwCore.sh: texts, link, store and fleet build for Windows with MinGW-w64 (warnings as errors)"

# coreCheck.exe is compared with the Linux build's coreCheck by
# scripts/wineTests.sh, under wine inside a network namespace lab (wine runs
# nothing of ours outside one).
