#!/usr/bin/env bash
# Installs what is needed, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
if [ -x build/app/zornflash ]; then
  exec build/app/zornflash "$@"
fi
echo "Built everything in build/; the program itself is not part of this build yet."
