#!/usr/bin/env bash
# Runs the QTest unit tests built for Windows (scripts/windows.sh
# --unit-tests, in build-windows/cmake-tests/) under wine64, each test
# program once, and fails on any failure. Needs root: they run inside a
# network namespace lab of their own, with a wine prefix whose wineserver
# runs in the lab (tests/e2e/wineLab.sh), since wine creates a program's
# sockets in its wineserver and some of the tests open UDP sockets on
# loopback.
#
#   sudo bash scripts/wineTests.sh [BUILD_DIR] [NATIVE_BUILD_DIR]
#
# BUILD_DIR is the Windows test build (default build-windows/cmake-tests),
# NATIVE_BUILD_DIR the Linux build (default build). Then coreCheck.exe (the
# standard C++ core: language texts, model table, every datagram the host
# builds, the firmware catalogue of a folder, safe file replacement) must
# print what the Linux build's coreCheck prints, line for line.
# Each program writes its results with QTest's -o (a Windows program under
# wine prints nothing of QTest on a redirected stdout); a program that ends
# without its "Totals" line (a crash) is a failure. The failures that are
# known, listed below with their reasons, are expected: each must still
# fail (a row that passes now fails the run, so that it is taken off the
# list), and anything else that fails fails the run. The last line is
# "wine: N passed, N failed" (test functions and rows; the expected
# failures not counted as failed).
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$(pwd)"
dir="$(readlink -m "${1:-build-windows/cmake-tests}")"
native="$(readlink -m "${2:-build}")"

# Known failures under Windows: "PROGRAM FUNCTION(ROW)" or "PROGRAM crash",
# then the reason, on one line. They are the program's (or its libraries')
# behaviour on Windows, not the tests', except where the reason names wine.
expected="$(cat <<'EOF'
tst_updateJournal TestUpdateJournal::localTime(summer time)   wine's C runtime leaves out the summer time of TZ=CET-1CEST (Windows' own applies it, with the rules of the USA): wine's, not the program's
EOF
)"

say() { echo "wineTests.sh: $*"; }
[ -d "$dir/tests/unit" ] || { say "no Windows unit tests in $dir (bash scripts/windows.sh --unit-tests builds them)"; exit 1; }
mapfile -t names < <(cd "$dir" && ctest -N -L unit | sed -n 's/^ *Test *#[0-9]*: \(tst_.*\)$/\1/p')
[ "${#names[@]}" -gt 0 ] || { say "no unit tests listed in $dir"; exit 1; }

# shellcheck source=tests/e2e/guiLab.sh
source "$repo/tests/e2e/guiLab.sh"
# shellcheck source=tests/e2e/wineLab.sh
source "$repo/tests/e2e/wineLab.sh"
gl_preflight wineTests.sh ip timeout Xvfb xdotool
wl_preflight wineTests.sh "$dir/tests/unit/${names[0]}.exe"

GL_LAB="zrnu$$"
GL_WORK="$(mktemp -d "${TMPDIR:-/tmp}/zrn-wine-units.XXXXXX")"
gl_end_of_test wineTests.sh 'wine-setup.log'
gl_up
# The tests of the window program's end of the session (tst_sessionEndWin32,
# tst_consoleControlWin32) create windows: wine needs a display for them,
# given before wl_up (see wl_env).
gl_xvfb 900 || fail "no X display"
WL_DISPLAY="$DISPLAY"
wl_up || fail "the wine prefix of the lab could not be set up"
gl_say "wine prefix ready, its wineserver (PID $WL_SERVER_PID) in $GL_LAB-host"

