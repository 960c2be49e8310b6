// The update verifier on the device list: one result per upload started, the
// reported version checked after the final datagram (by the pair IP text and
// ID), its log lines in both languages, the journal row and the last result
// of a pair, the detail of each result; and the wire left as it is with the
// verifier watching.

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <QtTest>

#include "link/deviceLink.h"
#include "link/sha256.h"
#include "link/taskCycle.h"
#include "link/updateJournal.h"
#include "link/updateVerifier.h"
#include "tests/support/fakeAppendFile.h"
#include "tests/support/quietWindow.h"
#include "tests/unit/linkTestHelpers.h"
#include "texts/language.h"

using namespace linktest;
using namespace std::chrono_literals;

// Puts the enum into Qt's meta-type system, which addColumn, the rows' << and QFETCH use to carry
// a column's values. The macro specialises a Qt template, so it has to stand at global scope,
// outside the unnamed namespace below.
Q_DECLARE_METATYPE(TUploadResult)

namespace {

using TClock = std::chrono::system_clock;
// Fixed start of the fixture's clock. Start and End of a result are compared with kT0 plus exact
// offsets, which works because no real time enters the fixture.
const TClock::time_point kT0 = TClock::from_time_t(1797367200);
// The verifier's wait is counted in task cycles, 20 to the second, so 60 s are 1200 cycles. The
// clock plays no part in it: the tests let the wait run out while now stands still.
constexpr int kCycles60s = 60 * 20;
// Differs from kID in its last byte alone, so a comparison that stopped short of the fourth byte
// would take the two interfaces for one.
const QByteArray kOtherID = Hex({0x0A, 0x1B, 0x2C, 0x3E});
const std::string kOtherIP = "198.51.100.8";

// Turns recorded log lines into Qt strings, for count, contains and readable QCOMPARE output.
// fromStdString takes the bytes as UTF-8, which is what makes the accented Portuguese lines equal
// to their literals.
QStringList Lines(const std::vector<std::string>& lines)
{
    QStringList out;
    for (const std::string& line : lines) {
        out.append(QString::fromStdString(line));
    }
    return out;
}

// A device list with its task cycle and a verifier watching it, on a clock
// that moves only when a test moves it.
struct TVerifyFixture : TLinkFixture {
    // The member order matters: pinger needs the base's udp, and cycle is built from pinger and
    // the base's devices, so pinger has to be declared before cycle.
    TPingSender pinger{udp};
    TTaskCycle cycle{pinger, devices};
    TUpdateVerifier verifier;
    // The time the verifier sees. Tests add to it between steps to place the start and the end of
    // an upload at known offsets from kT0.
    TClock::time_point now = kT0;
    std::vector<TUploadRecord> results;

    // With observe false the verifier exists but is connected to neither the device list nor the
    // cycle. wireUnchangedByVerifier uses such a fixture as its reference run.
    explicit TVerifyFixture(const QString& language = QStringLiteral("en"), bool observe = true)
        : TLinkFixture(language)
    {
        if (observe) {
            devices.SetObserver(&verifier);
            cycle.SetVerifier(&verifier);
        }
        // The lambda reads now at the time of the call, so a later change of now takes effect at
        // once. It holds the fixture's address: a copied fixture would still read the clock of the
        // first one.
        verifier.Clock = [this] { return now; };
        verifier.AddResultListener([this](const TUploadRecord& r) { results.push_back(r); });
    }

    // A locked interface (MIRAVO ONE, version 12) with a two-line file of
    // version open and its first line sent ("Start update"). Uploads of one
    // version share its file, as in the program: it is written once (a
    // file written again while an upload reads it is a changed file).
    TKorvaneDevice& Started(const std::string& version = "13", const QByteArray& id = kID, const std::string& ip = kIP)
    {
        TKorvaneDevice& d = RegisterLocked(id, ip);
        const QString name = QString::fromStdString("miravoone_" + version + ".zrn");
        const std::string path =
            QFile::exists(dir.filePath(name)) ? dir.filePath(name).toStdString() : WriteFile(dir, name, "L1\nL2\n");
        d.OpenFirmwareFile(path, version, 0);
        d.SendNextFirmwareData();
        return d;
    }

    // Both lines acknowledged, then the cycles of the quiet window, the last
    // of which sends the final datagram and frees the record.
    void Finish(const QByteArray& id = kID, const std::string& ip = kIP)
    {
        Receive(LineReply(id, 0), ip);
        Receive(LineReply(id, 0), ip);
        const TKorvaneDevice* device = devices.GetByIPID(ip, ToBytes(id));
        QVERIFY(device != nullptr);
        testsupport::PassQuietWindow(*device, [this] { cycle.Tasks(); });
    }

    // Runs the cycle with the clock standing still. Waits counted in cycles go by while End and
    // Seconds stay exact.
    void Cycles(int count)
    {
        for (int i = 0; i < count; ++i) {
            cycle.Tasks();
        }
    }

    // The interface answers a ping with version v1 v2.
    void ComesBack(const QByteArray& id, const std::string& ip, char v1, char v2)
    {
        // The 0 is the model number, the one the results carry as Model. The two version
        // characters go in as they are, so a test can also send a version that is not two digits,
        // such as 1A.
        Receive(PingReply(id, 0, v1, v2), ip);
    }
};

} // namespace

