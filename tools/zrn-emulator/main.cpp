// zrn-emulator: Korvane interfaces on the wire, for tests, demonstrations and
// work without hardware.
//
// It plays any number of interfaces (MIRAVO ONE, MIRAVO TWO, or any model
// byte) on one UDP port, each with its own ID, model, firmware version and
// IPv4 address. All addresses must be on the adapters of the network
// namespace it runs in; one socket bound to every address learns the
// destination of each datagram (IP_PKTINFO) and answers from the address of
// the interface addressed. Replies go to the sender's IP address on the
// port given with --port (13724 by default), never to the sender's port.
// Several interfaces may share an address; a datagram reaches the interface
// with its destination address and ID (every interface at that address for
// the broadcast ID, every interface with that ID for a datagram sent to
// 255.255.255.255). One definition with count=N makes N interfaces with
// consecutive IDs and the same address and settings.
//
// Each interface:
//   - answers a discovery ping (opPing) with opPingReply only while it is
//     unlocked (a locked interface that answered would be reset by the host);
//   - grants the lock (opLock -> opLockReply) at once, never, or after a
//     delay; from the lock request until the grant it counts as locked;
//   - acknowledges each firmware line with status 0x00, except that it can
//     refuse line k (status 0xFF) or drop the acknowledgement of line k, lines
//     being counted from 1 after each grant of the lock; lines that arrive
//     while it is not locked are not acknowledged;
//   - unlocks at opDoneAndUnlock and adopts the new version (after-done=adopt,
//     the default) or goes on reporting its old one in its ping replies
//     (after-done=keep, an update that did not take); unlocks at opUnlock;
//     notes the IP reset flag of every ping (it never changes its address).
// A datagram that a host should not send (bad size, wrong payload length,
// unknown opcode, wrong ID, ...) is written to the transcript with an "error"
// and changes nothing.
//
// It is meant to keep up with many hosts uploading at once: at each wake-up
// it reads every pending datagram in batches (recvmmsg) and sends the replies
// of a batch together (sendmmsg), in the order they were made; an interface
// is found by hash lookup; nothing is formatted unless a transcript or
// --verbose asks for it. Its receive buffer grows with the number of
// interfaces (8 KiB each), as far as the system allows.
//
// Transcript (--transcript FILE): one JSON object per received datagram and
// interface, flushed after each batch of datagrams and always before their
// replies go out:
//   {"t":1.234,"iface":"0A1B2C3D","from":"198.51.100.1:13724",
//    "to":"255.255.255.255","op":"opPing","size":18,"hex":"4B4F...",
//    "state":"unlocked", ...decoded fields..., "error":"..."}
// "t" is seconds since start; "hex" is the whole datagram; "state" is the
// interface's lock state when the datagram arrived (unlocked, lock-pending,
// locked). Decoded fields by opcode:
//   opPing          "flag":0|255, "answered":true|false
//   opLock          "granted":"now"|"later"|"never"
//   opFirmwareLine  "line":k (0 when not locked), "text_hex":"...",
//                   "ack":"ok"|"refused"|"dropped"|"not-locked"
//   opLCDStatus     "progress":"XXXX................"
//   opDoneAndUnlock "version":"08", "type":0  (the version sent, also when
//                   the interface keeps its old one)
// A datagram addressed to no emulated interface has "iface":null.
//
// stdout: "zrn-emulator: ready ..." once it listens, and one line per
// interface when it stops ("0A1B2C3D ip=... version=08 state=unlocked ...").
// It stops by itself after --duration seconds, or at SIGTERM / SIGINT.
// Exit status: 0 after a normal stop, 1 on a run-time error, 2 on bad usage.

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <queue>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "codec.h"

