// The link on a network that duplicates, delays and floods: a line
// acknowledgement that cannot belong to the line outstanding ends the upload
// (by the system's receive time, by the order of reading, after the last
// line), what the link does then (no further line, opUnlock, one log line,
// the result and its journal detail), the quiet window before
// opDoneAndUnlock in which a surplus acknowledgement is still seen, the lock
// requests paced per task
// cycle, and the receive buffer asked for and reported when too small.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <QtTest>

#include "link/bufferHelper.h"
#include "link/deviceLink.h"
#include "link/taskCycle.h"
#include "link/updateJournal.h"
#include "tests/support/fakeAppendFile.h"
#include "tests/unit/linkTestHelpers.h"

using namespace linktest;

Q_DECLARE_METATYPE(TUploadFailure)

namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kUs = 1'000;

// Moves both clocks of the fake endpoint by ns (the wall clock by ns + step:
// a wall clock set forward or back meanwhile).
void Advance(TFakeUdpEndpoint& udp, std::int64_t ns, std::int64_t step = 0)
{
    udp.clock.SteadyNs += ns;
    udp.clock.WallNs += ns + step;
}

// How an acknowledgement came in, relative to the send of the line it
// follows: read index (relative to the reads counted when the line went
// out; 0: unknown), the system's receive time on the wall clock and the read
// time (both relative to the send; receivedUs 0 with noReceiveTime: none),
// and a wall clock step between the send and the read.
struct TAckTiming {
    int readOffset = 1;
    std::int64_t receivedUs = 50;
    std::int64_t readUs = 80;
    std::int64_t wallStepUs = 0;
    bool noReceiveTime = false;
    bool unknown = false;
};

TReceiveInfo InfoAfter(const TSendMark& mark, const TAckTiming& t)
{
    if (t.unknown) {
        return {};
    }
    TReceiveInfo info;
    info.ReadIndex = static_cast<std::uint64_t>(static_cast<std::int64_t>(mark.ReadCount) + t.readOffset);
    info.ReadAt = {mark.At.WallNs + t.readUs * kUs + t.wallStepUs * kUs, mark.At.SteadyNs + t.readUs * kUs};
    info.ReceivedWallNs = t.noReceiveTime ? 0 : mark.At.WallNs + t.receivedUs * kUs;
    return info;
}

// A locked interface with a firmware file of `lines` lines open, its upload
// started (line 1 sent) and, when acked > 0, that many lines acknowledged as
// a clean network acknowledges them (each read and received 1 ms after its
// line).
struct TUploadFixture : TLinkFixture {
    TKorvaneDevice* device = nullptr;
    TSendMark mark; // of the line outstanding

    explicit TUploadFixture(int lines, int acked = 0, const QString& language = QStringLiteral("en"))
        : TLinkFixture(language)
    {
        QByteArray content;
        for (int i = 1; i <= lines; ++i) {
            content += "line " + QByteArray::number(i) + "\n";
        }
        device = &LockedWithFile(content);
        udp.reads = 40;
        mark = udp.MarkSend(); // what the device takes as it sends line 1
        device->SendNextFirmwareData();
        for (int i = 0; i < acked; ++i) {
            Ack({});
        }
    }

    // An acknowledgement (status 0) or refusal of the line outstanding with
    // timing t; the endpoint's clocks and read count move to its read, and
    // a line it sends takes the mark of that moment.
    void Ack(const TAckTiming& t, int status = 0)
    {
        const TReceiveInfo info = InfoAfter(mark, t);
        if (!t.unknown) {
            udp.reads = std::max<std::uint64_t>(udp.reads, info.ReadIndex);
            udp.clock = info.ReadAt;
        }
        const TSendMark next = udp.MarkSend();
        processor.GotResponse(ToBytes(LineReply(kID, status)), kIP, info);
        mark = next;
    }
};

QList<QByteArray> Lines(const QList<QByteArray>& sent)
{
    QList<QByteArray> lines;
    for (const QByteArray& d : sent) {
        if (d.size() > 14 && d[14] == 4) {
            lines.append(d.mid(17));
        }
    }
    return lines;
}

