// The fleet model over a device link on a fake endpoint: the transitions of
// one entry (found, locked, upload, each result, the record re-created), what
// the watchers are told and when, the journal's last rows, the address
// doctor's findings, and the bound on the number of entries.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <QStringList>
#include <QtTest>

#include "fleet/batchRunner.h"
#include "fleet/journalTail.h"
#include "tests/support/quietWindow.h"
#include "tests/unit/fleetTestHelpers.h"

using namespace fleettest;

namespace {

const QByteArray kA = Id(0x4D, 0x1A, 0x00, 0x01);
const std::string kIPA = "198.51.100.21";
const QByteArray kB = Id(0x4D, 0x1A, 0x00, 0x02);
const QByteArray kC = Id(0x4D, 0x1A, 0x00, 0x03);

// Words for the tables of transitions_data. The switch has no default, so a compiler can warn when
// a state is added; a value outside the enumeration gives an empty word, which matches no row.
QString StateWord(TFleetState state)
{
    switch (state) {
    case TFleetState::Found:
        return QStringLiteral("found");
    case TFleetState::WaitingLock:
        return QStringLiteral("waiting-lock");
    case TFleetState::Ready:
        return QStringLiteral("ready");
    case TFleetState::Uploading:
        return QStringLiteral("uploading");
    case TFleetState::Verifying:
        return QStringLiteral("verifying");
    case TFleetState::Finished:
        return QStringLiteral("finished");
    }
    return {};
}

// The fixture of the transitions: MIRAVO ONE firmware 08 and 12 (three
// lines), none for MIRAVO TWO.
struct TTransitions : TFleetFixture {
    std::string file12;

    TTransitions()
    {
        // Two files of the model, so the newest is 12 and a ping that reports 10 stands as
        // outdated.
        AddFirmware("miravoone_08.zrn");
        file12 = AddFirmware("miravoone_12.zrn", "L1\nL2\nL3\n");
    }

    // Runs one step of a script (see transitions_data).
    void Step(const QString& step)
    {
        // A step is a word and an optional argument after a colon: "ack:3" gives "ack" and 3,
        // plain "ack" a count of 1. For pings the argument is the version text, "XX" included, and
        // the count made from it goes unused.
        const QString word = step.section(QLatin1Char(':'), 0, 0);
        const QString arg = step.section(QLatin1Char(':'), 1, 1);
        const int count = arg.isEmpty() ? 1 : arg.toInt();
        if (word == QLatin1String("ping")) {
            // The bytes of toLatin1 are a temporary that lives until the whole call ends, so the
            // pointer stays good inside Ping and must not be kept longer.
            Ping(kA, kIPA, 0, arg.isEmpty() ? "10" : arg.toLatin1().constData());
        } else if (word == QLatin1String("pingtwo")) {
            Ping(kA, kIPA, 1, arg.toLatin1().constData());
        } else if (word == QLatin1String("tick")) {
            // Only the fleet looks at the records; the link does not run a cycle, so a record just
            // found stays "found", where "cycle" would have it waiting for its lock.
            core.Fleet.Tick();
        } else if (word == QLatin1String("cycle")) {
            Cycles(count);
        } else if (word == QLatin1String("quiet")) {
            // Through the quiet window: its last cycle sends the final datagram.
            testsupport::PassQuietWindow(*Record(kA, kIPA), [this] { Cycles(); });
        } else if (word == QLatin1String("lock")) {
            Lock(kA, kIPA);
        } else if (word == QLatin1String("start")) {
            QCOMPARE(StartUpload(*Record(kA, kIPA), file12, "12"), TStartOutcome::Started);
        } else if (word == QLatin1String("ack")) {
            for (int i = 0; i < count; ++i) {
                Ack(kA, kIPA);
            }
        } else if (word == QLatin1String("refuse")) {
            Ack(kA, kIPA, 0xFF);
        } else if (word == QLatin1String("cancel")) {
            Record(kA, kIPA)->CancelProcess();
        } else if (word == QLatin1String("verify")) {
            // Sets how long the verifier waits for an interface to be seen again; the script gives
            // it first, before the upload it applies to.
            link.Verifier.SetVerifySeconds(count);
        } else if (word == QLatin1String("notstarted")) {
            // Hands the fleet a result directly, without a StartUpload, so the record stays ready
            // and the entry has no lines: the row expects 0 of 0.
            TFleetResult r;
            r.Result = TBatchResult::Failed;
            r.Reason = TFleetReason::NotStarted;
            core.Fleet.NoteResult(kIPA, IdText(kA), r);
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }
};

} // namespace

// Each test builds a fixture of its own, so no state passes between them and no init or cleanup is
// needed. The fake interface speaks through the fixture's Ping, Lock and Ack, and the watchers are
// told of the outcome when Cycles runs or TellWatchers is called. The tests then read the entries
// from core.Fleet and the calls from watcher.calls, often clearing the calls first so that only
// later ones count.
class TestFleet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void transitions_data();
    void transitions();
    void standing_data();
    void standing();
    void watchersHearEachChangeOnce();
    void recordRecreatedKeepsItsEntry();
    void journalRowAtStart();
    void journalReader_data();
    void journalReader();
    void findingsOfBothPairs();
    void findingsPastTheDoctorsBound();
    void marksOfFindingsDroppedPastTheDoctorsBound();
    void marksOfResultsDroppedPastTheVerifiersBound();
    void toldAtOnceWhenAsked();
    void catalogueReadAgain();
    void catalogueFollowsTheFolder();
    void newestLocalIsWhatABatchSends();
    void folderGoneSaidForEachInterface();
    void boundDropsOldestEntriesWithoutRecord();
};

