#!/usr/bin/env bash
# netlab.sh: a throw-away network lab of Linux network namespaces, so that the
# program and emulated interfaces can broadcast to each other without a single
# datagram reaching this machine's real network. Needs root and iproute2.
#
#   netlab.sh up <name> <host-addr/prefix> <ifaces-addr/prefix> [extra-ifaces-addr/prefix ...]
#       Creates three namespaces:
#         <name>-br    holds the bridge br0 (and br1, see add-segment);
#         <name>-host  where the program runs; adapter zrn0 = <host-addr>;
#         <name>-ifs   where the emulated interfaces run; adapter zrn0 carries
#                      <ifaces-addr> and every extra address (one per
#                      emulated interface, for example).
#       zrn0 of both end namespaces is a veth pair whose other end is a port of
#       br0. Loopback is up everywhere, and both end namespaces route the
#       limited broadcast 255.255.255.255 out of their zrn0.
#
#   netlab.sh add-segment <name> <host2-addr/prefix> <ifaces2-addr/prefix> [extra-addr/prefix ...]
#       Gives <name>-host a second adapter, zrn1 = <host2-addr>, on a second
#       bridge br1 that leads to a new namespace <name>-ifs2 (adapter zrn0
#       with <ifaces2-addr> and the extra addresses; broadcast route out of
#       zrn0). The host's broadcast route stays on its zrn0, so a broadcast
#       reaches <name>-ifs2 only when it is sent out of zrn1 on purpose. Use a
#       separate subnet for the second segment (e.g. 198.51.100.129/25 when the
#       first is 198.51.100.1/25).
#
#   netlab.sh add-ifs <name> <k> <addr/prefix> [addr/prefix ...]
#       One more namespace of emulated interfaces on the first segment:
#       <name>-ifs<k> (k 3..99) with adapter zrn0 carrying the addresses, a
#       veth whose other end is a port of br0, and the broadcast route out of
#       zrn0. Each such namespace can hold a program of its own on the same
#       port (several zrn-emulator processes that come and go one by one).
#
#   netlab.sh exec <name> <host|ifs|ifs2|ifs<k>> <command> [args ...]
#       Runs a command inside one of the lab's end namespaces.
#
#   netlab.sh impair <name> <zrn-impair> [zrn-impair options ...]
#       Puts a faulty network between <name>-host and <name>-ifs: the bridge
#       br0 lets go of both ports (h0, i0), and <zrn-impair>
#       (tests/support/zrn-impair.cpp) runs in <name>-br, copying every frame
#       between them and dropping, duplicating, delaying and reordering the
#       interfaces' datagrams as its options say (--duration is required;
#       see zrn-impair --help). It runs in the foreground until its duration
#       is over (start it in the background); "down" ends it with the lab.
#       Called again (a new run with other impairments), the ports are
#       already free. Until the first call the lab is a plain bridge, as
#       before.
#
#   netlab.sh down <name>
#       Ends the processes still running inside the lab's namespaces (they
#       were started there by whoever built the lab; this script and its
#       callers are spared), then deletes the namespaces. Does nothing for
#       namespaces that do not exist, so it is safe to call twice or from a
#       trap after a failed "up".
#
# Use addresses of TEST-NET-2 (198.51.100.0/24) and a name that is unique per
# run, for example zrnt$$: the namespaces are found again by that name only.
# "up" refuses a name that is in use and cleans up after itself when it fails.
#
# Example (what the link integration test does):
#   netlab.sh up zrnt4242 198.51.100.1/25 198.51.100.20/25 198.51.100.21/25 198.51.100.22/25
#   netlab.sh add-segment zrnt4242 198.51.100.129/25 198.51.100.140/25
#   netlab.sh exec zrnt4242 ifs zrn-emulator --duration 60 --transcript t.jsonl --iface id=...,ip=198.51.100.21
#   trap 'netlab.sh down zrnt4242' EXIT
set -euo pipefail

usage() {
    sed -n '2,/^set -euo/p' "$0" | sed -e '/^set -euo/d' -e 's/^# \{0,1\}//'
}

die() {
    echo "netlab.sh: $*" >&2
    exit 2
}

