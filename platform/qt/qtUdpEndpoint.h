#pragma once
// TUdpEndpoint on a socket of the operating system (TNativeUdpSocket) watched
// by a QSocketNotifier, for the main thread of a Qt program.
//
// The endpoint is closed when created and opens itself on first use
// (BindingLocalAddress, Broadcast, SendBuffer, SendTo, SendBuffers) with one
// binding on every local IPv4 address ("0.0.0.0") and the port given to the
// constructor; Reopen binds it on one chosen local address instead. The port
// is never shared: when another program holds it, opening fails with
// EUdpError carrying the system's error text and the address.
//
// When the socket has datagrams, the event loop wakes the endpoint, which
// reads every one waiting (see TNativeUdpSocket::ReadAll) and hands them to
// the read handler one at a time, in arrival order, with the sender's IPv4
// address as dotted text and how it came in (TReceiveInfo: its place in the
// order of reading, when it was read, and on Linux when the system received
// it). A read handler never runs inside another one; an exception it raises
// ends the handling of that datagram only. While held (Hold), datagrams are
// read into a queue and not handed over; Resume hands them over in arrival
// order from the event loop, once the caller of Resume has returned to it.
// Drain reads what waits into the same queue, to be handed over from the
// event loop as well.
//
// SendTo and SendBuffers send to a ready address (TPeerAddress) without
// reading text, several datagrams in one system call where the system has
// one. With a specific local address bound, broadcasts leave through the
// adapter that holds that address, whatever the routing table says about
// 255.255.255.255. A send or broadcast that fails throws EUdpError.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include <QObject>
#include <QSocketNotifier>

#include "platform/qt/nativeUdpSocket.h"
#include "platform/udpEndpoint.h"

class TQtUdpEndpoint : public QObject, public TUdpEndpoint {
    Q_OBJECT

public:
    static constexpr std::uint16_t KorvanePort = 13724;

    explicit TQtUdpEndpoint(std::uint16_t port = KorvanePort, QObject* parent = nullptr);
    ~TQtUdpEndpoint() override;

    std::uint16_t DefaultPort() const override { return FPort; }
    std::string BindingLocalAddress() override;
    void Reopen(const std::string& localAddress) override;
    void Broadcast(const TIdBytes& data, std::uint16_t port) override;
    void SendBuffer(const std::string& host, std::uint16_t port, const TIdBytes& data) override;
    void SendTo(const TPeerAddress& peer, std::uint16_t port, TByteSpan data) override;
    void SendBuffers(const TPeerAddress& peer, std::uint16_t port, std::span<const TByteSpan> datagrams) override;
    void Close() override;
    void SetReadHandler(TReadHandler handler) override;
    void SetReadErrorHandler(TReadErrorHandler handler) override { FReadErrorHandler = std::move(handler); }
    // Called after each hand-over of what was queued (not from inside one);
    // empty: nobody. The Windows programs run an overdue task cycle there.
    void SetDeliveredHandler(std::function<void()> handler) { FDeliveredHandler = std::move(handler); }
    void Hold() override;
    void Resume() override;
    TSendMark MarkSend() const override;
    void Drain() override;
    void SetReceiveBufferWanted(std::size_t bytes) override;
    std::size_t ReceiveBufferBytes() const override;

    bool IsOpen() const;
    bool IsHeld() const { return FHeld; }
    // Datagrams read but not handed over yet.
    std::size_t QueuedCount() const { return FQueue.size(); }
    // How many times the socket woke the endpoint with datagrams to read.
    std::size_t WakeUps() const { return FWakeUps; }

    // At most this many datagrams wait in the queue while the endpoint is
    // held; later ones are dropped, as a full receive buffer would drop them.
    static constexpr std::size_t MaxQueued = 8192;

private:
    struct TReceived {
        TIdBytes data;
        std::string peerIP;
        TReceiveInfo info;
    };

    // Binds FAddress if the socket is not bound yet; throws EUdpError.
    void EnsureOpen();
    // Index of the network adapter that holds the bound address; throws
    // EUdpError when no adapter holds it (any more).
    int BoundInterfaceIndex() const;
    // Woken by the notifier: reads what waits and hands it over.
    void SocketReadable();
    void ReadPending();
    // Reads what waits in the socket into the queue.
    void ReadIntoQueue();
    void DeliverQueued();
    void ScheduleDelivery();

    std::uint16_t FPort;
    // The address to bind, in network order (0: every local address).
    std::uint32_t FAddress = 0;
    TNativeUdpSocket FSocket;
    QSocketNotifier* FNotifier = nullptr;
    std::size_t FWakeUps = 0;
    // Datagrams taken out of the socket so far.
    std::uint64_t FReadCount = 0;
    TReadHandler FReadHandler;
    TReadErrorHandler FReadErrorHandler;
    std::function<void()> FDeliveredHandler;
    std::deque<TReceived> FQueue;
    bool FHeld = false;
    bool FDelivering = false;
    bool FDeliveryScheduled = false;
};