void TestFleet::transitions_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("category");
    // Whether the entry still has a record: the entry outlives it, since the record goes after the
    // final datagram, a cancel or a time-out.
    QTest::addColumn<bool>("present");
    // Number of the line being sent, counted from 1: the start gives 1 and each answer adds 1, up
    // to the last line. It stays 0 of 0 until an upload starts.
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("result"); // its word; "" for none
    QTest::addColumn<QString>("reason"); // in English

    // The first cycle takes the record from found to waiting for its lock, the second, after the
    // answer, to ready.
    const QString ready = QStringLiteral("ping,cycle,lock,cycle");
    // Three answers for the three lines, then the quiet window, after which the record is gone and
    // the verifier waits for the interface.
    const QString sent = ready + QStringLiteral(",start,ack:3,quiet");
    QTest::newRow("found") << QStringLiteral("ping,tick") << QStringLiteral("found") << QStringLiteral("outdated")
                           << true << 0 << 0 << QStringLiteral("") << QStringLiteral("");
    QTest::newRow("waiting for its lock")
        << QStringLiteral("ping,cycle") << QStringLiteral("waiting-lock") << QStringLiteral("outdated") << true << 0
        << 0 << QStringLiteral("") << QStringLiteral("");
    QTest::newRow("locked") << ready << QStringLiteral("ready") << QStringLiteral("outdated") << true << 0 << 0
                            << QStringLiteral("") << QStringLiteral("");
    QTest::newRow("locked, current") << QStringLiteral("ping:12,cycle,lock,cycle") << QStringLiteral("ready")
                                     << QStringLiteral("current") << true << 0 << 0 << QStringLiteral("")
                                     << QStringLiteral("");
    QTest::newRow("locked, newer") << QStringLiteral("ping:14,cycle,lock,cycle") << QStringLiteral("ready")
                                   << QStringLiteral("newer") << true << 0 << 0 << QStringLiteral("")
                                   << QStringLiteral("");
    // XX stands where the two digits would be; with no version to compare, the entry counts as
    // outdated rather than current or newer.
    QTest::newRow("no version reported") << QStringLiteral("ping:XX,cycle,lock,cycle") << QStringLiteral("ready")
                                         << QStringLiteral("outdated") << true << 0 << 0 << QStringLiteral("")
                                         << QStringLiteral("");
    QTest::newRow("no firmware for its model")
        << QStringLiteral("pingtwo:07,cycle,lock,cycle") << QStringLiteral("ready") << QStringLiteral("no-firmware")
        << true << 0 << 0 << QStringLiteral("") << QStringLiteral("");
    QTest::newRow("uploading") << ready + QStringLiteral(",start,ack,cycle") << QStringLiteral("uploading")
                               << QStringLiteral("uploading") << true << 2 << 3 << QStringLiteral("")
                               << QStringLiteral("");
    QTest::newRow("last line sent") << ready + QStringLiteral(",start,ack:2,cycle") << QStringLiteral("uploading")
                                    << QStringLiteral("uploading") << true << 3 << 3 << QStringLiteral("")
                                    << QStringLiteral("");
    QTest::newRow("every line acknowledged: the quiet window")
        << ready + QStringLiteral(",start,ack:3,cycle:5") << QStringLiteral("uploading") << QStringLiteral("uploading")
        << true << 3 << 3 << QStringLiteral("") << QStringLiteral("");
    // The record is gone but the entry is not: it keeps the category of its upload until the
    // verifier has a result.
    QTest::newRow("verifying") << sent << QStringLiteral("verifying") << QStringLiteral("uploading") << false << 3 << 3
                               << QStringLiteral("") << QStringLiteral("");
    // Seen again with the version that was sent. The new record is already in its next round,
    // waiting for a lock, while the category shows the result of the upload.
    QTest::newRow("verified") << sent + QStringLiteral(",ping:12,cycle") << QStringLiteral("waiting-lock")
                              << QStringLiteral("verified") << true << 3 << 3 << QStringLiteral("verified")
                              << QStringLiteral("reports 12");
    // Reports 10 after 12 was sent. The step after the ping is a tick and not a cycle, so the new
    // record is still "found".
    QTest::newRow("mismatch") << sent + QStringLiteral(",ping:10,tick") << QStringLiteral("found")
                              << QStringLiteral("mismatch") << true << 3 << 3 << QStringLiteral("mismatch")
                              << QStringLiteral("reports 10, 12 was sent");
    // The wait is set to 1 second and 20 cycles cover it, the same number that
    // catalogueFollowsTheFolder counts between two looks at the folder.
    QTest::newRow("not seen again") << QStringLiteral("verify:1,") + sent + QStringLiteral(",cycle:20")
                                    << QStringLiteral("finished") << QStringLiteral("not-seen") << false << 3 << 3
                                    << QStringLiteral("not-seen") << QStringLiteral("not seen again within 1 s");
    // A refusal ends the upload at its line, but unlike a time-out it leaves the record in place:
    // present is true.
    QTest::newRow("line refused") << ready + QStringLiteral(",start,refuse,cycle") << QStringLiteral("finished")
                                  << QStringLiteral("refused") << true << 1 << 3 << QStringLiteral("refused")
                                  << QStringLiteral("refused line 1 of 3");
    QTest::newRow("line not answered") << ready + QStringLiteral(",start,cycle:501") << QStringLiteral("finished")
                                       << QStringLiteral("timed-out") << false << 1 << 3 << QStringLiteral("timeout")
                                       << QStringLiteral("no answer to line 1 of 3");
    // Released after its time-out and not seen again after every opUnlock.
    QTest::newRow("line not answered, release unconfirmed")
        << ready + QStringLiteral(",start,cycle:501,cycle:230") << QStringLiteral("finished")
        << QStringLiteral("timed-out") << false << 1 << 3 << QStringLiteral("timeout")
        << QStringLiteral("no answer to line 1 of 3; could not confirm that it was released; it may stay locked until "
                          "it is restarted");
    QTest::newRow("lock not granted") << QStringLiteral("ping,cycle:1002") << QStringLiteral("finished")
                                      << QStringLiteral("timed-out") << false << 0 << 0 << QStringLiteral("timeout")
                                      << QStringLiteral("lock not granted");
    QTest::newRow("cancelled") << ready + QStringLiteral(",start,ack,cancel,cycle") << QStringLiteral("finished")
                               << QStringLiteral("cancelled") << false << 2 << 3 << QStringLiteral("cancelled")
                               << QStringLiteral("cancelled at line 2 of 3");
    QTest::newRow("restarted during the upload")
        << ready + QStringLiteral(",start,ack,ping,tick") << QStringLiteral("found") << QStringLiteral("failed") << true
        << 2 << 3 << QStringLiteral("failed") << QStringLiteral("stopped at line 2 of 3");
    QTest::newRow("could not start") << ready + QStringLiteral(",notstarted") << QStringLiteral("ready")
                                     << QStringLiteral("failed") << true << 0 << 0 << QStringLiteral("failed")
                                     << QStringLiteral("could not be started");
    // Being seen again clears the time-out from the category, which goes back to the version's
    // standing, but the entry keeps the result itself and its reason.
    QTest::newRow("a failure until seen again")
        << QStringLiteral("ping,cycle:1002,ping,tick") << QStringLiteral("found") << QStringLiteral("outdated") << true
        << 0 << 0 << QStringLiteral("timeout") << QStringLiteral("lock not granted");
    // The new start sets the category and the line numbers, while the earlier upload's result
    // stays on the entry as the new one runs.
    QTest::newRow("verified until the next start")
        << sent + QStringLiteral(",ping:12,cycle,lock,cycle,start") << QStringLiteral("uploading")
        << QStringLiteral("uploading") << true << 1 << 3 << QStringLiteral("verified") << QStringLiteral("reports 12");
}