// Records the results of a device list, with the cause of a failure.
struct TResults : TUploadObserver {
    std::vector<TUploadResult> ended;
    std::vector<TUploadFailure> causes;
    int done = 0;
    void UploadDone(const TKorvaneDevice&) override { ++done; }
    void UploadEnded(const TKorvaneDevice& device, TUploadResult result) override
    {
        ended.push_back(result);
        causes.push_back(device.FailureCause());
    }
};

} // namespace

class TestLinkNetworkFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { TGlobalStateReset::Reset(); }

    void ackTiming_data();
    void ackTiming();
    void ackAfterLastLine_data();
    void ackAfterLastLine();
    void evidenceEndsUpload_data();
    void evidenceEndsUpload();
    void unlockThatCannotBeSent();
    void quietWindowBeforeDone_data();
    void quietWindowBeforeDone();
    void lockPacing_data();
    void lockPacing();
    void receiveBufferAskedFor();
    void receiveBufferTooSmall_data();
    void receiveBufferTooSmall();
};

void TestLinkNetworkFaults::ackTiming_data()
{
    QTest::addColumn<int>("readOffset");
    QTest::addColumn<qint64>("receivedUs");
    QTest::addColumn<qint64>("readUs");
    QTest::addColumn<qint64>("wallStepUs");
    QTest::addColumn<bool>("noReceiveTime");
    QTest::addColumn<bool>("unknown");
    QTest::addColumn<int>("status");
    QTest::addColumn<TUploadFailure>("evidence"); // Unknown: none

    const auto none = TUploadFailure::Unknown;
    const auto received = TUploadFailure::AckReceivedEarly;
    const auto read = TUploadFailure::AckReadEarly;
    // Read after the line, received after it: the acknowledgement of the line.
    QTest::newRow("after the line") << 1 << qint64(50) << qint64(80) << qint64(0) << false << false << 0 << none;
    QTest::newRow("after the line, long after")
        << 9 << qint64(900000) << qint64(901000) << qint64(0) << false << false << 0 << none;
    QTest::newRow("received at the very moment of the mark")
        << 1 << qint64(0) << qint64(30) << qint64(0) << false << false << 0 << none;
    QTest::newRow("nothing known (a test, an endpoint without reads)")
        << 0 << qint64(0) << qint64(0) << qint64(0) << false << true << 0 << none;
    // The system received it before the line went out, the endpoint read it
    // after: it answers an earlier line.
    QTest::newRow("received before the line")
        << 1 << qint64(-40) << qint64(80) << qint64(0) << false << false << 0 << received;
    QTest::newRow("received 1 us before the line")
        << 1 << qint64(-1) << qint64(30) << qint64(0) << false << false << 0 << received;
    QTest::newRow("received before, wall clock set forward since")
        << 1 << qint64(-40) << qint64(80) << qint64(1000000) << false << false << 0 << received;
    // A wall clock set back between the send and the read: the receive time
    // proves nothing; the order of reading still counts.
    QTest::newRow("received before, wall clock set back since")
        << 1 << qint64(-40) << qint64(80) << qint64(-1000000) << false << false << 0 << none;
    QTest::newRow("wall clock set back, read before the line")
        << 0 << qint64(-40) << qint64(-20) << qint64(-1000000) << false << false << 0 << read;
    // Read before the line went out (the acknowledgement that sent it was
    // read before it too): a second one. Works without receive times.
    QTest::newRow("read with the one that sent the line, no receive time")
        << 0 << qint64(0) << qint64(-10) << qint64(0) << true << false << 0 << read;
    QTest::newRow("read long before, no receive time")
        << -5 << qint64(0) << qint64(-900) << qint64(0) << true << false << 0 << read;
    QTest::newRow("read after, no receive time")
        << 1 << qint64(0) << qint64(80) << qint64(0) << true << false << 0 << none;
    // A refusal is judged the same way: one that cannot answer the line
    // outstanding is not that line's refusal.
    QTest::newRow("refusal after the line")
        << 1 << qint64(50) << qint64(80) << qint64(0) << false << false << 0xFF << none;
    QTest::newRow("refusal read before the line")
        << 0 << qint64(0) << qint64(-10) << qint64(0) << true << false << 0xFF << read;
    QTest::newRow("refusal received before the line")
        << 1 << qint64(-40) << qint64(80) << qint64(0) << false << false << 0xFF << received;
}

