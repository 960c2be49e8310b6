#include <algorithm>
// The file of held locks on a device link with a fake endpoint and a fake
// file: each pair written before its opLock leaves, with its upload and the
// lines sent (at least once a second), taken out when released and kept
// when its opUnlock could not be sent; its text read back, a damaged file
// reported and read as far as it can be, a failed write keeping the previous
// content; and the next start: the "interrupted" journal rows, the pairs
// left over released with opUnlock, and a pair kept on purpose.

#include <chrono>
#include <string>
#include <vector>

#include <QtTest>

#include "link/deviceLink.h"
#include "link/heldLocks.h"
#include "link/updateJournal.h"
#include "tests/support/fakeAppendFile.h"
#include "tests/support/fakeWholeFile.h"
#include "tests/unit/linkTestHelpers.h"
#include "texts/language.h"

using namespace linktest;

namespace {

using TClock = std::chrono::system_clock;
const TClock::time_point kT0 = TClock::from_time_t(1797367200);
const QByteArray kOtherID = Hex({0x0A, 0x1B, 0x2C, 0x3E});
const std::string kOtherIP = "198.51.100.8";

// An endpoint that notes, for each datagram, how many times the file of
// held locks had been written by then.
class TOrderEndpoint : public TFakeUdpEndpoint {
public:
    const TFakeWholeFile* file = nullptr;
    std::vector<int> writesAtSend;

    void SendBuffer(const std::string& host, std::uint16_t port, const TIdBytes& data) override
    {
        writesAtSend.push_back(file ? file->replaces : 0);
        TFakeUdpEndpoint::SendBuffer(host, port, data);
    }
};

// A device link with the file of held locks observing it, on a clock that
// moves only when the test moves it.
struct THeldFixture {
    TGlobalStateReset globals;
    QTemporaryDir dir;
    TLogRecorder log;
    TOrderEndpoint udp;
    TFakeWholeFile file;
    TFakeAppendFile journalFile;
    TUpdateJournal journal{journalFile};
    TClock::time_point now = kT0;
    THeldLocks held{file, 4242, [this] { return now; }};
    TDeviceLink link{udp};

    explicit THeldFixture(const QString& language = QStringLiteral("en"))
    {
        SetLanguage(language);
        udp.file = &file;
        held.SetJournal(&journal);
        link.SetHeldLocks(&held);
    }
    ~THeldFixture() { link.SetHeldLocks(nullptr); }

    void Receive(const QByteArray& data, const std::string& ip = kIP) { link.Processor.GotResponse(ToBytes(data), ip); }
    // Found, asked for its lock and locked (ldIsLockedUserMusTtart).
    TKorvaneDevice& Locked(const QByteArray& id = kID, const std::string& ip = kIP)
    {
        Receive(PingReply(id, 0), ip);
        link.Cycle.Tasks();
        Receive(LockReply(id), ip);
        link.Cycle.Tasks();
        return *link.Devices.GetByIPID(ip, ToBytes(id));
    }
    // Locked, and its upload of lines lines started (line 1 sent).
    TKorvaneDevice& Uploading(int lines, const QByteArray& id = kID, const std::string& ip = kIP)
    {
        TKorvaneDevice& device = Locked(id, ip);
        QByteArray content;
        for (int i = 0; i < lines; ++i) {
            content += "line " + QByteArray::number(i + 1) + "\n";
        }
        device.OpenFirmwareFile(WriteFile(dir, QStringLiteral("miravoone_14.zrn"), content), "14", 0);
        device.SendNextFirmwareData();
        return device;
    }
    THeldLockFile Written() const { return ReadHeldLocksText(file.content.value_or(std::string())); }
    QStringList Pairs() const
    {
        QStringList pairs;
        for (const THeldLock& lock : Written().Locks) {
            pairs << QString::fromStdString(lock.IP + " " + lock.ID + (lock.Upload ? " upload" : "") +
                                            (lock.Unconfirmed ? " unconfirmed" : ""));
        }
        return pairs;
    }
};

// The text of a previous run's file.
std::string PreviousFile(const std::vector<THeldLock>& locks, TClock::time_point written = kT0)
{
    THeldLockFile f;
    f.Written = written;
    f.ProcessId = 777;
    f.Locks = locks;
    return HeldLocksText(f);
}

THeldLock UploadLock(const std::string& ip, const std::string& id, int sent, int lines)
{
    THeldUpload u;
    u.Model = 1;
    u.Start = kT0 - std::chrono::seconds(30);
    u.LinesSent = sent;
    u.Lines = lines;
    u.VersionBefore = "10";
    u.VersionSent = "14";
    u.Sha256 = std::string(64, 'a');
    u.File = "/fw/miravotwo_14.zrn";
    return THeldLock{ip, id, false, u};
}

} // namespace