class TestUpdateVerifier : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init before each test function and again before each row of its data. The
    // texts are global strings, so the reset has to come between a pt-br row and an en row that
    // follows it.
    void init() { TGlobalStateReset::Reset(); }

    void verification_data();
    void verification();
    void verifyTime_data();
    void verifyTime();
    void endedResults_data();
    void endedResults();
    void noUploadNoResult_data();
    void noUploadNoResult();
    void startAgainAfterFailedFirstLine();
    void lastResultUntilNextStart();
    void lastResultsBounded();
    void twoUploadsAtOnce();
    void resultCallbackErrorStaysOut();
    void wireUnchangedByVerifier_data();
    void wireUnchangedByVerifier();
    void deviceLinkWritesJournal_data();
    void deviceLinkWritesJournal();
    void journalHashOfBytesSent_data();
    void journalHashOfBytesSent();
    void lineTooLongJournaled_data();
    void lineTooLongJournaled();
};

// Each row is one way an interface comes back, or does not, after a complete upload of version 13
// to an interface that had version 12. The rows differ in who answers, with which version, and
// after how many cycles.
void TestUpdateVerifier::verification_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArray>("version"); // reported when it comes back
    QTest::addColumn<int>("after");          // cycles after the final datagram; -1: never comes back
    QTest::addColumn<TUploadResult>("result");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("detail"); // the journal's

    const QString ip = QString::fromStdString(kIP);
    const QString other = QString::fromStdString(kOtherIP);
    const QString verifiedEn =
        QStringLiteral("Update verified: MIRAVO ONE (0A1B2C3D) IP:198.51.100.7 reports version 13.");
    const QString notSeenEn = QStringLiteral(
        "Update not verified: MIRAVO ONE (0A1B2C3D) IP:198.51.100.7 was not seen again within 60 s after the update.");
    QTest::newRow("same version") << "en" << ip << kID << QByteArray("13") << 0 << TUploadResult::Verified << verifiedEn
                                  << QString();
    // Upper edge of the wait: back after 1199 cycles is still in time. The row "back after 60 s"
    // has 1200 and is too late, so the two together fix the limit to one cycle.
    QTest::newRow("same version, last cycle") << "en" << ip << kID << QByteArray("13") << kCycles60s - 1
                                              << TUploadResult::Verified << verifiedEn << QString();
    QTest::newRow("same version pt-br")
        << "pt-br" << ip << kID << QByteArray("13") << 3 << TUploadResult::Verified
        << QStringLiteral("Atualização verificada: MIRAVO ONE (0A1B2C3D) IP:198.51.100.7 informa a versão 13.")
        << QString();
    // Version 12 is the one the interface had before, so this is an interface that still runs its
    // old firmware after the upload.
    QTest::newRow("other version")
        << "en" << ip << kID << QByteArray("12") << 100 << TUploadResult::Mismatch
        << QStringLiteral("WARNING! UPDATE NOT CONFIRMED: MIRAVO ONE (0A1B2C3D) IP:198.51.100.7 still reports "
                          "version 12 after the update; version 13 was sent.")
        << QStringLiteral("reports version 12, version 13 was sent");
    QTest::newRow("other version pt-br")
        << "pt-br" << ip << kID << QByteArray("12") << 100 << TUploadResult::Mismatch
        << QStringLiteral("ATENÇÃO! ATUALIZAÇÃO NÃO CONFIRMADA: MIRAVO ONE (0A1B2C3D) IP:198.51.100.7 ainda informa "
                          "a versão 12 após a atualização; foi enviada a versão 13.")
        << QStringLiteral("informa a versão 12, foi enviada a versão 13");
    // A reported version that is not two digits is shown as XX, in the log line and in the detail,
    // and counts as a mismatch rather than as not seen.
    QTest::newRow("version not digits") << "en" << ip << kID << QByteArray("1A") << 1 << TUploadResult::Mismatch
                                        << QStringLiteral("WARNING! UPDATE NOT CONFIRMED: MIRAVO ONE (0A1B2C3D) "
                                                          "IP:198.51.100.7 still reports version XX after the "
                                                          "update; version 13 was sent.")
                                        << QStringLiteral("reports version XX, version 13 was sent");
    // The empty version is never indexed: the test reads version[0] and version[1] just when after
    // is 0 or more.
    QTest::newRow("not seen again") << "en" << ip << kID << QByteArray() << -1 << TUploadResult::NotSeen << notSeenEn
                                    << QStringLiteral("not seen again within 60 s");
    QTest::newRow("not seen again pt-br")
        << "pt-br" << ip << kID << QByteArray() << -1 << TUploadResult::NotSeen
        << QStringLiteral("Atualização não verificada: MIRAVO ONE (0A1B2C3D) IP:198.51.100.7 não foi vista "
                          "novamente em 60 s após a atualização.")
        << QStringLiteral("não vista novamente em 60 s");
    QTest::newRow("back after 60 s") << "en" << ip << kID << QByteArray("13") << kCycles60s << TUploadResult::NotSeen
                                     << notSeenEn << QStringLiteral("not seen again within 60 s");
    // The version is the right one but the address is not, so the open upload is left waiting
    // until it runs out. The next row does the same with the ID: both parts of the pair must
    // match.
    QTest::newRow("same ID from another IP") << "en" << other << kID << QByteArray("13") << 0 << TUploadResult::NotSeen
                                             << notSeenEn << QStringLiteral("not seen again within 60 s");
    QTest::newRow("another ID on the same IP")
        << "en" << ip << kOtherID << QByteArray("13") << 0 << TUploadResult::NotSeen << notSeenEn
        << QStringLiteral("not seen again within 60 s");
}