void TestLinkNetworkFaults::ackTiming()
{
    QFETCH(int, readOffset);
    QFETCH(qint64, receivedUs);
    QFETCH(qint64, readUs);
    QFETCH(qint64, wallStepUs);
    QFETCH(bool, noReceiveTime);
    QFETCH(bool, unknown);
    QFETCH(int, status);
    QFETCH(TUploadFailure, evidence);

    // Line 2 of 3 outstanding (line 1 acknowledged as a clean network does).
    TUploadFixture f(3, 1);
    TResults results;
    f.device->SetObserver(&results);
    QCOMPARE(f.device->CurrentLine(), 2);
    f.ClearRecords();
    f.Ack({readOffset, receivedUs, readUs, wallStepUs, noReceiveTime, unknown}, status);

    if (evidence == TUploadFailure::Unknown && status == 0) {
        // The next line, and the upload goes on.
        QCOMPARE(Lines(f.SentTo()), QList<QByteArray>{"line 3"});
        QCOMPARE(f.device->State(), ldWaitNext);
        QVERIFY(results.ended.empty());
    } else if (evidence == TUploadFailure::Unknown) {
        // The line's refusal: nothing sent, the record waits for its time-out.
        QVERIFY(f.SentTo().isEmpty());
        QCOMPARE(f.device->State(), ldWaitNext);
        QCOMPARE(results.ended, std::vector<TUploadResult>{TUploadResult::Refused});
    } else {
        // No further line: the interface is released and the upload failed.
        QCOMPARE(f.SentTo(), QList<QByteArray>{UnlockDatagram()});
        QCOMPARE(f.device->State(), ldRemoveFromList);
        QVERIFY(!f.device->IsFirmwareFileOpened());
        QCOMPARE(results.ended, std::vector<TUploadResult>{TUploadResult::Failed});
        QCOMPARE(results.causes, std::vector<TUploadFailure>{evidence});
        // Whatever comes next changes nothing.
        f.Ack({});
        f.devices.ProcessSM();
        QCOMPARE(f.SentTo(), QList<QByteArray>{UnlockDatagram()});
    }
}

void TestLinkNetworkFaults::ackAfterLastLine_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("unknownTiming");
    QTest::newRow("acknowledgement") << 0 << false;
    QTest::newRow("acknowledgement without timing") << 0 << true;
    QTest::newRow("refusal") << 0xFF << false;
}

void TestLinkNetworkFaults::ackAfterLastLine()
{
    QFETCH(int, status);
    QFETCH(bool, unknownTiming);
    // Both lines acknowledged: the file is through, opDoneAndUnlock is due.
    TUploadFixture f(2, 2);
    TResults results;
    f.device->SetObserver(&results);
    QCOMPARE(f.device->State(), ldSendDoneAndUnlock);
    f.ClearRecords();
    TAckTiming t;
    t.unknown = unknownTiming;
    f.Ack(t, status);
    QCOMPARE(f.SentTo(), QList<QByteArray>{UnlockDatagram()});
    f.devices.ProcessSM();
    QCOMPARE(f.SentTo(), QList<QByteArray>{UnlockDatagram()}); // no opDoneAndUnlock
    QCOMPARE(results.done, 0);
    QCOMPARE(results.causes, std::vector<TUploadFailure>{TUploadFailure::AckAfterLastLine});
}