void TestFleet::transitions()
{
    QFETCH(QString, script);
    QFETCH(QString, state);
    QFETCH(QString, category);
    QFETCH(bool, present);
    QFETCH(int, line);
    QFETCH(int, lines);
    QFETCH(QString, result);
    QFETCH(QString, reason);

    TTransitions f;
    for (const QString& step : script.split(QLatin1Char(','))) {
        f.Step(step);
    }
    // Some scripts end with a step that runs no cycle, such as "start" or "notstarted"; this tick
    // brings the entry up to date before it is read.
    f.core.Fleet.Tick();
    QCOMPARE(f.core.Fleet.Count(), std::size_t(1)); // one interface, one entry, whatever its record did
    const TFleetEntry& e = f.core.Fleet.Entry(0);
    QCOMPARE(e.IP, kIPA);
    QCOMPARE(e.ID, std::string("4D1A0001"));
    QCOMPARE(StateWord(e.State), state);
    QCOMPARE(QString::fromUtf8(FleetCategoryWord(e.Category)), category);
    QCOMPARE(e.Present, present);
    // The entry and its record must agree: Record gives null exactly when the entry says it is not
    // present.
    QCOMPARE(f.core.Fleet.Record(0) != nullptr, present);
    QCOMPARE(e.Line, line);
    QCOMPARE(e.Lines, lines);
    // A null QString and an empty one compare equal, so an entry without a result matches the ""
    // of its row.
    QCOMPARE(e.Result ? QString::fromUtf8(BatchResultWord(e.Result->Result)) : QString(), result);
    QCOMPARE(e.Result ? QString::fromStdString(FleetReasonText(*e.Result)) : QString(), reason);
    QCOMPARE(f.core.Fleet.CountOf(e.Category), std::size_t(1));
    // An entry belongs to one category at a time, so the counts over all categories must add up to
    // the one entry.
    std::size_t total = 0;
    for (const std::size_t n : f.core.Fleet.Counts()) {
        total += n;
    }
    QCOMPARE(total, std::size_t(1));
}

void TestFleet::standing_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("newest");
    QTest::addColumn<QString>("standing");
    QTest::newRow("older") << QStringLiteral("10") << QStringLiteral("12") << QStringLiteral("outdated");
    QTest::newRow("same") << QStringLiteral("12") << QStringLiteral("12") << QStringLiteral("current");
    QTest::newRow("newer") << QStringLiteral("14") << QStringLiteral("12") << QStringLiteral("newer");
    QTest::newRow("none reported") << QStringLiteral("XX") << QStringLiteral("12") << QStringLiteral("outdated");
    QTest::newRow("no local file") << QStringLiteral("10") << QString() << QStringLiteral("no-firmware");
    // Taken as text, "1B" and "1a" would have an order; as versions neither counts, since a
    // version to compare has two digits. The outcome is outdated, as for XX.
    QTest::newRow("not two digits: no version to compare")
        << QStringLiteral("1B") << QStringLiteral("1a") << QStringLiteral("outdated");
    QTest::newRow("same but for case: offered")
        << QStringLiteral("1a") << QStringLiteral("1A") << QStringLiteral("outdated");
}

void TestFleet::standing()
{
    QFETCH(QString, version);
    QFETCH(QString, newest);
    QFETCH(QString, standing);
    const TFleetStanding s = StandingOf(version.toStdString(), newest.toStdString());
    // The standing is turned into its category so that FleetCategoryWord can name it. Whatever is
    // not outdated, current or newer becomes no-firmware.
    const TFleetCategory asCategory = s == TFleetStanding::Outdated  ? TFleetCategory::Outdated
                                      : s == TFleetStanding::Current ? TFleetCategory::Current
                                      : s == TFleetStanding::Newer   ? TFleetCategory::Newer
                                                                     : TFleetCategory::NoFirmware;
    QCOMPARE(QString::fromUtf8(FleetCategoryWord(asCategory)), standing);
}

