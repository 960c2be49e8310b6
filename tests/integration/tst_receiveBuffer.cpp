// The receive side of the Qt endpoint on a real socket, on loopback only
// (127.0.0.1: nothing leaves the machine): the receive buffer is as large as
// asked as far as the system allows (SO_RCVBUFFORCE where the process may,
// SO_RCVBUF up to net.core.rmem_max otherwise), and the device link logs one
// line naming net.core.rmem_max when the interfaces registered need more
// than the system granted; each datagram comes with its place in the order
// of reading and the time the system received it.

#include <cstdint>
#include <fstream>
#include <linux/capability.h>
#include <memory>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include <QHostAddress>
#include <QUdpSocket>
#include <QtTest>

#include "link/classKorvaneDevices.h"
#include "link/classResponseProcessor.h"
#include "platform/qt/qtUdpEndpoint.h"
#include "tests/support/eventLoopWait.h"
#include "tests/support/globalState.h"
#include "tests/support/logRecorder.h"

namespace {

const QHostAddress Loopback(QHostAddress::LocalHost);
constexpr int WaitMs = 20000;

quint16 FreePort()
{
    QUdpSocket probe;
    if (!probe.bind(QHostAddress(QHostAddress::AnyIPv4), 0, QAbstractSocket::DontShareAddress)) {
        return 0;
    }
    return probe.localPort();
}

// net.core.rmem_max; 0 when it cannot be read.
std::size_t RmemMax()
{
    std::ifstream in("/proc/sys/net/core/rmem_max");
    std::size_t value = 0;
    in >> value;
    return value;
}

// Takes CAP_NET_ADMIN out of this thread's effective capabilities for the
// life of the object (a process without it sets SO_RCVBUF only up to
// net.core.rmem_max), and puts it back.
class TWithoutNetAdmin {
public:
    TWithoutNetAdmin()
    {
        if (syscall(SYS_capget, &FHeader, FData) != 0) {
            return;
        }
        FSaved[0] = FData[0];
        FSaved[1] = FData[1];
        FData[CAP_NET_ADMIN / 32].effective &= ~(1u << (CAP_NET_ADMIN % 32));
        FDropped = syscall(SYS_capset, &FHeader, FData) == 0;
    }
    ~TWithoutNetAdmin()
    {
        if (FDropped) {
            syscall(SYS_capset, &FHeader, FSaved);
        }
    }
    TWithoutNetAdmin(const TWithoutNetAdmin&) = delete;
    TWithoutNetAdmin& operator=(const TWithoutNetAdmin&) = delete;

private:
    __user_cap_header_struct FHeader{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct FData[2]{};
    __user_cap_data_struct FSaved[2]{};
    bool FDropped = false;
};

// A ping reply of a MIRAVO ONE with the ID 4D1A followed by index.
QByteArray PingReply(int index)
{
    QByteArray a("KORVANEZRN");
    a.append(char(0x4D));
    a.append(char(0x1A));
    a.append(char((index >> 8) & 0xFF));
    a.append(char(index & 0xFF));
    a.append(char(1)); // opPingReply
    a.append(char(0));
    a.append(char(4));
    a.append(char(0)); // model
    a.append("01");
    a.append(char(0));
    return a;
}

} // namespace

class TestReceiveBuffer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { TGlobalStateReset::Reset(); }

    void bufferAsLargeAsAllowed_data();
    void bufferAsLargeAsAllowed();
    void logLineWhenTooSmall_data();
    void logLineWhenTooSmall();
    void receiveInfoOfEachDatagram();
};

void TestReceiveBuffer::bufferAsLargeAsAllowed_data()
{
    QTest::addColumn<bool>("privileged");
    QTest::newRow("privileged: past net.core.rmem_max") << true;
    QTest::newRow("unprivileged: net.core.rmem_max") << false;
}

void TestReceiveBuffer::bufferAsLargeAsAllowed()
{
    QFETCH(bool, privileged);
    const std::size_t rmemMax = RmemMax();
    if (rmemMax == 0) {
        QSKIP("net.core.rmem_max cannot be read");
    }
    if (privileged && geteuid() != 0) {
        QSKIP("needs root (CAP_NET_ADMIN)");
    }
    std::unique_ptr<TWithoutNetAdmin> without;
    if (!privileged) {
        without = std::make_unique<TWithoutNetAdmin>();
    }
    // Linux counts twice the value set: asking for 4 x rmem_max (as it
    // counts) is twice what an unprivileged process may have.
    const std::size_t wanted = 4 * rmemMax;
    TQtUdpEndpoint endpoint(FreePort());
    QCOMPARE(endpoint.ReceiveBufferBytes(), std::size_t(0)); // not open
    endpoint.SetReceiveBufferWanted(wanted);
    endpoint.Reopen("127.0.0.1");
    if (privileged) {
        QVERIFY2(endpoint.ReceiveBufferBytes() >= wanted, std::to_string(endpoint.ReceiveBufferBytes()).c_str());
    } else {
        QCOMPARE(endpoint.ReceiveBufferBytes(), 2 * rmemMax);
    }
    // Asked for less than it has: it keeps what it has.
    const std::size_t had = endpoint.ReceiveBufferBytes();
    endpoint.SetReceiveBufferWanted(4096);
    QCOMPARE(endpoint.ReceiveBufferBytes(), had);
}