class TestHeldLocks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writtenBeforeTheLockLeaves();
    void oneWriteForACyclesLocks();
    void uploadAndReleases_data();
    void uploadAndReleases();
    void progressAtLeastOnceASecond();
    void textRoundTrip();
    void damagedFile_data();
    void damagedFile();
    void failedWriteKeepsThePrevious();
    void nextStart_data();
    void nextStart();
    void keptOnPurpose();
    void unlockDatagram();
};

void TestHeldLocks::writtenBeforeTheLockLeaves()
{
    THeldFixture f;
    f.Receive(PingReply(kID, 0));
    f.Receive(PingReply(kOtherID, 0), kOtherIP);
    QCOMPARE(f.file.replaces, 0); // nothing read or written before a lock is asked
    f.link.Cycle.Tasks();
    // Two opLocks in one cycle, both after the one write that names their
    // pairs.
    QCOMPARE(f.udp.writesAtSend.size(), std::size_t(2));
    QCOMPARE(f.file.history.size(), std::size_t(1));
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string& host = f.udp.sent[i].host;
        const THeldLockFile before = ReadHeldLocksText(f.file.history.at(f.udp.writesAtSend[i] - 1));
        QVERIFY(
            std::any_of(before.Locks.begin(), before.Locks.end(), [&](const THeldLock& l) { return l.IP == host; }));
    }
    QCOMPARE(f.Pairs(),
             (QStringList{QStringLiteral("198.51.100.8 0A1B2C3E"), QStringLiteral("198.51.100.7 0A1B2C3D")}));
    const THeldLockFile written = f.Written();
    QVERIFY(written.Problems.empty());
    QCOMPARE(written.ProcessId, std::int64_t(4242));
    QVERIFY(written.Written == kT0);
    // Asked again after a ping reply reset the record: no new write.
    const int writes = f.file.replaces;
    f.Receive(PingReply(kID, 0));
    f.link.Cycle.Tasks();
    QCOMPARE(f.file.replaces, writes);
}

void TestHeldLocks::oneWriteForACyclesLocks()
{
    // 250 interfaces found at once: their lock requests leave 100 per cycle,
    // each cycle's after one write that names every one of them.
    THeldFixture f;
    for (int i = 0; i < 250; ++i) {
        const QByteArray id = QByteArray::fromHex(QByteArray::number(0x0A1C0000 + i, 16));
        const std::string ip = "198.51.100." + std::to_string(10 + i % 200);
        f.Receive(PingReply(id, 0), ip);
    }
    for (int cycle = 1; cycle <= 3; ++cycle) {
        f.link.Cycle.Tasks();
        QCOMPARE(f.file.replaces, cycle);
        QCOMPARE(f.Written().Locks.size(), std::size_t(std::min(250, 100 * cycle)));
    }
    QCOMPARE(f.udp.writesAtSend.size(), std::size_t(250));
    for (std::size_t i = 0; i < f.udp.writesAtSend.size(); ++i) {
        QCOMPARE(f.udp.writesAtSend[i], static_cast<int>(i / 100) + 1);
    }
}

