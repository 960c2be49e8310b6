#!/usr/bin/env bash
# Runs the device link's lab test (tst_linkLab) inside a network lab of its
# own, and removes the lab afterwards whatever happens. Needs root.
#
#   linkLab.sh <tst_linkLab> <zrn-emulator> [QTest arguments ...]
#
# The lab (tests/support/netlab.sh), named zrnt<pid>:
#   <lab>-host  zrn0 198.51.100.1/25    the test program
#               zrn1 198.51.100.129/25  second adapter (adapter choice)
#   <lab>-ifs   zrn0 198.51.100.20/25 and .21 .22 .23 .24 (emulated interfaces)
#   <lab>-ifs2  zrn0 198.51.100.140/25 and .141
# Exit status 77 (skipped) when not run as root or without iproute2.
set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: linkLab.sh <tst_linkLab> <zrn-emulator> [QTest arguments ...]" >&2
    exit 2
fi
test_bin="$1"
emulator="$2"
shift 2
here="$(cd "$(dirname "$0")" && pwd)"
netlab="$here/../support/netlab.sh"

if [ "$(id -u)" -ne 0 ]; then
    echo "linkLab.sh: needs root to build network namespaces; skipped" >&2
    exit 77
fi
if ! command -v ip >/dev/null 2>&1; then
    echo "linkLab.sh: iproute2 (ip) is missing; skipped" >&2
    exit 77
fi

lab="zrnt$$"
work="$(mktemp -d "${TMPDIR:-/tmp}/zrn-linklab.XXXXXX")"
cleanup() {
    bash "$netlab" down "$lab" || true
    if [ "${ZRN_KEEP_WORK:-0}" = 1 ]; then
        echo "linkLab.sh: transcripts and files kept in $work" >&2
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

bash "$netlab" up "$lab" 198.51.100.1/25 198.51.100.20/25 \
    198.51.100.21/25 198.51.100.22/25 198.51.100.23/25 198.51.100.24/25
bash "$netlab" add-segment "$lab" 198.51.100.129/25 198.51.100.140/25 198.51.100.141/25

status=0
ZRN_LAB="$lab" ZRN_EMULATOR="$emulator" ZRN_WORKDIR="$work" QTEST_FUNCTION_TIMEOUT=600000 \
    timeout --kill-after=10 780 ip netns exec "$lab-host" "$test_bin" "$@" || status=$?
exit "$status"