// Runs a whole upload, lets the row's cycles pass, brings the interface back if the row says so,
// and then waits out whatever might still be open. Exactly one result must come out, whichever way
// the upload ended.
void TestUpdateVerifier::verification()
{
    QFETCH(QString, language);
    QFETCH(QString, ip);
    QFETCH(QByteArray, id);
    QFETCH(QByteArray, version);
    QFETCH(int, after);
    QFETCH(TUploadResult, result);
    QFETCH(QString, line);
    QFETCH(QString, detail);

    TVerifyFixture f(language);
    QVERIFY(f.dir.isValid());
    f.Started("13");
    // The clock moves between the first line and the final datagram, so the upload lasts 5 s:
    // Start is kT0, End is kT0 + 5 s and Seconds is 5.0.
    f.now += 5s;
    f.Finish();
    QCOMPARE(f.devices.Count(), std::size_t(0)); // freed after its final datagram
    QVERIFY(f.results.empty());
    // The device's record is gone, yet the upload is still open: the verifier keeps what it needs
    // itself and does not depend on the record.
    QCOMPARE(f.verifier.OpenCount(), std::size_t(1));
    // These 30 s must not show in the result. If End were taken at the verification, Seconds would
    // be 35 instead of 5.
    f.now += 30s;
    // Drops what was logged so far, so that the number of log lines at the end counts the
    // verifier's line and the discovery line alone.
    f.ClearRecords();

    // A row that never comes back still runs 1199 cycles here, the longest time for which no
    // result may exist yet.
    const int before = after >= 0 ? after : kCycles60s - 1;
    f.Cycles(before);
    // After 1199 cycles the upload still waits; after 1200, in the row that is back too late, its
    // result is already there. The 1200th cycle is the one that gives up.
    QCOMPARE(f.results.empty(), before < kCycles60s);
    if (after >= 0) {
        f.ComesBack(id, ip.toStdString(), version[0], version[1]);
        f.cycle.Tasks(); // the new record's lock request, granted: no lock time-out below
        f.Receive(LockReply(id), ip.toStdString());
    }
    // For the row that never comes back this makes 1199 + 1201 = 2400 cycles, two full waits, so a
    // second result for the same upload would be noticed.
    f.Cycles(kCycles60s + 1); // long enough for anything still waiting
    QCOMPARE(f.results.size(), std::size_t(1));
    QCOMPARE(f.verifier.OpenCount(), std::size_t(0));

    const TUploadRecord& r = f.results[0];
    QCOMPARE(r.Result, result);
    // IP and ID belong to the interface that took the upload, also in the rows where another
    // address or another ID answered.
    QCOMPARE(r.IP, kIP);
    QCOMPARE(r.ID, std::string("0A1B2C3D"));
    QCOMPARE(r.Model, std::uint8_t(0));
    QCOMPARE(r.VersionBefore, std::string("12"));
    QCOMPARE(r.VersionSent, std::string("13"));
    QCOMPARE(r.File, f.dir.filePath(QStringLiteral("miravoone_13.zrn")).toStdString());
    QCOMPARE(r.Sha256, Sha256Hex("L1\nL2\n"));
    QCOMPARE(r.Lines, 2);
    QCOMPARE(r.LinesSent, 2);
    QVERIFY(r.Start == kT0);
    QVERIFY(r.End == kT0 + 5s); // the final datagram, not the verification
    QCOMPARE(r.Seconds, 5.0);
    QCOMPARE(QString::fromStdString(r.Detail), detail);
    // In these two results a version was really compared. Just then VersionReported is filled and
    // a last result is kept for the pair; a NotSeen result leaves both empty.
    const bool compared = result == TUploadResult::Verified || result == TUploadResult::Mismatch;
    QCOMPARE(QString::fromStdString(r.VersionReported),
             compared ? QString::fromLatin1(version == "1A" ? "XX" : version) : QString());

    const QStringList log = Lines(f.log.lines);
    QCOMPARE(log.count(line), 1);
    QCOMPARE(log.size(), after >= 0 ? 2 : 1); // and the discovery line of whoever came back
    QCOMPARE(f.verifier.LastResult(kIP, "0A1B2C3D").has_value(), compared);
    if (compared) {
        QCOMPARE(f.verifier.LastResult(kIP, "0A1B2C3D")->Result, result);
    }
}

// The limit is seconds times 20 cycles: 2 s give 40, so 39 is in time and 40 is not. A setting of
// 0 is raised to 1 s, with 19 and 20 as its edge, and 3600 s give 72000 cycles, tried at 71999.
void TestUpdateVerifier::verifyTime_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("after");
    QTest::addColumn<TUploadResult>("result");
    QTest::newRow("2 s, back on the last cycle") << 2 << 39 << TUploadResult::Verified;
    QTest::newRow("2 s, back too late") << 2 << 40 << TUploadResult::NotSeen;
    QTest::newRow("0 s counts as 1 s") << 0 << 19 << TUploadResult::Verified;
    QTest::newRow("0 s counts as 1 s, too late") << 0 << 20 << TUploadResult::NotSeen;
    QTest::newRow("3600 s") << 3600 << 3600 * 20 - 1 << TUploadResult::Verified;
}

void TestUpdateVerifier::verifyTime()
{
    QFETCH(int, seconds);
    QFETCH(int, after);
    QFETCH(TUploadResult, result);
    TVerifyFixture f;
    f.verifier.SetVerifySeconds(seconds);
    f.Started("12"); // the same version again is an update too
    f.Finish();
    // The cycle in Finish that sends the final datagram is not part of the wait. Counting starts
    // with the next one, which is why after can be compared directly with seconds times 20.
    f.Cycles(after);
    f.ComesBack(kID, kIP, '1', '2');
    // In the late rows the interface answers once its upload is already closed, and that answer
    // must not add a second result.
    QCOMPARE(f.results.size(), std::size_t(1));
    QCOMPARE(f.results[0].Result, result);
    if (result == TUploadResult::NotSeen) {
        // The line names the seconds really used, so a setting of 0 reads "within 1 s".
        QVERIFY(Lines(f.log.lines)
                    .contains(QStringLiteral("Update not verified: MIRAVO ONE (0A1B2C3D) IP:198.51.100.7 was not "
                                             "seen again within %1 s after the update.")
                                  .arg(std::max(1, seconds))));
    }
}