namespace {

using namespace zrnemu;
using Clock = std::chrono::steady_clock;

constexpr double MaxDuration = 24 * 3600;
constexpr int MaxLockDelayMs = 3600 * 1000;
constexpr long MaxCount = 10000;
// Datagrams read with one recvmmsg call, replies sent with one sendmmsg call.
constexpr std::size_t ReceiveBatch = 64;
constexpr std::size_t SendBatch = 256;
// Room for the largest UDP datagram.
constexpr std::size_t ReceiveBufferSize = 65536;

const char* const Usage =
    "Usage: zrn-emulator --duration SECONDS --iface DEF [--iface DEF ...]\n"
    "                    [--transcript FILE] [--port PORT] [--verbose]\n"
    "\n"
    "Emulates Korvane interfaces on UDP (port 13724 by default) in the current\n"
    "network namespace. Run it only inside a network namespace of its own\n"
    "(see tests/support/netlab.sh), never on a real network.\n"
    "\n"
    "  --duration SECONDS  stop after this time (required; up to 86400)\n"
    "  --iface DEF         one interface; DEF is a comma-separated list of\n"
    "                      key=value:\n"
    "                        id=HHHHHHHH      ID, 8 hexadecimal digits (required)\n"
    "                        ip=A.B.C.D       its IPv4 address (required; must be\n"
    "                                         an address of this namespace)\n"
    "                        model=N          model byte, 0..255 (default 0)\n"
    "                        version=VV       firmware version, 2 characters\n"
    "                                         (default 01)\n"
    "                        lock=now|never   grant the lock at once (default) or\n"
    "                                         never\n"
    "                        lock-delay=MS    grant the lock MS milliseconds after\n"
    "                                         the request\n"
    "                        refuse-line=K    answer line K with status 0xFF\n"
    "                        drop-ack=K       do not acknowledge line K\n"
    "                        after-done=adopt|keep\n"
    "                                         at opDoneAndUnlock, unlock and take\n"
    "                                         the version sent (default), or unlock\n"
    "                                         and go on reporting the old version\n"
    "                        count=N          N interfaces (1..10000, default 1)\n"
    "                                         with IDs id, id+1, ... (no further\n"
    "                                         than FFFFFFFF), all with this\n"
    "                                         address and these settings\n"
    "  --transcript FILE   write every received datagram to FILE (JSON lines)\n"
    "  --port PORT         port to listen on and to reply to (default 13724)\n"
    "  --verbose           report replies and lock grants on stderr\n"
    "  --help              show this text\n"
    "\n"
    "Example:\n"
    "  zrn-emulator --duration 60 --transcript t.jsonl \\\n"
    "    --iface id=0A1B2C3D,model=0,version=07,ip=198.51.100.21 \\\n"
    "    --iface id=0A1B2C3E,model=1,version=10,ip=198.51.100.22,lock=never \\\n"
    "    --iface id=0A1B2C3F,model=0,version=05,ip=198.51.100.23,lock-delay=500,refuse-line=3,drop-ack=5 \\\n"
    "    --iface id=0A1B3000,model=1,version=10,ip=198.51.100.24,count=50,after-done=keep\n";

enum class LockMode {
    Now,
    Never,
    Delay
};
enum class LockState {
    Unlocked,
    Pending,
    Locked
};
enum class AfterDone {
    Adopt,
    Keep
};

const char* StateName(LockState s)
{
    switch (s) {
    case LockState::Unlocked:
        return "unlocked";
    case LockState::Pending:
        return "lock-pending";
    case LockState::Locked:
        return "locked";
    }
    return "?";
}

struct Iface {
    DeviceId id{};
    std::string idText;
    std::uint8_t model = 0;
    std::array<char, 2> version{'0', '1'};
    in_addr ip{};
    std::string ipText;
    LockMode lockMode = LockMode::Now;
    int lockDelayMs = 0;
    int refuseLine = 0; // 0: none
    int dropAck = 0;    // 0: none
    AfterDone afterDone = AfterDone::Adopt;

