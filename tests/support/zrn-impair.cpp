// zrn-impair: a faulty network for the test labs, in user space. It copies
// every Ethernet frame between two network ports of the namespace it runs in
// (AF_PACKET sockets; in a lab of tests/support/netlab.sh it takes the place
// of the bridge, see "netlab.sh impair") and, to the frames of IPv4 UDP with
// the given port as source or destination (13724 unless told otherwise),
// does what a faulty network does: it drops them, duplicates them, delays
// them (with jitter, so that they may overtake each other) and lets some of
// them skip the delay (reordering), each with a given rate, in both
// directions, from a seed. Every other frame (ARP, ...) goes across at once.
//
// Targeted faults (--at OPCODE:K:ACTION, any number of them) hit one
// datagram exactly: the K-th Korvane datagram of that opcode for each
// interface ID (bytes 10..13 of the header), in each direction, counted from
// 1 as the forwarder reads them. It is dropped, sent again after a gap (dup,
// dup=MS; --dup-gap sets the gap of a plain dup, 1 ms unless told) or held
// for a while (delay=MS). Several faults on the same datagram add up (a held
// one is duplicated after it leaves; a drop wins). A datagram that a
// targeted fault hits is spared the random ones.
//
// It runs for --duration seconds (or until SIGTERM / SIGINT), then prints
// its counts per direction and ends. "zrn-impair: ready" on stdout once it
// forwards. --log FILE writes one line per frame dropped, duplicated or held
// by a targeted fault (time, direction, what, the opcode and ID of a Korvane
// datagram; for a targeted fault also "at=K" and the milliseconds).
//
// Run it only inside a network namespace of a lab (it forwards between the
// ports it is given, and sends on nothing else).

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/if_packet.h>
#include <map>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <queue>
#include <random>
#include <string>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Size of the one receive buffer; recvmsg cuts off what goes beyond it.
constexpr std::size_t kFrameRoom = 65536;
constexpr double kMaxDuration = 24 * 3600;

const char* const kUsage = "Usage: zrn-impair --port-a IFACE --port-b IFACE --duration SECONDS\n"
                           "                  [--seed N] [--loss PCT] [--duplicate PCT] [--delay MS]\n"
                           "                  [--jitter MS] [--reorder PCT] [--udp-port PORT] [--log FILE]\n"
                           "                  [--at OPCODE:K:ACTION ...] [--dup-gap MS]\n"
                           "\n"
                           "Copies every Ethernet frame between the two network ports (both ways) and\n"
                           "impairs the IPv4 UDP frames to or from --udp-port (default 13724):\n"
                           "  --loss PCT       drop this share of them (0..100, default 0)\n"
                           "  --duplicate PCT  send this share twice; the copy is delayed on its own\n"
                           "  --delay MS       hold each this long before it goes on (default 0)\n"
                           "  --jitter MS      ... plus or minus up to this much, evenly spread, so\n"
                           "                   that frames may overtake each other (default 0)\n"
                           "  --reorder PCT    let this share skip the delay (they overtake the ones\n"
                           "                   held; only with --delay)\n"
                           "  --seed N         seed of the random choices (default 1); each direction\n"
                           "                   draws from its own sequence\n"
                           "  --duration S     stop after S seconds (required, up to 86400)\n"
                           "  --log FILE       one line per frame dropped, duplicated or held by --at\n"
                           "\n"
                           "Targeted faults, in addition to the random ones (repeatable):\n"
                           "  --at OPCODE:K:ACTION\n"
                           "                   the K-th datagram of OPCODE (K from 1) for every interface\n"
                           "                   ID, counted per ID and direction, gets ACTION:\n"
                           "                     drop       it is lost\n"
                           "                     dup        it goes on, and a copy after --dup-gap\n"
                           "                     dup=MS     ... a copy MS ms after it\n"
                           "                     delay=MS   it is held MS ms (0..60000)\n"
                           "                   Faults on the same datagram add up (a drop wins); a\n"
                           "                   datagram hit by one is spared the random faults.\n"
                           "  --dup-gap MS     the gap of a plain dup (default 1)\n"
                           "OPCODE is a name or a number (0..255); the names, with their direction:\n"
                           "  opPing (0)              host -> every interface (broadcast ID)\n"
                           "  opPingReply (1)         interface -> host\n"
                           "  opLock (2)              host -> interface\n"
                           "  opLockReply (3)         interface -> host\n"
                           "  opFirmwareLine (4)      host -> interface\n"
                           "  opFirmwareLineReply (5) interface -> host (a line's acknowledgement)\n"
                           "  opDoneAndUnlock (6)     host -> interface\n"
                           "  opUnlock (7)            host -> interface\n"
                           "  opLCDStatus (8)         host -> interface (progress text)\n"
                           "For example, the acknowledgement of every interface's line 990 twice and its\n"
                           "line 1000 held 150 ms:\n"
                           "  --at opFirmwareLineReply:990:dup --at opFirmwareLine:1000:delay=150\n"
                           "Run it only inside a network namespace of a test lab (tests/support/netlab.sh).\n";

