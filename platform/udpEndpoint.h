#pragma once
// The UDP endpoint the device link talks through. One endpoint serves the
// whole program: discovery broadcasts, unicast datagrams to interfaces and the
// reception of their replies. Real implementation: platform/qt/qtUdpEndpoint;
// tests use a fake that records every datagram.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/peerAddress.h"

// A datagram as a plain byte array.
using TIdBytes = std::vector<std::uint8_t>;
// A datagram to send, as a view of bytes held by the caller.
using TByteSpan = std::span<const std::uint8_t>;

// Raised by an endpoint operation that failed (cannot open, cannot send).
class EUdpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    EUdpError(const std::string& what, std::size_t sent)
        : std::runtime_error(what)
        , FSent(sent)
    {
    }
    // A failed open because another socket holds the port (the system's
    // "address in use"); what() is the system's text.
    static EUdpError PortHeldError(const std::string& what)
    {
        EUdpError e(what);
        e.FPortHeld = true;
        return e;
    }
    // Of a send of several datagrams (SendBuffers): how many of them went
    // out, in order, before the one that failed. 0 for every other failure.
    std::size_t Sent() const noexcept { return FSent; }
    // True when the endpoint could not open because the port is held by
    // another socket (another program, perhaps another copy of this one).
    bool PortHeld() const noexcept { return FPortHeld; }

private:
    std::size_t FSent = 0;
    bool FPortHeld = false;
};

// A moment on the endpoint's two clocks, in nanoseconds: the system's wall
// clock (the clock on which the system stamps a datagram as it receives it)
// and the steady clock (for durations). 0 on both: unknown.
struct TUdpMoment {
    std::int64_t WallNs = 0;
    std::int64_t SteadyNs = 0;

    bool Known() const { return SteadyNs != 0; }
    // Now on the standard clocks.
    static TUdpMoment Now()
    {
        using namespace std::chrono;
        return {duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count(),
                duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count()};
    }
};

// How a received datagram came in, handed to the read handler with it. A
// datagram given to the link by other means (a test) carries the default:
// everything unknown.
struct TReceiveInfo {
    // Its place among the datagrams the endpoint has taken out of its
    // socket, counted from 1; 0: unknown.
    std::uint64_t ReadIndex = 0;
    // When the endpoint took it out of its socket.
    TUdpMoment ReadAt;
    // When the system received it, on the wall clock (Linux: SO_TIMESTAMPNS);
    // 0 where the system does not tell (Windows).
    std::int64_t ReceivedWallNs = 0;
};

// Taken right before a send: how many datagrams the endpoint had taken out
// of its socket by then, and the moment. A reply read later than this, or
// received by the system later than At.WallNs, may answer what was sent.
struct TSendMark {
    std::uint64_t ReadCount = 0;
    TUdpMoment At;
};

class TUdpEndpoint {
public:
    // Called once per received datagram, on the main thread, with the
    // sender's IPv4 address as dotted text and how the datagram came in.
    using TReadHandler = std::function<void(const TIdBytes& data, const std::string& peerIP, const TReceiveInfo& info)>;

    virtual ~TUdpEndpoint() = default;

    // The port used locally and as the destination of every datagram: 13724.
    virtual std::uint16_t DefaultPort() const = 0;

    // The local address of the endpoint's one binding. Opens the endpoint on
    // every local address ("0.0.0.0") when it is not open yet. Throws EUdpError
    // when it cannot be opened (for example: the port is held by another program).
    virtual std::string BindingLocalAddress() = 0;

    // Closes the endpoint and opens it again with its one binding on
    // localAddress ("0.0.0.0" = every local address). Throws EUdpError.
    virtual void Reopen(const std::string& localAddress) = 0;

    // Sends data to 255.255.255.255:port (opens the endpoint first if needed).
    // With a specific local address bound, the datagram leaves through the
    // adapter that holds that address. Throws EUdpError on failure.
    virtual void Broadcast(const TIdBytes& data, std::uint16_t port) = 0;

    // Sends data as one datagram to host (IPv4 dotted text) and port.
    // Throws EUdpError on failure.
    virtual void SendBuffer(const std::string& host, std::uint16_t port, const TIdBytes& data) = 0;

    // Sends data as one datagram to peer and port, without reading text.
    // Throws EUdpError on failure, also when peer is not valid.
    // This fallback hands the datagram to SendBuffer with the peer's text;
    // an endpoint on sockets sends to the ready address instead.
    virtual void SendTo(const TPeerAddress& peer, std::uint16_t port, TByteSpan data)
    {
        SendBuffer(peer.Text(), port, TIdBytes(data.begin(), data.end()));
    }

    // Sends each of datagrams as one datagram to peer and port, in their
    // order, stopping at the first that fails: it throws EUdpError whose
    // Sent() tells how many went out before it. This fallback sends them
    // one SendTo at a time; an endpoint that can hand several datagrams to
    // the system at once does so.
    virtual void SendBuffers(const TPeerAddress& peer, std::uint16_t port, std::span<const TByteSpan> datagrams)
    {
        for (std::size_t i = 0; i < datagrams.size(); ++i) {
            try {
                SendTo(peer, port, datagrams[i]);
            } catch (const EUdpError& e) {
                throw EUdpError(e.what(), i);
            }
        }
    }

    // Closes the endpoint; datagrams are no longer received.
    virtual void Close() = 0;

    // The moment now on the clocks of TReceiveInfo.
    virtual TUdpMoment Now() const { return TUdpMoment::Now(); }
    // A mark for a send about to be made (see TSendMark). This fallback
    // knows no reads (ReadCount 0).
    virtual TSendMark MarkSend() const { return {0, Now()}; }

    // Reads what waits in the socket now into the endpoint's own queue,
    // without handing anything over (the hand-over follows from the event
    // loop, in arrival order): a program that is about to be busy for a
    // while (drawing) calls it so that the system's receive buffer does not
    // overflow meanwhile. Nothing to do for an endpoint without a socket.
    virtual void Drain() { }

    // Asks for a system receive buffer of bytes from the next opening on
    // (and at once when open): as much of it as the system allows. 0: the
    // system's default.
    virtual void SetReceiveBufferWanted(std::size_t /*bytes*/) { }
    // The receive buffer the system granted (as the system counts it), in
    // bytes; 0 when not known or not open.
    virtual std::size_t ReceiveBufferBytes() const { return 0; }

    virtual void SetReadHandler(TReadHandler handler) = 0;
    // Who hears the text of an error the read handler threw while it handled
    // one datagram (the endpoint goes on with the next one); empty: nobody.
    using TReadErrorHandler = std::function<void(const std::string& text)>;
    virtual void SetReadErrorHandler(TReadErrorHandler /*handler*/) { }

    // While held, received datagrams stay queued and are not handed to the
    // read handler; Resume hands over what has queued, in arrival order.
    virtual void Hold() = 0;
    virtual void Resume() = 0;
};
