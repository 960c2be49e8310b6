#pragma once
// One IPv4 UDP socket of the operating system, non-blocking, for the Qt
// endpoint: it binds, reads every waiting datagram in as few system calls as
// the system allows, and sends several datagrams to one peer in one call.
//
// Open binds with SO_BROADCAST and without SO_REUSEADDR: a port that another
// socket holds makes Open fail (EUdpError naming the error and the address),
// never share its datagrams. On Linux, ReadAll reads with recvmmsg into
// buffers made once, and SendTo with sendmmsg; on other POSIX systems
// (nativeUdpSocket.cpp) and on Windows (nativeUdpSocketWin32.cpp, Winsock,
// SO_EXCLUSIVEADDRUSE) one call per datagram. On Linux every datagram read
// comes with the time the system received it (SO_TIMESTAMPNS, wall clock).
// The receive buffer is made as large as asked (SetReceiveBuffer) as far as
// the system allows: SO_RCVBUFFORCE where the process may (Linux,
// CAP_NET_ADMIN), SO_RCVBUF otherwise (Linux caps it at net.core.rmem_max).
// Not copyable; closes its socket when destroyed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/udpEndpoint.h"

class TNativeUdpSocket {
public:
    // Datagrams read per recvmmsg call.
    static constexpr std::size_t ReadBatch = 32;
    // The room of each read buffer: the largest UDP datagram over IPv4 fits.
    static constexpr std::size_t ReadBufferSize = 65536;

    // One datagram read: its bytes (valid until the next ReadAll), its
    // sender's address in network order and the time the system received it
    // (wall clock, nanoseconds since 1970; 0 where the system does not tell).
    using TReadSink = std::function<void(TByteSpan data, std::uint32_t peerNetworkOrder, std::int64_t receivedWallNs)>;

    TNativeUdpSocket();
    ~TNativeUdpSocket();
    TNativeUdpSocket(const TNativeUdpSocket&) = delete;
    TNativeUdpSocket& operator=(const TNativeUdpSocket&) = delete;

    // Creates the socket and binds it on address (network order; 0: every
    // local address) and port. Closes a socket that was open first. Throws
    // EUdpError, leaving the socket closed.
    void Open(std::uint32_t addressNetworkOrder, std::uint16_t port);
    void Close();
    bool IsOpen() const { return FDescriptor >= 0; }
    // The descriptor (a SOCKET on Windows; -1 when closed), to watch for
    // datagrams.
    std::intptr_t Descriptor() const { return FDescriptor; }
    // The bound address in network order (0 for every local address).
    std::uint32_t LocalAddress() const { return FLocalAddress; }

    // A receive buffer of at least bytes (as the system counts them: Linux
    // counts the bookkeeping of each datagram too, and reports twice the
    // value set), from now on and at every Open; never made smaller than the
    // system's default. 0: the system's default.
    void SetReceiveBuffer(std::size_t bytes);
    // The receive buffer the system granted, as it counts it; 0 when closed
    // or where the figure means something else (Windows).
    std::size_t ReceiveBufferBytes() const;

    // Reads every datagram waiting now, in arrival order, handing each to
    // sink; stops when a read brings fewer than it had room for. Returns
    // how many were read. A read error ends the reading quietly (the next
    // wake-up tries again). sink must not close the socket.
    std::size_t ReadAll(const TReadSink& sink);

    // Sends each of datagrams to peer:port, in order, stopping at the first
    // that fails: EUdpError with Sent() = how many went out before it.
    // ifindex > 0 names the adapter a datagram leaves through (IP_PKTINFO).
    void SendTo(std::uint32_t peerNetworkOrder, std::uint16_t port, std::span<const TByteSpan> datagrams,
                int ifindex = 0);

private:
    struct TReadBuffers;

    // Applies FReceiveBufferWanted to the open socket.
    void ApplyReceiveBuffer();

    std::intptr_t FDescriptor = -1;
    std::uint32_t FLocalAddress = 0;
    std::size_t FReceiveBufferWanted = 0;
    // Made on the first read, kept until destruction.
    std::unique_ptr<TReadBuffers> FRead;
};

// "a.b.c.d:port" of an address in network order.
inline std::string EndpointText(std::uint32_t addressNetworkOrder, std::uint16_t port)
{
    return TPeerAddress::FromNetworkOrder(addressNetworkOrder).Text() + ":" + std::to_string(port);
}
