// zrn-emulator-load: a host that uploads to many emulated interfaces at once
// as fast as they answer, to measure what zrn-emulator costs per datagram.
// Run it only inside a network lab (tests/support/netlab.sh; measureLoad.sh
// does everything), never on a real network: it sends only to the address
// given with --to, never a broadcast.
//
//   zrn-emulator-load --to IP --id HHHHHHHH --count N --lines L
//                     [--active A] [--port PORT] [--seconds S]
//
// It locks interfaces id, id+1, ... id+N-1 at IP (opLock, sent again every
// second to those that have not answered), A of them at a time (default
// all: the next one is asked when one has finished), and uploads L lines to
// each the way the program does: a firmware line and its progress text, the
// next line once the interface has acknowledged the previous one, and at the
// end a full progress text and opDoneAndUnlock. Replies are read with
// recvmmsg and datagrams sent with sendmmsg, so that it is not the slower
// side. It gives up after S seconds (default 120).
//
// stdout: one line "lines=... datagrams=... seconds=... lines-per-second=...
// finished=K/N". Exit status 0 when every interface finished, 1 otherwise,
// 2 on bad usage.

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "codec.h"

namespace {

using namespace zrnemu;
using Clock = std::chrono::steady_clock;

constexpr std::size_t Batch = 256;
constexpr std::size_t MaxDatagram = HeaderSize + MaxLine;

[[noreturn]] void Usage()
{
    std::fputs("usage: zrn-emulator-load --to IP --id HHHHHHHH --count N --lines L [--active A] [--port PORT]\n"
               "                         [--seconds S]\n",
               stderr);
    std::exit(2);
}

long Number(const char* text, long min, long max)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < min || v > max) {
        Usage();
    }
    return v;
}

// The host's side of every upload: per interface 0 (not locked yet), k (line k
// sent, its acknowledgement awaited) or -1 (done); datagrams queue up and
// leave in batches.
class Uploads {
public:
    Uploads(int socket, sockaddr_in to, std::uint32_t firstId, std::size_t count, long lines, std::size_t active)
        : FSocket(socket)
        , FTo(to)
        , FFirstId(firstId)
        , FLines(lines)
        , FActive(active)
        , FState(count)
        , FOut(Batch * MaxDatagram)
        , FOutMessages(Batch)
        , FOutIov(Batch)
    {
    }

    // Sends the datagram at once if the batch is full, else with Flush.
    void Queue(std::size_t iface, Op op, const std::uint8_t* payload, std::size_t size)
    {
        if (FOutCount == Batch) {
            Flush();
        }
        std::uint8_t* out = FOut.data() + FOutCount * MaxDatagram;
        const DeviceId id = IdFromNumber(FFirstId + static_cast<std::uint32_t>(iface));
        std::memcpy(out, Signature, SignatureSize);
        std::memcpy(out + SignatureSize, id.data(), 4);
        out[14] = static_cast<std::uint8_t>(op);
        out[15] = static_cast<std::uint8_t>(size >> 8);
        out[16] = static_cast<std::uint8_t>(size);
        if (size > 0) {
            std::memcpy(out + HeaderSize, payload, size);
        }
        FOutIov[FOutCount] = iovec{out, HeaderSize + size};
        msghdr& msg = FOutMessages[FOutCount].msg_hdr;
        msg = msghdr{};
        msg.msg_name = &FTo;
        msg.msg_namelen = sizeof FTo;
        msg.msg_iov = &FOutIov[FOutCount];
        msg.msg_iovlen = 1;
        ++FOutCount;
        ++FSent;
    }