void TestLinkNetworkFaults::evidenceEndsUpload_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("acked"); // lines acknowledged before the surplus one (of 4)
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("detail");
    QTest::newRow("en, in the middle")
        << "en" << 1
        << "ERROR: the update of MIRAVO TWO (0A1B2C3D) IP:198.51.100.7 was stopped: the network duplicated "
           "datagrams; the interface may hold a damaged firmware: update it again."
        << "duplicated datagrams: a second acknowledgement came before line 2 of 4 was sent";
    QTest::newRow("pt-br, in the middle")
        << "pt-br" << 1
        << "ERRO: a atualização de MIRAVO TWO (0A1B2C3D) IP:198.51.100.7 foi interrompida: a rede duplicou "
           "datagramas; a interface pode estar com um firmware danificado: atualize-a novamente."
        << "datagramas duplicados: uma segunda confirmação veio antes de a linha 2 de 4 ser enviada";
    QTest::newRow("en, after the last line")
        << "en" << 4
        << "ERROR: the update of MIRAVO TWO (0A1B2C3D) IP:198.51.100.7 was stopped: the network duplicated "
           "datagrams; the interface may hold a damaged firmware: update it again."
        << "duplicated datagrams: an acknowledgement came after the last of 4 lines was acknowledged";
}

void TestLinkNetworkFaults::evidenceEndsUpload()
{
    QFETCH(QString, language);
    QFETCH(int, acked);
    QFETCH(QString, line);
    QFETCH(QString, detail);
    // The whole link: the verifier reports the result, the journal gets its row.
    TGlobalStateReset globals;
    SetLanguage(language);
    TLogRecorder log;
    QTemporaryDir dir;
    TFakeUdpEndpoint udp;
    TFakeAppendFile file;
    TUpdateJournal journal(file);
    TDeviceLink link(udp);
    link.Verifier.SetJournal(&journal);
    std::vector<TUploadRecord> results;
    link.Verifier.AddResultListener([&](const TUploadRecord& r) { results.push_back(r); });
    udp.SetReadHandler([&](const TIdBytes& data, const std::string& ip, const TReceiveInfo& info) {
        link.Processor.GotResponse(data, ip, info);
    });

    udp.Receive(ToBytes(PingReply(kID, 1, '0', '7')), kIP);
    link.Cycle.Tasks();
    udp.Receive(ToBytes(LockReply(kID)), kIP);
    link.Cycle.Tasks();
    TKorvaneDevice& d = link.Devices.Items(0);
    d.OpenFirmwareFile(WriteFile(dir, QStringLiteral("miravotwo_08.zrn"), "a\nb\nc\nd\n"), "08", 0);
    d.SendNextFirmwareData();
    TReceiveInfo surplus; // read with the acknowledgement that sent the line outstanding
    for (int i = 0; i < acked; ++i) {
        Advance(udp, kMs);
        udp.Receive(ToBytes(LineReply(kID, 0)), kIP);
        surplus = TReceiveInfo{udp.reads, udp.clock, 0};
    }
    log.lines.clear();
    udp.sent.clear();
    udp.Receive(ToBytes(LineReply(kID, 0)), kIP, surplus);
    link.Cycle.Tasks(); // no opDoneAndUnlock; the record leaves

    QCOMPARE(udp.sent.size(), std::size_t(1));
    QCOMPARE(ToQByteArray(udp.sent[0].data), UnlockDatagram());
    QCOMPARE(link.Devices.Count(), std::size_t(0));
    QCOMPARE(log.lines.size(), std::size_t(1)); // one line: the verifier adds none
    QCOMPARE(QString::fromStdString(log.lines.at(0)), line);
    QCOMPARE(results.size(), std::size_t(1));
    QCOMPARE(results[0].Result, TUploadResult::Failed);
    QCOMPARE(QString::fromStdString(results[0].Detail), detail);
    QCOMPARE(results[0].LinesSent, acked == 4 ? 4 : acked + 1);
    // The row waits until the released interface is seen again.
    QVERIFY(file.content.find(",miravotwo_08.zrn,") == std::string::npos);
    udp.Receive(ToBytes(PingReply(kID, 1, '0', '7')), kIP);
    QVERIFY(file.content.find(",miravotwo_08.zrn,") != std::string::npos);
    QVERIFY(file.content.find(",failed,") != std::string::npos);
    QVERIFY(file.content.ends_with("," + TUpdateJournal::Field(detail.toStdString()) + ",1\r\n"));
}