void TestUpdateVerifier::endedResults_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("action");
    QTest::addColumn<TUploadResult>("result");
    QTest::addColumn<int>("linesSent");
    QTest::addColumn<QStringList>("log"); // everything logged from the action on
    QTest::addColumn<QString>("detail");  // the journal's

    const QString timeoutEn =
        QStringLiteral("Interface removed from list by TIMEOUT, restart and try again. 198.51.100.7");
    const QString timeoutPt =
        QStringLiteral("Interface removida da lista por TIMEOUT, reinicie e tente novamente. 198.51.100.7");
    QTest::newRow("cancel during the upload")
        << "en"
        << "cancel" << TUploadResult::Cancelled << 1 << QStringList() << QStringLiteral("cancelled after 1 of 2 lines");
    QTest::newRow("cancel on the last line") << "en"
                                             << "ack, cancel" << TUploadResult::Cancelled << 2 << QStringList()
                                             << QStringLiteral("cancelled after 2 of 2 lines");
    QTest::newRow("line refused, then its time-out")
        << "en"
        << "refuse" << TUploadResult::Refused << 1
        << QStringList{QStringLiteral("Update stopped: MIRAVO ONE (0A1B2C3D) IP:198.51.100.7 refused line 1 of 2."),
                       timeoutEn}
        << QStringLiteral("refused line 1 of 2");
    QTest::newRow("line refused pt-br")
        << "pt-br"
        << "ack, refuse" << TUploadResult::Refused << 2
        << QStringList{QStringLiteral("Atualização interrompida: MIRAVO ONE (0A1B2C3D) IP:198.51.100.7 recusou a "
                                      "linha 2 de 2."),
                       timeoutPt}
        << QStringLiteral("recusou a linha 2 de 2");
    QTest::newRow("line time-out") << "en"
                                   << "wait" << TUploadResult::Timeout << 1 << QStringList{timeoutEn}
                                   << QStringLiteral("no acknowledgement of line 1 of 2 in time");
    QTest::newRow("line time-out pt-br") << "pt-br"
                                         << "wait" << TUploadResult::Timeout << 1 << QStringList{timeoutPt}
                                         << QStringLiteral("sem confirmação da linha 1 de 2 a tempo");
    QTest::newRow("interface answers a ping during the upload")
        << "en"
        << "ping" << TUploadResult::Failed << 1
        << QStringList{QStringLiteral("ERROR: the update of MIRAVO ONE (0A1B2C3D) IP:198.51.100.7 could not go on.")}
        << QStringLiteral("the interface answered discovery during the upload, after 1 of 2 lines");
    QTest::newRow("firmware file grown during the upload")
        << "en"
        << "ack, grow" << TUploadResult::Failed << 2
        << QStringList{QStringLiteral("ERROR: the firmware file changed during the upload, the interface was released "
                                      "without the new firmware: miravoone_13.zrn 198.51.100.7"),
                       QStringLiteral("ERROR: the update of MIRAVO ONE (0A1B2C3D) IP:198.51.100.7 could not go on.")}
        << QStringLiteral("the firmware file changed during the upload, after 2 of 2 lines");
    // The same size, other bytes: seen before the final datagram, from what
    // was read and sent against the file as it is then.
    const QStringList changedInPlace{
        QStringLiteral("ERROR: the firmware file changed during the upload, the interface was released without the "
                       "new firmware: miravoone_13.zrn 198.51.100.7"),
        QStringLiteral("ERROR: the update of MIRAVO ONE (0A1B2C3D) IP:198.51.100.7 could not go on.")};
    QTest::newRow("firmware file changed in place after its last line")
        << "en"
        << "rewrite late" << TUploadResult::Failed << 2 << changedInPlace
        << QStringLiteral("the firmware file changed during the upload, after 2 of 2 lines");
    QTest::newRow("firmware file changed in place before its last line")
        << "en"
        << "rewrite early" << TUploadResult::Failed << 2 << changedInPlace
        << QStringLiteral("the firmware file changed during the upload, after 2 of 2 lines");
    QTest::newRow("final version not sendable")
        << "pt-br"
        << "bad version" << TUploadResult::Failed << 2
        << QStringList{QStringLiteral(
               "ERRO: a atualização de MIRAVO ONE (0A1B2C3D) IP:198.51.100.7 não pôde continuar.")}
        << QStringLiteral("não pôde continuar após 2 de 2 linhas");
}