    void Flush()
    {
        std::size_t next = 0;
        while (next < FOutCount) {
            const int n = sendmmsg(FSocket, &FOutMessages[next], static_cast<unsigned>(FOutCount - next), 0);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                std::perror("zrn-emulator-load: sendmmsg");
                ++next;
                continue;
            }
            next += static_cast<std::size_t>(n);
        }
        FOutCount = 0;
    }

    // Sends line k (from 1) of an interface and its progress text.
    void SendLine(std::size_t iface, long k)
    {
        char text[64];
        const int size = std::snprintf(text, sizeof text, ":10%04lX0000%08lX0102030405060708090A0B0C%02X", k & 0xFFFF,
                                       k, static_cast<unsigned>(k & 0xFF));
        Queue(iface, Op::FirmwareLine, reinterpret_cast<const std::uint8_t*>(text), static_cast<std::size_t>(size));
        SendProgress(iface, k);
    }

    void SendProgress(std::size_t iface, long k)
    {
        std::uint8_t progress[20];
        const long pos = k * 20 / FLines;
        for (long i = 0; i < 20; ++i) {
            progress[i] = i <= pos ? 'X' : '.';
        }
        Queue(iface, Op::LcdStatus, progress, sizeof progress);
    }

    // Runs until every interface is done or the deadline; true when all are.
    bool Run(Clock::time_point deadline)
    {
        std::vector<std::uint8_t> in(Batch * MaxDatagram);
        std::vector<mmsghdr> messages(Batch);
        std::vector<iovec> iov(Batch);
        for (std::size_t i = 0; i < Batch; ++i) {
            iov[i] = iovec{in.data() + i * MaxDatagram, MaxDatagram};
            messages[i].msg_hdr.msg_iov = &iov[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        auto lastLocks = Clock::now() - std::chrono::seconds(2);
        // Interfaces 0 .. started-1 have been asked for their lock.
        std::size_t started = 0;
        while (FFinished < FState.size() && Clock::now() < deadline) {
            if (Clock::now() - lastLocks >= std::chrono::seconds(1)) {
                for (std::size_t i = 0; i < started; ++i) {
                    if (FState[i] == 0) {
                        Queue(i, Op::Lock, nullptr, 0);
                    }
                }
                lastLocks = Clock::now();
            }
            while (started < FState.size() && started - FFinished < FActive) {
                Queue(started++, Op::Lock, nullptr, 0);
            }
            Flush();
            pollfd p{FSocket, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) {
                continue;
            }
            const int n = recvmmsg(FSocket, messages.data(), Batch, MSG_DONTWAIT, nullptr);
            for (int r = 0; r < n; ++r) {
                const std::uint8_t* d = in.data() + static_cast<std::size_t>(r) * MaxDatagram;
                const std::size_t size = messages[static_cast<std::size_t>(r)].msg_len;
                if (size < HeaderSize || std::memcmp(d, Signature, SignatureSize) != 0) {
                    continue;
                }
                DeviceId id{d[10], d[11], d[12], d[13]};
                const std::uint32_t index = IdNumber(id) - FFirstId;
                if (index >= FState.size()) {
                    continue;
                }
                long& state = FState[index]; // 0: not locked; k: line k sent; -1: done
                const auto op = static_cast<Op>(d[14]);
                if (op == Op::LockReply && state == 0) {
                    state = 1;
                    SendLine(index, 1);
                } else if (op == Op::FirmwareLineReply && state > 0 && size == HeaderSize + 1 && d[17] == 0x00) {
                    ++FAcknowledged;
                    if (state < FLines) {
                        ++state;
                        SendLine(index, state);
                    } else {
                        SendProgress(index, FLines);
                        const std::uint8_t version[3] = {'0', '9', 0};
                        Queue(index, Op::DoneAndUnlock, version, sizeof version);
                        state = -1;
                        ++FFinished;
                    }
                }
            }
        }
        Flush();
        return FFinished == FState.size();
    }

    std::size_t Finished() const { return FFinished; }
    long Acknowledged() const { return FAcknowledged; }
    long Sent() const { return FSent; }

private:
    int FSocket;
    sockaddr_in FTo;
    std::uint32_t FFirstId;
    long FLines;
    std::size_t FActive;
    std::vector<long> FState;
    std::vector<std::uint8_t> FOut;
    std::vector<mmsghdr> FOutMessages;
    std::vector<iovec> FOutIov;
    std::size_t FOutCount = 0;
    std::size_t FFinished = 0;
    long FAcknowledged = 0;
    long FSent = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const char* to = nullptr;
    std::optional<DeviceId> id;
    long count = 0;
    long lines = 0;
    long port = 13724;
    long seconds = 120;
    long active = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--to") {
            to = value;
        } else if (key == "--id") {
            id = ParseId(value);
        } else if (key == "--count") {
            count = Number(value, 1, 10000);
        } else if (key == "--lines") {
            lines = Number(value, 1, 100000000);
        } else if (key == "--active") {
            active = Number(value, 1, 10000);
        } else if (key == "--port") {
            port = Number(value, 1, 65535);
        } else if (key == "--seconds") {
            seconds = Number(value, 1, 3600);
        } else {
            Usage();
        }
    }
    sockaddr_in dest{};
    dest.sin_family = AF_INET;
    dest.sin_port = htons(static_cast<std::uint16_t>(port));
    if (argc % 2 != 1 || to == nullptr || !id || count == 0 || lines == 0 ||
        inet_pton(AF_INET, to, &dest.sin_addr) != 1 || dest.sin_addr.s_addr == htonl(INADDR_BROADCAST) ||
        std::uint64_t(IdNumber(*id)) + std::uint64_t(count) > 0x100000000u) {
        Usage();
    }

    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(static_cast<std::uint16_t>(port));
    const int size = 8 << 20;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    if (s < 0 || bind(s, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        std::perror("zrn-emulator-load: bind");
        return 1;
    }
    Uploads load(s, dest, IdNumber(*id), static_cast<std::size_t>(count), lines,
                 static_cast<std::size_t>(active > 0 ? active : count));
    const auto start = Clock::now();
    const bool all = load.Run(start + std::chrono::seconds(seconds));
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("lines=%ld datagrams=%ld seconds=%.3f lines-per-second=%.0f finished=%zu/%ld\n", load.Acknowledged(),
                load.Sent(), elapsed, double(load.Acknowledged()) / elapsed, load.Finished(), count);
    close(s);
    return all ? 0 : 1;
}