void TestHeldLocks::uploadAndReleases_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<QStringList>("pairs"); // left in the file
    QTest::newRow("cancelled: opUnlock sent") << QStringLiteral("cancel") << QStringList{};
    QTest::newRow("through: opDoneAndUnlock sent") << QStringLiteral("done") << QStringList{};
    // Not ended for the journal either: the next start journals it.
    QTest::newRow("opUnlock not sent: kept, with its upload")
        << QStringLiteral("unsent") << QStringList{QStringLiteral("198.51.100.7 0A1B2C3D upload")};
    QTest::newRow("lock time-out: opUnlock sent") << QStringLiteral("timeout") << QStringList{};
}

void TestHeldLocks::uploadAndReleases()
{
    QFETCH(QString, end);
    QFETCH(QStringList, pairs);
    THeldFixture f;
    if (end == QLatin1String("timeout")) {
        f.Receive(PingReply(kID, 0));
        for (int i = 0; i < 1003; ++i) {
            f.link.Cycle.Tasks();
        }
        QCOMPARE(f.Pairs(), pairs);
        return;
    }
    TKorvaneDevice& device = f.Uploading(2);
    const THeldLockFile during = f.Written();
    QCOMPARE(during.Locks.size(), std::size_t(1));
    QVERIFY(during.Locks[0].Upload.has_value());
    QCOMPARE(during.Locks[0].Upload->Lines, 2);
    QCOMPARE(during.Locks[0].Upload->VersionSent, std::string("14"));
    QCOMPARE(during.Locks[0].Upload->VersionBefore, std::string("12"));
    QCOMPARE(QString::fromStdString(during.Locks[0].Upload->File), QString::fromStdString(device.FirmwareFilename()));
    QCOMPARE(during.Locks[0].Upload->Sha256.size(), std::size_t(64));
    if (end == QLatin1String("cancel")) {
        device.CancelProcess();
    } else if (end == QLatin1String("unsent")) {
        f.udp.failSends = true;
        QVERIFY_THROWS_EXCEPTION(EUdpError, device.CancelProcess());
    } else {
        f.Receive(LineReply(kID, 0));
        f.Receive(LineReply(kID, 0));
        // Through the quiet window after the last acknowledgement.
        const auto done = [&f] {
            return std::any_of(f.udp.sent.begin(), f.udp.sent.end(),
                               [](const auto& d) { return d.data.size() > 14 && d.data.at(14) == 6; });
        };
        for (int i = 0; i < 60 && !done(); ++i) {
            f.link.Cycle.Tasks();
        }
        QVERIFY(done()); // opDoneAndUnlock
    }
    QCOMPARE(f.Pairs(), pairs);
}

void TestHeldLocks::progressAtLeastOnceASecond()
{
    THeldFixture f;
    f.Uploading(400);
    // One line acknowledged per cycle: the file never lags more than a
    // second (20 cycles) behind the lines sent.
    int lastWritten = 1;
    int cyclesSinceMove = 0;
    for (int cycle = 0; cycle < 200; ++cycle) {
        f.Receive(LineReply(kID, 0));
        f.link.Cycle.Tasks();
        const TKorvaneDevice& device = *f.link.Devices.GetByIPID(kIP, ToBytes(kID));
        const int written = f.Written().Locks.at(0).Upload->LinesSent;
        QVERIFY(written <= device.CurrentLine());
        cyclesSinceMove = written == lastWritten ? cyclesSinceMove + 1 : 0;
        lastWritten = written;
        QVERIFY2(cyclesSinceMove < 20, qPrintable(QStringLiteral("cycle %1").arg(cycle)));
    }
    QVERIFY(lastWritten > 150);
    // No write while nothing moves (after the last lines moved are in).
    for (int cycle = 0; cycle < THeldLocks::kProgressCycles; ++cycle) {
        f.link.Cycle.Tasks();
    }
    const int writes = f.file.replaces;
    for (int cycle = 0; cycle < 60; ++cycle) {
        f.link.Cycle.Tasks();
    }
    QCOMPARE(f.file.replaces, writes);
}