void TestUpdateVerifier::endedResults()
{
    QFETCH(QString, language);
    QFETCH(QString, action);
    QFETCH(TUploadResult, result);
    QFETCH(int, linesSent);
    QFETCH(QStringList, log);
    QFETCH(QString, detail);

    TVerifyFixture f(language);
    TKorvaneDevice& d = f.Started(action == QStringLiteral("bad version") ? "130" : "13");
    f.ClearRecords();
    f.now += 7s;
    if (action.startsWith(QStringLiteral("ack"))) {
        f.Receive(LineReply(kID, 0));
    }
    if (action.endsWith(QStringLiteral("cancel"))) {
        d.CancelProcess();
    } else if (action.endsWith(QStringLiteral("refuse"))) {
        f.Receive(LineReply(kID, 0xFF));
        QCOMPARE(f.results.size(), std::size_t(1)); // reported when it arrives
        QCOMPARE(d.State(), ldWaitNext);            // the record still ends by its time-out
    } else if (action == QStringLiteral("ping")) {
        f.Receive(PingReply(kID, 0));
    } else if (action == QStringLiteral("bad version")) {
        f.Finish();
    } else if (action.endsWith(QStringLiteral("grow"))) {
        // A line added in place once both were read: more than counted.
        WriteFile(f.dir, QStringLiteral("miravoone_13.zrn"), "L1\nL2\nL3\n");
        f.Receive(LineReply(kID, 0));
    } else if (action.contains(QStringLiteral("rewrite"))) {
        // Other bytes of the same size, before or after the last line was
        // read; every line acknowledged.
        if (action == QStringLiteral("rewrite early")) {
            WriteFile(f.dir, QStringLiteral("miravoone_13.zrn"), "L1\nL9\n");
        }
        f.Receive(LineReply(kID, 0));
        f.Receive(LineReply(kID, 0));
        QCOMPARE(d.State(), ldSendDoneAndUnlock);
        if (action == QStringLiteral("rewrite late")) {
            WriteFile(f.dir, QStringLiteral("miravoone_13.zrn"), "L1\nL9\n");
        }
        f.udp.sent.clear();
    }
    f.Cycles(501); // a line time-out's worth
    // None of these ends sends the final datagram.
    for (const QByteArray& datagram : f.SentTo()) {
        QVERIFY(datagram[14] != 6);
    }
    if (action.contains(QStringLiteral("rewrite"))) {
        // The interface released without its new version (the record is gone).
        QCOMPARE(f.SentTo(), QList<QByteArray>{UnlockDatagram()});
        QCOMPARE(f.devices.Count(), std::size_t(0));
    }
    QCOMPARE(f.results.size(), std::size_t(1));
    QCOMPARE(f.results[0].Result, result);
    QCOMPARE(f.results[0].LinesSent, linesSent);
    QVERIFY(f.results[0].End == kT0 + 7s);
    QCOMPARE(f.results[0].Seconds, 7.0);
    QCOMPARE(QString::fromStdString(f.results[0].Detail), detail);
    QVERIFY(f.results[0].VersionReported.empty());
    QCOMPARE(Lines(f.log.lines), log);
    QCOMPARE(f.verifier.OpenCount(), std::size_t(0));
    // A refused line stays the pair's last result (the panel's mark says
    // which line); the other ends leave none.
    const auto last = f.verifier.LastResult(kIP, "0A1B2C3D");
    QCOMPARE(last.has_value(), result == TUploadResult::Refused);
    if (last) {
        QCOMPARE(last->LinesSent, linesSent);
        QCOMPARE(last->Lines, 2);
    }
}

// What can happen to an interface before its first line is sent. None of it is an upload, so none
// of it may produce a result.
void TestUpdateVerifier::noUploadNoResult_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("cancel before the start") << "cancel";
    QTest::newRow("refusal while locked") << "refuse";
    QTest::newRow("lock time-out") << "lock time-out";
    QTest::newRow("registered and locked again") << "ping";
}

void TestUpdateVerifier::noUploadNoResult()
{
    QFETCH(QString, action);
    TVerifyFixture f;
    TKorvaneDevice& d = f.Register();
    // The lock time-out row skips the lock on purpose: its record stays without one while the
    // cycles below run. The other rows get as far as an opened file.
    if (action != QStringLiteral("lock time-out")) {
        f.cycle.Tasks();
        f.Receive(LockReply(kID));
        d.OpenFirmwareFile(WriteFile(f.dir, QStringLiteral("a.zrn"), "L1\n"), "13", 0);
    }
    if (action == QStringLiteral("cancel")) {
        d.CancelProcess();
    } else if (action == QStringLiteral("refuse")) {
        f.Receive(LineReply(kID, 0xFF));
    } else if (action == QStringLiteral("ping")) {
        f.Receive(PingReply(kID, 0));
    }
    f.Cycles(1002);
    QVERIFY(f.results.empty());
    QCOMPARE(f.verifier.OpenCount(), std::size_t(0));
}

// A first line that cannot be sent leaves the interface locked and the attempt open. The attempt
// is closed as Failed when the next start comes, and the new start is then verified on its own.
void TestUpdateVerifier::startAgainAfterFailedFirstLine()
{
    TVerifyFixture f;
    TKorvaneDevice& d = f.RegisterLocked();
    d.OpenFirmwareFile(WriteFile(f.dir, QStringLiteral("miravoone_13.zrn"), "L1\nL2\n"), "13", 0);
    f.udp.failSends = true;
    QVERIFY_THROWS_EXCEPTION(EUdpError, d.SendNextFirmwareData());
    QCOMPARE(d.State(), ldIsLockedUserMusTtart);
    QVERIFY(f.results.empty()); // the operator may still try again or cancel
    f.udp.failSends = false;
    d.OpenFirmwareFile(d.FirmwareFilename(), "13", 0);
    // Sets the two attempts one second apart, so that the End of the first and the Start of the
    // second can be told from kT0.
    f.now += 1s;
    d.SendNextFirmwareData(); // the second start ends the first attempt
    QCOMPARE(f.results.size(), std::size_t(1));
    QCOMPARE(f.results[0].Result, TUploadResult::Failed);
    QVERIFY(f.results[0].End == kT0 + 1s);
    f.Finish();
    f.ComesBack(kID, kIP, '1', '3');
    QCOMPARE(f.results.size(), std::size_t(2));
    QCOMPARE(f.results[1].Result, TUploadResult::Verified);
    QVERIFY(f.results[1].Start == kT0 + 1s);
}

