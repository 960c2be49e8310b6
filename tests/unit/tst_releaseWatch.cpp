// The release watch of the device link: an interface sent opUnlock is
// watched until it answers discovery again; not seen, it gets opUnlock
// again (after two discovery rounds, then every two seconds, five times at
// the most) and then one log line says that it may stay locked, which the
// journal row of its upload says too. An opUnlock that cannot be sent is
// tried at every task cycle; opDoneAndUnlock is never sent again; a new
// lock request of the pair ends the watch.

#include <string>
#include <utility>
#include <vector>

#include <QtTest>

#include "link/deviceLink.h"
#include "link/releaseWatch.h"
#include "link/updateJournal.h"
#include "tests/support/fakeAppendFile.h"
#include "tests/support/quietWindow.h"
#include "tests/unit/linkTestHelpers.h"
#include "texts/language.h"

using namespace linktest;

Q_DECLARE_METATYPE(TReleaseWatch::TOutcome)

namespace {

// A fake endpoint that also counts the opUnlock datagrams it was asked to
// send, those that failed included.
struct TCountingEndpoint : TFakeUdpEndpoint {
    int unlockAttempts = 0;
    void SendBuffer(const std::string& host, std::uint16_t port, const TIdBytes& data) override
    {
        if (data.size() > 14 && data[14] == 7) {
            ++unlockAttempts;
        }
        TFakeUdpEndpoint::SendBuffer(host, port, data);
    }
};

// A device link on the counting endpoint with a journal on a fake file; the
// interface (MIRAVO TWO, ID 0A1B2C3D, version 07) answers as a test says.
struct TWatchFixture {
    TGlobalStateReset globals;
    TLogRecorder log;
    QTemporaryDir dir;
    TCountingEndpoint udp;
    TFakeAppendFile file;
    TUpdateJournal journal{file};
    TDeviceLink link{udp};
    std::vector<TUploadRecord> results;
    std::vector<TReleaseWatch::TOutcome> outcomes;

    explicit TWatchFixture(const QString& language = QStringLiteral("en"))
    {
        SetLanguage(language);
        link.Verifier.SetJournal(&journal);
        link.Verifier.AddResultListener([this](const TUploadRecord& r) { results.push_back(r); });
        link.Watch.AddListener(
            [this](const std::string& ip, const std::string& id, std::uint8_t model, TReleaseWatch::TOutcome outcome) {
                QCOMPARE(ip, kIP);
                QCOMPARE(id, std::string("0A1B2C3D"));
                QCOMPARE(model, std::uint8_t(1));
                outcomes.push_back(outcome);
            });
        udp.SetReadHandler([this](const TIdBytes& data, const std::string& ip, const TReceiveInfo& info) {
            link.Processor.GotResponse(data, ip, info);
        });
    }

    void Receive(const QByteArray& data) { udp.Receive(ToBytes(data), kIP); }
    void Cycles(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            link.Cycle.Tasks();
        }
    }
    // Found, locked, a two-line file open and its first line sent.
    TKorvaneDevice& Uploading()
    {
        Receive(PingReply(kID, 1, '0', '7'));
        Cycles(); // opLock
        Receive(LockReply(kID));
        Cycles();
        TKorvaneDevice& d = link.Devices.Items(0);
        d.OpenFirmwareFile(WriteFile(dir, QStringLiteral("miravotwo_08.zrn"), "a\nb\n"), "08", 0);
        d.SendNextFirmwareData();
        return d;
    }
    // The datagrams of opcode sent to the interface.
    int Sent(int opcode) const
    {
        int n = 0;
        for (const auto& s : udp.sent) {
            if (!s.broadcast && s.host == kIP && s.data.size() > 14 && s.data[14] == opcode) {
                ++n;
            }
        }
        return n;
    }
    int Unlocks() const { return Sent(7); }
    bool Watching() const { return link.Watch.IsWatching(kIP, "0a1b2c3d"); }
    // The journal's rows after its header.
    std::string Rows() const
    {
        const std::string header = TUpdateJournal::Header();
        return file.content.size() > header.size() ? file.content.substr(header.size()) : std::string();
    }
};

} // namespace

class TestReleaseWatch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { TGlobalStateReset::Reset(); }

    void confirmedBySeenAgain_data();
    void confirmedBySeenAgain();
    void unconfirmedAfterEveryResend_data();
    void unconfirmedAfterEveryResend();
    void unsentTriedEveryCycle_data();
    void unsentTriedEveryCycle();
    void doneNeverResent();
    void newLockRequestEndsTheWatch();
};

