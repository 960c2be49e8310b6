// The Qt UDP endpoint on real sockets, on loopback only (127.0.0.1: nothing
// leaves the machine, no broadcast is ever sent; broadcasts and the lab
// adapters are tst_linkLab's): every datagram waiting is read in one
// wake-up, in arrival order; what arrives while held is handed over in
// arrival order after Resume; datagrams sent in one request arrive as
// separate datagrams, in order, and a failure within them tells how many
// went out; a port another socket holds makes the open fail.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QByteArray>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QThread>
#include <QUdpSocket>
#include <QtTest>

#include "platform/qt/qtUdpEndpoint.h"
#include "tests/support/eventLoopWait.h"
#include "tests/support/heldPort.h"

namespace {

const QHostAddress Loopback(QHostAddress::LocalHost);
const std::string LoopbackText = "127.0.0.1";
constexpr int WaitMs = 20000;

// A port no socket holds right now (on every address).
quint16 FreePort()
{
    QUdpSocket probe;
    if (!probe.bind(QHostAddress(QHostAddress::AnyIPv4), 0, QAbstractSocket::DontShareAddress)) {
        return 0;
    }
    return probe.localPort();
}

// Datagram number index of a run, size bytes long: the index in its first
// bytes (as far as they go), then a filler that depends on it.
QByteArray Numbered(int index, int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i) {
        data[i] = i < 4 ? char((index >> (8 * i)) & 0xFF) : char('a' + (index + i) % 26);
    }
    return data;
}

QByteArray ToQ(const TIdBytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// An endpoint bound on 127.0.0.1 with a handler that records what it gets.
struct TLoopbackEndpoint {
    quint16 port = FreePort();
    TQtUdpEndpoint endpoint{port};
    QList<QByteArray> got;
    std::vector<std::string> peers;

    // Empty when it opened; the error otherwise.
    QString Open()
    {
        if (port == 0) {
            return QStringLiteral("no free port");
        }
        endpoint.SetReadHandler([this](const TIdBytes& data, const std::string& peer, const TReceiveInfo&) {
            got.append(ToQ(data));
            peers.push_back(peer);
        });
        try {
            endpoint.Reopen(LoopbackText);
        } catch (const EUdpError& e) {
            return QString::fromStdString(e.what());
        }
        return {};
    }
};

// The sending side: a plain socket on 127.0.0.1 that sends numbered
// datagrams to the endpoint and remembers them.
struct TPeer {
    QUdpSocket socket;
    QList<QByteArray> sent;

    bool Bind() { return socket.bind(Loopback, 0, QAbstractSocket::DontShareAddress); }

    bool Send(quint16 port, const QList<int>& sizes)
    {
        for (const int size : sizes) {
            const QByteArray data = Numbered(int(sent.size()), size);
            if (socket.writeDatagram(data, Loopback, port) != data.size()) {
                return false;
            }
            sent.append(data);
        }
        return true;
    }
};

QList<int> Sizes(int count, int base = 17)
{
    QList<int> sizes;
    for (int i = 0; i < count; ++i) {
        sizes.append(base + i % 9);
    }
    return sizes;
}

} // namespace