void TestUpdateVerifier::lastResultUntilNextStart()
{
    TVerifyFixture f;
    f.Started("13");
    f.Finish();
    QVERIFY(!f.verifier.LastResult(kIP, "0A1B2C3D")); // no last result yet
    f.ComesBack(kID, kIP, '1', '2');
    QCOMPARE(f.verifier.LastResult(kIP, "0A1B2C3D")->Result, TUploadResult::Mismatch);
    QCOMPARE(f.verifier.LastResult(kIP, "0a1b2c3d")->VersionReported, std::string("12")); // either case
    QVERIFY(!f.verifier.LastResult(kOtherIP, "0A1B2C3D"));
    QVERIFY(!f.verifier.LastResult(kIP, "0A1B2C3E"));
    TKorvaneDevice* again = f.devices.GetByIPID(kIP, ToBytes(kID));
    QVERIFY(again != nullptr);
    QCOMPARE(f.verifier.LastResult(*again)->Result, TUploadResult::Mismatch);

    // Locked again and started again: the mark goes with the start.
    f.cycle.Tasks();
    f.Receive(LockReply(kID));
    again->OpenFirmwareFile(WriteFile(f.dir, QStringLiteral("b.zrn"), "L1\n"), "13", 0);
    again->SendNextFirmwareData();
    QVERIFY(!f.verifier.LastResult(kIP, "0A1B2C3D"));
    f.Cycles(501); // its time-out leaves no mark either
    QCOMPARE(f.results.back().Result, TUploadResult::Timeout);
    QVERIFY(!f.verifier.LastResult(kIP, "0A1B2C3D"));
}

void TestUpdateVerifier::lastResultsBounded()
{
    // Two kept: the pair whose result or registration is oldest goes first
    // (who shows the marks hears of it from the fleet: tst_fleet).
    TVerifyFixture f;
    f.verifier.SetMaxLastResults(2);
    const std::vector<std::string> ips{"198.51.100.21", "198.51.100.22", "198.51.100.23"};
    const auto verified = [&f](const std::string& ip) {
        f.Started("13", kID, ip);
        f.Finish(kID, ip);
        f.ComesBack(kID, ip, '1', '3'); // registered again: the result, and its record
    };
    const auto kept = [&f](const std::string& ip) { return f.verifier.LastResult(ip, "0A1B2C3D").has_value(); };
    verified(ips[0]);
    verified(ips[1]);
    QVERIFY(kept(ips[0]) && kept(ips[1]));

    // The first pair is back (its record gone and made anew): it is now the
    // newest, so the third result drops the second.
    std::size_t index = 0;
    while (f.devices.Items(index).IP() != ips[0]) {
        ++index;
    }
    f.devices.Extract(index);
    f.ComesBack(kID, ips[0], '1', '3');
    verified(ips[2]);
    QVERIFY(kept(ips[0]));
    QVERIFY(!kept(ips[1]));
    QVERIFY(kept(ips[2]));
    QCOMPARE(f.verifier.LastResultCount(), std::size_t(2));
    QCOMPARE(f.results.size(), std::size_t(3)); // every result reported all the same

    // A lower bound drops the oldest at once.
    f.verifier.SetMaxLastResults(1);
    QVERIFY(!kept(ips[0]));
    QVERIFY(kept(ips[2]));
    QCOMPARE(f.verifier.LastResultCount(), std::size_t(1));

    // A device link keeps as many as its device list holds records.
    TFakeUdpEndpoint udp;
    QCOMPARE(TDeviceLink(udp).Verifier.MaxLastResults(), kDefaultMaxInterfaces);
    QCOMPARE(TDeviceLink(udp, 7).Verifier.MaxLastResults(), std::size_t(7));
}

// Two uploads wait at the same time. Each must be closed by its own pair alone, and the results
// come in the order the interfaces return, not in the order the uploads began.
void TestUpdateVerifier::twoUploadsAtOnce()
{
    TVerifyFixture f;
    f.Started("13", kID, kIP);
    f.Started("13", kOtherID, kOtherIP);
    QCOMPARE(f.verifier.OpenCount(), std::size_t(2));
    QVERIFY(f.verifier.IsOpen(kIP, "0a1b2c3d"));
    f.Finish(kID, kIP);
    f.Finish(kOtherID, kOtherIP);
    // Each comes back at the other's address with the other's ID: neither is verified by that.
    f.ComesBack(kOtherID, kIP, '1', '3');
    f.ComesBack(kID, kOtherIP, '1', '3');
    QVERIFY(f.results.empty());
    f.ComesBack(kOtherID, kOtherIP, '1', '2');
    f.ComesBack(kID, kIP, '1', '3');
    QCOMPARE(f.results.size(), std::size_t(2));
    QCOMPARE(f.results[0].IP, kOtherIP);
    QCOMPARE(f.results[0].Result, TUploadResult::Mismatch);
    QCOMPARE(f.results[1].IP, kIP);
    QCOMPARE(f.results[1].Result, TUploadResult::Verified);
}

// A listener that throws must not disturb the upload's own work: the cancel still sends its unlock
// datagram, the record is still marked for removal, and the text of the exception ends up in the
// log.
void TestUpdateVerifier::resultCallbackErrorStaysOut()
{
    TVerifyFixture f;
    f.verifier.AddResultListener([](const TUploadRecord&) { throw std::runtime_error("the window is gone"); });
    TKorvaneDevice& d = f.Started("13");
    f.ClearRecords();
    d.CancelProcess(); // does not throw
    QCOMPARE(d.State(), ldRemoveFromList);
    QCOMPARE(f.SentTo(), QList<QByteArray>({UnlockDatagram()}));
    QCOMPARE(Lines(f.log.lines), QStringList{QStringLiteral("the window is gone")});
}