void TestHeldLocks::textRoundTrip()
{
    THeldLock odd = UploadLock("198.51.100.9", "0A1B2C3F", 17, 400);
    odd.Upload->File = "/fw/a\tb\\c\nd.zrn"; // what the escapes are for
    const std::vector<THeldLock> locks{
        THeldLock{"198.51.100.7", "0A1B2C3D", false, std::nullopt},
        THeldLock{"198.51.100.8", "0A1B2C3E", true, std::nullopt},
        odd,
    };
    const std::string text = PreviousFile(locks);
    QVERIFY(text.rfind("zornflash held locks 1\nwritten\t1797367200\t", 0) == 0);
    QVERIFY(text.find("\nlock\t198.51.100.7\t0A1B2C3D\n") != std::string::npos);
    QVERIFY(text.find("\nunconfirmed\t198.51.100.8\t0A1B2C3E\n") != std::string::npos);
    QVERIFY(text.find("\npid\t777\n") != std::string::npos);
    QVERIFY(text.size() > 5 && text.substr(text.size() - 6) == "end\t3\n");
    const THeldLockFile read = ReadHeldLocksText(text);
    QVERIFY(read.Problems.empty());
    QVERIFY(read.Written == kT0);
    QCOMPARE(read.ProcessId, std::int64_t(777));
    QCOMPARE(read.Locks.size(), std::size_t(3));
    QVERIFY(!read.Locks[0].Unconfirmed && !read.Locks[0].Upload);
    QVERIFY(read.Locks[1].Unconfirmed);
    QVERIFY(read.Locks[2].Upload.has_value());
    const THeldUpload& u = *read.Locks[2].Upload;
    QCOMPARE(u.File, odd.Upload->File);
    QCOMPARE(u.LinesSent, 17);
    QCOMPARE(u.Lines, 400);
    QCOMPARE(int(u.Model), 1);
    QVERIFY(u.Start == odd.Upload->Start);
    QCOMPARE(u.Sha256, odd.Upload->Sha256);
    // CR LF line ends read the same.
    std::string crlf;
    for (const char c : text) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    QCOMPARE(ReadHeldLocksText(crlf).Locks.size(), std::size_t(3));
}

void TestHeldLocks::damagedFile_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("pairs"); // what is still read
    QTest::addColumn<QString>("problem");   // a piece of the problem
    const QByteArray good = "zornflash held locks 1\nwritten\t1797367200\tx\npid\t1\nlock\t198.51.100.7\t0A1B2C3D\n";
    QTest::newRow("not ours") << QByteArray("\x00\x01garbage\n", 10) << QStringList{}
                              << QStringLiteral("line 1: not a file");
    QTest::newRow("empty") << QByteArray() << QStringList{} << QStringLiteral("line 1: not a file");
    QTest::newRow("cut off before its end")
        << good << QStringList{QStringLiteral("198.51.100.7 0A1B2C3D")} << QStringLiteral("ends early");
    QTest::newRow("a line not understood among good ones")
        << good + "lokc\t198.51.100.8\t0A1B2C3E\nlock\t198.51.100.9\t0A1B2C3F\nend\t2\n"
        << QStringList{QStringLiteral("198.51.100.7 0A1B2C3D"), QStringLiteral("198.51.100.9 0A1B2C3F")}
        << QStringLiteral("line 5: not understood");
    QTest::newRow("no address") << good + "lock\t198.51.100.300\t0A1B2C3E\nend\t1\n"
                                << QStringList{QStringLiteral("198.51.100.7 0A1B2C3D")}
                                << QStringLiteral("line 5: not an IP address");
    QTest::newRow("an attempt that cannot be read keeps its upload")
        << good + "upload\t198.51.100.8\t0A1B2C3E\t1\t0\t1\t2\t10\t14\t\t/f\tx\nend\t2\n"
        << QStringList{QStringLiteral("198.51.100.7 0A1B2C3D"), QStringLiteral("198.51.100.8 0A1B2C3E")}
        << QStringLiteral("line 5: not an attempt");
    QTest::newRow("an upload that cannot be read keeps its pair")
        << good + "upload\t198.51.100.8\t0A1B2C3E\tx\t0\t1\t2\t10\t14\t\t/f\nend\t2\n"
        << QStringList{QStringLiteral("198.51.100.7 0A1B2C3D"), QStringLiteral("198.51.100.8 0A1B2C3E")}
        << QStringLiteral("line 5: an upload");
    QTest::newRow("a stray backslash") << good + "lock\t198.51.100.8\t0A1B\\q2C3E\nend\t1\n"
                                       << QStringList{QStringLiteral("198.51.100.7 0A1B2C3D")}
                                       << QStringLiteral("line 5: a backslash");
}

