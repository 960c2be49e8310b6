/*
 * Flattens Qt's adapters into one entry per IPv4 address: an adapter with two such addresses
 * appears twice under the same name, and one with none is left out. Adapters that are down are
 * listed too, marked by Up.
 */
#include "platform/qt/qtNetworkAdapters.h"

#include <QHostAddress>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>

std::vector<TAdapterAddress> TQtNetworkAdapters::Addresses()
{
    std::vector<TAdapterAddress> addresses;
    const auto adapters = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& adapter : adapters) {
        const auto entries = adapter.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol) {
                continue;
            }
            TAdapterAddress a;
            a.Adapter = adapter.name().toStdString();
            a.Address = entry.ip().toIPv4Address();
            a.Mask = entry.netmask().toIPv4Address();
            a.Up = adapter.flags().testFlag(QNetworkInterface::IsUp);
            a.Loopback = adapter.flags().testFlag(QNetworkInterface::IsLoopBack);
            addresses.push_back(a);
        }
    }
    return addresses;
}
