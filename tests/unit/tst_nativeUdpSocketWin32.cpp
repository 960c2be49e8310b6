// TNativeUdpSocket on Winsock: a port that one socket holds is refused to
// every other (SO_EXCLUSIVEADDRUSE), as "address in use" with PortHeld(), so
// that a second copy of the program fails to start as on Linux; and the
// receive buffer asked for. Binds on the loopback address only and sends
// nothing; run under wine with a prefix of its own.

#include <string>

#include <winsock2.h>
#include <windows.h>

#include <QtTest>

#include "platform/qt/nativeUdpSocket.h"

namespace {

std::uint32_t Address(const char* dotted)
{
    return TPeerAddress(dotted).NetworkOrder();
}

// A port free now on every address, from a range of its own.
std::uint16_t FreePort()
{
    for (std::uint16_t port = 47213; port < 47313; ++port) {
        TNativeUdpSocket probe;
        try {
            probe.Open(0, port);
            return port;
        } catch (const EUdpError&) {
        }
    }
    return 0;
}

bool UnderWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace

class TestNativeUdpSocketWin32 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void heldPortIsRefused_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("same address") << QStringLiteral("127.0.0.1") << QStringLiteral("127.0.0.1");
        QTest::newRow("every address, then one") << QStringLiteral("0.0.0.0") << QStringLiteral("127.0.0.1");
        QTest::newRow("one address, then every") << QStringLiteral("127.0.0.1") << QStringLiteral("0.0.0.0");
    }

    void heldPortIsRefused()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        const std::uint16_t port = FreePort();
        QVERIFY(port != 0);
        TNativeUdpSocket holder;
        holder.Open(Address(first.toLatin1().constData()), port);
        QVERIFY(holder.IsOpen());
        TNativeUdpSocket other;
        bool refused = false;
        try {
            other.Open(Address(second.toLatin1().constData()), port);
        } catch (const EUdpError& e) {
            refused = true;
            QVERIFY(e.PortHeld());
            // The text as on Linux, with the address asked for.
            QCOMPARE(QString::fromStdString(e.what()),
                     QStringLiteral("Address already in use (%1:%2)").arg(second).arg(port));
        }
        QVERIFY(refused);
        QVERIFY(!other.IsOpen());
        // Free again once the holder lets go.
        holder.Close();
        other.Open(Address(second.toLatin1().constData()), port);
        QVERIFY(other.IsOpen());
    }

    void receiveBufferAsAsked()
    {
        // The figure the device link asks for at least (8 MiB); Winsock
        // counts the datagrams' bytes, and sets no cap of its own.
        constexpr std::size_t wanted = 8u << 20;
        const std::uint16_t port = FreePort();
        QVERIFY(port != 0);
        TNativeUdpSocket socket;
        socket.SetReceiveBuffer(wanted);
        socket.Open(Address("127.0.0.1"), port);
        int value = 0;
        int length = sizeof value;
        QCOMPARE(getsockopt(static_cast<SOCKET>(socket.Descriptor()), SOL_SOCKET, SO_RCVBUF,
                            reinterpret_cast<char*>(&value), &length),
                 0);
        if (UnderWine()) {
            // wine hands SO_RCVBUF to Linux, which caps and doubles it.
            QVERIFY2(value > 0, std::to_string(value).c_str());
            QSKIP("wine: the receive buffer is Linux's (net.core.rmem_max); checked on Windows only");
        }
        QCOMPARE(std::size_t(value), wanted);
        QCOMPARE(socket.ReceiveBufferBytes(), std::size_t(0)); // no figure to compare with the interfaces' needs
    }
};

QTEST_GUILESS_MAIN(TestNativeUdpSocketWin32)
#include "tst_nativeUdpSocketWin32.moc"
