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
//     being counted from 1 after each grant of the lock (each grant begins an
//     upload; with fault-uploads=N only its first N uploads have these
//     faults); lines that arrive while it is not locked are not acknowledged;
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
//
// The command line is read by options.cpp and the interfaces' behaviour is
// in emulatorCore.cpp (no sockets, no clock: tst_emulatorCore drives it);
// this file is the socket loop around them.

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <vector>

#include "codec.h"
#include "emulatorCore.h"
#include "options.h"

namespace {

using namespace zrnemu;

// Datagrams read with one recvmmsg call, replies sent with one sendmmsg call.
constexpr std::size_t ReceiveBatch = 64;
constexpr std::size_t SendBatch = 256;
// Room for the largest UDP datagram.
constexpr std::size_t ReceiveBufferSize = 65536;

volatile sig_atomic_t GStop = 0;

void OnSignal(int)
{
    GStop = 1;
}

class Emulator {
public:
    explicit Emulator(Options options)
        : FOptions(std::move(options))
        , FCore(std::move(FOptions.ifaces), {FOptions.port, !FOptions.transcript.empty(), FOptions.verbose}, FStart)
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
        std::unordered_set<in_addr_t> checked;
        for (const Iface& f : FCore.Ifaces()) {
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
        const int buffer =
            static_cast<int>(std::min<std::size_t>(FCore.Ifaces().size() * 8192 + (1u << 20), 256u << 20));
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
        FCore.SetStart(FStart);
        const auto end =
            FStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(FOptions.duration));
        std::printf("zrn-emulator: ready on UDP port %u with %zu interface(s) for %g s\n", FOptions.port,
                    FCore.Ifaces().size(), FOptions.duration);
        std::fflush(stdout);
        while (GStop == 0) {
            const auto now = Clock::now();
            FCore.GrantDueLocks(now, FOut);
            TakeLines();
            SendReplies();
            if (now >= end) {
                break;
            }
            auto wakeAt = end;
            if (const auto grant = FCore.NextGrant()) {
                wakeAt = std::min(wakeAt, *grant);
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
        for (const Iface& f : FCore.Ifaces()) {
            std::printf("%s ip=%s model=%u version=%c%c state=%s pings=%d ip-reset-flags=%d lines=%d\n",
                        f.idText.c_str(), f.ipText.c_str(), f.model, f.version[0], f.version[1], StateName(f.state),
                        f.pings, f.resetFlags, f.linesTotal);
        }
        std::fflush(stdout);
    }

private:
    // The sendmmsg slot of a reply.
    struct Outgoing {
        sockaddr_in dest{};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        iovec iov{};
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

    // Moves the core's transcript lines into the transcript (they reach the
    // file with the next flush: after the batch, before any reply) and its
    // notes to stderr; its replies stay queued for SendReplies.
    void TakeLines()
    {
        if (FTranscript != nullptr) {
            for (const std::string& line : FOut.transcript) {
                std::fwrite(line.data(), 1, line.size(), FTranscript);
                std::fputc('\n', FTranscript);
            }
        }
        for (const std::string& note : FOut.notes) {
            std::fprintf(stderr, "%s\n", note.c_str());
        }
        FOut.transcript.clear();
        FOut.notes.clear();
    }

    // Fills the sendmmsg slot `slot` for a reply.
    void Prepare(std::size_t slot, Reply& reply)
    {
        Outgoing& out = FOutSlots[slot];
        out.dest = sockaddr_in{};
        out.dest.sin_family = AF_INET;
        out.dest.sin_port = htons(reply.to.port);
        out.dest.sin_addr = reply.to.ip;
        out.iov = iovec{reply.data.data(), reply.size};
        msghdr& msg = FOutMessages[slot].msg_hdr;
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
        info.ipi_spec_dst = reply.from; // the reply leaves from the interface's own address
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }

    // Sends the queued replies in order, SendBatch at a time, after the
    // transcript lines of the datagrams that caused them.
    void SendReplies()
    {
        std::vector<Reply>& replies = FOut.replies;
        if (replies.empty()) {
            return;
        }
        if (FTranscript != nullptr) {
            std::fflush(FTranscript);
        }
        std::size_t next = 0;
        while (next < replies.size()) {
            const std::size_t count = std::min(SendBatch, replies.size() - next);
            for (std::size_t i = 0; i < count; ++i) {
                Prepare(i, replies[next + i]);
            }
            const int sent = sendmmsg(FSocket, FOutMessages.data(), static_cast<unsigned>(count), 0);
            if (sent < 0) {
                // The reply at `next` failed; the ones after it still go out.
                const Reply& out = replies[next];
                std::fprintf(stderr, "zrn-emulator: %s: cannot send %s to %s: %s\n",
                             FCore.Ifaces()[out.iface].idText.c_str(),
                             OpName(static_cast<std::uint8_t>(out.op)).c_str(), AddrText(out.to.ip).c_str(),
                             std::strerror(errno));
                ++next;
                continue;
            }
            if (FOptions.verbose) {
                for (std::size_t i = next; i < next + static_cast<std::size_t>(sent); ++i) {
                    const Reply& out = replies[i];
                    std::fprintf(stderr, "[%8.3f] reply %s\n", FCore.Elapsed(Clock::now()),
                                 (OpName(static_cast<std::uint8_t>(out.op)) + " from " +
                                  FCore.Ifaces()[out.iface].idText + " to " + AddrText(out.to.ip))
                                     .c_str());
                }
            }
            next += static_cast<std::size_t>(sent);
        }
        replies.clear();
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
                HandleDatagram(static_cast<std::size_t>(i));
                TakeLines();
                if (FOut.replies.size() >= SendBatch) {
                    SendReplies();
                }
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

    // Gives the datagram in receive slot `slot` to the core, with its
    // sender, the address it was sent to (IP_PKTINFO) and the time.
    void HandleDatagram(std::size_t slot)
    {
        msghdr& msg = FInMessages[slot].msg_hdr;
        in_addr to{};
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info{};
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                to = info.ipi_addr;
            }
        }
        const Endpoint from{FIn[slot].from.sin_addr, ntohs(FIn[slot].from.sin_port)};
        FCore.Receive(FInBuffer.get() + slot * ReceiveBufferSize, FInMessages[slot].msg_len, from, to, Clock::now(),
                      FOut);
    }

    Options FOptions;
    Clock::time_point FStart = Clock::now();
    EmulatorCore FCore;
    CoreOutput FOut;

    int FSocket = -1;
    std::FILE* FTranscript = nullptr;

    std::unique_ptr<std::uint8_t[]> FInBuffer{new std::uint8_t[ReceiveBatch * ReceiveBufferSize]};
    std::vector<Incoming> FIn = MakeIncoming();
    std::vector<mmsghdr> FInMessages = MakeInMessages();
    std::vector<Outgoing> FOutSlots = std::vector<Outgoing>(SendBatch);
    std::vector<mmsghdr> FOutMessages = std::vector<mmsghdr>(SendBatch);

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
    ParsedOptions parsed = ParseOptions(argc, argv);
    if (parsed.help) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "zrn-emulator: %s\n(see zrn-emulator --help)\n", parsed.error.c_str());
        return 2;
    }

    struct sigaction sa { };
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    Emulator emulator(std::move(parsed.options));
    if (!emulator.Open()) {
        return 1;
    }
    emulator.Run();
    return 0;
}