void TestFleet::watchersHearEachChangeOnce()
{
    TFleetFixture f;
    f.AddFirmware("miravoone_12.zrn");
    const QByteArray b = Id(0x4D, 0x1A, 0x00, 0x02);
    f.Ping(kA, kIPA);
    f.Ping(b, "198.51.100.22");
    f.Cycles();
    // Both pings fall in one cycle and are told in one call. New entries are given by FirstNew,
    // the index where they begin, and are not repeated in Changed.
    QCOMPARE(f.watcher.calls.size(), std::size_t(1));
    QCOMPARE(f.watcher.calls[0].FirstNew, std::size_t(0)); // both new, in the order found
    QVERIFY(f.watcher.calls[0].Changed.empty());
    QVERIFY(f.watcher.calls[0].Removed.empty());
    QCOMPARE(f.core.Fleet.Entry(0).ID, std::string("4D1A0001"));
    QCOMPARE(f.core.Fleet.Entry(1).ID, std::string("4D1A0002"));

    // The second one locked: only its entry changed, in the next cycle.
    f.Lock(b, "198.51.100.22");
    // The answer to the lock alone tells nothing; the watchers hear of it in the next cycle.
    QCOMPARE(f.watcher.calls.size(), std::size_t(1));
    f.Cycles();
    QCOMPARE(f.watcher.calls.size(), std::size_t(2));
    QCOMPARE(f.watcher.calls[1].Changed, std::vector<std::size_t>{1});
    QCOMPARE(f.watcher.calls[1].FirstNew, std::size_t(2));

    // Nothing changes: nothing is said, cycle after cycle (the first still
    // waits for its lock, the second for its start).
    f.Lock(kA, kIPA);
    f.Cycles();
    QCOMPARE(f.watcher.calls.size(), std::size_t(3));
    QCOMPARE(f.watcher.calls[2].Changed, std::vector<std::size_t>{0});
    // At one look in 20 cycles, these 200 take in about ten looks at the firmware folder, and an
    // unchanged folder must stay silent too.
    f.Cycles(200);
    QCOMPARE(f.watcher.calls.size(), std::size_t(3));

    // Several changes of one entry in one cycle: one index.
    TKorvaneDevice* record = f.Record(kA, kIPA);
    QCOMPARE(StartUpload(*record, (f.folder.Folder() / "miravoone_12.zrn").string(), "12"), TStartOutcome::Started);
    f.Ack(kA, kIPA);
    f.Ack(kA, kIPA);
    f.Cycles();
    QCOMPARE(f.watcher.calls.size(), std::size_t(4));
    QCOMPARE(f.watcher.calls[3].Changed, std::vector<std::size_t>{0});
    QCOMPARE(f.core.Fleet.Entry(0).Line, 3);
}

void TestFleet::recordRecreatedKeepsItsEntry()
{
    TFleetFixture f;
    // A file of one line, so a single answer completes the upload.
    const std::string file = f.AddFirmware("miravoone_12.zrn", "L1\n");
    const QByteArray b = Id(0x4D, 0x1A, 0x00, 0x02);
    f.Ready(kA, kIPA);
    f.Ready(b, "198.51.100.22");
    QCOMPARE(StartUpload(*f.Record(kA, kIPA), file, "12"), TStartOutcome::Started);
    f.Ack(kA, kIPA);
    testsupport::PassQuietWindow(*f.Record(kA, kIPA), [&f] { f.Cycles(); }); // the final datagram; the record goes
    QVERIFY(f.Record(kA, kIPA) == nullptr);
    f.watcher.calls.clear();

    // Found again: a new record, the same entry at the same place; the list
    // of records now has it last.
    f.Ping(kA, kIPA, 0, "12");
    f.Cycles();
    // Places in the link's record list move when a record goes and comes back; places in the fleet
    // do not. IndexOf below leads from the record, now second, to entry 0.
    QCOMPARE(f.link.Devices.Items(1).GetIDAsText(), std::string("4D1A0001"));
    QCOMPARE(f.core.Fleet.Count(), std::size_t(2));
    QCOMPARE(f.core.Fleet.Entry(0).ID, std::string("4D1A0001"));
    QCOMPARE(f.core.Fleet.Entry(0).Category, TFleetCategory::Verified);
    QCOMPARE(f.core.Fleet.Entry(0).Version, std::string("12"));
    QCOMPARE(f.core.Fleet.IndexOf(*f.Record(kA, kIPA)), std::optional<std::size_t>(0));
    QCOMPARE(f.watcher.calls.size(), std::size_t(1));
    QCOMPARE(f.watcher.calls[0].Changed, std::vector<std::size_t>{0});
    QCOMPARE(f.watcher.calls[0].FirstNew, std::size_t(2)); // nothing new
}

void TestFleet::journalRowAtStart()
{
    TFleetFixture f;
    const std::string path = (f.folder.Folder().parent_path() / "journal.csv").string();
    {
        // Binary mode keeps each \r\n as written on every platform. The block closes the file
        // before ReadJournal opens it.
        std::ofstream out(path, std::ios::binary);
        // A journal with a column added after "seconds", a quoted file name,
        // and two rows of the first interface: the last one counts.
        out << "start,end,ip,id,model,version_before,version_sent,file,sha256,lines,result,seconds,detail\r\n"
            << "2026-12-01T10:00:00+00:00,2026-12-01T10:00:05+00:00,198.51.100.21,4D1A0001,MIRAVO ONE,08,10,"
               "miravoone_10.zrn,aa,3,verified,5.0,\r\n"
            << "2026-12-02T10:00:00+00:00,2026-12-02T10:00:09+00:00,198.51.100.21,4d1a0001,MIRAVO ONE,10,12,"
               "\"mira,voone_12.zrn\",bb,3,refused,9.0,\"line 2, refused\"\r\n"
            << "2026-12-02T11:00:00+00:00,2026-12-02T11:00:01+00:00,198.51.100.29,4D1A0009,MIRAVO TWO,05,07,"
               "miravotwo_07.zrn,cc,3,timeout,1.0,\r\n";
    }
    // Read before the first ping: an entry that appears later still gets its row.
    f.core.ReadJournal(path);
    f.Ping(kA, kIPA);
    f.Ping(Id(0x4D, 0x1A, 0x00, 0x02), "198.51.100.22");
    f.Cycles();
    const TFleetEntry& a = f.core.Fleet.Entry(0);
    QVERIFY(a.JournalRow != nullptr);
    // The later row wins although its ID is in small letters, 4d1a0001 against 4D1A0001, so IDs
    // are matched without regard to case.
    QCOMPARE(a.JournalRow->Result, std::string("refused"));
    QCOMPARE(a.JournalRow->Start, std::string("2026-12-02T10:00:00+00:00"));
    // The quotes go and the comma inside stays: the name is not cut in two, and the columns after
    // it keep their places.
    QCOMPARE(a.JournalRow->File, std::string("mira,voone_12.zrn"));
    QCOMPARE(a.JournalRow->Detail, std::string("line 2, refused"));
    QVERIFY(!a.Result.has_value()); // nothing of this run yet
    QVERIFY(f.core.Fleet.Entry(1).JournalRow == nullptr);
}