// The opcodes of the Korvane header (byte 14), by the names the host's link
// gives them.
struct TOpcodeName {
    const char* name;
    std::uint8_t op;
};
constexpr TOpcodeName kOpcodes[] = {
    {"opPing", 0},          {"opPingReply", 1},    {"opLock", 2},
    {"opLockReply", 3},     {"opFirmwareLine", 4}, {"opFirmwareLineReply", 5},
    {"opDoneAndUnlock", 6}, {"opUnlock", 7},       {"opLCDStatus", 8},
};

// One targeted fault (--at).
struct TTargeted {
    enum class TAction {
        Drop,
        Duplicate,
        Delay,
    };
    std::uint8_t op = 0;
    std::uint64_t k = 0; // the K-th datagram of op, from 1
    TAction action = TAction::Drop;
    double ms = -1; // the copy's gap (Duplicate; -1: --dup-gap) or the hold (Delay)
};

// The handler does no more than set this flag. Run tests it on each pass, and a signal that
// arrives during ppoll ends the wait with EINTR.
volatile std::sig_atomic_t gStop = 0;

void OnSignal(int)
{
    gStop = 1;
}

// Exit code 2 sets bad arguments apart from 1, which main returns when a port or the log cannot be
// opened.
[[noreturn]] void UsageError(const std::string& message)
{
    std::fprintf(stderr, "zrn-impair: %s\n(see zrn-impair --help)\n", message.c_str());
    std::exit(2);
}

struct TOptions {
    std::string portA;
    std::string portB;
    double duration = 0;
    std::uint64_t seed = 1;
    double loss = 0;      // shares, 0..1
    double duplicate = 0; //
    double reorder = 0;   //
    double delayMs = 0;
    double jitterMs = 0;
    std::uint16_t udpPort = 13724;
    std::string log;
    std::vector<TTargeted> targeted;
    double dupGapMs = 1;
};

// Takes the whole of text as a number or ends the program. strtod stops at the first character it
// cannot use, so "5x" is refused through *end, "" through end == text and "1e999" through errno.
// The range tests are negated so that NaN, which strtod accepts and which fails both comparisons,
// is refused too.
double Number(const std::string& option, const char* text, double min, double max)
{
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !(value >= min) || !(value <= max)) {
        UsageError(option + " must be a number from " + std::to_string(min) + " to " + std::to_string(max));
    }
    return value;
}

// The value of --at: OPCODE:K:ACTION.
TTargeted Targeted(const std::string& text)
{
    const std::size_t first = text.find(':');
    const std::size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos) {
        UsageError("--at wants OPCODE:K:ACTION, not \"" + text + "\"");
    }
    const std::string opText = text.substr(0, first);
    const std::string kText = text.substr(first + 1, second - first - 1);
    const std::string action = text.substr(second + 1);
    TTargeted t;
    bool known = false;
    for (const TOpcodeName& o : kOpcodes) {
        if (strcasecmp(opText.c_str(), o.name) == 0) {
            t.op = o.op;
            known = true;
        }
    }
    if (!known) {
        if (opText.empty() || opText.find_first_not_of("0123456789") != std::string::npos) {
            UsageError("--at: unknown opcode \"" + opText + "\" (a name of --help or 0..255)");
        }
        t.op = static_cast<std::uint8_t>(Number("--at's opcode", opText.c_str(), 0, 255));
    }
    t.k = static_cast<std::uint64_t>(Number("--at's K", kText.c_str(), 1, 1e15));
    if (std::to_string(t.k) != kText) {
        UsageError("--at's K must be a whole number from 1, not \"" + kText + "\"");
    }
    if (action == "drop") {
        t.action = TTargeted::TAction::Drop;
    } else if (action == "dup") {
        t.action = TTargeted::TAction::Duplicate;
    } else if (action.rfind("dup=", 0) == 0) {
        t.action = TTargeted::TAction::Duplicate;
        t.ms = Number("--at's dup=MS", action.c_str() + 4, 0, 60000);
    } else if (action.rfind("delay=", 0) == 0) {
        t.action = TTargeted::TAction::Delay;
        t.ms = Number("--at's delay=MS", action.c_str() + 6, 0, 60000);
    } else {
        UsageError("--at: unknown action \"" + action + "\" (drop, dup, dup=MS or delay=MS)");
    }
    return t;
}