check_name() {
    [[ "$1" =~ ^[A-Za-z0-9_.-]{1,40}$ ]] || die "invalid lab name: '$1' (letters, digits, _ . - ; at most 40)"
}

check_addr() {
    [[ "$1" =~ ^([0-9]{1,3}\.){3}[0-9]{1,3}/[0-9]{1,2}$ ]] || die "not an IPv4 address with a prefix length: '$1'"
}

ns_exists() {
    ip netns list 2>/dev/null | awk '{print $1}' | grep -qx -- "$1"
}

# Builds a namespace <ns> of emulated interfaces: adapter zrn0, a veth whose
# other end <port> is a port of bridge <br> in <brns>, carrying <addrs...>,
# and the broadcast route out of zrn0. Both ends of a veth are created
# inside the lab: no name is ever used in the caller's own namespace.
make_ifs_ns() {
    local ns="$1" brns="$2" br="$3" port="$4"
    shift 4
    ip netns add "$ns"
    ip -n "$ns" link set lo up
    ip -n "$brns" link add "$port" type veth peer name zrn0 netns "$ns"
    ip -n "$brns" link set "$port" master "$br" up
    local addr
    for addr in "$@"; do
        ip -n "$ns" addr add "$addr" dev zrn0
    done
    ip -n "$ns" link set zrn0 up
    ip -n "$ns" route add 255.255.255.255/32 dev zrn0
}

# Builds one segment: bridge <br> in <name>-br, host adapter <hostif> with
# <hostaddr>, namespace <ifsns> with zrn0 carrying <ifsaddrs...>.
make_segment() {
    local name="$1" br="$2" hostif="$3" hostaddr="$4" ifsns="$5" hport="$6" iport="$7"
    shift 7
    local brns="$name-br" hostns="$name-host"

    ip -n "$brns" link add "$br" type bridge
    ip -n "$brns" link set "$br" up
    ip -n "$brns" link add "$hport" type veth peer name "$hostif" netns "$hostns"
    ip -n "$brns" link set "$hport" master "$br" up
    ip -n "$hostns" addr add "$hostaddr" dev "$hostif"
    ip -n "$hostns" link set "$hostif" up
    make_ifs_ns "$ifsns" "$brns" "$br" "$iport" "$@"
}

# The lab name and every address of a segment, checked before anything is built.
check_segment_args() {
    check_name "$1"
    shift
    local a
    for a in "$@"; do check_addr "$a"; done
}