void TestFleet::journalReader_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<QStringList>("rows"); // "ID result" of each row read

    const QByteArray header = "start,end,ip,id,model,version_before,version_sent,file,sha256,lines,result,seconds\r\n";
    const QByteArray row1 = "s,e,198.51.100.21,4D1A0001,MIRAVO ONE,08,10,a.zrn,aa,3,verified,5.0\r\n";
    // The quoted file name holds a line end, so a reader that split the text at each line end
    // would cut this row in two.
    const QByteArray row2 = "s,e,198.51.100.22,4D1A0002,MIRAVO ONE,08,10,\"b\r\nc.zrn\",aa,3,mismatch,5.0\r\n";
    const QByteArray row3 = "s,e,198.51.100.23,4D1A0003,MIRAVO ONE,08,10,d.zrn,aa,3,refused,5.0\r\n";
    QTest::newRow("whole journal") << header + row1 + row2 + row3 << 4096
                                   << L({"4D1A0001 verified", "4D1A0002 mismatch", "4D1A0003 refused"});
    // The limit reaches 10 bytes past row3 into the end of row1, so row1 is met only in part and
    // must be left out, not read from its middle.
    QTest::newRow("last rows only") << header + row1 + row3 << int(row3.size() + 10) << L({"4D1A0003 refused"});
    // Columns are found by the names in the header, not by position, and the extra one is passed
    // over. The last row has all its fields and counts though no line end follows it.
    QTest::newRow("columns in another order, one more")
        << QByteArray("result,id,extra\nfailed,4D1A0005,x\ncancelled,4D1A0006,y") << 4096
        << L({"4D1A0005 failed", "4D1A0006 cancelled"});
    // The first row has an ID of six digits instead of eight, the second the result word "done";
    // both are left out and row3 after them is still read.
    QTest::newRow("rows that are no journal rows left out")
        << header + "s,e,ip,4D1A00,m,a,b,c,d,3,verified,1\r\ns,e,ip,4D1A0007,m,a,b,c,d,3,done,1\r\n" + row3 << 4096
        << L({"4D1A0003 refused"});
    // The last row stops before its result column and is dropped, while the whole row before it
    // stays.
    QTest::newRow("a row cut off by the writer")
        << header + row1 + "s,e,198.51.100.23,4D1A0003,MIR" << 4096 << L({"4D1A0001 verified"});
    QTest::newRow("no journal header") << QByteArray("a,b,c\n1,2,3\n") << 4096 << QStringList();
    QTest::newRow("empty") << QByteArray() << 4096 << QStringList();
}

void TestFleet::journalReader()
{
    QFETCH(QByteArray, text);
    QFETCH(int, maxBytes);
    QFETCH(QStringList, rows);
    TTempFirmwareFolder folder;
    const std::string path = (folder.Folder() / "journal.csv").string();
    std::ofstream(path, std::ios::binary) << text.toStdString();
    QStringList got;
    for (const TJournalRow& row : ReadJournalTail(path, static_cast<std::size_t>(maxBytes))) {
        got.append(QString::fromStdString(row.ID + " " + row.Result));
    }
    QCOMPARE(got, rows);
}

void TestFleet::findingsOfBothPairs()
{
    TFleetFixture f;
    const QByteArray b = Id(0x4D, 0x1A, 0x00, 0x02);
    f.Ping(kA, kIPA);
    f.Cycles();
    f.watcher.calls.clear();
    f.Ping(b, kIPA); // another ID on the same address
    f.Cycles();
    // One finding about a pair goes to both entries. A was known and is told as changed; B is new,
    // so FirstNew alone names it.
    QCOMPARE(f.core.Fleet.Entry(0).Findings.size(), std::size_t(1));
    QCOMPARE(f.core.Fleet.Entry(0).Findings[0].Kind, TFindingKind::SharedAddress);
    QCOMPARE(f.core.Fleet.Entry(1).Findings.size(), std::size_t(1));
    QCOMPARE(f.watcher.calls.size(), std::size_t(1));
    QCOMPARE(f.watcher.calls[0].Changed, std::vector<std::size_t>{0});
    QCOMPARE(f.watcher.calls[0].FirstNew, std::size_t(1));
}

// The doctor keeps only its latest findings: those made after it dropped
// older ones still reach the interfaces they concern.
void TestFleet::findingsPastTheDoctorsBound()
{
    TFleetFixture f;
    f.link.Doctor.SetMaxFindings(1);
    const QByteArray b = Id(0x4D, 0x1A, 0x00, 0x02);
    const QByteArray c = Id(0x4D, 0x1A, 0x00, 0x03);
    f.Ping(kA, kIPA);
    f.Ping(c, "198.51.100.22");
    f.Cycles();
    f.Ping(b, kIPA); // another ID on A's address
    f.Cycles();
    // Entries stand in the order found: A at 0, C at 1, B at 2. C has no part yet in the finding
    // about A's address.
    QCOMPARE(f.core.Fleet.Entry(0).Findings.size(), std::size_t(1));
    QVERIFY(f.core.Fleet.Entry(1).Findings.empty());
    f.Ping(c, kIPA); // C on a second address, and on A's: older findings are dropped
    f.Cycles();
    // FindingCount goes on counting findings that were dropped, while All holds those kept: above
    // 1 here against exactly 1.
    QVERIFY(f.link.Doctor.FindingCount() > 1);
    QCOMPARE(f.link.Doctor.All().size(), std::size_t(1));
    QVERIFY(!f.core.Fleet.Entry(1).Findings.empty());
}