    LockState state = LockState::Unlocked;
    Clock::time_point grantAt{};
    in_addr grantTo{};
    int line = 0; // lines since the lock was granted
    int pings = 0;
    int resetFlags = 0;
    int linesTotal = 0;
};

struct Options {
    double duration = 0;
    std::string transcript;
    std::uint16_t port = 13724;
    bool verbose = false;
    std::vector<Iface> ifaces;
};

volatile sig_atomic_t GStop = 0;

void OnSignal(int)
{
    GStop = 1;
}

[[noreturn]] void UsageError(const std::string& message)
{
    std::fprintf(stderr, "zrn-emulator: %s\n(see zrn-emulator --help)\n", message.c_str());
    std::exit(2);
}

std::optional<long> ParseInt(const std::string& text, long min, long max)
{
    if (text.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0' || v < min || v > max) {
        return std::nullopt;
    }
    return v;
}

// One --iface definition: its first interface, and how many it makes.
struct Definition {
    Iface first;
    long count = 1;
};

Definition ParseIface(const std::string& definition)
{
    Definition def;
    Iface& f = def.first;
    bool haveId = false;
    bool haveIp = false;
    bool haveLock = false;
    std::stringstream items(definition);
    std::string item;
    while (std::getline(items, item, ',')) {
        const auto eq = item.find('=');
        if (eq == std::string::npos) {
            UsageError("--iface item without '=': \"" + item + "\"");
        }
        const std::string key = item.substr(0, eq);
        const std::string value = item.substr(eq + 1);
        if (key == "id") {
            const auto id = ParseId(value);
            if (!id) {
                UsageError("id must be 8 hexadecimal digits: \"" + value + "\"");
            }
            f.id = *id;
            f.idText = Hex(id->data(), id->size());
            haveId = true;
        } else if (key == "ip") {
            if (inet_pton(AF_INET, value.c_str(), &f.ip) != 1) {
                UsageError("not an IPv4 address: \"" + value + "\"");
            }
            f.ipText = value;
            haveIp = true;
        } else if (key == "model") {
            const auto v = ParseInt(value, 0, 255);
            if (!v) {
                UsageError("model must be 0..255: \"" + value + "\"");
            }
            f.model = static_cast<std::uint8_t>(*v);
        } else if (key == "version") {
            if (value.size() != 2 || value[0] < 0x20 || value[0] > 0x7E || value[1] < 0x20 || value[1] > 0x7E) {
                UsageError("version must be 2 printable characters: \"" + value + "\"");
            }
            f.version = {value[0], value[1]};
        } else if (key == "lock") {
            if (value == "now") {
                f.lockMode = LockMode::Now;
            } else if (value == "never") {
                f.lockMode = LockMode::Never;
            } else {
                UsageError("lock must be now or never: \"" + value + "\"");
            }
            haveLock = true;
        } else if (key == "lock-delay") {
            const auto v = ParseInt(value, 0, MaxLockDelayMs);
            if (!v) {
                UsageError("lock-delay must be 0.." + std::to_string(MaxLockDelayMs) + " ms: \"" + value + "\"");
            }
            f.lockDelayMs = static_cast<int>(*v);
            if (haveLock && f.lockMode == LockMode::Never) {
                UsageError("lock=never and lock-delay exclude each other");
            }
            f.lockMode = LockMode::Delay;
        } else if (key == "refuse-line" || key == "drop-ack") {
            const auto v = ParseInt(value, 1, 1000000);
            if (!v) {
                UsageError(key + " must be a line number from 1: \"" + value + "\"");
            }
            (key == "refuse-line" ? f.refuseLine : f.dropAck) = static_cast<int>(*v);
        } else if (key == "after-done") {
            if (value == "adopt") {
                f.afterDone = AfterDone::Adopt;
            } else if (value == "keep") {
                f.afterDone = AfterDone::Keep;
            } else {
                UsageError("after-done must be adopt or keep: \"" + value + "\"");
            }
        } else if (key == "count") {
            const auto v = ParseInt(value, 1, MaxCount);
            if (!v) {
                UsageError("count must be 1.." + std::to_string(MaxCount) + ": \"" + value + "\"");
            }
            def.count = *v;
        } else {
            UsageError("unknown --iface key \"" + key + "\"");
        }
    }
    if (haveLock && f.lockMode == LockMode::Never && f.lockDelayMs > 0) {
        UsageError("lock=never and lock-delay exclude each other");
    }
    if (!haveId || !haveIp) {
        UsageError("--iface needs id= and ip=: \"" + definition + "\"");
    }
    if (std::uint64_t(IdNumber(f.id)) + std::uint64_t(def.count - 1) > 0xFFFFFFFFu) {
        UsageError("count=" + std::to_string(def.count) + " from id " + f.idText + " goes past FFFFFFFF");
    }
    return def;
}

// An interface's address and ID as one key.
std::uint64_t Key(in_addr ip, const DeviceId& id)
{
    return std::uint64_t(ip.s_addr) << 32 | IdNumber(id);
}

Options ParseOptions(int argc, char** argv)
{
    Options o;
    bool haveDuration = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                UsageError(arg + " needs a value");
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            std::exit(0);
        } else if (arg == "--duration") {
            const std::string v = value();
            char* end = nullptr;
            o.duration = std::strtod(v.c_str(), &end);
            if (end == v.c_str() || *end != '\0' || !(o.duration > 0) || o.duration > MaxDuration) {
                UsageError("--duration must be a number of seconds above 0 and up to 86400");
            }
            haveDuration = true;
        } else if (arg == "--transcript") {
            o.transcript = value();
        } else if (arg == "--port") {
            const auto v = ParseInt(value(), 1, 65535);
            if (!v) {
                UsageError("--port must be 1..65535");
            }
            o.port = static_cast<std::uint16_t>(*v);
        } else if (arg == "--iface") {
            const Definition def = ParseIface(value());
            const std::uint32_t first = IdNumber(def.first.id);
            for (long k = 0; k < def.count; ++k) {
                o.ifaces.push_back(def.first);
                Iface& f = o.ifaces.back();
                f.id = IdFromNumber(first + static_cast<std::uint32_t>(k));
                f.idText = Hex(f.id.data(), f.id.size());
            }
        } else if (arg == "--verbose") {
            o.verbose = true;
        } else {
            UsageError("unknown argument \"" + arg + "\"");
        }
    }
    if (!haveDuration) {
        UsageError("--duration is required");
    }
    if (o.ifaces.empty()) {
        UsageError("at least one --iface is needed");
    }
    std::unordered_set<std::uint64_t> seen;
    seen.reserve(o.ifaces.size());
    for (const Iface& f : o.ifaces) {
        if (!seen.insert(Key(f.ip, f.id)).second) {
            UsageError("two interfaces with ID " + f.idText + " at " + f.ipText);
        }
    }
    return o;
}

