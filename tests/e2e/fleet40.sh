# fleet40.sh: a fleet of 40 emulated interfaces for the end-to-end tests of
# a batch over a whole fleet (zornflash-cli update --all-outdated, and the
# window's Fleet view): the lab, the firmware folder, the emulator, and the
# checks of the wire and the journal after a batch of "all outdated". Source
# it from bash after e2ePreamble.sh, with GL_LAB, GL_WORK and GL_EMULATOR set.
#
# The fleet, one interface per address 198.51.100.21 ... .60 (index 0..39):
#   0..28   outdated   (MIRAVO ONE at 08 or 10, MIRAVO TWO at 05 or 07)
#   29..36  current    (ONE at 12, TWO at 09)
#   37      newer      (ONE at 14: newer than every local file)
#   38      refuse     (ONE at 10; refuses line F40_REFUSED_LINE)
#   39      nolock     (TWO at 07; never grants its lock)
# The firmware folder F40_FIRMWARE holds miravoone_10 and _12 (F40_LINES_ONE
# lines), miravotwo_07 and _09 (F40_LINES_TWO lines, CR LF): the newest are
# 12 and 09.
#
# Functions (each fails the caller's test through `fail` where it checks):
#   f40_up                     builds the lab (gl_up with the 40 addresses)
#                              and writes the firmware folder
#   f40_emulator TRANSCRIPT SECONDS
#                              starts zrn-emulator with the 40 (GL_BG_PID)
#   f40_kind I                 outdated, current, newer, refuse or nolock
#   f40_id I / f40_ip I / f40_model I / f40_before I
#   f40_sent I                 the version an update sends it (12 or 09)
#   f40_file I                 that version's file
#   f40_result I               what "update all outdated" ends with for it:
#                              verified, refused, timeout, or "" (nothing
#                              sent: current, newer)
#   f40_outdated_count         how many of them "update all outdated" plans
#                              (every outdated one, the refusing one and the
#                              one that never locks)
#   f40_check_wire TRANSCRIPT relocked|not-relocked
#                              every interface's datagrams against its kind:
#                              outdated ones got their file byte for byte and
#                              the version sent, then (relocked: the window)
#                              were asked for their lock again or (not: the
#                              command line) not; the refusing one got lines
#                              1..K and nothing more of an upload; current
#                              and newer ones nothing of an upload (with
#                              not-relocked: pings only); the one that never
#                              locks was asked for its lock and got nothing
#                              of an upload
#   f40_check_journal JOURNAL TRANSCRIPT cli|window
#                              the journal matches the wire (checkTranscript
#                              journal) and has exactly one row per upload
#                              with its result: verified, refused; with cli
#                              also the timeout row of the one that never
#                              locks (zornflash-cli writes a row for every
#                              interface it chose); none for the others
#   f40_check_emulator_versions EMULATOR_OUT
#                              the versions the emulator reports at its end:
#                              the version sent for the verified ones, the
#                              old one for every other

F40_COUNT=40
F40_REFUSED_LINE=4
F40_LINES_ONE=60
F40_LINES_TWO=45
F40_FIRMWARE="$GL_WORK/firmware"

f40_kind() {
    local i="$1"
    if ((i <= 28)); then
        echo outdated
    elif ((i <= 36)); then
        echo current
    elif ((i == 37)); then
        echo newer
    elif ((i == 38)); then
        echo refuse
    else
        echo nolock
    fi
}

f40_id() { printf '5C0A%04X\n' "$(($1 + 1))"; }
f40_ip() { echo "198.51.100.$((21 + $1))"; }

f40_model() {
    local i="$1"
    case "$(f40_kind "$i")" in
    newer | refuse) echo 0 ;;
    nolock) echo 1 ;;
    *) echo $((i % 2)) ;;
    esac
}

f40_before() {
    local i="$1" model
    model="$(f40_model "$i")"
    case "$(f40_kind "$i")" in
    outdated)
        if [ "$model" = 0 ]; then
            if ((i % 4 == 0)); then echo 08; else echo 10; fi
        else
            if ((i % 4 == 1)); then echo 05; else echo 07; fi
        fi
        ;;
    current) if [ "$model" = 0 ]; then echo 12; else echo 09; fi ;;
    newer) echo 14 ;;
    refuse) echo 10 ;;
    nolock) echo 07 ;;
    esac
}

f40_sent() { if [ "$(f40_model "$1")" = 0 ]; then echo 12; else echo 09; fi; }

f40_file() {
    if [ "$(f40_model "$1")" = 0 ]; then
        echo "$F40_FIRMWARE/miravoone_12.zrn"
    else
        echo "$F40_FIRMWARE/miravotwo_09.zrn"
    fi
}

f40_result() {
    case "$(f40_kind "$1")" in
    outdated) echo verified ;;
    refuse) echo refused ;;
    nolock) echo timeout ;;
    *) echo "" ;;
    esac
}

f40_outdated_count() {
    local i n=0
    for ((i = 0; i < F40_COUNT; i++)); do
        [ -n "$(f40_result "$i")" ] && n=$((n + 1))
    done
    echo "$n"
}