void TestHeldLocks::damagedFile()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, pairs);
    QFETCH(QString, problem);
    THeldFixture f;
    f.file.content = ToStd(text);
    f.held.Adopt();
    QStringList left;
    for (const THeldLock& lock : f.held.LeftOver()) {
        left << QString::fromStdString(lock.IP + " " + lock.ID);
    }
    QCOMPARE(left, pairs);
    QVERIFY2(QString::fromStdString(f.held.Problem()).contains(problem), f.held.Problem().c_str());
    // Reported once, in the log, with the file's path.
    QCOMPARE(f.log.lines.size(), std::size_t(1));
    QVERIFY(f.log.lines[0].find("The file of held locks /data/journal.locks is damaged (") == 0);
    // Written again sound, with what could be read.
    const THeldLockFile now = f.Written();
    QVERIFY(now.Problems.empty());
    QCOMPARE(static_cast<int>(now.Locks.size()), pairs.size());
}

void TestHeldLocks::failedWriteKeepsThePrevious()
{
    THeldFixture f;
    f.Locked();
    const std::string before = *f.file.content;
    f.file.failReplace = true;
    f.Receive(PingReply(kOtherID, 0), kOtherIP);
    f.link.Cycle.Tasks(); // its opLock goes out all the same
    QCOMPARE(f.file.content.value(), before);
    QCOMPARE(f.log.lines.size(), std::size_t(3)); // found twice, then the error once
    QCOMPARE(f.log.lines.back(), std::string("ERROR: the file of held locks /data/journal.locks cannot be written (No "
                                             "space left on device); after a crash the interfaces locked now may "
                                             "stay locked."));
    f.link.Devices.GetByIPID(kIP, ToBytes(kID))->CancelProcess();
    QCOMPARE(f.log.lines.size(), std::size_t(3)); // the error is not repeated
    f.file.failReplace = false;
    f.link.Devices.GetByIPID(kOtherIP, ToBytes(kOtherID))->SeTtate(ldSendLock);
    f.Receive(PingReply(kID, 0));
    f.link.Cycle.Tasks();
    QCOMPARE(f.Pairs(),
             (QStringList{QStringLiteral("198.51.100.8 0A1B2C3E"), QStringLiteral("198.51.100.7 0A1B2C3D")}));
}

void TestHeldLocks::nextStart_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("detail");
    QTest::newRow("en") << QStringLiteral("en")
                        << QStringLiteral("interrupted by the end of the previous run at ") +
                               QString::fromStdString(TUpdateJournal::LocalTime(kT0)) +
                               QStringLiteral(", after 17 of 400 lines");
    QTest::newRow("pt-br") << QStringLiteral("pt-br")
                           << QStringLiteral("interrompida pelo fim da execução anterior em ") +
                                  QString::fromStdString(TUpdateJournal::LocalTime(kT0)) +
                                  QStringLiteral(", depois de 17 de 400 linhas");
}

