#include "platform/qt/qtUdpEndpoint.h"

#include <utility>

#include <QHostAddress>
#include <QMetaObject>
#include <QNetworkInterface>
#include <QtEndian>

namespace {

// The broadcast address 255.255.255.255 (the same in every byte order).
constexpr std::uint32_t kBroadcast = 0xFFFFFFFFu;

// IPv4 text in any form Qt reads as an IPv4 address, in network order.
std::uint32_t ParseIPv4(const std::string& text)
{
    QHostAddress address;
    if (!address.setAddress(QString::fromStdString(text)) || address.protocol() != QAbstractSocket::IPv4Protocol) {
        throw EUdpError("Not an IPv4 address: \"" + text + "\"");
    }
    return qToBigEndian(address.toIPv4Address());
}

} // namespace

TQtUdpEndpoint::TQtUdpEndpoint(std::uint16_t port, QObject* parent)
    : QObject(parent)
    , FPort(port)
    , FNotifier(new QSocketNotifier(QSocketNotifier::Read, this))
{
    connect(FNotifier, &QSocketNotifier::activated, this, &TQtUdpEndpoint::SocketReadable);
}

TQtUdpEndpoint::~TQtUdpEndpoint()
{
    Close();
}

bool TQtUdpEndpoint::IsOpen() const
{
    return FSocket.IsOpen();
}

void TQtUdpEndpoint::EnsureOpen()
{
    if (IsOpen()) {
        return;
    }
    FSocket.Open(FAddress, FPort);
    FNotifier->setSocket(FSocket.Descriptor());
    FNotifier->setEnabled(true);
}

std::string TQtUdpEndpoint::BindingLocalAddress()
{
    EnsureOpen();
    return TPeerAddress::FromNetworkOrder(FSocket.LocalAddress()).Text();
}

void TQtUdpEndpoint::Reopen(const std::string& localAddress)
{
    const std::uint32_t address = ParseIPv4(localAddress);
    Close();
    // Kept even when the bind fails: the next use tries the chosen address
    // again rather than falling back to another adapter.
    FAddress = address;
    EnsureOpen();
}

void TQtUdpEndpoint::Close()
{
    // Unwatched before the descriptor goes: a later socket may get its number.
    FNotifier->setEnabled(false);
    FSocket.Close();
    FQueue.clear();
}

int TQtUdpEndpoint::BoundInterfaceIndex() const
{
    const QHostAddress bound(qFromBigEndian(FAddress));
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& adapter : interfaces) {
        const auto entries = adapter.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            if (entry.ip().isEqual(bound, QHostAddress::TolerantConversion)) {
                return adapter.index();
            }
        }
    }
    throw EUdpError("No network adapter holds the address " + bound.toString().toStdString());
}

void TQtUdpEndpoint::Broadcast(const TIdBytes& data, std::uint16_t port)
{
    EnsureOpen();
    // The kernel routes 255.255.255.255 by its routing table, not by the
    // bound address; naming the outgoing adapter (IP_PKTINFO) sends the
    // broadcast out of the adapter that holds the bound address.
    const int ifindex = FAddress != 0 ? BoundInterfaceIndex() : 0;
    const TByteSpan datagram(data);
    FSocket.SendTo(kBroadcast, port, std::span(&datagram, 1), ifindex);
}

void TQtUdpEndpoint::SendBuffer(const std::string& host, std::uint16_t port, const TIdBytes& data)
{
    const std::uint32_t address = ParseIPv4(host);
    EnsureOpen();
    const TByteSpan datagram(data);
    FSocket.SendTo(address, port, std::span(&datagram, 1));
}

void TQtUdpEndpoint::SendTo(const TPeerAddress& peer, std::uint16_t port, TByteSpan data)
{
    SendBuffers(peer, port, std::span(&data, 1));
}

void TQtUdpEndpoint::SendBuffers(const TPeerAddress& peer, std::uint16_t port, std::span<const TByteSpan> datagrams)
{
    if (!peer.IsValid()) {
        throw EUdpError("Not an IPv4 address: \"" + peer.Text() + "\"");
    }
    EnsureOpen();
    FSocket.SendTo(peer.NetworkOrder(), port, datagrams);
}

void TQtUdpEndpoint::SetReadHandler(TReadHandler handler)
{
    FReadHandler = std::move(handler);
}

void TQtUdpEndpoint::Hold()
{
    FHeld = true;
}

void TQtUdpEndpoint::Resume()
{
    FHeld = false;
    ScheduleDelivery();
}

void TQtUdpEndpoint::ScheduleDelivery()
{
    if (FDeliveryScheduled) {
        return;
    }
    FDeliveryScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FDeliveryScheduled = false;
            ReadPending();
        },
        Qt::QueuedConnection);
}

void TQtUdpEndpoint::SocketReadable()
{
    ++FWakeUps;
    ReadPending();
}

void TQtUdpEndpoint::ReadPending()
{
    ReadIntoQueue();
    DeliverQueued();
}

void TQtUdpEndpoint::ReadIntoQueue()
{
    // Resume may come before the endpoint was ever opened: nothing to read
    // then (ReadAll reads nothing from a closed socket).
    FSocket.ReadAll([this](TByteSpan data, std::uint32_t peer, std::int64_t receivedWallNs) {
        ++FReadCount;
        if (FQueue.size() >= MaxQueued) {
            return;
        }
        FQueue.push_back(TReceived{TIdBytes(data.begin(), data.end()), TPeerAddress::FromNetworkOrder(peer).Text(),
                                   TReceiveInfo{FReadCount, Now(), receivedWallNs}});
    });
}

void TQtUdpEndpoint::Drain()
{
    ReadIntoQueue();
    if (!FQueue.empty()) {
        ScheduleDelivery();
    }
}

TSendMark TQtUdpEndpoint::MarkSend() const
{
    return {FReadCount, Now()};
}

void TQtUdpEndpoint::SetReceiveBufferWanted(std::size_t bytes)
{
    FSocket.SetReceiveBuffer(bytes);
}

std::size_t TQtUdpEndpoint::ReceiveBufferBytes() const
{
    return FSocket.ReceiveBufferBytes();
}

void TQtUdpEndpoint::DeliverQueued()
{
    // A handler that runs an event loop of its own (a modal dialog) lets the
    // socket wake the endpoint again; those datagrams only join the queue,
    // and the hand-over already running passes them on after the current one.
    if (FDelivering) {
        return;
    }
    FDelivering = true;
    while (!FHeld && !FQueue.empty()) {
        TReceived received = std::move(FQueue.front());
        FQueue.pop_front();
        if (!FReadHandler) {
            continue;
        }
        const TReadHandler handler = FReadHandler;
        // An error while one datagram is handled ends the handling of that
        // datagram only (it is told); reception goes on with the next one.
        std::string error;
        try {
            handler(received.data, received.peerIP, received.info);
        } catch (const std::exception& e) {
            error = e.what();
        } catch (...) {
            error = "unknown error";
        }
        if (!error.empty() && FReadErrorHandler) {
            try {
                FReadErrorHandler(error);
            } catch (...) {
            }
        }
    }
    FDelivering = false;
    if (FDeliveredHandler) {
        FDeliveredHandler();
    }
}
