// TNativeUdpSocket on Winsock: one recvfrom per datagram read, one sendto
// (WSASendMsg when an adapter is named) per datagram sent.
#include <algorithm>
#include <array>
#include <cstring>
#include <mswsock.h>
#include <mutex>
#include <string>
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/qt/nativeUdpSocket.h"

namespace {

// The system's text for a Winsock error; a held port reads as on the other
// systems.
std::string ErrorText(int error)
{
    if (error == WSAEADDRINUSE) {
        return "Address already in use";
    }
    // A text that does not fit in 512 characters makes FormatMessageA return 0, which ends in the
    // "Winsock error N" form below. IGNORE_INSERTS leaves placeholders such as %1 as they are,
    // since no arguments are passed for them.
    std::array<char, 512> text{};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  static_cast<DWORD>(error), 0, text.data(), static_cast<DWORD>(text.size()), nullptr);
    // System texts end with a full stop and a line break; both go, because the callers append "
    // (a.b.c.d:port)" to the text.
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ' ||
                          text[length - 1] == '.')) {
        --length;
    }
    if (length == 0) {
        return "Winsock error " + std::to_string(error);
    }
    return std::string(text.data(), length);
}

// Winsock is started once for the process and left running.
void StartWinsock()
{
    // Sockets opened from several threads at once wait here until the first call has finished
    // starting Winsock.
    static std::once_flag started;
    std::call_once(started, [] {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

// Only the port is converted here: 8080 (0x1F90) is stored as the bytes 1F 90. The address must
// come in network order already.
sockaddr_in SocketAddress(std::uint32_t addressNetworkOrder, std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = addressNetworkOrder;
    return address;
}

} // namespace

// One room for the datagram being read: Winsock reads one per call.
struct TNativeUdpSocket::TReadBuffers {
    std::unique_ptr<char[]> bytes{new char[ReadBufferSize]};
};

TNativeUdpSocket::TNativeUdpSocket() = default;

TNativeUdpSocket::~TNativeUdpSocket()
{
    Close();
}

// The new socket stays in a local variable until bind has succeeded, so that a throw on the way
// leaves FDescriptor at -1.
void TNativeUdpSocket::Open(std::uint32_t addressNetworkOrder, std::uint16_t port)
{
    Close();
    StartWinsock();
    const std::string where = " (" + EndpointText(addressNetworkOrder, port) + ")";
    const SOCKET descriptor = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (descriptor == INVALID_SOCKET) {
        throw EUdpError(ErrorText(WSAGetLastError()) + where);
    }
    // The error is read before closesocket, which may overwrite it. The lambda returns the
    // exception, and the caller throws it.
    const auto fail = [&] {
        const int error = WSAGetLastError();
        ::closesocket(descriptor);
        return EUdpError(ErrorText(error) + where);
    };
    // ReadAll reads until a call reports WSAEWOULDBLOCK; on a blocking socket that last call would
    // wait for the next datagram instead.
    u_long nonBlocking = 1;
    if (::ioctlsocket(descriptor, FIONBIO, &nonBlocking) != 0) {
        throw fail();
    }
    // Broadcasts allowed; the port held for this socket alone, so that a
    // held port fails the bind below and no later socket can share it.
    const BOOL on = TRUE;
    if (::setsockopt(descriptor, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) != 0 ||
        ::setsockopt(descriptor, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on) != 0) {
        throw fail();
    }
    // A datagram to a closed port must not make the next read fail with
    // WSAECONNRESET.
    BOOL reportReset = FALSE;
    // WSAIoctl needs this count when no overlapped structure is given. Its result is not checked:
    // ReadAll skips WSAECONNRESET by itself too.
    DWORD returned = 0;
    ::WSAIoctl(descriptor, SIO_UDP_CONNRESET, &reportReset, sizeof reportReset, nullptr, 0, &returned, nullptr,
               nullptr);
    const sockaddr_in address = SocketAddress(addressNetworkOrder, port);
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Handled apart from fail, because a held port has its own kind of EUdpError that callers
        // can tell from the rest.
        if (WSAGetLastError() == WSAEADDRINUSE) {
            ::closesocket(descriptor);
            throw EUdpError::PortHeldError(ErrorText(WSAEADDRINUSE) + where);
        }
        throw fail();
    }
    FDescriptor = static_cast<std::intptr_t>(descriptor);
    FLocalAddress = addressNetworkOrder;
    ApplyReceiveBuffer();
}

void TNativeUdpSocket::SetReceiveBuffer(std::size_t bytes)
{
    // Kept even while the socket is closed, since Open applies it after the bind.
    FReceiveBufferWanted = bytes;
    ApplyReceiveBuffer();
}

void TNativeUdpSocket::ApplyReceiveBuffer()
{
    // With 0 the socket's buffer is left alone. The cut to 0x3FFFFFFF below keeps the value within
    // an int.
    if (FDescriptor < 0 || FReceiveBufferWanted == 0) {
        return;
    }
    // Winsock counts the datagrams' bytes and sets no cap of its own.
    const int value = static_cast<int>(std::min<std::size_t>(FReceiveBufferWanted, 0x3FFFFFFF));
    ::setsockopt(static_cast<SOCKET>(FDescriptor), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&value),
                 sizeof value);
}

