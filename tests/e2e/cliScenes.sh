# cliScenes.sh: the scenes that the end-to-end tests of zornflash-cli play
# alike on Linux (cli_e2e.sh) and under wine (run_wine_cli_e2e.sh). Source
# it after e2ePreamble.sh, once the lab is up with 198.51.100.21 to .26 and
# 203.0.113.5. Each scene takes RUN, the function that runs the program:
#
#   RUN NAME ARGS...   stdout in $GL_WORK/NAME.out, stderr in NAME.err,
#                      exit status in RC (gl_cli, or the wine test's cli)
#
# and the path arguments as the program takes them (Linux or Windows paths),
# and fails the test where a check does not hold.

# cs_download RUN FIRMWARE_DIR FIRMWARE_DIR_ARG: a web server in the lab
# with three files of both models; RUN download writes every one of them,
# whole, into FIRMWARE_DIR (FIRMWARE_DIR_ARG on the command line) and says
# how many.
cs_download() {
    local run="$1" fw="$2" fw_arg="$3" site="$GL_WORK/site" f
    gl_make_site "$site" \
        "interface-korvane-miravo-one/miravoone_10.zrn:150" \
        "interface-korvane-miravo-one/miravoone_12.zrn:400:--long 77" \
        "interface-korvane-miravo-two/miravotwo_09.zrn:300:--crlf"
    gl_server "$site" 300
    "$run" download download --firmware-dir "$fw_arg" --firmware-server "$GL_SERVER_URL"
    gl_expect_rc 0 "download"
    for f in interface-korvane-miravo-one/miravoone_10.zrn interface-korvane-miravo-one/miravoone_12.zrn \
        interface-korvane-miravo-two/miravotwo_09.zrn; do
        cmp -s "$fw/$(basename "$f")" "$site/$f" || fail "download: $(basename "$f") is not the server's file"
    done
    grep -q "$T_DOWNLOADED 3" "$GL_WORK/download.out" || fail "download: no final line with 3 files"
}

# cs_discover RUN N SECONDS FIRMWARE_DIR_ARG: three interfaces of both
# models (zrn-emulator emuN for SECONDS, transcript tN.jsonl); RUN discover
# --json lists exactly them with their local versions, and sends them
# nothing but pings.
cs_discover() {
    local run="$1" n="$2" seconds="$3" fw_arg="$4" emu got want
    gl_emulator "emu$n" "$GL_WORK/t$n.jsonl" "$seconds" \
        "id=4D1A0001,model=0,version=10,ip=198.51.100.21" \
        "id=4D1A0002,model=1,version=07,ip=198.51.100.22" \
        "id=4D1A0003,model=0,version=12,ip=198.51.100.23"
    emu=$GL_BG_PID
    "$run" discover discover --json --seconds 2 --firmware-dir "$fw_arg"
    gl_expect_rc 0 "discover"
    got="$(gl_json_rows "$GL_WORK/discover.out" found ip id model version local_version)"
    want="198.51.100.21 4D1A0001 MIRAVO_ONE 10 12
198.51.100.22 4D1A0002 MIRAVO_TWO 07 09
198.51.100.23 4D1A0003 MIRAVO_ONE 12 12"
    gl_expect_rows "$got" "$want" "discover listed"
    gl_stop "$emu"
    gl_pings_only "$GL_WORK/t$n.jsonl" discover 4D1A0001 4D1A0002 4D1A0003
    gl_say "discover: the three interfaces, pings only"
}