TOptions ParseOptions(int argc, char** argv)
{
    TOptions o;
    bool haveDuration = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (i + 1 >= argc) {
            UsageError(arg + " needs a value (or is unknown)");
        }
        const char* value = argv[++i];
        if (arg == "--port-a") {
            o.portA = value;
        } else if (arg == "--port-b") {
            o.portB = value;
        } else if (arg == "--duration") {
            o.duration = Number(arg, value, 0.001, kMaxDuration);
            haveDuration = true;
        } else if (arg == "--seed") {
            o.seed = static_cast<std::uint64_t>(Number(arg, value, 0, 1e15));
        } else if (arg == "--loss") {
            o.loss = Number(arg, value, 0, 100) / 100;
        } else if (arg == "--duplicate") {
            o.duplicate = Number(arg, value, 0, 100) / 100;
        } else if (arg == "--reorder") {
            o.reorder = Number(arg, value, 0, 100) / 100;
        } else if (arg == "--delay") {
            o.delayMs = Number(arg, value, 0, 60000);
        } else if (arg == "--jitter") {
            o.jitterMs = Number(arg, value, 0, 60000);
        } else if (arg == "--udp-port") {
            o.udpPort = static_cast<std::uint16_t>(Number(arg, value, 1, 65535));
        } else if (arg == "--log") {
            o.log = value;
        } else if (arg == "--at") {
            o.targeted.push_back(Targeted(value));
        } else if (arg == "--dup-gap") {
            o.dupGapMs = Number(arg, value, 0, 60000);
        } else {
            UsageError("unknown argument \"" + arg + "\"");
        }
    }
    if (o.portA.empty() || o.portB.empty() || o.portA == o.portB) {
        UsageError("--port-a and --port-b must name two network ports");
    }
    if (!haveDuration) {
        UsageError("--duration is required");
    }
    if (o.jitterMs > o.delayMs) {
        UsageError("--jitter may not exceed --delay");
    }
    for (TTargeted& t : o.targeted) {
        if (t.action == TTargeted::TAction::Duplicate && t.ms < 0) {
            t.ms = o.dupGapMs;
        }
    }
    return o;
}

// The Internet checksum of data, added to sum (not yet folded).
std::uint32_t SumWords(const std::uint8_t* data, std::size_t length, std::uint32_t sum)
{
    // Words are taken high byte first, as on the wire. The bytes 12 34 56 (hexadecimal) add 0x1234
    // here and 0x5600 below, 0x6834 in all. The sum of an IPv4 datagram, at most 65535 bytes,
    // stays well within 32 bits.
    for (std::size_t i = 0; i + 1 < length; i += 2) {
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    }
    // An odd last byte counts as the high half of a word padded with zero, so only the last piece
    // of a longer sum may have an odd length.
    if (length % 2 != 0) {
        sum += static_cast<std::uint32_t>(data[length - 1] << 8);
    }
    return sum;
}

