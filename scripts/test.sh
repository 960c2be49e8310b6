#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: all labels in the
# normal build (unit, integration, gui, e2e and packaging: the Debian package
# is built, checked, installed and removed again), then the standard C++
# core built for Windows with MinGW-w64 and its check program compared under
# wine, then the unit and integration tests once more under AddressSanitizer
# and UndefinedBehaviorSanitizer. Network tests run inside network
# namespaces they create themselves; they and the package test need root.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tests
bash scripts/build.sh build -DZRN_WERROR=ON
(cd build && ctest --output-on-failure -j2)
bash scripts/mingwCore.sh build-mingw build
BUILD_TYPE=Debug bash scripts/build.sh build-asan -DZRN_WERROR=ON -DZRN_SANITIZE=ON -DZRN_BUILD_GUI=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j2 -L 'unit|integration')