class TestQtUdpEndpoint : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void burstReadInOneWakeUp_data()
    {
        constexpr int batch = int(TNativeUdpSocket::ReadBatch);
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("one") << Sizes(1);
        QTest::newRow("a read batch less one") << Sizes(batch - 1);
        QTest::newRow("a read batch") << Sizes(batch);
        QTest::newRow("a read batch and one") << Sizes(batch + 1);
        QTest::newRow("three read batches and more") << Sizes(3 * batch + 5);
        QTest::newRow("empty, largest, small") << QList<int>{0, 65507, 5};
    }

    void burstReadInOneWakeUp()
    {
        QFETCH(QList<int>, sizes);
        TLoopbackEndpoint e;
        const QString error = e.Open();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        TPeer peer;
        QVERIFY(peer.Bind());

        // All of them wait in the socket before the event loop runs again.
        QVERIFY(peer.Send(e.port, sizes));
        QThread::msleep(20);
        const std::size_t before = e.endpoint.WakeUps();
        QVERIFY(WaitFor([&] { return e.got.size() == sizes.size(); }, WaitMs));
        QCOMPARE(e.got, peer.sent);
        QCOMPARE(e.peers, std::vector<std::string>(std::size_t(sizes.size()), LoopbackText));
        QCOMPARE(e.endpoint.WakeUps() - before, std::size_t(1));
        QCOMPARE(e.endpoint.QueuedCount(), std::size_t(0));
    }

    void holdAndResumeKeepArrivalOrder_data()
    {
        constexpr int batch = int(TNativeUdpSocket::ReadBatch);
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("held");
        QTest::addColumn<int>("afterResume");
        QTest::newRow("held from the start") << 0 << 5 << 0;
        QTest::newRow("some handed over, more than two batches held") << 3 << 2 * batch + 1 << 0;
        QTest::newRow("sent right after Resume: after the held ones") << 2 << 10 << 4;
    }

    void holdAndResumeKeepArrivalOrder()
    {
        QFETCH(int, before);
        QFETCH(int, held);
        QFETCH(int, afterResume);
        TLoopbackEndpoint e;
        const QString error = e.Open();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        TPeer peer;
        QVERIFY(peer.Bind());

        QVERIFY(peer.Send(e.port, Sizes(before)));
        QVERIFY(WaitFor([&] { return int(e.got.size()) == before; }, WaitMs));

        // Held: read and queued, not handed over.
        e.endpoint.Hold();
        QVERIFY(peer.Send(e.port, Sizes(held)));
        QVERIFY(WaitFor([&] { return e.endpoint.QueuedCount() == std::size_t(held); }, WaitMs));
        QTest::qWait(20);
        QCOMPARE(int(e.got.size()), before);

        // Resume hands them over from the event loop, not inside its caller;
        // what comes meanwhile is handed over after them.
        e.endpoint.Resume();
        QCOMPARE(int(e.got.size()), before);
        QVERIFY(peer.Send(e.port, Sizes(afterResume)));
        QVERIFY(WaitFor([&] { return int(e.got.size()) == before + held + afterResume; }, WaitMs));
        QCOMPARE(e.got, peer.sent);
        QCOMPARE(e.endpoint.QueuedCount(), std::size_t(0));
    }

    void aHandlerErrorIsToldAndTheNextDatagramHandled()
    {
        // The second of three datagrams makes the handler throw: its error
        // is told (the programs log it), the other two are handled.
        TLoopbackEndpoint e;
        const QString error = e.Open();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        std::vector<std::string> errors;
        int calls = 0;
        e.endpoint.SetReadHandler([&](const TIdBytes& data, const std::string&, const TReceiveInfo&) {
            if (++calls == 2) {
                throw std::runtime_error("send failed");
            }
            e.got.append(ToQ(data));
        });
        e.endpoint.SetReadErrorHandler([&errors](const std::string& text) { errors.push_back(text); });
        TPeer peer;
        QVERIFY(peer.Bind());
        QVERIFY(peer.Send(e.port, Sizes(3)));
        QVERIFY(WaitFor([&] { return calls == 3; }, WaitMs));
        QCOMPARE(errors, std::vector<std::string>{"send failed"});
        QCOMPARE(e.got, (QList<QByteArray>{peer.sent[0], peer.sent[2]}));
    }

    void reopenedEndpointReceivesAgain()
    {
        TLoopbackEndpoint e;
        const QString error = e.Open();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        TPeer peer;
        QVERIFY(peer.Bind());
        QVERIFY(peer.Send(e.port, Sizes(1)));
        QVERIFY(WaitFor([&] { return e.got.size() == 1; }, WaitMs));

        // A new socket on the same address: it is the one watched now.
        e.endpoint.Reopen(LoopbackText);
        QVERIFY(peer.Send(e.port, Sizes(2)));
        QVERIFY(WaitFor([&] { return e.got.size() == 3; }, WaitMs));
        QCOMPARE(e.got, peer.sent);

        // Closed: nothing more is read or handed over.
        e.endpoint.Close();
        QVERIFY(!e.endpoint.IsOpen());
        peer.socket.writeDatagram(QByteArray("late"), Loopback, e.port);
        QTest::qWait(100);
        QCOMPARE(int(e.got.size()), 3);
    }

    void batchedDatagramsArriveInOrder_data()
    {
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<int>("failsAt"); // index of the datagram that fails; -1: none
        // A firmware line and its progress text, the pair a device sends.
        QTest::newRow("line and progress text") << QList<int>{60, 37} << -1;
        QTest::newRow("one") << QList<int>{18} << -1;
        QTest::newRow("empty among them") << QList<int>{0, 21, 0} << -1;
        QTest::newRow("more than one system call takes") << Sizes(19) << -1;
        QTest::newRow("second too large: the first went out") << QList<int>{21, 65508} << 1;
        QTest::newRow("first too large: none went out") << QList<int>{65508, 21} << 0;
    }

    void batchedDatagramsArriveInOrder()
    {
        QFETCH(QList<int>, sizes);
        QFETCH(int, failsAt);
        const quint16 port = FreePort();
        QVERIFY(port != 0);
        TQtUdpEndpoint endpoint(port);
        endpoint.Reopen(LoopbackText);
        QUdpSocket receiver;
        QVERIFY(receiver.bind(Loopback, 0, QAbstractSocket::DontShareAddress));

        std::vector<QByteArray> datagrams;
        std::vector<TByteSpan> spans;
        for (int i = 0; i < sizes.size(); ++i) {
            datagrams.push_back(Numbered(i, sizes[i]));
        }
        for (const QByteArray& d : datagrams) {
            spans.emplace_back(reinterpret_cast<const std::uint8_t*>(d.constData()), std::size_t(d.size()));
        }
        const TPeerAddress to(LoopbackText);
        if (failsAt < 0) {
            endpoint.SendBuffers(to, receiver.localPort(), spans);
        } else {
            try {
                endpoint.SendBuffers(to, receiver.localPort(), spans);
                QFAIL("a datagram too large for UDP went out");
            } catch (const EUdpError& e) {
                QCOMPARE(e.Sent(), std::size_t(failsAt));
            }
        }

        const int expected = failsAt < 0 ? int(sizes.size()) : failsAt;
        QList<QByteArray> received;
        QStringList senders;
        auto readAll = [&] {
            while (receiver.hasPendingDatagrams()) {
                const QNetworkDatagram d = receiver.receiveDatagram();
                senders.append(d.senderAddress().toString() + QLatin1Char(':') + QString::number(d.senderPort()));
                received.append(d.data());
            }
        };
        QVERIFY(WaitFor(
            [&] {
                readAll();
                return received.size() >= expected;
            },
            WaitMs));
        QTest::qWait(50);
        readAll();
        QCOMPARE(received, QList<QByteArray>(datagrams.begin(), datagrams.begin() + expected));
        // Each from the endpoint's own address and port.
        QCOMPARE(senders, QStringList(expected, QStringLiteral("127.0.0.1:") + QString::number(port)));
    }

    void refusesPeerThatIsNoAddress()
    {
        const quint16 port = FreePort();
        QVERIFY(port != 0);
        TQtUdpEndpoint endpoint(port);
        endpoint.Reopen(LoopbackText);
        QUdpSocket receiver;
        QVERIFY(receiver.bind(Loopback, 0, QAbstractSocket::DontShareAddress));
        const TIdBytes data{'K', 'O', 0x00, 0xFF};
        const TByteSpan one(data);
        QVERIFY_THROWS_EXCEPTION(EUdpError, endpoint.SendTo(TPeerAddress("no.such.host"), receiver.localPort(), one));
        QVERIFY_THROWS_EXCEPTION(EUdpError,
                                 endpoint.SendBuffers(TPeerAddress("127.1"), receiver.localPort(), std::span(&one, 1)));
        QVERIFY_THROWS_EXCEPTION(EUdpError, endpoint.SendBuffer("no.such.host", receiver.localPort(), data));
        QTest::qWait(50);
        QVERIFY(!receiver.hasPendingDatagrams());

        // The text form still goes out.
        endpoint.SendBuffer(LoopbackText, receiver.localPort(), data);
        QVERIFY(WaitFor([&] { return receiver.hasPendingDatagrams(); }, WaitMs));
        QCOMPARE(receiver.receiveDatagram().data(), ToQ(data));
    }

    void heldPortFailsToOpen_data()
    {
        QTest::addColumn<QString>("holderAddress");
        QTest::addColumn<bool>("holderShares");
        QTest::addColumn<QString>("endpointAddress");
        const QString any = QStringLiteral("0.0.0.0");
        const QString loopback = QStringLiteral("127.0.0.1");
        QTest::newRow("held on all addresses") << any << false << any;
        QTest::newRow("held shared on all addresses") << any << true << any;
        QTest::newRow("held on loopback, endpoint on all") << loopback << false << any;
        QTest::newRow("held on all, endpoint on loopback") << any << false << loopback;
        QTest::newRow("held shared on loopback, endpoint on loopback") << loopback << true << loopback;
    }

    void heldPortFailsToOpen()
    {
        QFETCH(QString, holderAddress);
        QFETCH(bool, holderShares);
        QFETCH(QString, endpointAddress);
        auto holder = HoldPort(holderAddress, 0, holderShares);
        QVERIFY(holder);
        const quint16 port = holder->localPort();

        TQtUdpEndpoint endpoint(port);
        bool portHeld = false;
        const std::string message = OpenError(endpoint, endpointAddress, &portHeld);
        QVERIFY2(!message.empty(), "the endpoint opened on a port held by another socket");
        QVERIFY(portHeld); // so that the programs can say who may hold it
        QVERIFY2(message.find("in use") != std::string::npos, message.c_str());
        QVERIFY2(message.find(":" + std::to_string(port)) != std::string::npos, message.c_str());
        QVERIFY(!endpoint.IsOpen());
        // A send does not open it either, and says why.
        const TIdBytes data{'x'};
        QVERIFY_THROWS_EXCEPTION(EUdpError, endpoint.SendTo(TPeerAddress(LoopbackText), port, TByteSpan(data)));
        QVERIFY(!endpoint.IsOpen());

        // Once the port is free, the next use opens the endpoint on the
        // address chosen.
        holder.reset();
        QCOMPARE(endpoint.BindingLocalAddress(), endpointAddress.toStdString());
        QVERIFY(endpoint.IsOpen());
    }
};

QTEST_GUILESS_MAIN(TestQtUdpEndpoint)
#include "tst_qtUdpEndpoint.moc"