# cs_update_all RUN N SECONDS FIRMWARE_DIR_ARG JOURNAL_ARG: five
# interfaces (emuN for SECONDS, transcript tN.jsonl): two outdated, two
# current, one newer than the local files; RUN update --all-outdated
# --json exits 0 with the two outdated ones verified and the newer one
# "newer". The emulator is left running (CS_EMU) for the caller's checks.
cs_update_all() {
    local run="$1" n="$2" seconds="$3" fw_arg="$4" journal_arg="$5" got
    gl_emulator "emu$n" "$GL_WORK/t$n.jsonl" "$seconds" \
        "id=4D1A0011,model=0,version=10,ip=198.51.100.21" \
        "id=4D1A0012,model=1,version=07,ip=198.51.100.22" \
        "id=4D1A0013,model=0,version=12,ip=198.51.100.23" \
        "id=4D1A0014,model=1,version=09,ip=198.51.100.24" \
        "id=4D1A0015,model=0,version=16,ip=198.51.100.25"
    # shellcheck disable=SC2034 # read by the caller
    CS_EMU=$GL_BG_PID
    "$run" update update --all-outdated --json --seconds 2 --verify-seconds 10 \
        --firmware-dir "$fw_arg" --journal "$journal_arg"
    gl_expect_rc 0 "update --all-outdated"
    got="$(gl_json_rows "$GL_WORK/update.out" result ip id result)"
    [ "$got" = "198.51.100.21 4D1A0011 verified
198.51.100.22 4D1A0012 verified
198.51.100.25 4D1A0015 newer" ] || fail "update results: $got"
}

# cs_doctor RUN N1 N2: the address doctor (--json) finds nothing on a clean
# lab (one interface, emuN1: exit 0), then (emuN2) an interface outside the
# host's network and two on one address (exit 1), sending nothing but
# pings.
cs_doctor() {
    local run="$1" n1="$2" n2="$3" emu got want
    gl_emulator "emu$n1" "$GL_WORK/t$n1.jsonl" 60 "id=4D1A0051,model=0,version=10,ip=198.51.100.21"
    emu=$GL_BG_PID
    "$run" doctor-clean doctor --json --seconds 2
    gl_expect_rc 0 "doctor without findings"
    grep -q '"event":"summary","findings":0,"exit_code":0' "$GL_WORK/doctor-clean.out" ||
        fail "doctor summary: $(cat "$GL_WORK/doctor-clean.out")"
    gl_stop "$emu"
    gl_emulator "emu$n2" "$GL_WORK/t$n2.jsonl" 60 \
        "id=4D1A0061,model=0,version=10,ip=203.0.113.5" \
        "id=4D1A0062,model=0,version=10,ip=198.51.100.26" \
        "id=4D1A0063,model=1,version=07,ip=198.51.100.26"
    emu=$GL_BG_PID
    "$run" doctor doctor --json --seconds 3
    gl_expect_rc 1 "doctor with findings"
    got="$(gl_json_rows "$GL_WORK/doctor.out" finding kind ip id)"
    want="address-conflict 198.51.100.26 4D1A0063
outside-networks 203.0.113.5 4D1A0061"
    gl_expect_rows "$got" "$want" "doctor found"
    grep -q "outside every network of this PC (198.51.100.1/24)" "$GL_WORK/doctor.out" ||
        fail "the outside finding's text"
    gl_stop "$emu"
    gl_pings_only "$GL_WORK/t$n2.jsonl" doctor 4D1A0061 4D1A0062 4D1A0063
}

# cs_port_held RUN N PATTERN: with UDP port 13724 held by another socket of
# the lab's host namespace and one interface (emuN, transcript tN.jsonl),
# RUN discover exits 3 with the error (a line of its stderr matching the
# grep PATTERN) and sends nothing.
cs_port_held() {
    local run="$1" n="$2" pattern="$3" holder emu
    gl_hold_port 60
    holder=$GL_BG_PID
    gl_wait 20 "the port holder" grep -q held "$GL_WORK/holder.out" || fail "the port holder did not start"
    gl_emulator "emu$n" "$GL_WORK/t$n.jsonl" 30 "id=4D1A0041,model=0,version=10,ip=198.51.100.21"
    emu=$GL_BG_PID
    "$run" held discover --seconds 1
    gl_expect_rc 3 "port 13724 held"
    grep -q "$pattern" "$GL_WORK/held.err" || fail "no error text for the held port: $(cat "$GL_WORK/held.err")"
    gl_stop "$holder"
    gl_stop "$emu"
    gl_check silent "$GL_WORK/t$n.jsonl" || fail "something was sent while the port was held"
    gl_say "port held: exit 3 with the error text, nothing sent"
}
