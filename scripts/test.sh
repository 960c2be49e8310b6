#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: both programs and
# the unit tests built for Windows (scripts/windows.sh --unit-tests); all
# labels in the normal build (unit, integration, gui, e2e and packaging: the
# Debian package is built, checked, installed and removed again; the e2e
# label includes zornflash-cli.exe under wine in a lab, e2e_wine_cli); the
# Windows unit tests under wine in a lab, with coreCheck.exe compared with
# the Linux coreCheck (scripts/wineTests.sh); then the unit, integration and
# gui tests once more with the whole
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
# fails early; then the Windows build, and the integration, e2e (the wine
# ones need build-windows/) and packaging tests.
(cd build && ctest --output-on-failure -j2 -L 'unit|gui')
bash scripts/windows.sh --unit-tests
(cd build && ctest --output-on-failure -j2 -LE 'unit|gui')
bash scripts/wineTests.sh build-windows/cmake-tests build
BUILD_TYPE=Debug bash scripts/build.sh build-asan -DZRN_WERROR=ON -DZRN_SANITIZE=ON
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j2 -L 'unit|integration|gui')
bash scripts/fuzz.sh
