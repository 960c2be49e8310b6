#include "platform/qt/qtUdpEndpoint.h"

#include <exception>
#include <utility>

#include <QByteArray>
#include <QMetaObject>
#include <QNetworkDatagram>
#include <QNetworkInterface>

namespace {

std::string AddressText(const QHostAddress& address)
{
    // A socket bound to every address may report IPv4 peers as v4-mapped
    // IPv6 addresses (::ffff:a.b.c.d); the device link wants a.b.c.d.
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4) {
        return QHostAddress(v4).toString().toStdString();
    }
    return address.toString().toStdString();
}

QHostAddress ParseIPv4(const std::string& text)
{
    QHostAddress address;
    if (!address.setAddress(QString::fromStdString(text)) || address.protocol() != QAbstractSocket::IPv4Protocol) {
        throw EUdpError("Not an IPv4 address: \"" + text + "\"");
    }
    return address;
}

std::string Where(const QHostAddress& address, std::uint16_t port)
{
    return address.toString().toStdString() + ":" + std::to_string(port);
}

} // namespace

TQtUdpEndpoint::TQtUdpEndpoint(std::uint16_t port, QObject* parent)
    : QObject(parent)
    , FPort(port)
    , FSocket(new QUdpSocket(this))
{
    connect(FSocket, &QUdpSocket::readyRead, this, &TQtUdpEndpoint::ReadPending);
}

TQtUdpEndpoint::~TQtUdpEndpoint()
{
    Close();
}

bool TQtUdpEndpoint::IsOpen() const
{
    return FSocket->state() == QAbstractSocket::BoundState;
}

void TQtUdpEndpoint::EnsureOpen()
{
    if (IsOpen()) {
        return;
    }
    FSocket->abort();
    // DontShareAddress: no SO_REUSEADDR, so a port that another socket holds
    // makes the bind fail instead of silently sharing the datagrams.
    if (!FSocket->bind(FAddress, FPort, QAbstractSocket::DontShareAddress)) {
        const std::string error = FSocket->errorString().toStdString();
        FSocket->abort();
        throw EUdpError(error + " (" + Where(FAddress, FPort) + ")");
    }
}

std::string TQtUdpEndpoint::BindingLocalAddress()
{
    EnsureOpen();
    return AddressText(FSocket->localAddress());
}

void TQtUdpEndpoint::Reopen(const std::string& localAddress)
{
    const QHostAddress address = ParseIPv4(localAddress);
    Close();
    // Kept even when the bind fails: the next use tries the chosen address
    // again rather than falling back to another adapter.
    FAddress = address;
    EnsureOpen();
}

void TQtUdpEndpoint::Close()
{
    FSocket->abort();
    FQueue.clear();
}

int TQtUdpEndpoint::BoundInterfaceIndex() const
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& adapter : interfaces) {
        const auto entries = adapter.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            if (entry.ip().isEqual(FAddress, QHostAddress::TolerantConversion)) {
                return adapter.index();
            }
        }
    }
    throw EUdpError("No network adapter holds the address " + FAddress.toString().toStdString());
}

void TQtUdpEndpoint::Broadcast(const TIdBytes& data, std::uint16_t port)
{
    EnsureOpen();
    const QByteArray bytes(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    QNetworkDatagram datagram(bytes, QHostAddress(QHostAddress::Broadcast), port);
    if (FAddress != QHostAddress(QHostAddress::AnyIPv4)) {
        // The kernel routes 255.255.255.255 by its routing table, not by the
        // bound address; naming the outgoing adapter (IP_PKTINFO) sends the
        // broadcast out of the adapter that holds the bound address.
        datagram.setInterfaceIndex(static_cast<uint>(BoundInterfaceIndex()));
    }
    const qint64 written = FSocket->writeDatagram(datagram);
    if (written != bytes.size()) {
        throw EUdpError(FSocket->errorString().toStdString() + " (broadcast to " +
                        Where(QHostAddress(QHostAddress::Broadcast), port) + ")");
    }
}

void TQtUdpEndpoint::SendBuffer(const std::string& host, std::uint16_t port, const TIdBytes& data)
{
    const QHostAddress address = ParseIPv4(host);
    EnsureOpen();
    const auto size = static_cast<qint64>(data.size());
    const qint64 written = FSocket->writeDatagram(reinterpret_cast<const char*>(data.data()), size, address, port);
    if (written != size) {
        throw EUdpError(FSocket->errorString().toStdString() + " (send to " + Where(address, port) + ")");
    }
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

void TQtUdpEndpoint::ReadPending()
{
    // Resume may come before the endpoint was ever opened: nothing to read then.
    while (FSocket->state() == QAbstractSocket::BoundState && FSocket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = FSocket->receiveDatagram();
        if (!datagram.isValid()) {
            break;
        }
        if (FQueue.size() >= MaxQueued) {
            continue;
        }
        const QByteArray bytes = datagram.data();
        TReceived received;
        received.data.assign(bytes.cbegin(), bytes.cend());
        received.peerIP = AddressText(datagram.senderAddress());
        FQueue.push_back(std::move(received));
    }
    DeliverQueued();
}

void TQtUdpEndpoint::DeliverQueued()
{
    // A handler that runs an event loop of its own (a modal dialog) lets
    // readyRead fire again; those datagrams only join the queue, and the
    // hand-over already running passes them on after the current one.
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
        try {
            handler(received.data, received.peerIP);
        } catch (...) {
            // An error while one datagram is handled ends the handling of
            // that datagram only; reception goes on with the next one.
        }
    }
    FDelivering = false;
}