void TestReleaseWatch::confirmedBySeenAgain_data()
{
    QTest::addColumn<QString>("release"); // "cancel" or "time-out"
    QTest::addColumn<int>("seenAfter");   // cycles after the release
    QTest::addColumn<int>("resends");
    QTest::addColumn<TUploadResult>("result");
    QTest::newRow("cancel, seen at once") << "cancel" << 0 << 0 << TUploadResult::Cancelled;
    QTest::newRow("cancel, seen in the cycle before the resend") << "cancel" << 21 << 0 << TUploadResult::Cancelled;
    QTest::newRow("cancel, seen after two resends") << "cancel" << 70 << 2 << TUploadResult::Cancelled;
    QTest::newRow("line time-out, seen in a discovery round") << "time-out" << 11 << 0 << TUploadResult::Timeout;
}

void TestReleaseWatch::confirmedBySeenAgain()
{
    QFETCH(QString, release);
    QFETCH(int, seenAfter);
    QFETCH(int, resends);
    QFETCH(TUploadResult, result);
    TWatchFixture f;
    TKorvaneDevice& d = f.Uploading();
    QVERIFY(!f.Watching()); // nothing released yet
    if (release == QLatin1String("cancel")) {
        d.CancelProcess();
    } else {
        f.Cycles(501); // the line time-out: opUnlock in its last cycle
    }
    QCOMPARE(f.Unlocks(), 1);
    QVERIFY(f.Watching());
    // The result is told at once; its row waits for the watch.
    QCOMPARE(f.results.size(), std::size_t(1));
    QCOMPARE(f.results[0].Result, result);
    QVERIFY(f.Rows().empty());
    QCOMPARE(f.link.Verifier.ParkedCount(), std::size_t(1));

    f.Cycles(seenAfter);
    QCOMPARE(f.Unlocks(), 1 + resends);
    QVERIFY(f.Rows().empty());
    f.Receive(PingReply(kID, 1, '0', '7')); // it answers discovery again
    QVERIFY(!f.Watching());
    QCOMPARE(f.outcomes, std::vector<TReleaseWatch::TOutcome>{TReleaseWatch::TOutcome::Confirmed});
    QCOMPARE(f.Rows(), TUpdateJournal::Row(f.results[0]));
    QVERIFY(f.Rows().find(lDetailReleaseUnconfirmed) == std::string::npos);
    QCOMPARE(f.link.Verifier.ParkedCount(), std::size_t(0));
    // Confirmed: nothing more is sent to it, nothing more logged about it.
    const std::size_t logged = f.log.lines.size();
    f.Cycles(300);
    QCOMPARE(f.Unlocks(), 1 + resends);
    for (std::size_t i = logged; i < f.log.lines.size(); ++i) {
        QVERIFY(f.log.lines[i] != FillText(lReleaseUnconfirmed, {"MIRAVO TWO", "0A1B2C3D", kIP}));
    }
}

void TestReleaseWatch::unconfirmedAfterEveryResend_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("detail"); // added to the row's detail
    QTest::newRow("en") << "en"
                        << "WARNING! Could not confirm that MIRAVO TWO (0A1B2C3D) IP:198.51.100.7 was released; it "
                           "may stay locked until it is restarted."
                        << "could not confirm that it was released; it may stay locked until it is restarted";
    QTest::newRow("pt-br") << "pt-br"
                           << "ATENÇÃO! Não foi possível confirmar que MIRAVO TWO (0A1B2C3D) IP:198.51.100.7 foi "
                              "liberada; ela pode ficar travada até ser reiniciada."
                           << "não foi possível confirmar que foi liberada; pode ficar travada até ser reiniciada";
}

void TestReleaseWatch::unconfirmedAfterEveryResend()
{
    QFETCH(QString, language);
    QFETCH(QString, line);
    QFETCH(QString, detail);
    TWatchFixture f(language);
    TKorvaneDevice& d = f.Uploading();
    d.CancelProcess(); // opUnlock before cycle 1
    QCOMPARE(f.Unlocks(), 1);
    const std::string cancelled = f.results.at(0).Detail;
    QVERIFY(!cancelled.empty());
    f.log.lines.clear();

    std::vector<int> resentAt;
    int lineAt = 0;
    for (int cycle = 1; cycle <= 300; ++cycle) {
        const int before = f.Unlocks();
        f.Cycles();
        if (f.Unlocks() > before) {
            resentAt.push_back(cycle);
        }
        if (lineAt == 0 && !f.log.lines.empty()) {
            lineAt = cycle;
        }
    }
    QCOMPARE(resentAt, (std::vector<int>{22, 62, 102, 142, 182}));
    QCOMPARE(lineAt, 222);
    QCOMPARE(f.log.lines.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(f.log.lines[0]), line);
    QCOMPARE(f.outcomes, std::vector<TReleaseWatch::TOutcome>{TReleaseWatch::TOutcome::Unconfirmed});
    QVERIFY(!f.Watching());
    // The row, written then, says so after the result's own detail.
    TUploadRecord row = f.results[0];
    row.Detail = cancelled + "; " + detail.toStdString();
    QCOMPARE(f.Rows(), TUpdateJournal::Row(row));
    QVERIFY(f.Rows().ends_with("," + TUpdateJournal::Field(row.Detail) + ",1\r\n"));
    // Seen again later: no second row.
    f.Receive(PingReply(kID, 1, '0', '7'));
    QCOMPARE(f.Rows(), TUpdateJournal::Row(row));
}