void TestUpdateVerifier::wireUnchangedByVerifier_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::newRow("whole upload, back with the new version") << "done";
    QTest::newRow("line refused, then its time-out") << "refuse";
    QTest::newRow("cancel") << "cancel";
    QTest::newRow("line time-out") << "wait";
}

// Runs one scenario twice, with the verifier connected and without, and compares everything sent
// and logged. What the verifier adds to the log is filtered out first, so any other difference
// fails the test.
void TestUpdateVerifier::wireUnchangedByVerifier()
{
    QFETCH(QString, scenario);
    // Every datagram sent and every log line but the verifier's, with and
    // without the verifier watching.
    const auto run = [&scenario](bool observe) {
        TVerifyFixture f(QStringLiteral("en"), observe);
        TKorvaneDevice& d = f.Started("13");
        if (scenario == QStringLiteral("done")) {
            f.Finish();
            f.ComesBack(kID, kIP, '1', '3');
        } else if (scenario == QStringLiteral("refuse")) {
            f.Receive(LineReply(kID, 0xFF));
        } else if (scenario == QStringLiteral("cancel")) {
            d.CancelProcess();
        }
        // 600 cycles are beyond the 501 that cover a line time-out, so the datagrams and log lines
        // around the removal of a record are compared too.
        f.Cycles(600);
        QList<QByteArray> sent;
        for (const auto& s : f.udp.sent) {
            // The host is put in front of the data, so a datagram sent to another address counts
            // as a difference.
            sent.append(QByteArray::fromStdString(s.host) + ' ' + ToQByteArray(s.data));
        }
        QStringList log = Lines(f.log.lines);
        // Recognises the verifier's lines by how the English texts begin, which is why both runs
        // use "en". The time-out line begins with "Interface" and stays in the comparison.
        log.removeIf([](const QString& line) {
            return line.startsWith(QStringLiteral("Update ")) || line.startsWith(QStringLiteral("WARNING!"));
        });
        return std::make_pair(sent, log);
    };
    const auto without = run(false);
    const auto with = run(true);
    // Two empty lists would be equal as well; this makes sure the scenario sent something.
    QVERIFY(!without.first.isEmpty());
    QCOMPARE(with.first, without.first);
    QCOMPARE(with.second, without.second);
}

void TestUpdateVerifier::deviceLinkWritesJournal_data()
{
    QTest::addColumn<bool>("failing");
    QTest::newRow("journal written") << false;
    QTest::newRow("journal not writable") << true;
}

void TestUpdateVerifier::deviceLinkWritesJournal()
{
    QFETCH(bool, failing);
    TGlobalStateReset globals;
    TLogRecorder log;
    QTemporaryDir dir;
    TFakeUdpEndpoint udp;
    TFakeAppendFile file;
    file.fail = failing;
    TUpdateJournal journal(file);
    TDeviceLink link(udp);
    link.Verifier.SetJournal(&journal);
    std::vector<TUploadRecord> results;
    link.Verifier.AddResultListener([&](const TUploadRecord& r) { results.push_back(r); });
    QCOMPARE(link.Devices.Observer(), static_cast<TUploadObserver*>(&link.Observers)); // the verifier among them

    const auto receive = [&](const QByteArray& data) { link.Processor.GotResponse(ToBytes(data), kIP); };
    receive(PingReply(kID, 1, '0', '7'));
    link.Cycle.Tasks(); // opLock
    receive(LockReply(kID));
    link.Cycle.Tasks();
    TKorvaneDevice& d = link.Devices.Items(0);
    d.OpenFirmwareFile(WriteFile(dir, QStringLiteral("miravotwo_08.zrn"), "only line\n"), "08", 0);
    d.SendNextFirmwareData();
    receive(LineReply(kID, 0));
    testsupport::PassQuietWindow(d, [&] { link.Cycle.Tasks(); }); // final datagram, record freed
    QCOMPARE(link.Devices.Count(), std::size_t(0));
    receive(PingReply(kID, 1, '0', '8'));
    QCOMPARE(results.size(), std::size_t(1));
    QCOMPARE(results[0].Result, TUploadResult::Verified);
    QCOMPARE(file.appends, 1);

    const QStringList lines = Lines(log.lines);
    QVERIFY(
        lines.contains(QStringLiteral("Update verified: MIRAVO TWO (0A1B2C3D) IP:198.51.100.7 reports version 08.")));
    const QString journalError =
        QStringLiteral("ERROR: the update journal /journal/journal.csv could not be written (No "
                       "space left on device); the row of MIRAVO TWO (0A1B2C3D) "
                       "IP:198.51.100.7 is not in it.");
    QCOMPARE(lines.count(journalError), failing ? 1 : 0);
    if (failing) {
        QVERIFY(file.content.empty());
        QCOMPARE(lines.last(), journalError); // after the result's line
    } else {
        const std::string header = TUpdateJournal::Header();
        QCOMPARE(file.content.substr(0, header.size()), header);
        QCOMPARE(file.content.substr(header.size()), TUpdateJournal::Row(results[0]));
        QVERIFY(file.content.find(",MIRAVO TWO,07,08,miravotwo_08.zrn," + Sha256Hex("only line\n") + ",1,verified,") !=
                std::string::npos);
    }
}