void TestHeldLocks::nextStart()
{
    QFETCH(QString, language);
    QFETCH(QString, detail);
    THeldFixture f(language);
    f.file.content = PreviousFile(
        {UploadLock("198.51.100.9", "0A1B2C3F", 17, 400), THeldLock{"198.51.100.7", "0A1B2C3D", false, std::nullopt}});
    f.held.Adopt();
    QVERIFY(f.held.PreviousFound());
    QVERIFY(f.held.PreviousWritten() == kT0);
    QCOMPARE(f.held.PreviousProcessId(), std::int64_t(777));
    QCOMPARE(f.held.InterruptedRows(), std::size_t(1));
    // The journal row of the upload, its word "interrupted", ended at the
    // last write.
    const QString journal = QString::fromStdString(f.journalFile.content);
    const QStringList rows = journal.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[1], QString::fromStdString(TUpdateJournal::LocalTime(kT0 - std::chrono::seconds(30)) + "," +
                                             TUpdateJournal::LocalTime(kT0) +
                                             ",198.51.100.9,0A1B2C3F,MIRAVO TWO,10,14,miravotwo_14.zrn," +
                                             std::string(64, 'a') + ",400,interrupted,30.0,") +
                          QString::fromStdString(TUpdateJournal::Field(detail.toStdString())) + QStringLiteral(",1"));
    // The file keeps the pairs, without the upload: no row twice.
    QCOMPARE(f.Pairs(),
             (QStringList{QStringLiteral("198.51.100.9 0A1B2C3F"), QStringLiteral("198.51.100.7 0A1B2C3D")}));
    f.held.Adopt();
    QCOMPARE(f.journalFile.appends, 1);
    QVERIFY(f.udp.sent.empty());

    // Released: one 17-byte opUnlock to each, and the file holds none.
    const auto released = f.held.ReleaseLeftOver(f.udp);
    QCOMPARE(released.size(), std::size_t(2));
    QVERIFY(released[0].Sent && released[1].Sent);
    QCOMPARE(f.udp.sent.size(), std::size_t(2));
    QCOMPARE(f.udp.sent[0].host, std::string("198.51.100.9"));
    QCOMPARE(f.udp.sent[0].port, std::uint16_t(13724));
    QCOMPARE(ToQByteArray(f.udp.sent[0].data), UnlockDatagram(Hex({0x0A, 0x1B, 0x2C, 0x3F})));
    QCOMPARE(ToQByteArray(f.udp.sent[1].data), UnlockDatagram(kID));
    QVERIFY(f.Pairs().isEmpty());
    QVERIFY(f.held.LeftOver().empty());
    QCOMPARE(f.log.lines.size(), std::size_t(2));
    QCOMPARE(QString::fromStdString(f.log.lines[1]),
             language == QLatin1String("en")
                 ? QStringLiteral("Interface 198.51.100.7 (ID 0A1B2C3D) left locked by the previous run: released.")
                 : QStringLiteral("Interface 198.51.100.7 (ID 0A1B2C3D) deixada travada pela execução anterior: "
                                  "liberada."));
}

void TestHeldLocks::keptOnPurpose()
{
    THeldFixture f;
    TKorvaneDevice& device = f.Locked();
    device.CancelProcess();
    QVERIFY(f.Pairs().isEmpty());
    // The release could not be confirmed: kept for the next start.
    f.held.KeepUnconfirmed(kIP, "0a1b2c3d");
    QCOMPARE(f.Pairs(), QStringList{QStringLiteral("198.51.100.7 0A1B2C3D unconfirmed")});
    // A pair that cannot be released now stays too.
    THeldFixture next;
    next.file.content = f.file.content;
    next.held.Adopt();
    next.udp.failHosts.insert(kIP);
    const auto released = next.held.ReleaseLeftOver(next.udp);
    QCOMPARE(released.size(), std::size_t(1));
    QVERIFY(!released[0].Sent);
    QCOMPARE(next.Pairs(), QStringList{QStringLiteral("198.51.100.7 0A1B2C3D unconfirmed")});
    QVERIFY(next.log.lines.back().find("ERROR: interface 198.51.100.7 (ID 0A1B2C3D) left locked") == 0);
    next.held.Forget(kIP, "0A1B2C3D");
    QVERIFY(next.Pairs().isEmpty());
}

void TestHeldLocks::unlockDatagram()
{
    QCOMPARE(ToQByteArray(::UnlockDatagram("0A1B2C3D")), UnlockDatagram(kID));
    QCOMPARE(ToQByteArray(::UnlockDatagram("0a1b2c3d")), UnlockDatagram(kID));
    QCOMPARE(::UnlockDatagram("0A1B2C3D").size(), std::size_t(17));
    QVERIFY(::UnlockDatagram("0A1B2C").empty());
    QVERIFY(::UnlockDatagram("0A1B2C3G").empty());
}

QTEST_GUILESS_MAIN(TestHeldLocks)
#include "tst_heldLocks.moc"
