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
//   - adopts the new version at opDoneAndUnlock and unlocks; unlocks at
//     opUnlock; notes the IP reset flag of every ping (it never changes its
//     address).
// A datagram that a host should not send (bad size, wrong payload length,
// unknown opcode, wrong ID, ...) is written to the transcript with an "error"
// and changes nothing.
//
// Transcript (--transcript FILE): one JSON object per received datagram and
// interface, flushed line by line:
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
//   opDoneAndUnlock "version":"08", "type":0
// A datagram addressed to no emulated interface has "iface":null.
//
// stdout: "zrn-emulator: ready ..." once it listens, and one line per
// interface when it stops ("0A1B2C3D ip=... version=08 state=unlocked ...").
// It stops by itself after --duration seconds, or at SIGTERM / SIGINT.
// Exit status: 0 after a normal stop, 1 on a run-time error, 2 on bad usage.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "codec.h"

namespace {

using namespace zrnemu;
using Clock = std::chrono::steady_clock;

constexpr double MaxDuration = 24 * 3600;
constexpr int MaxLockDelayMs = 3600 * 1000;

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
    "  --transcript FILE   write every received datagram to FILE (JSON lines)\n"
    "  --port PORT         port to listen on and to reply to (default 13724)\n"
    "  --verbose           report replies and lock grants on stderr\n"
    "  --help              show this text\n"
    "\n"
    "Example:\n"
    "  zrn-emulator --duration 60 --transcript t.jsonl \\\n"
    "    --iface id=0A1B2C3D,model=0,version=07,ip=198.51.100.21 \\\n"
    "    --iface id=0A1B2C3E,model=1,version=10,ip=198.51.100.22,lock=never \\\n"
    "    --iface id=0A1B2C3F,model=0,version=05,ip=198.51.100.23,lock-delay=500,refuse-line=3,drop-ack=5\n";

enum class LockMode { Now, Never, Delay };
enum class LockState { Unlocked, Pending, Locked };

const char* StateName(LockState s)
{
    switch (s) {
    case LockState::Unlocked: return "unlocked";
    case LockState::Pending: return "lock-pending";
    case LockState::Locked: return "locked";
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

Iface ParseIface(const std::string& definition)
{
    Iface f;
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
    return f;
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
            o.ifaces.push_back(ParseIface(value()));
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
    for (std::size_t a = 0; a < o.ifaces.size(); ++a) {
        for (std::size_t b = a + 1; b < o.ifaces.size(); ++b) {
            if (o.ifaces[a].ip.s_addr == o.ifaces[b].ip.s_addr && o.ifaces[a].id == o.ifaces[b].id) {
                UsageError("two interfaces with ID " + o.ifaces[a].idText + " at " + o.ifaces[a].ipText);
            }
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

class Emulator {
public:
    explicit Emulator(Options options)
        : FOptions(std::move(options))
    {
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
        for (const Iface& f : FOptions.ifaces) {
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
        const auto end = FStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(FOptions.duration));
        std::printf("zrn-emulator: ready on UDP port %u with %zu interface(s) for %g s\n", FOptions.port,
                    FOptions.ifaces.size(), FOptions.duration);
        std::fflush(stdout);
        while (GStop == 0) {
            auto now = Clock::now();
            GrantDueLocks(now);
            if (now >= end) {
                break;
            }
            auto wakeAt = end;
            for (const Iface& f : FOptions.ifaces) {
                if (f.state == LockState::Pending && f.lockMode == LockMode::Delay) {
                    wakeAt = std::min(wakeAt, f.grantAt);
                }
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
                ReceiveOne();
            }
        }
        for (const Iface& f : FOptions.ifaces) {
            std::printf("%s ip=%s model=%u version=%c%c state=%s pings=%d ip-reset-flags=%d lines=%d\n",
                        f.idText.c_str(), f.ipText.c_str(), f.model, f.version[0], f.version[1], StateName(f.state),
                        f.pings, f.resetFlags, f.linesTotal);
        }
        std::fflush(stdout);
    }

private:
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

    double Elapsed() const
    {
        return std::chrono::duration<double>(Clock::now() - FStart).count();
    }

    void Note(const char* format, const std::string& a, const std::string& b = {})
    {
        if (FOptions.verbose) {
            std::fprintf(stderr, "[%8.3f] ", Elapsed());
            std::fprintf(stderr, format, a.c_str(), b.c_str());
            std::fputc('\n', stderr);
        }
    }

    void Reply(const Iface& f, in_addr to, Op op, const Bytes& payload)
    {
        const Bytes datagram = Build(f.id, op, payload);
        sockaddr_in dest{};
        dest.sin_family = AF_INET;
        dest.sin_port = htons(FOptions.port);
        dest.sin_addr = to;
        iovec iov{const_cast<std::uint8_t*>(datagram.data()), datagram.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        msghdr msg{};
        msg.msg_name = &dest;
        msg.msg_namelen = sizeof dest;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_spec_dst = f.ip; // the reply leaves from the interface's own address
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
        if (sendmsg(FSocket, &msg, 0) < 0) {
            std::fprintf(stderr, "zrn-emulator: %s: cannot send %s to %s: %s\n", f.idText.c_str(),
                         OpName(static_cast<std::uint8_t>(op)).c_str(), AddrText(to).c_str(), std::strerror(errno));
            return;
        }
        Note("reply %s", OpName(static_cast<std::uint8_t>(op)) + " from " + f.idText + " to " + AddrText(to));
    }

    void GrantDueLocks(Clock::time_point now)
    {
        for (Iface& f : FOptions.ifaces) {
            if (f.state == LockState::Pending && f.lockMode == LockMode::Delay && now >= f.grantAt) {
                Grant(f, f.grantTo);
            }
        }
    }

    void Grant(Iface& f, in_addr to)
    {
        f.state = LockState::Locked;
        f.line = 0;
        Note("lock granted by %s", f.idText);
        Reply(f, to, Op::LockReply, {});
    }

    void ReceiveOne()
    {
        std::array<std::uint8_t, 65536> buffer{};
        sockaddr_in from{};
        iovec iov{buffer.data(), buffer.size()};
        alignas(cmsghdr) char control[256] = {};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(FSocket, &msg, MSG_DONTWAIT);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                std::perror("zrn-emulator: recvmsg");
            }
            return;
        }
        in_addr to{};
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info{};
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                to = info.ipi_addr;
            }
        }
        const Bytes datagram(buffer.begin(), buffer.begin() + n);
        const Decoded d = Decode(datagram);
        const bool broadcast = to.s_addr == htonl(INADDR_BROADCAST);

        bool taken = false;
        for (Iface& f : FOptions.ifaces) {
            if (!broadcast && f.ip.s_addr != to.s_addr) {
                continue;
            }
            if (d.hasHeader && d.id != BroadcastId && d.id != f.id) {
                continue; // for another interface at the same address
            }
            taken = true;
            Handle(f, d, datagram, from, to, broadcast);
        }
        if (!taken) {
            std::string line = Common(nullptr, d, datagram, from, to);
            line += ",\"error\":" + JsonString(d.problem.empty() ? "no interface with this ID at this address" : d.problem);
            Write(line + "}");
        }
    }

    std::string Common(const Iface* f, const Decoded& d, const Bytes& datagram, const sockaddr_in& from, in_addr to)
    {
        char t[32];
        std::snprintf(t, sizeof t, "%.3f", Elapsed());
        std::string line = "{\"t\":";
        line += t;
        line += ",\"iface\":" + (f != nullptr ? JsonString(f->idText) : std::string("null"));
        line += ",\"from\":" + JsonString(AddrText(from.sin_addr) + ":" + std::to_string(ntohs(from.sin_port)));
        line += ",\"to\":" + JsonString(AddrText(to));
        line += ",\"op\":" + (d.hasHeader ? JsonString(OpName(d.op)) : std::string("null"));
        line += ",\"size\":" + std::to_string(datagram.size());
        line += ",\"hex\":" + JsonString(Hex(datagram));
        if (f != nullptr) {
            line += ",\"state\":" + JsonString(StateName(f->state));
        }
        return line;
    }

    void Handle(Iface& f, const Decoded& d, const Bytes& datagram, const sockaddr_in& from, in_addr to, bool broadcast)
    {
        std::string line = Common(&f, d, datagram, from, to);
        std::string problem = d.problem;
        if (problem.empty()) {
            const auto op = static_cast<Op>(d.op);
            if (op == Op::Ping && d.id != BroadcastId) {
                problem = "ping with ID " + Hex(d.id.data(), 4) + " instead of FFFFFFFF";
            } else if (op != Op::Ping && d.id == BroadcastId) {
                problem = "broadcast ID in " + OpName(d.op);
            } else if (op != Op::Ping && broadcast) {
                problem = OpName(d.op) + " sent as a broadcast";
            }
        }
        if (problem.empty()) {
            line += Act(f, d, from.sin_addr);
        } else {
            line += ",\"error\":" + JsonString(problem);
        }
        Write(line + "}");
    }

    // Acts on a well-formed datagram for f; returns its decoded fields.
    std::string Act(Iface& f, const Decoded& d, in_addr sender)
    {
        std::string fields;
        switch (static_cast<Op>(d.op)) {
        case Op::Ping: {
            const std::uint8_t flag = d.payload[0];
            ++f.pings;
            if (flag == 0xFF) {
                ++f.resetFlags;
            }
            const bool answer = f.state == LockState::Unlocked;
            fields = ",\"flag\":" + std::to_string(flag) + ",\"answered\":" + (answer ? "true" : "false");
            if (answer) {
                Reply(f, sender, Op::PingReply,
                      {f.model, static_cast<std::uint8_t>(f.version[0]), static_cast<std::uint8_t>(f.version[1]), 0x00});
            }
            break;
        }
        case Op::Lock:
            if (f.state == LockState::Locked) {
                fields = ",\"granted\":\"now\"";
                Reply(f, sender, Op::LockReply, {});
            } else if (f.state == LockState::Pending) {
                fields = f.lockMode == LockMode::Never ? ",\"granted\":\"never\"" : ",\"granted\":\"later\"";
                f.grantTo = sender;
            } else if (f.lockMode == LockMode::Now) {
                fields = ",\"granted\":\"now\"";
                Grant(f, sender);
            } else {
                f.state = LockState::Pending;
                f.grantTo = sender;
                if (f.lockMode == LockMode::Delay) {
                    f.grantAt = Clock::now() + std::chrono::milliseconds(f.lockDelayMs);
                    fields = ",\"granted\":\"later\"";
                } else {
                    fields = ",\"granted\":\"never\"";
                }
            }
            break;
        case Op::FirmwareLine: {
            std::string ack;
            if (f.state != LockState::Locked) {
                ack = "not-locked";
            } else {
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
            fields = ",\"line\":" + std::to_string(f.state == LockState::Locked ? f.line : 0) +
                     ",\"text_hex\":" + JsonString(Hex(d.payload)) + ",\"ack\":" + JsonString(ack);
            break;
        }
        case Op::DoneAndUnlock:
            f.version = {static_cast<char>(d.payload[0]), static_cast<char>(d.payload[1])};
            f.state = LockState::Unlocked;
            fields = ",\"version\":" + JsonString(std::string(f.version.begin(), f.version.end())) +
                     ",\"type\":" + std::to_string(d.payload[2]);
            Note("%s now has version %s", f.idText, std::string(f.version.begin(), f.version.end()));
            break;
        case Op::Unlock:
            f.state = LockState::Unlocked;
            break;
        case Op::LcdStatus:
            fields = ",\"progress\":" + JsonString(std::string(d.payload.begin(), d.payload.end()));
            break;
        default:
            break;
        }
        return fields;
    }

    void Write(const std::string& line)
    {
        if (FTranscript != nullptr) {
            std::fputs(line.c_str(), FTranscript);
            std::fputc('\n', FTranscript);
            std::fflush(FTranscript);
        }
    }

    Options FOptions;
    int FSocket = -1;
    std::FILE* FTranscript = nullptr;
    Clock::time_point FStart = Clock::now();
};

} // namespace

int main(int argc, char** argv)
{
    Options options = ParseOptions(argc, argv);

    struct sigaction sa{};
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