void TestReceiveBuffer::logLineWhenTooSmall_data()
{
    QTest::addColumn<bool>("privileged");
    QTest::addColumn<bool>("line");
    QTest::newRow("privileged: the buffer holds them, no line") << true << false;
    QTest::newRow("unprivileged: capped below their needs, one line") << false << true;
}

void TestReceiveBuffer::logLineWhenTooSmall()
{
    QFETCH(bool, privileged);
    QFETCH(bool, line);
    const std::size_t rmemMax = RmemMax();
    if (rmemMax == 0) {
        QSKIP("net.core.rmem_max cannot be read");
    }
    if (privileged && geteuid() != 0) {
        QSKIP("needs root (CAP_NET_ADMIN)");
    }
    std::unique_ptr<TWithoutNetAdmin> without;
    if (!privileged) {
        without = std::make_unique<TWithoutNetAdmin>();
    }
    // One interface more than the most an unprivileged buffer holds; the
    // link may register twice as many.
    const int interfaces = static_cast<int>(2 * rmemMax / kReceiveBytesPerInterface) + 1;
    SetEnglish();
    TLogRecorder log;
    TQtUdpEndpoint endpoint(FreePort());
    TKorvaneDevices devices(endpoint, static_cast<std::size_t>(2 * interfaces));
    TResponseProcessor processor(devices, static_cast<std::size_t>(2 * interfaces));
    endpoint.SetReadHandler([&](const TIdBytes& data, const std::string& ip, const TReceiveInfo& info) {
        processor.GotResponse(data, ip, info);
    });
    endpoint.Reopen("127.0.0.1");
    QVERIFY(endpoint.ReceiveBufferBytes() >= std::size_t(interfaces) * kReceiveBytesPerInterface || !privileged);

    QUdpSocket sender;
    QVERIFY(sender.bind(Loopback, 0));
    for (int i = 0; i < interfaces; ++i) {
        QCOMPARE(sender.writeDatagram(PingReply(i), Loopback, endpoint.DefaultPort()), qint64(17 + 4));
        if (i % 200 == 199) {
            // Let the endpoint read on: this test is about the buffer's size,
            // not about a burst.
            WaitFor([&] { return devices.Count() == std::size_t(i + 1); }, WaitMs);
        }
    }
    QVERIFY(WaitFor([&] { return devices.Count() == std::size_t(interfaces); }, WaitMs));
    std::vector<std::string> warnings;
    for (const std::string& l : log.lines) {
        if (l.find("net.core.rmem_max") != std::string::npos) {
            warnings.push_back(l);
        }
    }
    QCOMPARE(warnings.size(), std::size_t(line ? 1 : 0));
    if (line) {
        const std::string expected =
            "WARNING! The system gives this program a UDP receive buffer of " + std::to_string(2 * rmemMax / 1024) +
            " KiB; " + std::to_string(interfaces) + " interfaces need " +
            std::to_string((std::size_t(interfaces) * kReceiveBytesPerInterface + 1023) / 1024) +
            " KiB, so their replies may be lost. Raise net.core.rmem_max to " +
            std::to_string(std::size_t(2 * interfaces) * kReceiveBytesPerInterface / 2) + " or more (for up to " +
            std::to_string(2 * interfaces) + " interfaces), for example with: sysctl -w net.core.rmem_max=" +
            std::to_string(std::size_t(2 * interfaces) * kReceiveBytesPerInterface / 2);
        QCOMPARE(QString::fromStdString(warnings[0]), QString::fromStdString(expected));
    }
    endpoint.SetReadHandler({});
}

void TestReceiveBuffer::receiveInfoOfEachDatagram()
{
    TQtUdpEndpoint endpoint(FreePort());
    std::vector<TReceiveInfo> infos;
    endpoint.SetReadHandler(
        [&](const TIdBytes&, const std::string&, const TReceiveInfo& info) { infos.push_back(info); });
    endpoint.Reopen("127.0.0.1");
    const TSendMark before = endpoint.MarkSend();
    QCOMPARE(before.ReadCount, std::uint64_t(0));
    QVERIFY(before.At.Known());

    QUdpSocket sender;
    QVERIFY(sender.bind(Loopback, 0));
    for (int i = 0; i < 3; ++i) {
        sender.writeDatagram(PingReply(i), Loopback, endpoint.DefaultPort());
    }
    QVERIFY(WaitFor([&] { return infos.size() == 3; }, WaitMs));
    const TSendMark after = endpoint.MarkSend();
    QCOMPARE(after.ReadCount, std::uint64_t(3));
    for (std::size_t i = 0; i < infos.size(); ++i) {
        const TReceiveInfo& info = infos[i];
        QCOMPARE(info.ReadIndex, std::uint64_t(i + 1));
        // Received after the mark taken before the sends, read after that,
        // and both before the mark taken after them.
        QVERIFY(info.ReceivedWallNs >= before.At.WallNs);
        QVERIFY(info.ReceivedWallNs <= info.ReadAt.WallNs);
        QVERIFY(info.ReadAt.SteadyNs >= before.At.SteadyNs);
        QVERIFY(info.ReadAt.SteadyNs <= after.At.SteadyNs);
        if (i > 0) {
            QVERIFY(info.ReceivedWallNs >= infos[i - 1].ReceivedWallNs);
        }
    }
}

QTEST_GUILESS_MAIN(TestReceiveBuffer)
#include "tst_receiveBuffer.moc"
