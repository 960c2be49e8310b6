#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: all labels in the
# normal build; then the unit, integration and gui tests once more with the
# whole program (GUI included) under AddressSanitizer and
# UndefinedBehaviorSanitizer, leaks reported (suppressions, for memory Qt
# keeps for the whole process, would go in tests/sanitizers/lsan.supp);
# then each libFuzzer target for FUZZ_SECONDS seconds (default 60) under both
# sanitizers (scripts/fuzz.sh). Any failure, sanitizer report or fuzzer crash
# fails the run. Network tests run inside network namespaces they create
# themselves (needs root).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -DZRN_WERROR=ON
(cd build && ctest --output-on-failure -j2)
BUILD_TYPE=Debug bash scripts/build.sh build-asan -DZRN_WERROR=ON -DZRN_SANITIZE=ON
(cd build-asan && ctest --output-on-failure -j2 -L 'unit|integration|gui')
bash scripts/fuzz.sh
