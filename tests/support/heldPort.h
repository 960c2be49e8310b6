#pragma once

// A UDP port held by another socket, as another program on the machine holds
// it, and what an endpoint says when it cannot open on that port.

#include <memory>
#include <string>

#include <QHostAddress>
#include <QString>
#include <QUdpSocket>

#include "platform/qt/qtUdpEndpoint.h"

// A socket bound to address:port (port 0: any free one), shared with later
// sockets or not; null when it could not bind.
inline std::unique_ptr<QUdpSocket> HoldPort(const QString& address, quint16 port, bool shares)
{
    auto holder = std::make_unique<QUdpSocket>();
    const auto mode = shares ? (QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)
                             : QAbstractSocket::DontShareAddress;
    if (!holder->bind(QHostAddress(address), port, mode)) {
        return nullptr;
    }
    return holder;
}

// Opens the endpoint on address ("0.0.0.0": by its first use, as the programs
// open it) and gives the error text; "" when it opened. portHeld, when given,
// tells whether the error said the port is held (EUdpError::PortHeld).
inline std::string OpenError(TQtUdpEndpoint& endpoint, const QString& address, bool* portHeld = nullptr)
{
    if (portHeld) {
        *portHeld = false;
    }
    try {
        if (address == QStringLiteral("0.0.0.0")) {
            endpoint.BindingLocalAddress();
        } else {
            endpoint.Reopen(address.toStdString());
        }
    } catch (const EUdpError& e) {
        if (portHeld) {
            *portHeld = e.PortHeld();
        }
        return e.what();
    }
    return {};
}
