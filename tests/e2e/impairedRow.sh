# impairedRow.sh: one row of the tests of zornflash-cli over a faulty network
# (run_impaired_e2e.sh, run_strand_e2e.sh): zrn-impair in place of the lab's
# bridge and MIRAVO ONE interfaces at version 01 behind it. Source it after
# e2ePreamble.sh, with GL_IMPAIR (zrn-impair), IDS and ADDRS (the
# interfaces' IDs and addresses, index by index) set.

# ir_start ROW DIR LINES SECONDS IMPAIR_OPTION...: a firmware file
# DIR/fw/miravoone_02.zrn of LINES lines; zrn-impair with the options for
# SECONDS (PID in IR_IMPAIR, output in DIR/impair.out); zrn-emulator ROW-emu
# with the interfaces for SECONDS (PID in IR_EMU, transcript DIR/t.jsonl).
# Fails the test when one of them does not start.
ir_start() {
    local row="$1" dir="$2" lines="$3" seconds="$4" i emulated=()
    shift 4
    mkdir -p "$dir/fw"
    python3 "$GL_SUPPORT/makeFirmware.py" "$dir/fw/miravoone_02.zrn" "$lines"
    gl_impair "$dir" --duration "$seconds" "$@" || fail "$row: zrn-impair did not start"
    # shellcheck disable=SC2034 # read by the caller
    IR_IMPAIR=$GL_BG_PID
    for i in "${!IDS[@]}"; do
        emulated+=("id=${IDS[$i]},model=0,version=01,ip=${ADDRS[$i]}")
    done
    gl_emulator "$row-emu" "$dir/t.jsonl" "$seconds" "${emulated[@]}" || fail "$row: zrn-emulator did not start"
    # shellcheck disable=SC2034
    IR_EMU=$GL_BG_PID
}

# ir_wire DIR: what each interface received of the firmware file, one JSON
# line per interface (checkTranscript.py wire) in DIR/wire.jsonl.
ir_wire() {
    local dir="$1" id ids=()
    for id in "${IDS[@]}"; do ids+=(--iface "$id"); done
    gl_check wire "$dir/t.jsonl" --file "$dir/fw/miravoone_02.zrn" "${ids[@]}" --json >"$dir/wire.jsonl" || true
}