f40_up() {
    local i addresses=()
    for ((i = 0; i < F40_COUNT; i++)); do addresses+=("$(f40_ip "$i")"); done
    gl_up "${addresses[@]}"
    mkdir -p "$F40_FIRMWARE"
    python3 "$GL_SUPPORT/makeFirmware.py" "$F40_FIRMWARE/miravoone_10.zrn" "$F40_LINES_ONE"
    python3 "$GL_SUPPORT/makeFirmware.py" "$F40_FIRMWARE/miravoone_12.zrn" "$F40_LINES_ONE"
    python3 "$GL_SUPPORT/makeFirmware.py" "$F40_FIRMWARE/miravotwo_07.zrn" "$F40_LINES_TWO" --crlf
    python3 "$GL_SUPPORT/makeFirmware.py" "$F40_FIRMWARE/miravotwo_09.zrn" "$F40_LINES_TWO" --crlf
}

f40_emulator() {
    local transcript="$1" seconds="$2" i spec specs=()
    for ((i = 0; i < F40_COUNT; i++)); do
        spec="id=$(f40_id "$i"),model=$(f40_model "$i"),version=$(f40_before "$i"),ip=$(f40_ip "$i")"
        case "$(f40_kind "$i")" in
        refuse) spec+=",refuse-line=$F40_REFUSED_LINE" ;;
        nolock) spec+=",lock=never" ;;
        esac
        specs+=("$spec")
    done
    gl_emulator fleet40-emulator "$transcript" "$seconds" "${specs[@]}"
}

f40_check_wire() {
    local transcript="$1" relock="$2" i id ip relock_args=()
    [ "$relock" = not-relocked ] && relock_args=(--not-relocked)
    for ((i = 0; i < F40_COUNT; i++)); do
        id="$(f40_id "$i")"
        ip="$(f40_ip "$i")"
        case "$(f40_kind "$i")" in
        outdated)
            gl_check upload "$transcript" --iface "$id" --ip "$ip" --host "$GL_HOST_ADDR" \
                --file "$(f40_file "$i")" --version "$(f40_sent "$i")" "${relock_args[@]}" >/dev/null ||
                fail "$id ($ip, outdated): the wire does not hold its upload"
            ;;
        refuse)
            gl_check refused "$transcript" --iface "$id" --ip "$ip" --host "$GL_HOST_ADDR" \
                --file "$(f40_file "$i")" --line "$F40_REFUSED_LINE" >/dev/null ||
                fail "$id ($ip, refusing line $F40_REFUSED_LINE): the wire differs"
            ;;
        current | newer)
            if [ "$relock" = not-relocked ]; then
                gl_check pings-only "$transcript" --iface "$id" >/dev/null ||
                    fail "$id ($ip, $(f40_kind "$i")): more than pings sent to it"
            else
                gl_check none "$transcript" --iface "$id" >/dev/null ||
                    fail "$id ($ip, $(f40_kind "$i")): upload datagrams sent to it"
            fi
            ;;
        nolock)
            gl_check none "$transcript" --iface "$id" >/dev/null ||
                fail "$id ($ip, never locking): upload datagrams sent to it"
            grep -q "\"iface\":\"$id\".*\"op\":\"opLock\"" "$transcript" ||
                fail "$id ($ip, never locking): never asked for its lock"
            ;;
        esac
    done
}

f40_check_journal() {
    local journal="$1" transcript="$2" program="$3" i id result expected="" got
    gl_check journal "$transcript" "$journal" --firmware-dir "$F40_FIRMWARE" ||
        fail "the journal does not match the wire"
    for ((i = 0; i < F40_COUNT; i++)); do
        id="$(f40_id "$i")"
        case "$(f40_kind "$i")" in
        outdated) result=verified ;;
        refuse) result=refused ;;
        nolock) if [ "$program" = cli ]; then result=timeout; else continue; fi ;;
        *) continue ;;
        esac
        expected+="$id,$(f40_ip "$i"),$(f40_before "$i"),$(f40_sent "$i"),$(basename "$(f40_file "$i")"),$result"$'\n'
    done
    got="$(python3 - "$journal" <<'EOF'
import csv, sys
with open(sys.argv[1], encoding="utf-8", newline="") as f:
    rows = list(csv.DictReader(f))
for r in sorted(rows, key=lambda r: (r["id"], r["start"])):
    print(",".join([r["id"], r["ip"], r["version_before"], r["version_sent"], r["file"], r["result"]]))
EOF
)"
    if [ "$got" != "${expected%$'\n'}" ]; then
        echo "journal rows:" >&2
        echo "$got" >&2
        echo "expected:" >&2
        echo "${expected%$'\n'}" >&2
        fail "the journal rows differ from what happened"
    fi
}

f40_check_emulator_versions() {
    local out="$1" i id want line
    for ((i = 0; i < F40_COUNT; i++)); do
        id="$(f40_id "$i")"
        want="$(f40_before "$i")"
        [ "$(f40_result "$i")" = verified ] && want="$(f40_sent "$i")"
        line="$(grep "^$id " "$out" || true)"
        grep -q " version=$want " <<<"$line" || fail "$id: the emulator reports another version than $want: $line"
    done
}