// When the doctor drops older findings past its bound, the entries that had
// findings are named among the marks (their panels read theirs again); the
// entries keep what they had.
void TestFleet::marksOfFindingsDroppedPastTheDoctorsBound()
{
    TFleetFixture f;
    f.link.Doctor.SetMaxFindings(1);
    f.Ping(kA, kIPA);
    f.Ping(kB, kIPA); // another ID on A's address: one finding about both
    f.Cycles();
    QCOMPARE(f.core.Fleet.Entry(0).Findings.size(), std::size_t(1));
    QCOMPARE(f.core.Fleet.Entry(1).Findings.size(), std::size_t(1));
    QVERIFY(f.watcher.calls.back().Marks.empty());
    // Takes the change to waiting for a lock out of the way, so that the call checked below has
    // Changed empty.
    f.Cycles(); // both wait for their locks
    f.watcher.calls.clear();

    f.Ping(kC, "198.51.100.23");
    f.Ping(kC, "198.51.100.24"); // one ID on two addresses: A's and B's finding is dropped
    f.Cycles();
    QVERIFY(f.link.Doctor.Findings(kIPA, IdText(kA)).empty());
    QCOMPARE(f.watcher.calls.size(), std::size_t(1));
    // Marks and Changed are separate: the doctor no longer has the finding, but entries 0 and 1
    // hold the same as before, so they are named in Marks and not in Changed.
    QCOMPARE(f.watcher.calls[0].Marks, (std::vector<std::size_t>{0, 1}));
    QVERIFY(f.watcher.calls[0].Changed.empty());
    QCOMPARE(f.watcher.calls[0].FirstNew, std::size_t(2));
    QCOMPARE(f.core.Fleet.Entry(0).Findings.size(), std::size_t(1));
}

// The verifier keeps the last results up to its bound: the pair whose result
// it drops to keep another's is named among the marks (its entry holds
// nothing new), so that its panel takes its mark away; once.
void TestFleet::marksOfResultsDroppedPastTheVerifiersBound()
{
    TFleetFixture f;
    f.link.Verifier.SetMaxLastResults(1);
    const std::string file = f.AddFirmware("miravoone_12.zrn", "L1\n");
    const std::string ipB = "198.51.100.22";
    // Updated to 12 and found again with it: verified.
    const auto verified = [&f, &file](const QByteArray& id, const std::string& ip) {
        // Runs a whole update: found and locked, started, its single line answered, the quiet
        // window passed, then seen again reporting 12. The last cycle brings the verifier's result
        // to the entry.
        f.Ready(id, ip);
        QCOMPARE(StartUpload(*f.Record(id, ip), file, "12"), TStartOutcome::Started);
        f.Ack(id, ip);
        testsupport::PassQuietWindow(*f.Record(id, ip), [&f] { f.Cycles(); });
        f.Ping(id, ip, 0, "12");
        f.Cycles();
    };
    verified(kA, kIPA);
    QVERIFY(f.link.Verifier.LastResult(kIPA, IdText(kA)));
    f.Lock(kA, kIPA);
    f.Cycles(); // A waits for its start
    for (const TFleetChanges& changes : f.watcher.calls) {
        QVERIFY(changes.Marks.empty());
    }
    f.watcher.calls.clear();

    verified(kB, ipB);
    QVERIFY(!f.link.Verifier.LastResult(kIPA, IdText(kA)));
    QCOMPARE(f.watcher.calls.back().Marks, std::vector<std::size_t>{0});
    // The same call names B as changed by its own result and A for its mark alone.
    QCOMPARE(f.watcher.calls.back().Changed, std::vector<std::size_t>{1});
    QCOMPARE(f.core.Fleet.Entry(1).Category, TFleetCategory::Verified);
    QCOMPARE(f.core.Fleet.Entry(0).Category, TFleetCategory::Verified); // the entry's own result stays
    f.Lock(kB, ipB);
    f.Cycles();
    QVERIFY(f.watcher.calls.back().Marks.empty());
}

// TellWatchers says now what Tick would say at its end: an upload started
// outside the task cycle.
void TestFleet::toldAtOnceWhenAsked()
{
    TFleetFixture f;
    const std::string file = f.AddFirmware("miravoone_12.zrn");
    f.Ready(kA, kIPA);
    f.watcher.calls.clear();
    // Ready has run its cycles, so nothing is pending, and a call with nothing to say does not
    // reach the watchers.
    f.core.Fleet.TellWatchers();
    QVERIFY(f.watcher.calls.empty()); // nothing changed
    QCOMPARE(StartUpload(*f.Record(kA, kIPA), file, "12"), TStartOutcome::Started);
    f.core.Fleet.TellWatchers();
    QCOMPARE(f.watcher.calls.size(), std::size_t(1));
    QCOMPARE(f.watcher.calls[0].Changed, std::vector<std::size_t>{0});
    QCOMPARE(f.core.Fleet.Entry(0).State, TFleetState::Uploading);
    // The first call used up the change: asked again at once, it says nothing.
    f.core.Fleet.TellWatchers();
    QCOMPARE(f.watcher.calls.size(), std::size_t(1));
}