void TestLinkNetworkFaults::unlockThatCannotBeSent()
{
    // The evidence ends the upload even when opUnlock cannot go out: no line
    // follows, the error reaches the caller.
    TUploadFixture f(3, 1);
    TResults results;
    f.device->SetObserver(&results);
    f.ClearRecords();
    f.udp.failSends = true;
    QVERIFY_THROWS_EXCEPTION(EUdpError, f.Ack({0, 0, -10, 0, true, false}));
    QCOMPARE(f.device->State(), ldRemoveFromList);
    QCOMPARE(results.causes, std::vector<TUploadFailure>{TUploadFailure::AckReadEarly});
    QCOMPARE(f.log.lines.size(), std::size_t(1));
    f.udp.failSends = false;
    f.Ack({});
    QVERIFY(f.SentTo().isEmpty());
}

void TestLinkNetworkFaults::quietWindowBeforeDone_data()
{
    QTest::addColumn<QList<qint64>>("roundTripsUs"); // of each line; empty: one line, its timing unknown
    QTest::addColumn<qint64>("clockStepUs");         // how far the endpoint's clock moves in each task cycle
    QTest::addColumn<qint64>("windowMs");
    QTest::addColumn<int>("doneAtCall");    // the ProcessSM call (from 1) that sends opDoneAndUnlock
    QTest::addColumn<int>("surplusAtCall"); // an acknowledgement before this call (0: none; -1: a refusal)
    const qint64 cycle = 50000;
    // A window of w ms is ceil(w / 50) task cycles: the call after them sends.
    QTest::newRow("fast network: 250 ms, the 6th cycle") << QList<qint64>{200, 300} << cycle << qint64(250) << 6 << 0;
    QTest::newRow("no timing known: counted in cycles alone") << QList<qint64>{} << qint64(0) << qint64(250) << 6 << 0;
    QTest::newRow("slow network: 8 x 100 ms") << QList<qint64>{100000, 100000} << cycle << qint64(800) << 17 << 0;
    QTest::newRow("the longest round trip counts")
        << QList<qint64>{1000, 100000, 2000} << cycle << qint64(800) << 17 << 0;
    QTest::newRow("very slow network: capped at 2 s") << QList<qint64>{300000} << cycle << qint64(2000) << 41 << 0;
    // One window per upload: the lines go out as their acknowledgements
    // come, the window follows the last one.
    QTest::newRow("20 lines on a slow network: one window")
        << QList<qint64>(20, 100000) << cycle << qint64(800) << 17 << 0;
    // The endpoint's clock counts too: cycles that come early do not
    // shorten the window; a clock that stands still holds it for the spare
    // cycles at the most.
    QTest::newRow("cycles every 10 ms: 250 ms on the clock")
        << QList<qint64>{200} << qint64(10000) << qint64(250) << 25 << 0;
    QTest::newRow("a clock that stands still")
        << QList<qint64>{200} << qint64(0) << qint64(250) << 6 + TKorvaneDevice::kQuietWindowSpareCycles << 0;
    // Evidence inside the window: no opDoneAndUnlock.
    QTest::newRow("an acknowledgement inside the window") << QList<qint64>{200, 300} << cycle << qint64(250) << 0 << 3;
    QTest::newRow("an acknowledgement in its last cycle") << QList<qint64>{100000} << cycle << qint64(800) << 0 << 17;
    QTest::newRow("a refusal inside the window") << QList<qint64>{200, 300} << cycle << qint64(250) << 0 << -1;
}

