// TNativeUdpSocket on POSIX sockets (Linux: recvmmsg and sendmmsg).
#include "platform/qt/nativeUdpSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <system_error>
#include <unistd.h>

namespace {

// Datagrams handed to one send call: recvmmsg and sendmmsg are Linux calls
// (glibc declares them with _GNU_SOURCE, which g++ defines); elsewhere one
// datagram per call.
#if defined(__linux__)
constexpr std::size_t kSendChunk = 8;
#else
constexpr std::size_t kSendChunk = 1;
#endif

std::string ErrorText(int error)
{
    return std::system_category().message(error);
}

sockaddr_in SocketAddress(std::uint32_t addressNetworkOrder, std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = addressNetworkOrder;
    return address;
}

// The control message that names the outgoing adapter of a datagram
// (IP_PKTINFO; a system without it sends by the bound address alone).
struct TPacketInfo {
#if defined(IP_PKTINFO)
    alignas(cmsghdr) std::array<unsigned char, CMSG_SPACE(sizeof(in_pktinfo))> bytes{};
#endif

    // Fills it for ifindex and points message at it (nothing for 0).
    void Attach([[maybe_unused]] msghdr& message, int ifindex)
    {
        if (ifindex <= 0) {
            return;
        }
#if defined(IP_PKTINFO)
        message.msg_control = bytes.data();
        message.msg_controllen = bytes.size();
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = IPPROTO_IP;
        header->cmsg_type = IP_PKTINFO;
        header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_ifindex = ifindex;
        std::memcpy(CMSG_DATA(header), &info, sizeof info);
#endif
    }
};

} // namespace

// Room for the control messages of one datagram read (its receive time).
struct alignas(cmsghdr) TReadControl {
    std::array<unsigned char, 64> bytes{};
};

// The read buffers, made once: ReadBatch rooms of ReadBufferSize bytes (left
// uninitialised, so that only the pages datagrams fill are ever touched),
// the senders' addresses, the control messages and the message headers
// pointing at them.
struct TNativeUdpSocket::TReadBuffers {
    std::unique_ptr<std::uint8_t[]> bytes{new std::uint8_t[ReadBatch * ReadBufferSize]};
    std::array<sockaddr_in, ReadBatch> peers{};
    std::array<iovec, ReadBatch> vectors{};
    std::array<TReadControl, ReadBatch> controls{};
#if defined(__linux__)
    std::array<mmsghdr, ReadBatch> messages{};
#else
    std::array<msghdr, ReadBatch> messages{};
#endif

    TReadBuffers()
    {
        for (std::size_t i = 0; i < ReadBatch; ++i) {
            vectors[i].iov_base = bytes.get() + i * ReadBufferSize;
            vectors[i].iov_len = ReadBufferSize;
        }
    }

    msghdr& Header(std::size_t i)
    {
#if defined(__linux__)
        return messages[i].msg_hdr;
#else
        return messages[i];
#endif
    }

    // Points message i at its room and its sender address, as each read
    // needs (the system writes the address length back).
    void Prepare(std::size_t i)
    {
        msghdr& header = Header(i);
        header = msghdr{};
        header.msg_name = &peers[i];
        header.msg_namelen = sizeof(sockaddr_in);
        header.msg_iov = &vectors[i];
        header.msg_iovlen = 1;
        header.msg_control = controls[i].bytes.data();
        header.msg_controllen = controls[i].bytes.size();
    }

    TByteSpan Data(std::size_t i, std::size_t length) const
    {
        return TByteSpan(bytes.get() + i * ReadBufferSize, std::min(length, ReadBufferSize));
    }

    // The system's receive time of datagram i (wall clock, ns); 0: none.
    std::int64_t ReceivedWallNs([[maybe_unused]] std::size_t i)
    {
#if defined(SO_TIMESTAMPNS) && defined(SCM_TIMESTAMPNS)
        msghdr& header = Header(i);
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS &&
                c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
                timespec stamp{};
                std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
                return static_cast<std::int64_t>(stamp.tv_sec) * 1'000'000'000 + stamp.tv_nsec;
            }
        }
#endif
        return 0;
    }
};

TNativeUdpSocket::TNativeUdpSocket() = default;

TNativeUdpSocket::~TNativeUdpSocket()
{
    Close();
}

void TNativeUdpSocket::Open(std::uint32_t addressNetworkOrder, std::uint16_t port)
{
    Close();
    const std::string where = " (" + EndpointText(addressNetworkOrder, port) + ")";
#if defined(SOCK_NONBLOCK) && defined(SOCK_CLOEXEC)
    const int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
#else
    const int descriptor = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (descriptor >= 0) {
        ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
        ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    }
#endif
    if (descriptor < 0) {
        throw EUdpError(ErrorText(errno) + where);
    }
    // Broadcasts allowed; SO_REUSEADDR left off, so that a held port fails
    // the bind below.
    const int on = 1;
    if (::setsockopt(descriptor, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        const int error = errno;
        ::close(descriptor);
        throw EUdpError(ErrorText(error) + where);
    }
    const sockaddr_in address = SocketAddress(addressNetworkOrder, port);
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(descriptor);
        if (error == EADDRINUSE) {
            throw EUdpError::PortHeldError(ErrorText(error) + where);
        }
        throw EUdpError(ErrorText(error) + where);
    }
    FDescriptor = descriptor;
    FLocalAddress = addressNetworkOrder;
#if defined(SO_TIMESTAMPNS)
    // Each datagram read tells when the system received it; without it (an
    // old system) the reads still tell their order.
    ::setsockopt(descriptor, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
#endif
    ApplyReceiveBuffer();
}

void TNativeUdpSocket::SetReceiveBuffer(std::size_t bytes)
{
    FReceiveBufferWanted = bytes;
    ApplyReceiveBuffer();
}

void TNativeUdpSocket::ApplyReceiveBuffer()
{
    if (FDescriptor < 0 || FReceiveBufferWanted == 0 || ReceiveBufferBytes() >= FReceiveBufferWanted) {
        return;
    }
    const int descriptor = static_cast<int>(FDescriptor);
    // Linux doubles the value set (the doubled figure is what it counts).
    const int value = static_cast<int>(std::min<std::size_t>((FReceiveBufferWanted + 1) / 2, INT_MAX / 2));
#if defined(SO_RCVBUFFORCE)
    // Past net.core.rmem_max where the process may (CAP_NET_ADMIN).
    if (::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUFFORCE, &value, sizeof value) == 0) {
        return;
    }
#endif
    // As much of it as the system allows.
    ::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &value, sizeof value);
}