void TestFleet::catalogueReadAgain()
{
    TFleetFixture f;
    f.Ready(kA, kIPA, 1, "07");
    QCOMPARE(f.core.Fleet.Entry(0).Category, TFleetCategory::NoFirmware);
    QCOMPARE(f.Record(kA, kIPA)->State(), ldNoFirmwareFileForThisDevice);
    f.AddFirmware("miravotwo_09.zrn");
    // Five cycles end before the fleet's next look at the folder, which comes once in 20 cycles,
    // so the new file is not known yet.
    f.Cycles(5);
    QCOMPARE(f.core.Fleet.Entry(0).Category, TFleetCategory::NoFirmware); // read when asked, not every cycle
    f.core.Fleet.RefreshCatalogue();
    // RefreshCatalogue reads the folder at once and brings the entry up to date without a cycle:
    // 07 against the new 09 is outdated.
    QCOMPARE(f.core.Fleet.Entry(0).LocalVersion, std::string("09"));
    QCOMPARE(f.core.Fleet.Entry(0).Category, TFleetCategory::Outdated);
}

// Files added to and removed from the firmware folder while the program
// runs: seen within a second's cycles, in every entry, and the records that
// wait for their start named for their panels' lists.
void TestFleet::catalogueFollowsTheFolder()
{
    // The cycle counts below are built from the fleet's own period; the check on 20 shows when the
    // period or the length of a cycle changes.
    const int period = TaskCycles(TFleet::kFolderLookPeriod);
    QCOMPARE(period, 20);
    TFleetFixture f;
    const std::string file10 = f.AddFirmware("miravoone_10.zrn");
    TKorvaneDevice* ready = f.Ready(kA, kIPA, 0, "08");
    const std::string ipB = "198.51.100.22";
    f.Ping(kB, ipB, 0, "10"); // found, its lock asked for: not waiting for its start
    f.Cycles();
    const std::size_t a = *f.core.Fleet.Find(kIPA, IdText(kA));
    const std::size_t b = *f.core.Fleet.Find(ipB, IdText(kB));
    QCOMPARE(f.EntryOf(kA, kIPA).LocalVersion, std::string("10"));
    QCOMPARE(f.EntryOf(kB, ipB).Category, TFleetCategory::Current);

    // Gathers the Versions of every call since the last clear, in order, so an index told twice
    // would appear twice and fail the comparison.
    const auto versionsTold = [&f] {
        std::vector<std::size_t> told;
        for (const TFleetChanges& c : f.watcher.calls) {
            told.insert(told.end(), c.Versions.begin(), c.Versions.end());
        }
        return told;
    };

    // Added: not in the very next cycle (the folder is looked at once a
    // second), but within a second.
    const std::string file12 = f.AddFirmware("miravoone_12.zrn");
    f.watcher.calls.clear();
    f.Cycles();
    QCOMPARE(f.EntryOf(kA, kIPA).LocalVersion, std::string("10"));
    // Any 20 cycles in a row take in one look, wherever in the period the file was added.
    f.Cycles(period);
    QCOMPARE(f.EntryOf(kA, kIPA).LocalVersion, std::string("12"));
    QCOMPARE(f.EntryOf(kB, ipB).LocalVersion, std::string("12"));
    QCOMPARE(f.EntryOf(kB, ipB).Category, TFleetCategory::Outdated);
    // Both entries got the new version, but only A waits for its start and has a list to renew; B
    // is in Changed, going from current to outdated.
    QCOMPARE(versionsTold(), std::vector<std::size_t>{a});
    bool bChanged = false;
    for (const TFleetChanges& c : f.watcher.calls) {
        bChanged = bChanged || std::find(c.Changed.begin(), c.Changed.end(), b) != c.Changed.end();
    }
    QVERIFY(bChanged);

    // Nothing changes: nothing is said.
    f.watcher.calls.clear();
    f.Cycles(3 * period);
    QVERIFY(f.watcher.calls.empty());

    // Removed again.
    std::filesystem::remove(file12);
    f.Cycles(period);
    QCOMPARE(f.EntryOf(kA, kIPA).LocalVersion, std::string("10"));
    // With 12 gone the newest is 10 again, and B, which reports 10, goes back to current. A still
    // has a file to send and keeps waiting for its start.
    QCOMPARE(f.EntryOf(kB, ipB).Category, TFleetCategory::Current);
    QCOMPARE(versionsTold(), std::vector<std::size_t>{a});
    QCOMPARE(ready->State(), ldIsLockedUserMusTtart);

    // The model's last file gone: the record that waits gets the no-firmware
    // step, as at its lock; its panel is not asked to list.
    std::filesystem::remove(file10);
    f.watcher.calls.clear();
    f.Cycles(period);
    QCOMPARE(ready->State(), ldNoFirmwareFileForThisDevice);
    QCOMPARE(f.EntryOf(kA, kIPA).Category, TFleetCategory::NoFirmware);
    QCOMPARE(f.EntryOf(kB, ipB).Category, TFleetCategory::NoFirmware);
    QVERIFY(versionsTold().empty());
}