passed=0
failed=0
unexpected=()
seen=()
for name in "${names[@]}"; do
    exe="$dir/tests/unit/$name.exe"
    [ -f "$exe" ] || { unexpected+=("$name: $exe is missing"); failed=$((failed + 1)); continue; }
    log="$GL_WORK/$name.txt"
    wl_run "$name" 300 "$exe" -o "$(wl_winpath "$log"),txt"
    [ "$WL_RC" != 125 ] || fail "refused to start wine for $name"
    [ -f "$log" ] && sed -i 's/\r$//' "$log"
    totals="$(grep '^Totals: ' "$log" 2>/dev/null || true)"
    if [ -z "$totals" ]; then
        if grep -qx "$name crash .*" <<<"$expected"; then
            seen+=("$name crash")
            gl_say "$name: ended without its totals (status $WL_RC): expected ($(grep "^$name crash " <<<"$expected" | sed 's/^[^ ]* crash *//'))"
        else
            unexpected+=("$name: ended without its totals (status $WL_RC); last lines: $(tail -n 3 "$log" 2>/dev/null | tr '\n' ' ')")
        fi
        failed=$((failed + 1))
        continue
    fi
    p="$(sed -n 's/^Totals: \([0-9]*\) passed.*/\1/p' <<<"$totals")"
    f="$(sed -n 's/^Totals: [0-9]* passed, \([0-9]*\) failed.*/\1/p' <<<"$totals")"
    passed=$((passed + p))
    failed=$((failed + f))
    while read -r where; do
        [ -n "$where" ] || continue
        if grep -qF "$name $where " <<<"$expected"; then
            seen+=("$name $where")
        else
            unexpected+=("$name $where: $(grep -F -A3 "FAIL!  : $where" "$log" | sed -n '2,4p' | tr -s ' ' | tr '\n' ' ')")
        fi
    done < <(sed -n 's/^FAIL!  : \([^ ]*([^)]*)\).*/\1/p' "$log")
    gl_say "$name: $totals"
done

# coreCheck: the same lines from the Windows build as from the Linux one.
if [ -f "$dir/tests/core/coreCheck.exe" ]; then
    [ -x "$native/tests/core/coreCheck" ] || fail "no Linux coreCheck in $native (scripts/build.sh builds it)"
    "$native/tests/core/coreCheck" "$GL_WORK/core-linux" >"$GL_WORK/core-linux.out" 2>&1 ||
        fail "the Linux coreCheck failed: $(tail -n 3 "$GL_WORK/core-linux.out")"
    wl_run core-windows 120 "$dir/tests/core/coreCheck.exe" "$(wl_winpath "$GL_WORK/core-windows")"
    tr -d '\r' <"$GL_WORK/core-windows.out" >"$GL_WORK/core-windows.txt"
    if ! diff -u "$GL_WORK/core-linux.out" "$GL_WORK/core-windows.txt" >"$GL_WORK/core.diff"; then
        unexpected+=("coreCheck.exe printed something else than on Linux: $(head -n 20 "$GL_WORK/core.diff")")
        failed=$((failed + 1))
    elif [ "$WL_RC" != 0 ]; then
        unexpected+=("coreCheck.exe ended with status $WL_RC")
        failed=$((failed + 1))
    else
        passed=$((passed + 1))
        gl_say "coreCheck.exe printed the same $(wc -l <"$GL_WORK/core-linux.out") lines as on Linux"
    fi
else
    unexpected+=("$dir/tests/core/coreCheck.exe is missing (bash scripts/windows.sh --unit-tests builds it)")
    failed=$((failed + 1))
fi

# Every expected failure must have been seen.
while read -r line; do
    [[ "$line" =~ ^([^ ]+\ ([^ ]*\([^\)]*\)|crash)) ]] || continue
    key="${BASH_REMATCH[1]}"
    found=0
    for s in "${seen[@]}"; do [ "$s" = "$key" ] && found=1; done
    [ "$found" = 1 ] || unexpected+=("$key: passes now (or was not run): take it off the list of expected failures in scripts/wineTests.sh")
done <<<"$expected"

echo "wine unit tests: ${#seen[@]} expected failures seen:"
while read -r line; do [ -n "$line" ] && echo "  $line"; done <<<"$expected"
if [ "${#unexpected[@]}" -gt 0 ]; then
    echo "wine unit tests: FAILED:" >&2
    printf '  %s\n' "${unexpected[@]}" >&2
    echo "wine: $passed passed, $failed failed"
    exit 1
fi
# The expected failures are not counted as failures of the run.
echo "wine: $passed passed, $((failed - ${#seen[@]})) failed"