// Adds what lies above 16 bits back in until nothing is left there, then inverts. One round may
// not be enough: 0x2FFFE becomes 0xFFFE + 2 = 0x10000, then 1, and the result is 0xFFFE.
std::uint16_t Fold(std::uint32_t sum)
{
    while (sum >> 16 != 0) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

// What a frame is, as far as the forwarder cares.
struct TFrameInfo {
    bool udp = false;       // IPv4 UDP, not a fragment after the first
    bool impaired = false;  // udp, to or from the port
    std::size_t l4 = 0;     // offset of the UDP or TCP header (0: none)
    std::uint8_t proto = 0; // IPv4 protocol
    std::size_t end = 0;    // end of the IPv4 datagram within the frame
    std::uint8_t op = 0xFF; // a Korvane datagram's opcode (0xFF: none)
    std::string id;         // and its ID, in hexadecimal
};

// Works from the Ethernet header inwards and returns what it has as soon as a check fails. A frame
// that is not IPv4, or is cut short, so comes back with l4 at 0 and impaired false: FinishChecksum
// leaves it alone and Handle passes it on at once.
TFrameInfo Inspect(const std::uint8_t* f, std::size_t size, std::uint16_t port)
{
    TFrameInfo info;
    // Room for an Ethernet header (14) and the smallest IPv4 header (20), then the EtherType of
    // IPv4, 0x0800.
    if (size < 14 + 20 || f[12] != 0x08 || f[13] != 0x00) {
        return info;
    }
    const std::uint8_t* ip = f + 14;
    // The header length is given in words of 4 bytes: 5 means 20 bytes, and anything above that is
    // options.
    const std::size_t ihl = static_cast<std::size_t>(ip[0] & 0x0F) * 4;
    const std::size_t total = static_cast<std::size_t>(ip[2] << 8 | ip[3]);
    // These bounds keep the later reads inside the frame. The datagram may be shorter than the
    // frame, because Ethernet pads short frames; that is why end is taken from total and not from
    // size.
    if ((ip[0] >> 4) != 4 || ihl < 20 || total < ihl || 14 + total > size) {
        return info;
    }
    // The low 13 bits are the fragment offset. A later fragment carries no UDP header, so its
    // ports are unknown and it goes across unimpaired, even when the first fragment was dropped.
    const bool laterFragment = (static_cast<unsigned>(ip[6] & 0x1F) << 8 | ip[7]) != 0;
    info.proto = ip[9];
    info.end = 14 + total;
    if (laterFragment || (info.proto != IPPROTO_UDP && info.proto != IPPROTO_TCP)) {
        return info;
    }
    info.l4 = 14 + ihl;
    // TCP stops here with l4 set, which is all that FinishChecksum needs.
    if (info.proto != IPPROTO_UDP || total < ihl + 8) {
        return info;
    }
    info.udp = true;
    const std::uint8_t* udp = f + info.l4;
    const std::uint16_t source = static_cast<std::uint16_t>(udp[0] << 8 | udp[1]);
    const std::uint16_t destination = static_cast<std::uint16_t>(udp[2] << 8 | udp[3]);
    info.impaired = source == port || destination == port;
    const std::uint8_t* payload = udp + 8;
    // Counted from the IPv4 length, so padding is left out; the length field of the UDP header is
    // not consulted.
    const std::size_t payloadSize = total - ihl - 8;
    // After the ten marker bytes come the ID (bytes 10 to 13) and the opcode (byte 14). Both are
    // used for the log only and have no influence on what happens to the frame.
    if (payloadSize >= 17 && std::memcmp(payload, "KORVANEZRN", 10) == 0) {
        info.op = payload[14];
        char id[9];
        std::snprintf(id, sizeof id, "%02X%02X%02X%02X", payload[10], payload[11], payload[12], payload[13]);
        info.id = id;
    }
    return info;
}

// Writes the UDP or TCP checksum of a frame whose sender left it to the
// hardware (a frame read from a veth port has it unfinished).
void FinishChecksum(std::uint8_t* f, const TFrameInfo& info)
{
    if (info.l4 == 0) {
        return;
    }
    const std::uint8_t* ip = f + 14;
    const std::size_t length = info.end - info.l4;
    // Where the checksum lies within the header: byte 6 for UDP, byte 16 for TCP.
    const std::size_t field = info.proto == IPPROTO_UDP ? 6 : 16;
    if (length < field + 2) {
        return;
    }
    std::uint8_t* l4 = f + info.l4;
    // The field counts as zero in its own sum; what the sender left there would spoil the result.
    l4[field] = 0;
    l4[field + 1] = 0;
    // The checksum also covers a pseudo-header: both addresses (bytes 12 to 19 of the IPv4
    // header), the protocol and the length from the UDP or TCP header to the end of the datagram.
    std::uint32_t sum = SumWords(ip + 12, 8, 0); // source and destination addresses
    sum += info.proto;
    sum += static_cast<std::uint32_t>(length);
    std::uint16_t checksum = Fold(SumWords(l4, length, sum));
    // In UDP over IPv4 a field of 0 means that no checksum was computed, so a computed 0 is
    // written as 0xFFFF, which is equal to it in this arithmetic. TCP has no such rule.
    if (checksum == 0 && info.proto == IPPROTO_UDP) {
        checksum = 0xFFFF;
    }
    l4[field] = static_cast<std::uint8_t>(checksum >> 8);
    l4[field + 1] = static_cast<std::uint8_t>(checksum & 0xFF);
}

// fd stays -1 until OpenPort has a socket; the destructor of TForwarder goes by that and does the
// closing.
struct TPort {
    std::string name;
    int fd = -1;
    int ifindex = 0;
};

int OpenPort(TPort& port)
{
    port.ifindex = static_cast<int>(if_nametoindex(port.name.c_str()));
    if (port.ifindex == 0) {
        std::fprintf(stderr, "zrn-impair: no network port %s here\n", port.name.c_str());
        return -1;
    }
    // SOCK_RAW reads and sends frames with their Ethernet header, so the hardware addresses cross
    // unchanged, as over a bridge.
    port.fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (port.fd < 0) {
        std::perror("zrn-impair: packet socket");
        return -1;
    }
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    // Bound to one interface, the socket reads from that port alone, and a plain send leaves by
    // it.
    address.sll_ifindex = port.ifindex;
    if (bind(port.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "zrn-impair: cannot bind to %s: %s\n", port.name.c_str(), std::strerror(errno));
        return -1;
    }
    const int on = 1;
    // Has a tpacket_auxdata delivered with each frame. ReadAll needs its status bits to spot
    // unfinished checksums; sent on as they are, such frames would be discarded by the receiver.
    setsockopt(port.fd, SOL_PACKET, PACKET_AUXDATA, &on, sizeof on);
#ifdef PACKET_IGNORE_OUTGOING
    // Keeps the frames sent on this port from being read back from it and forwarded again.
    setsockopt(port.fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &on, sizeof on);
#endif
    // The frames are meant for hosts beyond the other port, not for this interface's own address,
    // so the port must accept them whatever their destination. The membership ends when the socket
    // is closed.
    packet_mreq promiscuous{};
    promiscuous.mr_ifindex = port.ifindex;
    promiscuous.mr_type = PACKET_MR_PROMISC;
    setsockopt(port.fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &promiscuous, sizeof promiscuous);
    // 4 MiB each way, to take up bursts. The FORCE options may exceed the system's limit and need
    // CAP_NET_ADMIN.
    const int buffer = 4 << 20;
    setsockopt(port.fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
    setsockopt(port.fd, SOL_SOCKET, SO_SNDBUFFORCE, &buffer, sizeof buffer);
    return 0;
}

// The counts of one direction.
struct TCounts {
    std::uint64_t frames = 0;     // every frame read
    std::uint64_t impaired = 0;   // frames of the impaired port
    std::uint64_t dropped = 0;    // of them: dropped
    std::uint64_t duplicated = 0; // sent twice
    std::uint64_t delayed = 0;    // copies held back
    std::uint64_t reordered = 0;  // copies let past the delay
    std::uint64_t targeted = 0;   // frames hit by a targeted fault (also counted above)
    std::uint64_t sent = 0;       // frames sent (copies included)
    std::uint64_t failed = 0;     // sends that failed (too big, ...)
};

// A copy waiting for its time. It owns its bytes, because the next read overwrites FBuffer.
struct TPending {
    Clock::time_point due;
    std::uint64_t seq = 0;
    int to = 0; // index of the port it leaves by
    std::vector<std::uint8_t> frame;
    // Used through std::greater, which puts the earliest due on top of the queue. Copies due at
    // the same moment leave in the order in which they were held.
    bool operator>(const TPending& other) const { return due != other.due ? due > other.due : seq > other.seq; }
};

class TForwarder {
public:
    // Each direction gets a generator of its own, so traffic one way does not shift the choices
    // made the other way. Seed 1 gives 3 and 4, seed 2 gives 5 and 6, so neighbouring seeds share
    // none. FRandom reads FOptions, which must therefore stay declared before it.
    explicit TForwarder(TOptions options)
        : FOptions(std::move(options))
        , FRandom{std::mt19937_64(FOptions.seed * 2 + 1), std::mt19937_64(FOptions.seed * 2 + 2)}
    {
        FPorts[0].name = FOptions.portA;
        FPorts[1].name = FOptions.portB;
    }

    ~TForwarder()
    {
        for (TPort& port : FPorts) {
            if (port.fd >= 0) {
                close(port.fd);
            }
        }
        if (FLog != nullptr) {
            std::fclose(FLog);
        }
    }
    // A copy would close the same descriptors a second time.
    TForwarder(const TForwarder&) = delete;
    TForwarder& operator=(const TForwarder&) = delete;

    bool Open()
    {
        if (OpenPort(FPorts[0]) != 0 || OpenPort(FPorts[1]) != 0) {
            return false;
        }
        if (!FOptions.log.empty()) {
            FLog = std::fopen(FOptions.log.c_str(), "w");
            if (FLog == nullptr) {
                std::fprintf(stderr, "zrn-impair: cannot write %s: %s\n", FOptions.log.c_str(), std::strerror(errno));
                return false;
            }
        }
        return true;
    }

    void Run()
    {
        FStart = Clock::now();
        const Clock::time_point end =
            FStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(FOptions.duration));
        std::printf("zrn-impair: ready, %s <-> %s for %g s\n", FPorts[0].name.c_str(), FPorts[1].name.c_str(),
                    FOptions.duration);
        // Standard output to a pipe is buffered in full; without the flush, a script waiting for
        // the ready line would not see it until much later.
        std::fflush(stdout);
        while (gStop == 0) {
            Clock::time_point now = Clock::now();
            // Comes before the test for the end, so copies due by then still leave. Later ones are
            // not sent, and Report counts them as held.
            SendDue(now);
            if (now >= end) {
                break;
            }
            // Both candidates lie after now: the end was tested just above, and SendDue has left
            // nothing that was due. The wait is therefore positive.
            Clock::time_point wake = end;
            if (!FHeld.empty()) {
                wake = std::min(wake, FHeld.top().due);
            }
            const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(wake - now);
            // ppoll takes nanoseconds, where poll knows only whole milliseconds and would blur
            // short delays. 1,500,000,000 ns become 1 s and 500,000,000 ns.
            timespec timeout{static_cast<time_t>(wait.count() / 1'000'000'000),
                             static_cast<long>(wait.count() % 1'000'000'000)};
            pollfd fds[2] = {{FPorts[0].fd, POLLIN, 0}, {FPorts[1].fd, POLLIN, 0}};
            const int ready = ppoll(fds, 2, &timeout, nullptr);
            if (ready < 0) {
                // Back to the loop condition, which sees gStop if the signal was one of ours.
                if (errno == EINTR) {
                    continue;
                }
                std::perror("zrn-impair: ppoll");
                break;
            }
            for (int from = 0; from < 2; ++from) {
                if ((fds[from].revents & POLLIN) != 0) {
                    ReadAll(from);
                }
            }
        }
        Report();
    }

private:
    double Elapsed() const { return std::chrono::duration<double>(Clock::now() - FStart).count(); }

    // The draw lies from 0 up to but not including 1, so a share of 1 always holds. A share of 0
    // returns before drawing, so an impairment that is off uses up nothing of the direction's
    // sequence.
    bool Chance(int direction, double share)
    {
        if (share <= 0) {
            return false;
        }
        return std::uniform_real_distribution<double>(0, 1)(FRandom[direction]) < share;
    }

    // With a delay of 50 and a jitter of 20, the result lies between 30 and 70 ms. Without jitter
    // nothing is drawn.
    Clock::duration Delay(int direction)
    {
        double ms = FOptions.delayMs;
        if (FOptions.jitterMs > 0) {
            ms += std::uniform_real_distribution<double>(-FOptions.jitterMs, FOptions.jitterMs)(FRandom[direction]);
        }
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
    }

    void Note(int direction, const char* what, const TFrameInfo& info, const std::string& more = {})
    {
        if (FLog == nullptr) {
            return;
        }
        std::fprintf(FLog, "%.6f %s %s", Elapsed(), direction == 0 ? "a>b" : "b>a", what);
        if (info.op != 0xFF) {
            std::fprintf(FLog, " op=%u id=%s", info.op, info.id.c_str());
        }
        std::fputs(more.c_str(), FLog);
        std::fputc('\n', FLog);
    }

    static Clock::duration Ms(double ms)
    {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
    }

    void Hold(int to, double ms, std::size_t size)
    {
        FHeld.push(TPending{Clock::now() + Ms(ms), FSeq++, to,
                            std::vector<std::uint8_t>(FBuffer.begin(), FBuffer.begin() + static_cast<long>(size))});
    }

    // Does what the targeted faults say to a Korvane datagram; false when
    // none is meant for it (it is counted all the same).
    bool HandleTargeted(int from, int to, std::size_t size, const TFrameInfo& info)
    {
        if (FOptions.targeted.empty() || info.op == 0xFF) {
            return false;
        }
        const std::uint64_t k = ++FSeen[std::make_tuple(from, info.op, info.id)];
        bool hit = false;
        bool drop = false;
        double holdMs = 0;
        std::vector<double> gaps;
        for (const TTargeted& t : FOptions.targeted) {
            if (t.op != info.op || t.k != k) {
                continue;
            }
            hit = true;
            switch (t.action) {
            case TTargeted::TAction::Drop:
                drop = true;
                break;
            case TTargeted::TAction::Duplicate:
                gaps.push_back(t.ms);
                break;
            case TTargeted::TAction::Delay:
                holdMs = std::max(holdMs, t.ms);
                break;
            }
        }
        if (!hit) {
            return false;
        }
        TCounts& counts = FCounts[from];
        ++counts.targeted;
        const std::string at = " at=" + std::to_string(k);
        if (drop) {
            ++counts.dropped;
            Note(from, "drop", info, at);
            return true;
        }
        char ms[32];
        if (holdMs > 0) {
            ++counts.delayed;
            std::snprintf(ms, sizeof ms, " ms=%g", holdMs);
            Note(from, "delay", info, at + ms);
            Hold(to, holdMs, size);
        } else {
            Send(to, FBuffer.data(), size, counts);
        }
        for (const double gap : gaps) {
            ++counts.duplicated;
            std::snprintf(ms, sizeof ms, " ms=%g", gap);
            Note(from, "duplicate", info, at + ms);
            Hold(to, holdMs + gap, size);
        }
        return true;
    }

    // Reads until the port has nothing more. All frames pass through the same FBuffer, so Handle
    // must have sent or copied one before the next is read.
    void ReadAll(int from)
    {
        const int to = 1 - from;
        TCounts& counts = FCounts[from];
        for (;;) {
            sockaddr_ll source{};
            iovec vector{FBuffer.data(), FBuffer.size()};
            // The CMSG macros read a cmsghdr directly from this array, so it needs the alignment
            // of that type.
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(tpacket_auxdata))];
            // Set up anew for each frame, because recvmsg writes the lengths it used back into it.
            msghdr message{};
            message.msg_name = &source;
            message.msg_namelen = sizeof source;
            message.msg_iov = &vector;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t got = recvmsg(FPorts[from].fd, &message, MSG_DONTWAIT);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return; // EAGAIN: nothing more now
            }
            if (source.sll_pkttype == PACKET_OUTGOING) {
                continue; // our own send (a system without PACKET_IGNORE_OUTGOING)
            }
            bool checksumUnfinished = false;
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
                if (c->cmsg_level == SOL_PACKET && c->cmsg_type == PACKET_AUXDATA) {
                    tpacket_auxdata aux{};
                    std::memcpy(&aux, CMSG_DATA(c), sizeof aux);
                    checksumUnfinished = (aux.tp_status & TP_STATUS_CSUMNOTREADY) != 0;
                }
            }
            const auto size = static_cast<std::size_t>(got);
            ++counts.frames;
            const TFrameInfo info = Inspect(FBuffer.data(), size, FOptions.udpPort);
            // Done before Handle, so that each copy, sent at once or held, carries the finished
            // checksum. It relies on the offsets found by Inspect.
            if (checksumUnfinished) {
                FinishChecksum(FBuffer.data(), info);
            }
            Handle(from, to, size, info);
        }
    }

    void Handle(int from, int to, std::size_t size, const TFrameInfo& info)
    {
        TCounts& counts = FCounts[from];
        if (!info.impaired) {
            Send(to, FBuffer.data(), size, counts);
            return;
        }
        ++counts.impaired;
        if (HandleTargeted(from, to, size, info)) {
            return;
        }
        if (Chance(from, FOptions.loss)) {
            ++counts.dropped;
            Note(from, "drop", info);
            return;
        }
        int copies = 1;
        if (Chance(from, FOptions.duplicate)) {
            ++counts.duplicated;
            Note(from, "duplicate", info);
            copies = 2;
        }
        for (int copy = 0; copy < copies; ++copy) {
            if (FOptions.delayMs <= 0) {
                Send(to, FBuffer.data(), size, counts);
                continue;
            }
            if (Chance(from, FOptions.reorder)) {
                ++counts.reordered;
                Send(to, FBuffer.data(), size, counts);
                continue;
            }
            ++counts.delayed;
            FHeld.push(TPending{Clock::now() + Delay(from), FSeq++, to,
                                std::vector<std::uint8_t>(FBuffer.begin(), FBuffer.begin() + static_cast<long>(size))});
        }
    }

    // The counts are those of the direction the frame came from. An interrupted call is repeated,
    // a full queue gets one more try, and any other error, such as a frame too big for the port,
    // goes straight to failed; callers are not told.
    void Send(int to, const std::uint8_t* frame, std::size_t size, TCounts& counts)
    {
        for (;;) {
            if (send(FPorts[to].fd, frame, size, 0) >= 0) {
                ++counts.sent;
                return;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno == ENOBUFS || errno == EAGAIN) {
                // The port's queue is full for a moment: try once more after
                // a breath rather than lose a frame the test did not ask to lose.
                usleep(100);
                if (send(FPorts[to].fd, frame, size, 0) >= 0) {
                    ++counts.sent;
                    return;
                }
            }
            ++counts.failed;
            return;
        }
    }

    void SendDue(Clock::time_point now)
    {
        while (!FHeld.empty() && FHeld.top().due <= now) {
            const TPending& pending = FHeld.top();
            // With two ports, 1 - to is the port the frame came in by, and so its direction. The
            // pop must wait until after the send, because pending refers to the entry in the
            // queue.
            Send(pending.to, pending.frame.data(), pending.frame.size(), FCounts[1 - pending.to]);
            FHeld.pop();
        }
    }

    void Report()
    {
        for (int direction = 0; direction < 2; ++direction) {
            const TCounts& c = FCounts[direction];
            std::printf("zrn-impair: %s>%s frames=%llu impaired=%llu dropped=%llu duplicated=%llu delayed=%llu "
                        "reordered=%llu targeted=%llu sent=%llu failed=%llu\n",
                        FPorts[direction].name.c_str(), FPorts[1 - direction].name.c_str(),
                        static_cast<unsigned long long>(c.frames), static_cast<unsigned long long>(c.impaired),
                        static_cast<unsigned long long>(c.dropped), static_cast<unsigned long long>(c.duplicated),
                        static_cast<unsigned long long>(c.delayed), static_cast<unsigned long long>(c.reordered),
                        static_cast<unsigned long long>(c.targeted), static_cast<unsigned long long>(c.sent),
                        static_cast<unsigned long long>(c.failed));
        }
        std::printf("zrn-impair: held at the end=%zu\n", FHeld.size());
        std::fflush(stdout);
    }

    TOptions FOptions;
    TPort FPorts[2];
    std::mt19937_64 FRandom[2];
    TCounts FCounts[2];
    std::priority_queue<TPending, std::vector<TPending>, std::greater<TPending>> FHeld;
    std::uint64_t FSeq = 0;
    // Korvane datagrams read so far, by direction, opcode and ID (for --at).
    std::map<std::tuple<int, std::uint8_t, std::string>, std::uint64_t> FSeen;
    std::vector<std::uint8_t> FBuffer = std::vector<std::uint8_t>(kFrameRoom);
    std::FILE* FLog = nullptr;
    // Set again when Run begins, so that opening the ports does not count towards the duration.
    Clock::time_point FStart = Clock::now();
};

} // namespace

int main(int argc, char** argv)
{
    TOptions options = ParseOptions(argc, argv);
    struct sigaction action { };
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // In place before the ports are opened: a signal during the opening stays in gStop, and Run
    // then ends at its first test, still with a report.
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    TForwarder forwarder(std::move(options));
    if (!forwarder.Open()) {
        return 1;
    }
    forwarder.Run();
    return 0;
}
