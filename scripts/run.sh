#!/usr/bin/env bash
# Installs what is needed, builds, and starts the program:
#
#   bash scripts/run.sh [zornflash options ...]
#
# Root is asked for (through sudo) only to install missing Debian packages;
# the build and the program run as the calling user. Started with sudo, it
# installs as root and then builds and runs as the user who called sudo.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "${SUDO_USER}" != "root" ]; then
    bash scripts/install-deps.sh
    exec sudo -u "$SUDO_USER" -H --preserve-env=DISPLAY,XAUTHORITY,WAYLAND_DISPLAY,XDG_RUNTIME_DIR \
        env ZRN_DEPS_DONE=1 bash scripts/run.sh "$@"
fi
if [ -z "${ZRN_DEPS_DONE:-}" ]; then
    bash scripts/install-deps.sh
fi
bash scripts/build.sh build
exec build/app/zornflash "$@"