void TestLinkNetworkFaults::quietWindowBeforeDone()
{
    QFETCH(QList<qint64>, roundTripsUs);
    QFETCH(qint64, clockStepUs);
    QFETCH(qint64, windowMs);
    QFETCH(int, doneAtCall);
    QFETCH(int, surplusAtCall);
    const bool unknown = roundTripsUs.isEmpty();
    TUploadFixture f(unknown ? 1 : static_cast<int>(roundTripsUs.size()));
    TResults results;
    f.device->SetObserver(&results);
    if (unknown) {
        TAckTiming t;
        t.unknown = true;
        f.Ack(t);
    }
    for (qsizetype i = 0; i < roundTripsUs.size(); ++i) {
        f.ClearRecords();
        f.Ack({1, roundTripsUs[i] - 10, roundTripsUs[i]});
        // Each line goes out with the acknowledgement of the one before.
        if (i + 1 < roundTripsUs.size()) {
            QCOMPARE(Lines(f.SentTo()), QList<QByteArray>{"line " + QByteArray::number(i + 2)});
        }
    }
    QCOMPARE(f.device->State(), ldSendDoneAndUnlock);
    QCOMPARE(std::chrono::duration_cast<std::chrono::milliseconds>(f.device->QuietWindow()).count(), windowMs);
    f.ClearRecords();
    const int lastCall = doneAtCall > 0 ? doneAtCall : 60;
    const int evidenceCall = surplusAtCall == -1 ? 2 : surplusAtCall;
    for (int call = 1; call <= lastCall; ++call) {
        if (call == evidenceCall) {
            TAckTiming t;
            t.unknown = true;
            f.processor.GotResponse(ToBytes(LineReply(kID, surplusAtCall == -1 ? 0xFF : 0)), kIP, InfoAfter(f.mark, t));
            // Released at once: the evidence ends the upload.
            QCOMPARE(f.SentTo(), QList<QByteArray>{UnlockDatagram()});
            QCOMPARE(f.device->State(), ldRemoveFromList);
        }
        Advance(f.udp, clockStepUs * kUs);
        f.devices.ProcessSM();
        if (call < doneAtCall || call < evidenceCall) {
            QVERIFY2(f.SentTo().isEmpty(), qPrintable(QStringLiteral("call %1").arg(call)));
            QCOMPARE(f.device->State(), ldSendDoneAndUnlock);
        }
    }
    if (doneAtCall > 0) {
        QCOMPARE(f.SentTo(), QList<QByteArray>{DoneDatagram("10")});
        QCOMPARE(results.done, 1);
        QVERIFY(results.ended.empty());
        QCOMPARE(f.log.lines, std::vector<std::string>{"Firmware uploaded successfully. 198.51.100.7"});
        return;
    }
    // The surplus one proves that the interface did not get the lines as
    // they were counted: opUnlock alone, Failed, its log line.
    QCOMPARE(f.SentTo(), QList<QByteArray>{UnlockDatagram()});
    QCOMPARE(results.done, 0);
    QCOMPARE(results.ended, std::vector<TUploadResult>{TUploadResult::Failed});
    QCOMPARE(results.causes, std::vector<TUploadFailure>{TUploadFailure::AckAfterLastLine});
    QCOMPARE(f.log.lines.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(f.log.lines[0]),
             QStringLiteral("ERROR: the update of MIRAVO ONE (0A1B2C3D) IP:198.51.100.7 was stopped: the network "
                            "duplicated datagrams; the interface may hold a damaged firmware: update it again."));
}

void TestLinkNetworkFaults::lockPacing_data()
{
    QTest::addColumn<int>("interfaces");
    QTest::addColumn<int>("stepped"); // of them stepped by the cycle (the others not chosen); 0: all
    QTest::addColumn<QList<int>>("perCycle");
    const int k = static_cast<int>(TKorvaneDevices::kLockRequestsPerCycle);
    QTest::newRow("fewer than K: all at once") << 3 << 0 << QList<int>{3, 0};
    QTest::newRow("K: all at once") << k << 0 << QList<int>{k, 0};
    QTest::newRow("K + 1") << k + 1 << 0 << QList<int>{k, 1, 0};
    QTest::newRow("1,000") << 1000 << 0 << QList<int>{k, k, k, k, k, k, k, k, k, k, 0};
    QTest::newRow("only the chosen count") << k + 40 << 30 << QList<int>{30, 0};
}