cmd_up() {
    [ $# -ge 3 ] || die "usage: netlab.sh up <name> <host-addr/prefix> <ifaces-addr/prefix> [extra ...]"
    local name="$1" hostaddr="$2"
    shift 2
    check_segment_args "$name" "$hostaddr" "$@"
    local ns
    for ns in "$name-br" "$name-host" "$name-ifs" "$name-ifs2"; do
        ns_exists "$ns" && die "namespace $ns exists already; choose another lab name or run 'netlab.sh down $name'"
    done

    # Globals: the trap runs after this function has returned.
    UP_NAME="$name"
    UP_BUILT=0
    trap '[ "$UP_BUILT" = 1 ] || { echo "netlab.sh: up failed, removing lab $UP_NAME" >&2; cmd_down "$UP_NAME" >/dev/null 2>&1; }' EXIT
    ip netns add "$name-br"
    ip -n "$name-br" link set lo up
    ip netns add "$name-host"
    ip -n "$name-host" link set lo up
    make_segment "$name" br0 zrn0 "$hostaddr" "$name-ifs" h0 i0 "$@"
    ip -n "$name-host" route add 255.255.255.255/32 dev zrn0
    UP_BUILT=1
}

cmd_add_segment() {
    [ $# -ge 3 ] || die "usage: netlab.sh add-segment <name> <host2-addr/prefix> <ifaces2-addr/prefix> [extra ...]"
    local name="$1" hostaddr="$2"
    shift 2
    check_segment_args "$name" "$hostaddr" "$@"
    ns_exists "$name-host" && ns_exists "$name-br" || die "lab $name is not up"
    ns_exists "$name-ifs2" && die "lab $name has its second segment already"

    make_segment "$name" br1 zrn1 "$hostaddr" "$name-ifs2" h1 i1 "$@"
}

# The number k of an add-ifs namespace name ifs<k>, 3..99.
check_ifs_number() {
    [[ "$1" =~ ^[1-9][0-9]?$ ]] && [ "$1" -ge 3 ] || die "invalid namespace number: '$1' (3..99)"
}

cmd_add_ifs() {
    [ $# -ge 3 ] || die "usage: netlab.sh add-ifs <name> <k> <addr/prefix> [addr/prefix ...]"
    local name="$1" k="$2"
    shift 2
    check_ifs_number "$k"
    check_segment_args "$name" "$@"
    ns_exists "$name-host" && ns_exists "$name-br" || die "lab $name is not up"
    ns_exists "$name-ifs$k" && die "namespace $name-ifs$k exists already"

    make_ifs_ns "$name-ifs$k" "$name-br" br0 "i$k" "$@"
}

cmd_impair() {
    [ $# -ge 2 ] || die "usage: netlab.sh impair <name> <zrn-impair> [options ...]"
    local name="$1" forwarder="$2"
    shift 2
    check_name "$name"
    ns_exists "$name-br" || die "lab $name is not up"
    [ -x "$forwarder" ] || die "not an executable: $forwarder"
    local port
    for port in h0 i0; do
        ip -n "$name-br" link set "$port" nomaster
        ip -n "$name-br" link set "$port" up
    done
    exec ip netns exec "$name-br" "$forwarder" --port-a h0 --port-b i0 "$@"
}

cmd_exec() {
    [ $# -ge 3 ] || die "usage: netlab.sh exec <name> <host|ifs|ifs2|ifs<k>> <command> [args ...]"
    local name="$1" which="$2"
    shift 2
    check_name "$name"
    case "$which" in
        host | ifs | ifs2) ;;
        ifs[0-9]*) check_ifs_number "${which#ifs}" ;;
        *) die "unknown namespace '$which' (host, ifs, ifs2 or ifs<k>)" ;;
    esac
    ns_exists "$name-$which" || die "namespace $name-$which does not exist"
    exec ip netns exec "$name-$which" "$@"
}

# PIDs of this script and of everything above it, which "down" must spare.
ancestors() {
    local pid=$$
    while [ -n "$pid" ] && [ "$pid" -gt 1 ]; do
        echo "$pid"
        pid=$(awk '/^PPid:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    done
}

cmd_down() {
    [ $# -eq 1 ] || die "usage: netlab.sh down <name>"
    local name="$1"
    check_name "$name"
    local spare pids ns pid i
    spare=" $(ancestors | tr '\n' ' ') "
    # The bridge's namespace last; the add-ifs namespaces with the others.
    local extra
    extra="$(ip netns list 2>/dev/null | awk '{print $1}' | grep -E -x -- "$name-ifs([3-9]|[1-9][0-9])" || true)"
    # shellcheck disable=SC2086 # one name per word
    for ns in "$name-host" "$name-ifs" "$name-ifs2" $extra "$name-br"; do
        ns_exists "$ns" || continue
        pids=""
        for pid in $(ip netns pids "$ns" 2>/dev/null || true); do
            [[ "$spare" == *" $pid "* ]] || pids="$pids $pid"
        done
        if [ -n "$pids" ]; then
            # shellcheck disable=SC2086
            kill -TERM $pids 2>/dev/null || true
            for i in $(seq 1 30); do
                local alive=""
                for pid in $pids; do
                    kill -0 "$pid" 2>/dev/null && alive="$alive $pid"
                done
                pids="$alive"
                [ -z "$pids" ] && break
                sleep 0.1
            done
            # shellcheck disable=SC2086
            [ -n "$pids" ] && kill -KILL $pids 2>/dev/null || true
        fi
        ip netns del "$ns" 2>/dev/null || true
    done
    return 0
}

[ $# -ge 1 ] || { usage >&2; exit 2; }
command="$1"
shift
case "$command" in
    up) cmd_up "$@" ;;
    add-segment) cmd_add_segment "$@" ;;
    add-ifs) cmd_add_ifs "$@" ;;
    exec) cmd_exec "$@" ;;
    impair) cmd_impair "$@" ;;
    down) cmd_down "$@" ;;
    -h | --help | help) usage ;;
    *) usage >&2; exit 2 ;;
esac