// The fleet's newest local version is the one a batch would send: two
// digits, as an interface reports them, so that "outdated" names exactly
// the interfaces the plan updates.
void TestFleet::newestLocalIsWhatABatchSends()
{
    TFleetFixture f;
    f.AddFirmware("miravoone_10.zrn");
    f.AddFirmware("miravoone_12.zrn");
    f.AddFirmware("miravoone_1a.zrn"); // after 12 in the panels' order
    f.AddFirmware("miravotwo_ab.zrn"); // the only file of MIRAVO TWO
    const std::string ipB = "198.51.100.22";
    const std::string ipC = "198.51.100.23";
    f.Ready(kA, kIPA, 0, "10");
    f.Ready(kB, ipB, 0, "12");
    TKorvaneDevice* two = f.Ready(kC, ipC, 1, "05");
    QCOMPARE(f.EntryOf(kA, kIPA).LocalVersion, std::string("12"));
    QCOMPARE(f.EntryOf(kA, kIPA).Category, TFleetCategory::Outdated);
    QCOMPARE(f.EntryOf(kB, ipB).LocalVersion, std::string("12"));
    QCOMPARE(f.EntryOf(kB, ipB).Category, TFleetCategory::Current);
    QCOMPARE(f.EntryOf(kC, ipC).LocalVersion, std::string());
    QCOMPARE(f.EntryOf(kC, ipC).Category, TFleetCategory::NoFirmware);
    // Its panel still lists "ab": the record waits for its start.
    QCOMPARE(two->State(), ldIsLockedUserMusTtart);

    TPlanChoice choice;
    // A reports 10 and is to be updated to 12, B already has 12, and C has no file that a batch
    // would send, so one update and two skips are expected.
    const TUpdatePlan plan = f.core.Runner.Plan(choice);
    QCOMPARE(plan.Updates().size(), std::size_t(1));
    QCOMPARE(plan.Updates()[0].ID, IdText(kA));
    QCOMPARE(plan.Updates()[0].Version, std::string("12"));
    QCOMPARE(plan.Skipped().size(), std::size_t(2));
    for (const TPlanEntry& skipped : plan.Skipped()) {
        const TFleetCategory category = f.core.Fleet.Entry(*f.core.Fleet.Find(skipped.IP, skipped.ID)).Category;
        // The two sides of each comparison must be true or false together, so a skip for one
        // reason goes with one category and with no other.
        QCOMPARE(skipped.Skip == TPlanSkip::AlreadyCurrent, category == TFleetCategory::Current);
        QCOMPARE(skipped.Skip == TPlanSkip::NoFirmware, category == TFleetCategory::NoFirmware);
    }
}

void TestFleet::folderGoneSaidForEachInterface()
{
    TFleetFixture f;
    f.AddFirmware("miravoone_12.zrn");
    // Three IDs on one address: entries and records are told apart by the address and the ID
    // together.
    const std::vector<QByteArray> ids{Id(0x4D, 0x1A, 0x00, 0x31), Id(0x4D, 0x1A, 0x00, 0x32),
                                      Id(0x4D, 0x1A, 0x00, 0x33)};
    for (const QByteArray& id : ids) {
        f.Ping(id, kIPA);
    }
    f.Cycles();
    // Removed after the interfaces were found and before their locks are answered, so the missing
    // folder is met when each lock is granted.
    std::filesystem::remove_all(f.folder.Folder());
    f.log.lines.clear();
    // All three locked in the same cycle: each is told, as each look would tell it.
    for (const QByteArray& id : ids) {
        f.Lock(id, kIPA);
    }
    f.Cycles();
    // Three lines for three interfaces in one cycle: what the first look learned does not silence
    // the others. The cast matches the signed type that std::count returns, as QCOMPARE needs both
    // sides of one type.
    QCOMPARE(std::count(f.log.lines.begin(), f.log.lines.end(), lNoFirmwareDirectory), std::ptrdiff_t(3));
    for (const QByteArray& id : ids) {
        QCOMPARE(f.Record(id, kIPA)->State(), ldNoFirmwareFileForThisDevice);
    }
}

void TestFleet::boundDropsOldestEntriesWithoutRecord()
{
    TFleetFixture f(2); // two records at once: a bound of 8 entries
    QCOMPARE(f.core.Fleet.MaxEntries(), std::size_t(8));
    std::vector<std::string> ids;
    // The nine come one after another, and each record is given up before the next ping, so the
    // limit of two records is not reached and only the entries pile up.
    for (int k = 0; k < 9; ++k) {
        const QByteArray id = Id(0x4D, 0x1A, 0x00, 0x10 + k);
        const std::string ip = "198.51.100." + std::to_string(30 + k);
        f.Ping(id, ip);
        if (k == 1) {
            f.Cycles(1002); // its lock not granted: a failure
        } else {
            // One cycle takes the record into the fleet, the second lets the cancel end it; what
            // is left is an entry without a record, and a cancel does not count as a failure when
            // entries are dropped.
            f.Cycles();
            f.Record(id, ip)->CancelProcess();
            f.Cycles();
        }
        ids.push_back(IdText(id));
    }
    // Past 8: down to 6, the oldest without a failure first, said once.
    QCOMPARE(f.core.Fleet.Count(), std::size_t(6));
    std::vector<TFleetChanges> removals;
    for (const TFleetChanges& c : f.watcher.calls) {
        if (!c.Removed.empty()) {
            removals.push_back(c);
        }
    }
    QCOMPARE(removals.size(), std::size_t(1));
    // Indexes as they were before the removal: entry 1 is the time-out and is passed over, so the
    // oldest others are 0, 2 and 3.
    QCOMPARE(removals[0].Removed, (std::vector<std::size_t>{0, 2, 3}));
    // Counted after the removal, unlike Removed: eight entries less three leave 0 to 4, and the
    // ninth comes at 5.
    QCOMPARE(removals[0].FirstNew, std::size_t(5)); // the ninth, appended in that cycle
    QCOMPARE(f.core.Fleet.Entry(0).ID, ids[1]);
    QCOMPARE(f.core.Fleet.Entry(0).Category, TFleetCategory::TimedOut);
    QCOMPARE(f.core.Fleet.Entry(1).ID, ids[4]);
    QCOMPARE(f.core.Fleet.Entry(5).ID, ids[8]);
    // A removed entry can no longer be found by its address and ID, and those kept answer with
    // their new index.
    QCOMPARE(f.core.Fleet.Find("198.51.100.30", ids[0]), std::optional<std::size_t>());
    QCOMPARE(f.core.Fleet.Find("198.51.100.38", ids[8]), std::optional<std::size_t>(5));
    std::size_t total = 0;
    for (const std::size_t n : f.core.Fleet.Counts()) {
        total += n;
    }
    QCOMPARE(total, std::size_t(6));
}

// Q_OBJECT is used in this source file itself, so the .moc made from it has to be included after
// the class.
QTEST_MAIN(TestFleet)
#include "tst_fleet.moc"