void TestLinkNetworkFaults::lockPacing()
{
    QFETCH(int, interfaces);
    QFETCH(int, stepped);
    QFETCH(QList<int>, perCycle);
    TLinkFixture f;
    std::vector<std::string> order;
    for (int i = 0; i < interfaces; ++i) {
        const QByteArray id = Hex({0x4D, 0x1A, i >> 8, i & 0xFF});
        f.Receive(PingReply(id, 0), "198.51.100." + std::to_string(1 + i % 200));
        order.push_back(f.devices.Items(static_cast<std::size_t>(i)).GetIDAsText());
    }
    std::vector<std::string> asked;
    const auto which = [&](const TKorvaneDevice& d) {
        return stepped == 0 || std::stoul(d.GetIDAsText().substr(4), nullptr, 16) < static_cast<unsigned>(stepped);
    };
    for (const int expected : perCycle) {
        f.udp.sent.clear();
        f.devices.ProcessSM(which);
        std::vector<std::string> cycle;
        for (const auto& s : f.udp.sent) {
            QCOMPARE(s.data.size(), std::size_t(17));
            QCOMPARE(int(s.data[14]), 2); // opLock
            cycle.push_back(IDText(TIdBytes(s.data.begin() + 10, s.data.begin() + 14)));
        }
        QCOMPARE(int(cycle.size()), expected);
        // Within a cycle the records are stepped last to first, as ever.
        std::reverse(cycle.begin(), cycle.end());
        asked.insert(asked.end(), cycle.begin(), cycle.end());
    }
    // Over the cycles: first registered, first asked; each once.
    const int chosen = stepped == 0 ? interfaces : stepped;
    QCOMPARE(asked, std::vector<std::string>(order.begin(), order.begin() + chosen));
    // The lock time-out of each counts from its own request.
    QCOMPARE(f.devices.Items(0).State(), ldWaitLocked);
    QCOMPARE(f.devices.Items(static_cast<std::size_t>(chosen - 1)).State(), ldWaitLocked);
}

void TestLinkNetworkFaults::receiveBufferAskedFor()
{
    TFakeUdpEndpoint udp;
    TKorvaneDevices small(udp, 10);
    QCOMPARE(udp.receiveBufferWanted, kReceiveBufferFloor);
    TKorvaneDevices large(udp, 10000);
    QCOMPARE(udp.receiveBufferWanted, std::size_t(10000) * kReceiveBytesPerInterface);
    large.SetMaxCount(20000);
    QCOMPARE(udp.receiveBufferWanted, std::size_t(20000) * kReceiveBytesPerInterface);
}

void TestLinkNetworkFaults::receiveBufferTooSmall_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("line");
    QTest::newRow("en") << "en"
                        << "WARNING! The system gives this program a UDP receive buffer of 6 KiB; 4 interfaces need 8 "
                           "KiB, so their replies may be lost. Raise net.core.rmem_max to 1024000 or more (for up to "
                           "1000 interfaces), for example with: sysctl -w net.core.rmem_max=1024000";
    QTest::newRow("pt-br") << "pt-br"
                           << "ATENÇÃO! O sistema dá a este programa um buffer de recepção UDP de 6 KiB; 4 interfaces "
                              "precisam de 8 KiB, então respostas delas podem se perder. Aumente net.core.rmem_max "
                              "para 1024000 ou mais (para até 1000 interfaces), por exemplo com: sysctl -w "
                              "net.core.rmem_max=1024000";
}

void TestLinkNetworkFaults::receiveBufferTooSmall()
{
    QFETCH(QString, language);
    QFETCH(QString, line);
    TLinkFixture f(language);
    f.udp.receiveBuffer = 3 * kReceiveBytesPerInterface; // as the system granted it
    for (int i = 0; i < 6; ++i) {
        f.Receive(PingReply(Hex({0x4D, 0x1A, 0, i}), 0));
    }
    // One line, when the fourth interface came; none before, none after.
    QCOMPARE(f.log.lines.size(), std::size_t(7));
    QCOMPARE(QString::fromStdString(f.log.lines[4]), line);

    TLinkFixture unknown; // an endpoint that does not know its buffer
    for (int i = 0; i < 6; ++i) {
        unknown.Receive(PingReply(Hex({0x4D, 0x1A, 0, i}), 0));
    }
    QCOMPARE(unknown.log.lines.size(), std::size_t(6));
}

QTEST_GUILESS_MAIN(TestLinkNetworkFaults)
#include "tst_linkNetworkFaults.moc"
