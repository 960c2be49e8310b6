#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: all labels in the
# normal build (unit, integration, gui, e2e and packaging: the Debian package
# is built, checked, installed and removed again); then the standard C++
# core built for Windows with MinGW-w64 and its check program compared under
# wine; then the unit, integration and gui tests once more with the whole
# program (GUI included) under AddressSanitizer and
# UndefinedBehaviorSanitizer, leaks reported (suppressions, for memory Qt
# keeps for the whole process, would go in tests/sanitizers/lsan.supp);
# then each libFuzzer target for FUZZ_SECONDS seconds (default 60) under both
# sanitizers (scripts/fuzz.sh). Any failure, sanitizer report or fuzzer crash
# fails the run. Network tests run inside network namespaces they create
# themselves; they and the package test need root.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tests
bash scripts/build.sh build -DZRN_WERROR=ON
# The unit and gui tests first (a few minutes), so that a broken change
# fails early; then the integration, e2e and packaging tests.
(cd build && ctest --output-on-failure -j2 -L 'unit|gui')
(cd build && ctest --output-on-failure -j2 -LE 'unit|gui')
bash scripts/mingwCore.sh build-mingw build
BUILD_TYPE=Debug bash scripts/build.sh build-asan -DZRN_WERROR=ON -DZRN_SANITIZE=ON
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j2 -L 'unit|integration|gui')
bash scripts/fuzz.sh