std::size_t TNativeUdpSocket::ReceiveBufferBytes() const
{
    // Counted otherwise than on Linux: nothing to compare with its needs.
    return 0;
}

void TNativeUdpSocket::Close()
{
    if (FDescriptor >= 0) {
        ::closesocket(static_cast<SOCKET>(FDescriptor));
        // Marks the socket closed, so that a second Close, or the destructor after it, does not
        // close a handle number the system may have given out again. FRead stays for the next
        // Open.
        FDescriptor = -1;
    }
}

// Each datagram is read into the same room, so the bytes sink gets are overwritten by the next
// recvfrom of this loop; sink must copy what it wants to keep.
std::size_t TNativeUdpSocket::ReadAll(const TReadSink& sink)
{
    if (FDescriptor < 0) {
        return 0;
    }
    if (!FRead) {
        FRead = std::make_unique<TReadBuffers>();
    }
    const auto descriptor = static_cast<SOCKET>(FDescriptor);
    std::size_t total = 0;
    for (;;) {
        sockaddr_in peer{};
        // Set anew for each read, because recvfrom writes the sender's address length back into
        // it.
        int peerLength = sizeof peer;
        const int length = ::recvfrom(descriptor, FRead->bytes.get(), static_cast<int>(ReadBufferSize), 0,
                                      reinterpret_cast<sockaddr*>(&peer), &peerLength);
        // A length of 0 is no end of the data but an empty datagram, and it goes to sink like the
        // others.
        if (length == SOCKET_ERROR) {
            const int error = WSAGetLastError();
            if (error == WSAEMSGSIZE || error == WSAECONNRESET) {
                continue; // that datagram is lost; read on
            }
            break; // WSAEWOULDBLOCK: nothing (more) waiting
        }
        sink(TByteSpan(reinterpret_cast<const std::uint8_t*>(FRead->bytes.get()), static_cast<std::size_t>(length)),
             peer.sin_addr.s_addr, 0);
        ++total;
    }
    return total;
}

void TNativeUdpSocket::SendTo(std::uint32_t peerNetworkOrder, std::uint16_t port, std::span<const TByteSpan> datagrams,
                              int ifindex)
{
    // sent tells the caller how many datagrams went out before the failing one, so that it can
    // tell what is left.
    const auto fail = [&](int error, std::size_t sent) {
        return EUdpError(ErrorText(error) + " (send to " + EndpointText(peerNetworkOrder, port) + ")", sent);
    };
    if (FDescriptor < 0) {
        throw fail(WSAENOTSOCK, 0);
    }
    const auto descriptor = static_cast<SOCKET>(FDescriptor);
    sockaddr_in to = SocketAddress(peerNetworkOrder, port);
    // i is also the count already sent: when the third of five datagrams fails, i is 2 and the
    // exception reports 2. The last two are not tried.
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
        const TByteSpan data = datagrams[i];
        int result = 0;
        if (ifindex > 0) {
            // The adapter the datagram leaves through (IP_PKTINFO).
            WSABUF buffer{static_cast<ULONG>(data.size()),
                          const_cast<char*>(reinterpret_cast<const char*>(data.data()))};
            // Aligned for the header written into it; WSA_CMSG_SPACE counts the header, the data
            // and the padding after them.
            alignas(WSACMSGHDR) std::array<char, WSA_CMSG_SPACE(sizeof(IN_PKTINFO))> control{};
            WSAMSG message{};
            message.name = reinterpret_cast<sockaddr*>(&to);
            message.namelen = sizeof to;
            message.lpBuffers = &buffer;
            message.dwBufferCount = 1;
            message.Control.buf = control.data();
            message.Control.len = static_cast<ULONG>(control.size());
            // WSA_CMSG_FIRSTHDR looks at Control.buf and Control.len, so both must be set before
            // it is called.
            WSACMSGHDR* header = WSA_CMSG_FIRSTHDR(&message);
            header->cmsg_level = IPPROTO_IP;
            header->cmsg_type = IP_PKTINFO;
            // The length without the trailing padding, unlike the WSA_CMSG_SPACE that sized the
            // buffer.
            header->cmsg_len = WSA_CMSG_LEN(sizeof(IN_PKTINFO));
            IN_PKTINFO info{};
            info.ipi_ifindex = static_cast<ULONG>(ifindex);
            std::memcpy(WSA_CMSG_DATA(header), &info, sizeof info);
            DWORD sentBytes = 0;
            result = ::WSASendMsg(descriptor, &message, 0, &sentBytes, nullptr, nullptr);
        } else {
            result = ::sendto(descriptor, reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()), 0,
                              reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
        if (result == SOCKET_ERROR) {
            throw fail(WSAGetLastError(), i);
        }
    }
}