std::size_t TNativeUdpSocket::ReceiveBufferBytes() const
{
    if (FDescriptor < 0) {
        return 0;
    }
    int value = 0;
    socklen_t length = sizeof value;
    if (::getsockopt(static_cast<int>(FDescriptor), SOL_SOCKET, SO_RCVBUF, &value, &length) != 0 || value < 0) {
        return 0;
    }
    return static_cast<std::size_t>(value);
}

void TNativeUdpSocket::Close()
{
    if (FDescriptor >= 0) {
        ::close(static_cast<int>(FDescriptor));
        FDescriptor = -1;
    }
}

std::size_t TNativeUdpSocket::ReadAll(const TReadSink& sink)
{
    if (FDescriptor < 0) {
        return 0;
    }
    if (!FRead) {
        FRead = std::make_unique<TReadBuffers>();
    }
    TReadBuffers& read = *FRead;
    const int descriptor = static_cast<int>(FDescriptor);
    std::size_t total = 0;
#if defined(__linux__)
    for (;;) {
        for (std::size_t i = 0; i < ReadBatch; ++i) {
            read.Prepare(i);
        }
        const int count = ::recvmmsg(descriptor, read.messages.data(), ReadBatch, MSG_DONTWAIT, nullptr);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            break; // EAGAIN: nothing (more) waiting; another error: the next wake-up tries again
        }
        const auto got = static_cast<std::size_t>(count);
        for (std::size_t i = 0; i < got; ++i) {
            sink(read.Data(i, read.messages[i].msg_len), read.peers[i].sin_addr.s_addr, read.ReceivedWallNs(i));
        }
        total += got;
        if (got < ReadBatch) {
            break; // all that was waiting: no further call only to hear EAGAIN
        }
    }
#else
    for (;;) {
        read.Prepare(0);
        const ssize_t length = ::recvmsg(descriptor, &read.Header(0), MSG_DONTWAIT);
        if (length < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        sink(read.Data(0, static_cast<std::size_t>(length)), read.peers[0].sin_addr.s_addr, read.ReceivedWallNs(0));
        ++total;
    }
#endif
    return total;
}

void TNativeUdpSocket::SendTo(std::uint32_t peerNetworkOrder, std::uint16_t port, std::span<const TByteSpan> datagrams,
                              int ifindex)
{
    const auto fail = [&](int error, std::size_t sent) {
        return EUdpError(ErrorText(error) + " (send to " + EndpointText(peerNetworkOrder, port) + ")", sent);
    };
    if (FDescriptor < 0) {
        throw fail(EBADF, 0);
    }
    const int descriptor = static_cast<int>(FDescriptor);
    sockaddr_in to = SocketAddress(peerNetworkOrder, port);
    TPacketInfo packetInfo;
    std::array<iovec, kSendChunk> vectors{};
#if defined(__linux__)
    std::array<mmsghdr, kSendChunk> messages{};
#else
    std::array<msghdr, kSendChunk> messages{};
#endif
    std::size_t sent = 0;
    while (sent < datagrams.size()) {
        const std::size_t chunk = std::min(datagrams.size() - sent, kSendChunk);
        for (std::size_t i = 0; i < chunk; ++i) {
            const TByteSpan data = datagrams[sent + i];
            // sendmsg only reads the bytes.
            vectors[i].iov_base = const_cast<std::uint8_t*>(data.data());
            vectors[i].iov_len = data.size();
#if defined(__linux__)
            msghdr& header = messages[i].msg_hdr;
#else
            msghdr& header = messages[i];
#endif
            header = msghdr{};
            header.msg_name = &to;
            header.msg_namelen = sizeof to;
            header.msg_iov = &vectors[i];
            header.msg_iovlen = 1;
            packetInfo.Attach(header, ifindex);
        }
        int count = 0;
#if defined(__linux__)
        count = ::sendmmsg(descriptor, messages.data(), static_cast<unsigned>(chunk), 0);
#else
        count = ::sendmsg(descriptor, &messages[0], 0) < 0 ? -1 : 1;
#endif
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw fail(errno, sent);
        }
        if (count == 0) {
            throw fail(EAGAIN, sent);
        }
        // Fewer than handed over: the next call sends the rest or names the
        // error that stopped them.
        sent += static_cast<std::size_t>(count);
    }
}