namespace {
// A device link with a journal on a fake file, the interface (MIRAVO TWO,
// version 07) found and locked on it.
struct TJournalLink {
    TGlobalStateReset globals;
    TLogRecorder log;
    QTemporaryDir dir;
    TFakeUdpEndpoint udp;
    TFakeAppendFile file;
    TUpdateJournal journal{file};
    TDeviceLink link{udp};
    std::vector<TUploadRecord> results;

    explicit TJournalLink(const QString& language = QStringLiteral("en"))
    {
        SetLanguage(language);
        link.Verifier.SetJournal(&journal);
        link.Verifier.AddResultListener([this](const TUploadRecord& r) { results.push_back(r); });
        Receive(PingReply(kID, 1, '0', '7'));
        link.Cycle.Tasks(); // opLock
        Receive(LockReply(kID));
        link.Cycle.Tasks();
    }
    void Receive(const QByteArray& data) { link.Processor.GotResponse(ToBytes(data), kIP); }
    TKorvaneDevice& Device() { return link.Devices.Items(0); }
    // The journal's rows after its header.
    std::string Rows() const
    {
        const std::string header = TUpdateJournal::Header();
        return file.content.size() > header.size() ? file.content.substr(header.size()) : std::string();
    }
};
} // namespace

void TestUpdateVerifier::journalHashOfBytesSent_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("LF") << QByteArray("one\ntwo\n");
    QTest::newRow("CR LF") << QByteArray("one\r\ntwo\r\n");
    QTest::newRow("last line without break") << QByteArray("one\ntwo");
    QTest::newRow("empty lines and a final CR") << QByteArray("\n\none\r");
}

void TestUpdateVerifier::journalHashOfBytesSent()
{
    // The row of an upload sent whole holds the SHA-256 of the bytes that
    // went out: with the file unchanged, the file's own.
    QFETCH(QByteArray, content);
    TJournalLink f;
    TKorvaneDevice& d = f.Device();
    d.OpenFirmwareFile(WriteFile(f.dir, QStringLiteral("miravotwo_08.zrn"), content), "08", 0);
    d.SendNextFirmwareData();
    for (int guard = 0; d.State() == ldWaitNext && guard < 10; ++guard) {
        f.Receive(LineReply(kID, 0));
    }
    QCOMPARE(d.State(), ldSendDoneAndUnlock);
    QVERIFY(d.SentSha256().empty()); // taken as the final datagram goes
    testsupport::PassQuietWindow(d, [&] { f.link.Cycle.Tasks(); });
    QCOMPARE(f.link.Devices.Count(), std::size_t(0));
    f.Receive(PingReply(kID, 1, '0', '8'));
    QCOMPARE(f.results.size(), std::size_t(1));
    QCOMPARE(f.results[0].Result, TUploadResult::Verified);
    QCOMPARE(f.results[0].Sha256, Sha256Hex(ToStd(content)));
    QVERIFY(f.Rows().find(",miravotwo_08.zrn," + Sha256Hex(ToStd(content)) + ",") != std::string::npos);
}

void TestUpdateVerifier::lineTooLongJournaled_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("detail");
    QTest::newRow("en: line 1") << "en" << QByteArray(484, 'A') + "\n"
                                << QStringLiteral(
                                       "the firmware file was refused: line 1 is longer than 483 characters");
    QTest::newRow("pt-br: line 3") << "pt-br"
                                   << "a\nb\n" + QByteArray(600, 'A')
                                   << QStringLiteral("o arquivo de firmware foi recusado: a linha 3 tem mais de 483 "
                                                     "caracteres");
}

void TestUpdateVerifier::lineTooLongJournaled()
{
    // A file refused at its opening for a line too long: "Start update"
    // releases the interface, and the upload asked for has its result and
    // its journal row all the same.
    QFETCH(QString, language);
    QFETCH(QByteArray, content);
    QFETCH(QString, detail);
    TJournalLink f(language);
    TKorvaneDevice& d = f.Device();
    QVERIFY_THROWS_EXCEPTION(
        EFirmwareLineTooLong,
        d.OpenFirmwareFile(WriteFile(f.dir, QStringLiteral("miravotwo_08.zrn"), content), "08", 0));
    f.udp.sent.clear();
    d.SendNextFirmwareData();
    QCOMPARE(d.State(), ldRemoveFromList);
    QCOMPARE(d.FailureCause(), TUploadFailure::LineTooLong);
    QList<QByteArray> sent;
    for (const auto& s : f.udp.sent) {
        sent.append(ToQByteArray(s.data));
    }
    QCOMPARE(sent, QList<QByteArray>{UnlockDatagram()});
    QCOMPARE(f.results.size(), std::size_t(1));
    QCOMPARE(f.results[0].Result, TUploadResult::Failed);
    QCOMPARE(QString::fromStdString(f.results[0].Detail), detail);
    QCOMPARE(f.results[0].LinesSent, 0);
    // Its row once the released interface answers discovery again.
    f.link.Cycle.Tasks();
    f.Receive(PingReply(kID, 1, '0', '7'));
    const std::string rows = f.Rows();
    QCOMPARE(rows, TUpdateJournal::Row(f.results[0]));
    QVERIFY(rows.find(",miravotwo_08.zrn,") != std::string::npos);
    QVERIFY(rows.find(",failed,") != std::string::npos);
    QVERIFY(rows.ends_with("," + TUpdateJournal::Field(detail.toStdString()) + ",1\r\n"));
}

// Runs the slots under a QCoreApplication, so no display is needed. The class with Q_OBJECT lives
// in a .cpp file, hence the moc output is included below it.
QTEST_GUILESS_MAIN(TestUpdateVerifier)
#include "tst_updateVerifier.moc"