void TestReleaseWatch::unsentTriedEveryCycle_data()
{
    QTest::addColumn<int>("failingCycles");
    QTest::newRow("1 cycle") << 1;
    QTest::newRow("7 cycles") << 7;
    QTest::newRow("30 cycles: past the first wait") << 30;
}

void TestReleaseWatch::unsentTriedEveryCycle()
{
    QFETCH(int, failingCycles);
    TWatchFixture f;
    TKorvaneDevice& d = f.Uploading();
    f.log.lines.clear();
    f.udp.failHosts.insert(kIP); // no route to the interface
    f.udp.unlockAttempts = 0;
    QVERIFY_THROWS_EXCEPTION(EUdpError, d.CancelProcess());
    QCOMPARE(f.udp.unlockAttempts, 1);
    QVERIFY(f.Watching());
    QCOMPARE(f.link.Watch.UnsentCount(), std::size_t(1));
    for (int cycle = 1; cycle <= failingCycles; ++cycle) {
        f.Cycles();
        QCOMPARE(f.udp.unlockAttempts, 1 + cycle); // once in every cycle
    }
    QCOMPARE(f.Unlocks(), 0);
    // The record's error is its caller's to log (it reached the caller):
    // the watch's own tries of the same send add no line.
    QVERIFY(f.log.lines.empty());
    QCOMPARE(f.link.Watch.UnsentCount(), std::size_t(1));

    // The route is back: it goes out in the next cycle, and is watched from
    // then on as any other.
    f.udp.failHosts.clear();
    f.Cycles();
    QCOMPARE(f.Unlocks(), 1);
    QCOMPARE(f.link.Watch.UnsentCount(), std::size_t(0));
    QVERIFY(f.Watching());
    f.Cycles(21);
    QCOMPARE(f.Unlocks(), 1);
    f.Cycles();
    QCOMPARE(f.Unlocks(), 2);
    QVERIFY(f.log.lines.empty());
}

void TestReleaseWatch::doneNeverResent()
{
    // An upload sent whole: opDoneAndUnlock is the verifier's to judge; the
    // watch sends nothing after it, even if the interface is never seen.
    TWatchFixture f;
    TKorvaneDevice& d = f.Uploading();
    f.Receive(LineReply(kID, 0));
    f.Receive(LineReply(kID, 0));
    QCOMPARE(d.State(), ldSendDoneAndUnlock);
    testsupport::PassQuietWindow(
        d, [&f] { f.Cycles(); }, &f.udp);
    QCOMPARE(f.Sent(6), 1);
    QCOMPARE(f.link.Watch.Count(), std::size_t(0));
    f.Cycles(300);
    QCOMPARE(f.Sent(6), 1);
    QCOMPARE(f.Unlocks(), 0);
    QVERIFY(f.outcomes.empty());
}

void TestReleaseWatch::newLockRequestEndsTheWatch()
{
    // Released, then asked for its lock again before it was seen: an
    // opUnlock now would undo that lock.
    TWatchFixture f;
    f.Receive(PingReply(kID, 1, '0', '7'));
    f.Cycles(); // opLock
    f.Receive(LockReply(kID));
    f.Cycles();
    TKorvaneDevice& d = f.link.Devices.Items(0);
    d.CancelProcess();
    QCOMPARE(f.Unlocks(), 1);
    QVERIFY(f.Watching());
    d.SeTtate(ldSendLock);
    f.link.Devices.ProcessSM(); // opLock again
    QCOMPARE(f.Sent(2), 2);
    QVERIFY(!f.Watching());
    QCOMPARE(f.link.Watch.Count(), std::size_t(0));
    f.Cycles(300);
    QCOMPARE(f.Unlocks(), 1);
    QVERIFY(f.log.lines.size() >= 1);
    for (const std::string& line : f.log.lines) {
        QVERIFY(line != FillText(lReleaseUnconfirmed, {"MIRAVO TWO", "0A1B2C3D", kIP}));
    }
}

QTEST_GUILESS_MAIN(TestReleaseWatch)
#include "tst_releaseWatch.moc"