std::string JsonString(const std::string& s)
{
    std::string out = "\"";
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c > 0x7E) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
    return out;
}

std::string AddrText(in_addr a)
{
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

// One datagram as received, with what every interface it reaches shares.
struct Received {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    sockaddr_in from{};
    in_addr to{};
    bool broadcast = false;
    Decoded d;
    // Transcript only: ,"from":...,"hex":"..." once made.
    std::string shared;
};

class Emulator {
public:
    explicit Emulator(Options options)
        : FOptions(std::move(options))
        , FIfaces(FOptions.ifaces)
    {
        for (std::size_t i = 0; i < FIfaces.size(); ++i) {
            const Iface& f = FIfaces[i];
            FByIpId.emplace(Key(f.ip, f.id), i);
            FByIp[f.ip.s_addr].push_back(i);
            FById[IdNumber(f.id)].push_back(i);
        }
    }

    ~Emulator()
    {
        if (FSocket >= 0) {
            close(FSocket);
        }
        if (FTranscript != nullptr) {
            std::fclose(FTranscript);
        }
    }

    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // Opens the transcript and the socket; false (with a message) on failure.
    bool Open()
    {
        std::unordered_set<in_addr_t> checked;
        for (const Iface& f : FIfaces) {
            if (!checked.insert(f.ip.s_addr).second) {
                continue;
            }
            if (!IsLocalAddress(f.ip)) {
                std::fprintf(stderr, "zrn-emulator: %s is not an address of this network namespace\n",
                             f.ipText.c_str());
                return false;
            }
        }
        if (!FOptions.transcript.empty()) {
            FTranscript = std::fopen(FOptions.transcript.c_str(), "w");
            if (FTranscript == nullptr) {
                std::fprintf(stderr, "zrn-emulator: cannot write %s: %s\n", FOptions.transcript.c_str(),
                             std::strerror(errno));
                return false;
            }
            std::setvbuf(FTranscript, nullptr, _IOFBF, 1 << 20);
        }
        FSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (FSocket < 0) {
            std::perror("zrn-emulator: socket");
            return false;
        }
        const int on = 1;
        if (setsockopt(FSocket, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) {
            std::perror("zrn-emulator: IP_PKTINFO");
            return false;
        }
        // One socket plays every interface, each of which would have a
        // buffer of its own: a host that starts hundreds of uploads at once
        // must not lose datagrams here. Past net.core.rmem_max where the
        // process may (root, in a lab), as far as the system allows
        // otherwise.
        const int buffer = static_cast<int>(std::min<std::size_t>(FIfaces.size() * 8192 + (1u << 20), 256u << 20));
        if (setsockopt(FSocket, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0) {
            setsockopt(FSocket, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        }
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(FOptions.port);
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        if (bind(FSocket, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
            std::fprintf(stderr, "zrn-emulator: cannot bind UDP port %u: %s\n", FOptions.port, std::strerror(errno));
            return false;
        }
        return true;
    }

    void Run()
    {
        FStart = Clock::now();
        const auto end =
            FStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(FOptions.duration));
        std::printf("zrn-emulator: ready on UDP port %u with %zu interface(s) for %g s\n", FOptions.port,
                    FIfaces.size(), FOptions.duration);
        std::fflush(stdout);
        while (GStop == 0) {
            const auto now = Clock::now();
            GrantDueLocks(now);
            SendReplies();
            if (now >= end) {
                break;
            }
            auto wakeAt = end;
            if (!FDue.empty()) {
                wakeAt = std::min(wakeAt, FDue.top().first);
            }
            const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - now).count() + 1;
            pollfd p{FSocket, POLLIN, 0};
            const int r = poll(&p, 1, static_cast<int>(std::clamp<long long>(waitMs, 0, 1000)));
            if (r < 0) {
                if (errno == EINTR) {
                    continue;
                }
                std::perror("zrn-emulator: poll");
                break;
            }
            if (r > 0 && (p.revents & POLLIN) != 0) {
                ReceivePending(end);
            }
        }
        SendReplies();
        for (const Iface& f : FIfaces) {
            std::printf("%s ip=%s model=%u version=%c%c state=%s pings=%d ip-reset-flags=%d lines=%d\n",
                        f.idText.c_str(), f.ipText.c_str(), f.model, f.version[0], f.version[1], StateName(f.state),
                        f.pings, f.resetFlags, f.linesTotal);
        }
        std::fflush(stdout);
    }

private:
    // A reply waiting for the next sendmmsg.
    struct Outgoing {
        std::array<std::uint8_t, MaxReply> data{};
        sockaddr_in dest{};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        iovec iov{};
        const Iface* from = nullptr;
        Op op = Op::Ping;
    };

    // One receive slot of recvmmsg.
    struct Incoming {
        sockaddr_in from{};
        alignas(cmsghdr) char control[256] = {};
        iovec iov{};
    };

    static bool IsLocalAddress(in_addr ip)
    {
        const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s < 0) {
            return false;
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr = ip;
        const bool ok = bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
        close(s);
        return ok;
    }

    double Elapsed() const { return std::chrono::duration<double>(Clock::now() - FStart).count(); }

    // Callers test FOptions.verbose first, so that nothing is formatted
    // without --verbose.
    void Note(const char* format, const std::string& a, const std::string& b = {})
    {
        std::fprintf(stderr, "[%8.3f] ", Elapsed());
        std::fprintf(stderr, format, a.c_str(), b.c_str());
        std::fputc('\n', stderr);
    }

    // Queues a reply from f; it leaves with the next SendReplies (at the
    // latest when the batch of datagrams being read is done).
    void Reply(const Iface& f, in_addr to, Op op, std::initializer_list<std::uint8_t> payload)
    {
        if (FOutCount == SendBatch) {
            SendReplies();
        }
        Outgoing& out = FOut[FOutCount++];
        const std::size_t size = BuildReply(out.data.data(), f.id, op, payload.begin(), payload.size());
        out.dest = sockaddr_in{};
        out.dest.sin_family = AF_INET;
        out.dest.sin_port = htons(FOptions.port);
        out.dest.sin_addr = to;
        out.iov = iovec{out.data.data(), size};
        out.from = &f;
        out.op = op;
        msghdr& msg = FOutMessages[FOutCount - 1].msg_hdr;
        msg = msghdr{};
        msg.msg_name = &out.dest;
        msg.msg_namelen = sizeof out.dest;
        msg.msg_iov = &out.iov;
        msg.msg_iovlen = 1;
        msg.msg_control = out.control;
        msg.msg_controllen = sizeof out.control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_spec_dst = f.ip; // the reply leaves from the interface's own address
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }

    // Sends the queued replies in order, after the transcript lines of the
    // datagrams that caused them.
    void SendReplies()
    {
        if (FOutCount == 0) {
            return;
        }
        if (FTranscript != nullptr) {
            std::fflush(FTranscript);
        }
        std::size_t next = 0;
        while (next < FOutCount) {
            const int sent = sendmmsg(FSocket, &FOutMessages[next], static_cast<unsigned>(FOutCount - next), 0);
            if (sent < 0) {
                // The reply at `next` failed; the ones after it still go out.
                const Outgoing& out = FOut[next];
                std::fprintf(stderr, "zrn-emulator: %s: cannot send %s to %s: %s\n", out.from->idText.c_str(),
                             OpName(static_cast<std::uint8_t>(out.op)).c_str(), AddrText(out.dest.sin_addr).c_str(),
                             std::strerror(errno));
                ++next;
                continue;
            }
            if (FOptions.verbose) {
                for (std::size_t i = next; i < next + static_cast<std::size_t>(sent); ++i) {
                    const Outgoing& out = FOut[i];
                    Note("reply %s", OpName(static_cast<std::uint8_t>(out.op)) + " from " + out.from->idText + " to " +
                                         AddrText(out.dest.sin_addr));
                }
            }
            next += static_cast<std::size_t>(sent);
        }
        FOutCount = 0;
    }

    // Grants the delayed locks that are due, in the interfaces' order.
    void GrantDueLocks(Clock::time_point now)
    {
        if (FDue.empty() || FDue.top().first > now) {
            return;
        }
        std::vector<std::size_t> due;
        while (!FDue.empty() && FDue.top().first <= now) {
            const auto [at, index] = FDue.top();
            FDue.pop();
            const Iface& f = FIfaces[index];
            // An entry left from a request that an unlock has since ended
            // (and a newer one replaced) no longer counts.
            if (f.state == LockState::Pending && f.lockMode == LockMode::Delay && f.grantAt == at) {
                due.push_back(index);
            }
        }
        std::sort(due.begin(), due.end());
        due.erase(std::unique(due.begin(), due.end()), due.end());
        for (const std::size_t index : due) {
            Grant(FIfaces[index], FIfaces[index].grantTo);
        }
    }

    void Grant(Iface& f, in_addr to)
    {
        f.state = LockState::Locked;
        f.line = 0;
        if (FOptions.verbose) {
            Note("lock granted by %s", f.idText);
        }
        Reply(f, to, Op::LockReply, {});
    }

    // Reads and handles every pending datagram, a batch at a time, until
    // none is left (or it is time to stop).
    void ReceivePending(Clock::time_point end)
    {
        for (;;) {
            for (std::size_t i = 0; i < ReceiveBatch; ++i) {
                msghdr& msg = FInMessages[i].msg_hdr;
                msg.msg_namelen = sizeof FIn[i].from;
                msg.msg_controllen = sizeof FIn[i].control;
                msg.msg_flags = 0;
            }
            const int n = recvmmsg(FSocket, FInMessages.data(), ReceiveBatch, MSG_DONTWAIT, nullptr);
            if (n < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    std::perror("zrn-emulator: recvmmsg");
                }
                return;
            }
            for (int i = 0; i < n; ++i) {
                if (!FDue.empty()) {
                    GrantDueLocks(Clock::now());
                }
                HandleDatagram(static_cast<std::size_t>(i));
            }
            if (FTranscript != nullptr) {
                std::fflush(FTranscript);
            }
            SendReplies();
            if (static_cast<std::size_t>(n) < ReceiveBatch || GStop != 0 || Clock::now() >= end) {
                return;
            }
        }
    }

    void HandleDatagram(std::size_t slot)
    {
        msghdr& msg = FInMessages[slot].msg_hdr;
        Received r;
        r.data = FInBuffer.get() + slot * ReceiveBufferSize;
        r.size = FInMessages[slot].msg_len;
        r.from = FIn[slot].from;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info{};
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                r.to = info.ipi_addr;
            }
        }
        r.d = Decode(r.data, r.size);
        r.broadcast = r.to.s_addr == htonl(INADDR_BROADCAST);

        // The interfaces it reaches, in the order of the command line.
        bool taken = false;
        auto handleAll = [&](const std::vector<std::size_t>& indices) {
            for (const std::size_t index : indices) {
                taken = true;
                Handle(FIfaces[index], index, r);
            }
        };
        const bool anyId = !r.d.hasHeader || r.d.id == BroadcastId;
        if (r.broadcast && anyId) {
            for (std::size_t index = 0; index < FIfaces.size(); ++index) {
                taken = true;
                Handle(FIfaces[index], index, r);
            }
        } else if (r.broadcast) {
            if (const auto it = FById.find(IdNumber(r.d.id)); it != FById.end()) {
                handleAll(it->second);
            }
        } else if (anyId) {
            if (const auto it = FByIp.find(r.to.s_addr); it != FByIp.end()) {
                handleAll(it->second);
            }
        } else if (const auto it = FByIpId.find(Key(r.to, r.d.id)); it != FByIpId.end()) {
            taken = true;
            Handle(FIfaces[it->second], it->second, r);
        }
        if (!taken && FTranscript != nullptr) {
            std::string line = Common(nullptr, r);
            line += ",\"error\":" +
                    JsonString(r.d.problem.empty() ? "no interface with this ID at this address" : r.d.problem);
            Write(line + "}");
        }
    }

    // The start of a transcript line: time, interface, what the datagram
    // was and, for an interface, its state.
    std::string Common(const Iface* f, Received& r)
    {
        if (r.shared.empty()) {
            r.shared =
                ",\"from\":" + JsonString(AddrText(r.from.sin_addr) + ":" + std::to_string(ntohs(r.from.sin_port)));
            r.shared += ",\"to\":" + JsonString(AddrText(r.to));
            r.shared += ",\"op\":" + (r.d.hasHeader ? JsonString(OpName(r.d.op)) : std::string("null"));
            r.shared += ",\"size\":" + std::to_string(r.size);
            r.shared += ",\"hex\":" + JsonString(Hex(r.data, r.size));
        }
        char t[32];
        std::snprintf(t, sizeof t, "%.3f", Elapsed());
        std::string line = "{\"t\":";
        line += t;
        line += ",\"iface\":" + (f != nullptr ? JsonString(f->idText) : std::string("null"));
        line += r.shared;
        if (f != nullptr) {
            line += ",\"state\":" + JsonString(StateName(f->state));
        }
        return line;
    }

    void Handle(Iface& f, std::size_t index, Received& r)
    {
        const Decoded& d = r.d;
        // Transcript only: the line, begun before the datagram changes f.
        std::string line;
        std::string* fields = nullptr;
        if (FTranscript != nullptr) {
            line = Common(&f, r);
            fields = &line;
        }
        std::string problem;
        if (!d.problem.empty()) {
            problem = d.problem;
        } else {
            const auto op = static_cast<Op>(d.op);
            if (op == Op::Ping && d.id != BroadcastId) {
                problem = "ping with ID " + Hex(d.id.data(), 4) + " instead of FFFFFFFF";
            } else if (op != Op::Ping && d.id == BroadcastId) {
                problem = "broadcast ID in " + OpName(d.op);
            } else if (op != Op::Ping && r.broadcast) {
                problem = OpName(d.op) + " sent as a broadcast";
            }
        }
        if (problem.empty()) {
            Act(f, index, d, r.from.sin_addr, fields);
        } else if (fields != nullptr) {
            line += ",\"error\":" + JsonString(problem);
        }
        if (fields != nullptr) {
            line += '}';
            Write(line);
        }
    }

    // Acts on a well-formed datagram for f; adds its decoded fields to
    // *fields unless fields is null (no transcript).
    void Act(Iface& f, std::size_t index, const Decoded& d, in_addr sender, std::string* fields)
    {
        switch (static_cast<Op>(d.op)) {
        case Op::Ping: {
            const std::uint8_t flag = d.payload[0];
            ++f.pings;
            if (flag == 0xFF) {
                ++f.resetFlags;
            }
            const bool answer = f.state == LockState::Unlocked;
            if (fields != nullptr) {
                *fields += ",\"flag\":" + std::to_string(flag) + ",\"answered\":" + (answer ? "true" : "false");
            }
            if (answer) {
                Reply(
                    f, sender, Op::PingReply,
                    {f.model, static_cast<std::uint8_t>(f.version[0]), static_cast<std::uint8_t>(f.version[1]), 0x00});
            }
            break;
        }
        case Op::Lock: {
            const char* granted = "now";
            if (f.state == LockState::Locked) {
                Reply(f, sender, Op::LockReply, {});
            } else if (f.state == LockState::Pending) {
                granted = f.lockMode == LockMode::Never ? "never" : "later";
                f.grantTo = sender;
            } else if (f.lockMode == LockMode::Now) {
                Grant(f, sender);
            } else {
                f.state = LockState::Pending;
                f.grantTo = sender;
                if (f.lockMode == LockMode::Delay) {
                    f.grantAt = Clock::now() + std::chrono::milliseconds(f.lockDelayMs);
                    FDue.emplace(f.grantAt, index);
                    granted = "later";
                } else {
                    granted = "never";
                }
            }
            if (fields != nullptr) {
                *fields += ",\"granted\":\"";
                *fields += granted;
                *fields += '"';
            }
            break;
        }
        case Op::FirmwareLine: {
            const char* ack = "not-locked";
            if (f.state == LockState::Locked) {
                ++f.line;
                ++f.linesTotal;
                if (f.line == f.refuseLine) {
                    ack = "refused";
                    Reply(f, sender, Op::FirmwareLineReply, {0xFF});
                } else if (f.line == f.dropAck) {
                    ack = "dropped";
                } else {
                    ack = "ok";
                    Reply(f, sender, Op::FirmwareLineReply, {0x00});
                }
            }
            if (fields != nullptr) {
                *fields += ",\"line\":" + std::to_string(f.state == LockState::Locked ? f.line : 0) +
                           ",\"text_hex\":" + JsonString(Hex(d.payload, d.payloadSize)) + ",\"ack\":" + JsonString(ack);
            }
            break;
        }
        case Op::DoneAndUnlock: {
            const std::array<char, 2> sent{static_cast<char>(d.payload[0]), static_cast<char>(d.payload[1])};
            if (f.afterDone == AfterDone::Adopt) {
                f.version = sent;
            }
            f.state = LockState::Unlocked;
            if (fields != nullptr) {
                *fields += ",\"version\":" + JsonString(std::string(sent.begin(), sent.end())) +
                           ",\"type\":" + std::to_string(d.payload[2]);
            }
            if (FOptions.verbose) {
                Note(f.afterDone == AfterDone::Adopt ? "%s now has version %s" : "%s keeps its version %s", f.idText,
                     std::string(f.version.begin(), f.version.end()));
            }
            break;
        }
        case Op::Unlock:
            f.state = LockState::Unlocked;
            break;
        case Op::LcdStatus:
            if (fields != nullptr) {
                *fields +=
                    ",\"progress\":" + JsonString(std::string(reinterpret_cast<const char*>(d.payload), d.payloadSize));
            }
            break;
        default:
            break;
        }
    }

    // Adds a line to the transcript; it reaches the file with the next
    // flush (after the batch, before any reply).
    void Write(const std::string& line)
    {
        std::fwrite(line.data(), 1, line.size(), FTranscript);
        std::fputc('\n', FTranscript);
    }

    Options FOptions;
    std::vector<Iface>& FIfaces;
    // Where datagrams go: (address, ID) -> interface; address -> interfaces;
    // ID -> interfaces (for IDs sent to 255.255.255.255).
    std::unordered_map<std::uint64_t, std::size_t> FByIpId;
    std::unordered_map<in_addr_t, std::vector<std::size_t>> FByIp;
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> FById;
    // Delayed lock grants: (due time, interface), earliest first.
    using DueGrant = std::pair<Clock::time_point, std::size_t>;
    std::priority_queue<DueGrant, std::vector<DueGrant>, std::greater<DueGrant>> FDue;

    int FSocket = -1;
    std::FILE* FTranscript = nullptr;
    Clock::time_point FStart = Clock::now();

    std::unique_ptr<std::uint8_t[]> FInBuffer{new std::uint8_t[ReceiveBatch * ReceiveBufferSize]};
    std::vector<Incoming> FIn = MakeIncoming();
    std::vector<mmsghdr> FInMessages = MakeInMessages();
    std::vector<Outgoing> FOut = std::vector<Outgoing>(SendBatch);
    std::vector<mmsghdr> FOutMessages = std::vector<mmsghdr>(SendBatch);
    std::size_t FOutCount = 0;

    std::vector<Incoming> MakeIncoming()
    {
        std::vector<Incoming> in(ReceiveBatch);
        for (std::size_t i = 0; i < ReceiveBatch; ++i) {
            in[i].iov = iovec{FInBuffer.get() + i * ReceiveBufferSize, ReceiveBufferSize};
        }
        return in;
    }

    std::vector<mmsghdr> MakeInMessages()
    {
        std::vector<mmsghdr> messages(ReceiveBatch);
        for (std::size_t i = 0; i < ReceiveBatch; ++i) {
            msghdr& msg = messages[i].msg_hdr;
            msg.msg_name = &FIn[i].from;
            msg.msg_iov = &FIn[i].iov;
            msg.msg_iovlen = 1;
            msg.msg_control = FIn[i].control;
        }
        return messages;
    }
};

} // namespace

int main(int argc, char** argv)
{
    Options options = ParseOptions(argc, argv);

    struct sigaction sa { };
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    Emulator emulator(std::move(options));
    if (!emulator.Open()) {
        return 1;
    }
    emulator.Run();
    return 0;
}
