// The batch runner over a device link on a fake endpoint: the one start path
// of an upload (a panel's "Start update" and every batch), the window's batch
// of locked interfaces (its log lines and summary), zornflash-cli's batch
// that locks only what it chose, an interrupted batch, "cancel selected", and
// the exit status and note zornflash-cli ends a batch with (BatchVerdict).

#include <string>
#include <vector>

#include <QStringList>
#include <QtTest>

#include "fleet/batchRunner.h"
#include "fleet/retry.h"
#include "link/updateJournal.h"
#include "tests/support/fakeAppendFile.h"
#include "tests/support/quietWindow.h"
#include "tests/unit/fleetTestHelpers.h"

using namespace fleettest;

namespace {

// The log and the plans show these IDs as 4D1A0001 to 4D1A0003, each used with the address of the
// same letter below.
const QByteArray kA = Id(0x4D, 0x1A, 0x00, 0x01);
const QByteArray kB = Id(0x4D, 0x1A, 0x00, 0x02);
const QByteArray kC = Id(0x4D, 0x1A, 0x00, 0x03);
const std::string kIPA = "198.51.100.21";
const std::string kIPB = "198.51.100.22";
const std::string kIPC = "198.51.100.23";

// A QStringList lets QCOMPARE name the first entry that differs.
QStringList Log(const std::vector<std::string>& lines)
{
    QStringList out;
    for (const std::string& line : lines) {
        out.append(QString::fromStdString(line));
    }
    return out;
}

// "IP result" of every item with a result, in the order of the results.
struct TResults {
    QStringList ended;
    QStringList started;
    // One (line sent, lines in the file) pair for each progress call.
    std::vector<std::pair<int, int>> progress;
    // Counts the OnFinished calls, which shows whether work joined a running batch or opened
    // another run.
    int finished = 0;

    // The handlers capture this object, so it must stay in place for as long as the runner may
    // call them.
    void Attach(TBatchRunner& runner)
    {
        runner.OnResult = [this](const TBatchItem& item) {
            // Dereferenced without a check: the runner has to set the item's result before it
            // calls OnResult.
            ended.append(QString::fromStdString(item.IP + " " + std::string(BatchResultWord(*item.Result))));
        };
        runner.OnStarted = [this](const TBatchItem& item) {
            started.append(QString::fromStdString(item.IP + " " + item.Version + " " + std::to_string(item.Lines)));
        };
        runner.OnProgress = [this](const TBatchItem&, std::int32_t line, std::int32_t lines) {
            progress.emplace_back(line, lines);
        };
        runner.OnFinished = [this](const TBatchSummary&) { ++finished; };
    }
};

// With requireReady the plan takes interfaces whose lock is already held, as StartReady() needs.
// Without it, interfaces merely found are planned too, which StartLocking() needs because it asks
// for the locks itself.
TPlanChoice AllOutdated(bool requireReady = true)
{
    TPlanChoice choice;
    choice.Mode = TPlanChoice::TMode::AllOutdated;
    choice.RequireReady = requireReady;
    return choice;
}

} // namespace

// Each test plays the interfaces by hand: Ping() makes one appear, Lock() grants its lock, Ack()
// accepts a line, and Cycles() lets the link and the runner act. An upload of a two-line file thus
// takes two acknowledgements, the quiet window with the final datagram after it, and a new ping
// whose version decides between verified and mismatch. Leaving out one of these steps leads to a
// time-out or to a batch that keeps running.
class TestBatchRunner : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startPath_data();
    void startPath();
    void readyBatch();
    void readyBatchJoinsAndCountsWhatDidNotStart();
    void readyBatchWithEmptyFile();
    void lockingBatch();
    void lockingBatchReleasesWhatIsStillLocked();
    void lockingBatchInterrupted();
    void cancelSelected();
    void lockingBatchRetries_data();
    void lockingBatchRetries();
    void retryNeverFindsItsInterface();
    void readyBatchTakesThoseWaitingForTheLock();
    void retryFailedOfTheWindow();
    void watchLocking();
    void watchReady();
    void readyRetriesWhenAsked();
    void verdict_data();
    void verdict();
};

namespace {

// The runner's steady clock in the test's hands, and the journal's rows.
struct TRetryFixture : TFleetFixture {
    // Moves by Pass() alone. Lock and line time-outs count cycles, while retry pauses and the wait
    // for an interface to join use this clock, so a test can let one pass without the other.
    std::chrono::steady_clock::time_point steady{};
    // Declared before the journal, which is built on it.
    TFakeAppendFile journalFile;
    TUpdateJournal journal{journalFile};
    TResults results;
    QStringList retries;

    TRetryFixture()
    {
        core.Runner.Clock = [this] { return steady; };
        link.Verifier.SetJournal(&journal);
        results.Attach(core.Runner);
        // The result is that of the attempt just ended, but item.Attempt already holds the number
        // of the next one: a first time-out reads "timeout attempt 2 in 2000 ms".
        core.Runner.OnRetry = [this](const TBatchItem& item, TBatchResult ended, std::chrono::milliseconds pause) {
            retries.append(QString::fromStdString(item.IP + " " + std::string(BatchResultWord(ended)) + " attempt " +
                                                  std::to_string(item.Attempt) + " in " +
                                                  std::to_string(pause.count()) + " ms"));
        };
    }
    // The journal is a member of this class and is destroyed before the link in the base class.
    // Without this call the verifier would be left with a pointer to a journal that no longer
    // exists.
    ~TRetryFixture() { link.Verifier.SetJournal(nullptr); }
    void Pass(std::chrono::milliseconds time) { steady += time; }
    // "result attempt" of every journal row after the header.
    QStringList Rows() const
    {
        QStringList rows;
        const QStringList lines =
            QString::fromStdString(journalFile.content).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // Starts at 1 to pass over the header row.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QStringList fields = lines[i].split(QLatin1Char(','));
            // Column 2 is the address, column 10 the result, and the last column the attempt.
            // value() gives an empty string for a missing column, so a short row fails the
            // comparison instead of the index. The plain split at commas relies on no field before
            // these holding a comma.
            rows.append(fields.value(2) + QLatin1Char(' ') + fields.value(10) + QLatin1Char(' ') + fields.last());
        }
        return rows;
    }
};

} // namespace

void TestBatchRunner::lockingBatchRetries_data()
{
    QTest::addColumn<int>("retries");
    QTest::addColumn<QString>("fault"); // of the first attempt: "line" (an acknowledgement lost), "lock" (never granted)
    QTest::addColumn<QStringList>("ended");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("retried");
    // The journal and the handlers differ on purpose here: each attempt writes its own row, while
    // OnResult reports the interface once, with the result that stands at the end.
    QTest::newRow("a line time-out, then verified")
        << 2 << "line" << L({"198.51.100.21 verified"})
        << L({"198.51.100.21 timeout 1", "198.51.100.21 verified 2"}) << 1;
    QTest::newRow("the lock not granted, then verified")
        << 2 << "lock" << L({"198.51.100.21 verified"})
        << L({"198.51.100.21 timeout 1", "198.51.100.21 verified 2"}) << 1;
    // The same fault without retries: the time-out goes straight to OnResult.
    QTest::newRow("no retries: the time-out stands")
        << 0 << "line" << L({"198.51.100.21 timeout"}) << L({"198.51.100.21 timeout 1"}) << 0;
    // Two retries are allowed and still none is made, because a refusal is an answer and not a
    // lost one.
    QTest::newRow("refused: never retried") << 2 << "refused" << L({"198.51.100.21 refused"})
                                            << L({"198.51.100.21 refused 1"}) << 0;
}

void TestBatchRunner::lockingBatchRetries()
{
    QFETCH(int, retries);
    QFETCH(QString, fault);
    QFETCH(QStringList, ended);
    QFETCH(QStringList, rows);
    QFETCH(int, retried);
    TRetryFixture f;
    f.AddFirmware("miravoone_12.zrn", "L1\nL2\n");
    f.core.Runner.SetRetries(retries);
    // From here the cycle steps just the interfaces a batch has chosen, so the ping below does not
    // lead to a lock request.
    f.core.Runner.StepOnlyChosen();
    f.Ping(kA, kIPA);
    f.Cycles();
    // The plan must not ask for readiness, since no lock is held yet.
    f.core.Runner.StartLocking(f.core.Runner.Plan(AllOutdated(false)));
    f.Cycles();
    // The second argument of SentTo() is the kind of datagram: in these tests 2 asks for the lock,
    // 4 carries a firmware line, 6 ends the upload and 7 releases the lock.
    QCOMPARE(f.SentTo(kIPA, 2), 1);
    if (fault == QLatin1String("lock")) {
        f.Cycles(1002); // the lock's time-out: the record goes
    } else {
        f.Lock(kA, kIPA);
        f.Cycles();
        if (fault == QLatin1String("refused")) {
            // An acknowledgement with 0xFF refuses the line.
            f.Ack(kA, kIPA, 0xFF);
            // Long enough for the refused interface's line time-out to pass too, so that its
            // record leaves before it is seen again.
            f.Cycles(510);
        } else {
            f.Cycles(502); // line 1 not acknowledged in time: released, the record goes
        }
    }
    // These rows end with their first attempt, so the part below about the pause and the second
    // attempt does not apply.
    if (retries == 0 || fault == QLatin1String("refused")) {
        f.Ping(kA, kIPA); // seen again: its release confirmed, its row written
        f.Cycles(3);
        QCOMPARE(f.results.ended, ended);
        QVERIFY(f.retries.isEmpty());
        QCOMPARE(f.Rows(), rows);
        QCOMPARE(f.core.Runner.Retried(), std::size_t(retried));
        return;
    }
    // The end of the first attempt was told as a retry and not as a result, and the batch goes on.
    QCOMPARE(f.retries, L({"198.51.100.21 timeout attempt 2 in 2000 ms"}));
    QVERIFY(f.core.Runner.Running());
    // Found again at once, but not asked for its lock before the pause has passed.
    f.Ping(kA, kIPA);
    // Cycles do not move the steady clock, so the pause has not begun to pass and the count of
    // lock requests stays at one.
    f.Cycles(3);
    QCOMPARE(f.SentTo(kIPA, 2), 1);
    // Exactly the pause: reaching it is enough, nothing beyond it is needed.
    f.Pass(std::chrono::milliseconds(2000));
    f.Cycles(2);
    QCOMPARE(f.SentTo(kIPA, 2), 2);
    f.Lock(kA, kIPA);
    f.Cycles();
    // One acknowledgement for each of the two lines; the first one brings out the second line.
    f.Ack(kA, kIPA);
    f.Ack(kA, kIPA);
    // The final datagram is held back until the quiet window has passed, so the interface must not
    // be seen again before this.
    testsupport::PassQuietWindow(*f.Record(kA, kIPA), [&f] { f.Cycles(); });
    // Reporting the new version, 12, makes the result verified.
    f.Ping(kA, kIPA, 0, "12");
    f.Cycles();
    QCOMPARE(f.results.ended, ended);
    QCOMPARE(f.Rows(), rows);
    QCOMPARE(f.core.Runner.Retried(), std::size_t(retried));
    // The summary counts interfaces.
    QCOMPARE(f.core.Runner.Summary().Total(), 1);
    QVERIFY(!f.core.Runner.Running());
}

void TestBatchRunner::retryNeverFindsItsInterface()
{
    TRetryFixture f;
    f.AddFirmware("miravoone_12.zrn", "L1\nL2\n");
    f.core.Runner.SetRetries(2);
    f.core.Runner.StepOnlyChosen();
    f.Ping(kA, kIPA);
    f.Cycles();
    f.core.Runner.StartLocking(f.core.Runner.Plan(AllOutdated(false)));
    // Just over the lock's time-out, counted in cycles; the record leaves and a retry is
    // announced.
    f.Cycles(1003); // the lock not granted
    QCOMPARE(f.retries.size(), 1);
    // Not found again within the wait after the pause: the attempt before stands.
    f.Pass(RetryPause(1) + kJoinWait - std::chrono::seconds(1));
    // One second before the end of pause plus wait, so the batch must still be running.
    f.Cycles();
    QVERIFY(f.core.Runner.Running());
    // Now one second past the limit.
    f.Pass(std::chrono::seconds(2));
    f.Cycles();
    QCOMPARE(f.results.ended, L({"198.51.100.21 timeout"}));
    // There is a single row because the second attempt never began; the result that was held back
    // for the retry is handed out now.
    QCOMPARE(f.Rows(), L({"198.51.100.21 timeout 1"}));
    QVERIFY(!f.core.Runner.Running());
}

void TestBatchRunner::readyBatchTakesThoseWaitingForTheLock()
{
    TRetryFixture f;
    f.AddFirmware("miravoone_12.zrn", "L1\nL2\n");
    f.Ready(kA, kIPA);
    f.Ping(kB, kIPB); // asked for its lock, not granted yet
    f.Ping(kC, kIPC);
    f.Cycles();
    TPlanChoice choice = AllOutdated();
    const TUpdatePlan without = f.core.Runner.Plan(choice);
    // Both interfaces still waiting for their lock are skipped as busy unless the choice allows
    // them to join.
    QCOMPARE(without.SkippedFor(TPlanSkip::Busy), std::size_t(2));
    choice.JoinWaiting = true;
    const TUpdatePlan plan = f.core.Runner.Plan(choice);
    QCOMPARE(plan.Updates().size(), std::size_t(3));
    QVERIFY(!plan.Updates()[0].WaitingLock);
    QVERIFY(plan.Updates()[1].WaitingLock);
    // The return value counts what started at once. The other two belong to the batch but wait for
    // their locks.
    QCOMPARE(f.core.Runner.StartReady(plan), std::size_t(1));
    QCOMPARE(f.results.started, L({"198.51.100.21 12 2"}));
    // B's lock comes 5 s later: it starts in the same batch.
    f.Pass(std::chrono::seconds(5));
    // 100 cycles stay below the lock's time-out, so the second interface's record is still there
    // to receive its grant.
    f.Cycles(100);
    f.Lock(kB, kIPB);
    f.Cycles(2);
    QCOMPARE(f.results.started, (L({"198.51.100.21 12 2", "198.51.100.22 12 2"})));
    // C's never comes: a time-out, and the batch is not finished before it.
    for (const auto& [id, ip] : {std::pair{kA, kIPA}, std::pair{kB, kIPB}}) {
        f.Ack(id, ip);
        f.Ack(id, ip);
    }
    // One record is enough to drive the window: the cycles step the first interface as well, and
    // its lines were acknowledged earlier.
    testsupport::PassQuietWindow(*f.Record(kB, kIPB), [&f] { f.Cycles(); });
    f.Ping(kA, kIPA, 0, "12");
    f.Ping(kB, kIPB, 0, "12");
    f.Cycles();
    // Two interfaces are verified, but the third may still get its lock, so the batch stays open.
    QCOMPARE(f.results.finished, 0);
    // With the 5 s from before, this takes the third one past its limit for joining.
    f.Pass(kJoinWait);
    f.Cycles();
    QCOMPARE(f.results.ended,
             (L({"198.51.100.21 verified", "198.51.100.22 verified", "198.51.100.23 timeout"})));
    QCOMPARE(f.results.finished, 1);
}

void TestBatchRunner::retryFailedOfTheWindow()
{
    TRetryFixture f;
    f.AddFirmware("miravoone_12.zrn", "L1\nL2\n");
    f.Ready(kA, kIPA);
    f.Ready(kB, kIPB);
    f.core.Runner.StartReady(f.core.Runner.Plan(AllOutdated()));
    f.Ack(kA, kIPA);
    f.Ack(kA, kIPA);
    testsupport::PassQuietWindow(*f.Record(kA, kIPA), [&f] { f.Cycles(); });
    f.Ping(kA, kIPA, 0, "12");
    // The first interface is done; the second, left without an acknowledgement, runs into its line
    // time-out during these cycles.
    f.Cycles(502); // B: line 1 not acknowledged in time
    QCOMPARE(f.results.ended, (L({"198.51.100.21 verified", "198.51.100.22 timeout"})));
    QCOMPARE(f.results.finished, 1);
    // Retries were not switched on, so the time-out became final and is offered for a retry by
    // hand.
    QCOMPARE(f.core.Runner.RetryableCount(), std::size_t(1));
    QCOMPARE(f.core.Runner.RetryFailed(), std::size_t(1));
    QVERIFY(f.core.Runner.Running());
    QCOMPARE(f.core.Runner.RetryFailed(), std::size_t(0)); // not while it runs
    // Found again, locked as every interface is, then started.
    f.Ready(kB, kIPB);
    f.Cycles();
    // Three starts for two interfaces: the second one counts twice.
    QCOMPARE(f.results.started.size(), 3);
    QVERIFY(f.results.started.last().startsWith(QStringLiteral("198.51.100.22 12")));
    f.Ack(kB, kIPB);
    f.Ack(kB, kIPB);
    testsupport::PassQuietWindow(*f.Record(kB, kIPB), [&f] { f.Cycles(); });
    f.Ping(kB, kIPB, 0, "12");
    f.Cycles();
    QCOMPARE(f.results.ended, (L({"198.51.100.21 verified", "198.51.100.22 timeout", "198.51.100.22 verified"})));
    // The retry by hand is a run of its own and ends with a second OnFinished call, unlike an
    // automatic retry, which stays inside the first.
    QCOMPARE(f.results.finished, 2);
    // Counted once each: two interfaces, both verified.
    QCOMPARE(f.core.Runner.Summary().Total(), 2);
    QCOMPARE(f.core.Runner.Summary().Count(TUploadResult::Verified), 2);
    QCOMPARE(f.core.Runner.Retried(), std::size_t(1));
    // The attempt number goes on from the run before and does not start again at 1.
    QCOMPARE(f.Rows().last(), QStringLiteral("198.51.100.22 verified 2"));
}

void TestBatchRunner::startPath_data()
{
    QTest::addColumn<QString>("file"); // "good", "none", "missing", "empty"
    // Makes the endpoint refuse the datagram, to tell a failed send from a bad file.
    QTest::addColumn<bool>("sendFails");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<int>("state"); // of the record afterwards
    QTest::addColumn<int>("lines"); // opFirmwareLine datagrams sent
    QTest::addColumn<int>("unlocks");

    // The state of a record that holds its lock and waits to be started.
    const int ready = ldIsLockedUserMusTtart;
    // Just the first line goes out; the second has to wait for an acknowledgement, hence the
    // waiting state and a count of one.
    QTest::newRow("started") << QStringLiteral("good") << false << int(TStartOutcome::Started)
                             << L({"Uploading new firmware..."}) << int(ldWaitNext) << 1 << 0;
    // The path is empty here and names a file that does not exist in the next row; both end the
    // same way, with the lock released and the record on its way out of the list.
    QTest::newRow("no file of that version: the record goes, released")
        << QStringLiteral("none") << false << int(TStartOutcome::Left)
        << L({"Uploading new firmware...", "Firmware file with problems, restart."}) << int(ldRemoveFromList) << 0 << 1;
    QTest::newRow("file gone") << QStringLiteral("missing") << false << int(TStartOutcome::Left)
                               << L({"Uploading new firmware...", "Firmware file with problems, restart."})
                               << int(ldRemoveFromList) << 0 << 1;
    // Released at once, and the record goes with its failed result.
    QTest::newRow("empty file refused: the record goes, released")
        << QStringLiteral("empty") << false << int(TStartOutcome::Left)
        << L({"Uploading new firmware...",
              "ERROR: firmware file refused, it is empty (0 lines), nothing was sent: miravoone_14.zrn 198.51.100.21",
              "ERROR: the update of MIRAVO ONE (4D1A0001) IP:198.51.100.21 could not go on."})
        << int(ldRemoveFromList) << 0 << 1;
    // A failed send is no fault of the file: the record returns to the state it had before the
    // start, keeps its lock, and no release is sent.
    QTest::newRow("first line not sent") << QStringLiteral("good") << true << int(TStartOutcome::NotSent)
                                         << L({"Uploading new firmware...", "send failed"}) << ready << 0 << 0;
}

void TestBatchRunner::startPath()
{
    QFETCH(QString, file);
    QFETCH(bool, sendFails);
    QFETCH(int, outcome);
    QFETCH(QStringList, log);
    QFETCH(int, state);
    QFETCH(int, lines);
    QFETCH(int, unlocks);

    TFleetFixture f;
    const std::string good = f.AddFirmware("miravoone_12.zrn", "first\nsecond\n");
    const std::string empty = f.AddFirmware("miravoone_14.zrn", "");
    // A path into the folder for which no file was added, so opening it fails.
    const std::string missing = (f.folder.Folder() / "miravoone_13.zrn").string();
    TKorvaneDevice* d = f.Ready(kA, kIPA);
    // Getting the interface ready has already logged lines and sent datagrams; both lists are
    // emptied so that the checks see the start alone.
    f.log.lines.clear();
    f.udp.sent.clear();
    // Set after Ready(), so that the lock exchange itself is not affected.
    f.udp.failSends = sendFails;
    const std::string path = file == QLatin1String("good")      ? good
                             : file == QLatin1String("missing") ? missing
                             : file == QLatin1String("empty")   ? empty
                                                                : "";
    int opened = 0;
    // The callback counts how often the start reports an opened file.
    QCOMPARE(int(StartUpload(*d, path, "12", [&opened] { ++opened; })), outcome);
    QCOMPARE(Log(f.log.lines), log);
    // Told only of a file that is open and holds lines.
    QCOMPARE(opened, file == QLatin1String("good") ? 1 : 0);
    f.udp.failSends = false;
    // Kind 4 counts the lines sent, and kind 7 below counts the releases.
    QCOMPARE(f.SentTo(kIPA, 4), lines);
    QCOMPARE(f.SentTo(kIPA, 7), unlocks);
    QCOMPARE(int(d->State()), state);
    // A record that waits holds no file open.
    QCOMPARE(d->IsFirmwareFileOpened(), state == ldWaitNext);
    if (lines > 0) {
        // The line goes out without its line break: "first", not "first\n".
        QCOMPARE(linktest::ToQByteArray(f.udp.sent.at(0).data), linktest::LineDatagram("first", kA));
        QCOMPARE(d->NewVersion(), std::string("12"));
    }
}

void TestBatchRunner::readyBatch()
{
    TFleetFixture f;
    f.AddFirmware("miravoone_12.zrn", "L1\nL2\n");
    // Versions 10, 12 and 08 against a file of version 12: the first and third interfaces are
    // outdated, the second is current and stays out of the plan.
    f.Ready(kA, kIPA, 0, "10");
    f.Ready(kB, kIPB, 0, "12"); // current
    f.Ready(kC, kIPC, 0, "08");
    TResults results;
    results.Attach(f.core.Runner);
    const TUpdatePlan plan = f.core.Runner.Plan(AllOutdated());
    QCOMPARE(plan.Updates().size(), std::size_t(2));
    f.log.lines.clear();
    f.udp.sent.clear();

    QCOMPARE(f.core.Runner.StartReady(plan), std::size_t(2));
    QCOMPARE(Log(f.log.lines), (L({"Batch started: 2 interface(s) to update.", "Uploading new firmware...",
                                   "Uploading new firmware..."})));
    QCOMPARE(results.started, (L({"198.51.100.21 12 2", "198.51.100.23 12 2"})));
    QCOMPARE(f.SentTo(kIPA, 4), 1);
    // The second interface is locked and ready too, so a line sent to it would mean the runner
    // started something outside its plan.
    QCOMPARE(f.SentTo(kIPB, 4), 0);
    QCOMPARE(f.SentTo(kIPC, 4), 1);
    QVERIFY(f.core.Runner.Running());

    // Two acknowledgements each, one for each line of the file.
    for (const auto& [id, ip] : {std::make_pair(kA, kIPA), std::make_pair(kC, kIPC)}) {
        f.Ack(id, ip);
        f.Ack(id, ip);
    }
    // Both final datagrams, after the quiet window.
    testsupport::PassQuietWindow(*f.Record(kA, kIPA), [&f] { f.Cycles(); });
    QCOMPARE(f.SentTo(kIPA, 6), 1);
    QCOMPARE(f.SentTo(kIPC, 6), 1);
    f.log.lines.clear();
    f.Ping(kA, kIPA, 0, "12");
    // The first result alone does not close the batch; the third interface has yet to be seen
    // again.
    QCOMPARE(results.finished, 0);
    f.Ping(kC, kIPC, 0, "08"); // still its old version
    QVERIFY(!f.core.Runner.Running());
    // Results come in the order the interfaces are seen again. Reporting the old 08 after a
    // complete upload is a mismatch, not a failure.
    QCOMPARE(results.ended, (L({"198.51.100.21 verified", "198.51.100.23 mismatch"})));
    QCOMPARE(results.finished, 1);
    QVERIFY(f.log.lines.size() >= 1);
    QCOMPARE(QString::fromStdString(f.log.lines.back()),
             QStringLiteral("Batch finished: 1 verified, 1 mismatched, 0 not seen, 0 timed out, 0 cancelled, 0 "
                            "refused, 0 failed"));
    QCOMPARE(f.core.Runner.Summary().Count(TUploadResult::Verified), 1);
    QCOMPARE(f.core.Runner.Items().size(), std::size_t(2));
    // Item 1 is the third interface, since items hold the planned ones alone; the version it
    // reported is kept to explain the mismatch.
    QCOMPARE(f.core.Runner.Items()[1].Upload->VersionReported, std::string("08"));
}

void TestBatchRunner::readyBatchJoinsAndCountsWhatDidNotStart()
{
    TFleetFixture f;
    f.AddFirmware("miravoone_12.zrn", "L1\nL2\n");
    f.Ready(kA, kIPA);
    f.Ready(kB, kIPB);
    TResults results;
    results.Attach(f.core.Runner);
    const TUpdatePlan plan = f.core.Runner.Plan(AllOutdated());
    // While the operator confirms, B is cancelled and its record goes.
    TKorvaneDevice* b = f.Record(kB, kIPB);
    // The plan was made before this, so it still names a record that is gone when the batch
    // starts. The runner has to look each record up again rather than rely on the plan.
    b->CancelProcess();
    f.Cycles();
    f.log.lines.clear();
    // Two were planned and the log says so, but one started. The missing one gets a failed result
    // at once, and the batch goes on with the other.
    QCOMPARE(f.core.Runner.StartReady(plan), std::size_t(1));
    QCOMPARE(Log(f.log.lines),
             (L({"Batch started: 2 interface(s) to update.", "Uploading new firmware...",
                 "ERROR: the update of MIRAVO ONE (4D1A0002) IP:198.51.100.22 could not be started."})));
    QCOMPARE(results.ended, L({"198.51.100.22 failed"}));
    QVERIFY(f.core.Runner.Running());

    // B found and locked again, and planned again while A uploads: it joins
    // the batch, whose summary counts all three.
    f.Ready(kB, kIPB);
    f.log.lines.clear();
    // The new plan holds the second interface alone, as the first is already uploading.
    // StartReady() during a run adds to that run and returns the number of newly started uploads.
    QCOMPARE(f.core.Runner.StartReady(f.core.Runner.Plan(AllOutdated())), std::size_t(1));
    QCOMPARE(Log(f.log.lines), (L({"Batch started: 1 interface(s) to update.", "Uploading new firmware..."})));
    for (const auto& [id, ip] : {std::make_pair(kA, kIPA), std::make_pair(kB, kIPB)}) {
        f.Ack(id, ip);
        f.Ack(id, ip);
    }
    testsupport::PassQuietWindow(*f.Record(kA, kIPA), [&f] { f.Cycles(); });
    f.Ping(kA, kIPA, 0, "12");
    f.Ping(kB, kIPB, 0, "12");
    // A joined batch finishes once, after the last of its uploads.
    QCOMPARE(results.finished, 1);
    // Two verified and one failed make three: the early failure stays in the summary beside the
    // later success, whereas a retry by the runner replaces the result before it.
    QCOMPARE(QString::fromStdString(f.log.lines.back()),
             QStringLiteral("Batch finished: 2 verified, 0 mismatched, 0 not seen, 0 timed out, 0 cancelled, 0 "
                            "refused, 1 failed"));
    // The fleet shows why B's first try failed until it was updated.
    QCOMPARE(f.core.Fleet.Entry(1).Result->Result, TBatchResult::Verified);

    // Nothing could start (planned without waiting for the lock): the
    // summary at once.
    const TPlanChoice again = AllOutdated(false);
    // A second fixture with its own link and runner, so nothing of the batch above is counted in
    // it.
    TFleetFixture g;
    g.AddFirmware("miravoone_12.zrn");
    g.Ping(kA, kIPA); // found, never locked
    g.Cycles();
    TResults none;
    none.Attach(g.core.Runner);
    g.log.lines.clear();
    // With no start there is no later event that could end the batch, so StartReady() has to
    // finish it itself; no cycle follows before the checks.
    QCOMPARE(g.core.Runner.StartReady(g.core.Runner.Plan(again)), std::size_t(0));
    QCOMPARE(none.finished, 1);
    QCOMPARE(QString::fromStdString(g.log.lines.back()),
             QStringLiteral("Batch finished: 0 verified, 0 mismatched, 0 not seen, 0 timed out, 0 cancelled, 0 "
                            "refused, 1 failed"));
    QCOMPARE(g.core.Fleet.Entry(0).Category, TFleetCategory::Failed);
    // The fleet keeps the reason apart from the category, so a start that never happened can be
    // told from an upload that broke off.
    QCOMPARE(g.core.Fleet.Entry(0).Result->Reason, TFleetReason::NotStarted);
}

void TestBatchRunner::readyBatchWithEmptyFile()
{
    // An empty file of the planned version: the interface is released at
    // once and the batch counts a failed upload.
    TFleetFixture f;
    f.AddFirmware("miravoone_12.zrn", "");
    f.Ready(kA, kIPA);
    TResults results;
    results.Attach(f.core.Runner);
    const TUpdatePlan plan = f.core.Runner.Plan(AllOutdated());
    // Planning goes by the version and does not look at the content; the empty file is refused at
    // the start.
    QCOMPARE(plan.Updates().size(), std::size_t(1));
    f.udp.sent.clear();
    f.log.lines.clear();
    f.core.Runner.StartReady(plan);
    // Sent by StartReady() itself, before any cycle has run, so the interface is not left locked.
    QCOMPARE(f.SentTo(kIPA, 7), 1);
    QCOMPARE(f.SentTo(kIPA, 4), 0);
    QCOMPARE(f.SentTo(kIPA, 6), 0);
    // The result is known at once, while the record leaves with the next cycle.
    QCOMPARE(results.ended, L({"198.51.100.21 failed"}));
    f.Cycles();
    QVERIFY(f.Record(kA, kIPA) == nullptr); // its record gone
    QVERIFY(!f.core.Runner.Running());
    QCOMPARE(results.finished, 1);
    QCOMPARE(QString::fromStdString(f.log.lines.back()),
             QStringLiteral("Batch finished: 0 verified, 0 mismatched, 0 not seen, 0 timed out, 0 cancelled, 0 "
                            "refused, 1 failed"));
    QCOMPARE(f.SentTo(kIPA, 7), 1); // released once
}

void TestBatchRunner::lockingBatch()
{
    TFleetFixture f;
    const std::string file = f.AddFirmware("miravoone_12.zrn", "L1\nL2\n");
    TResults results;
    results.Attach(f.core.Runner);
    f.core.Runner.StepOnlyChosen();
    f.Ping(kA, kIPA);
    f.Ping(kB, kIPB);
    f.Ping(kC, kIPC);
    f.Cycles(3);
    // Discovery locks nothing.
    QCOMPARE(f.SentTo(kIPA, 2) + f.SentTo(kIPB, 2) + f.SentTo(kIPC, 2), 0);

    TPlanChoice choice;
    // Chosen by address: the second interface is just as outdated, but is not among the targets.
    choice.Mode = TPlanChoice::TMode::ByIP;
    choice.Targets = {kIPA, kIPC};
    choice.RequireReady = false;
    // Marks the planned interfaces as chosen; their lock requests go out when the next cycle steps
    // them.
    f.core.Runner.StartLocking(f.core.Runner.Plan(choice));
    f.Cycles();
    QCOMPARE(f.SentTo(kIPA, 2), 1);
    QCOMPARE(f.SentTo(kIPB, 2), 0); // never asked: not chosen
    QCOMPARE(f.SentTo(kIPC, 2), 1);

    // A grants its lock: it starts in the cycle it waits for its start.
    f.Lock(kA, kIPA);
    f.Cycles();
    QCOMPARE(results.started, L({"198.51.100.21 12 2"}));
    QCOMPARE(f.SentTo(kIPA, 4), 1);
    // The first line has been sent, not yet acknowledged: progress counts lines sent, 1 of 2.
    QCOMPARE(results.progress.back(), std::make_pair(1, 2));
    f.Ack(kA, kIPA);
    f.Ack(kA, kIPA);
    // The final datagram after the quiet window: waiting to be seen again.
    testsupport::PassQuietWindow(*f.Record(kA, kIPA), [&f] { f.Cycles(); });
    QCOMPARE(results.progress.back(), std::make_pair(2, 2));
    f.Ping(kA, kIPA, 0, "12");
    QCOMPARE(results.ended, L({"198.51.100.21 verified"}));
    f.Cycles(3);
    // After its result the interface no longer belongs to the batch. Its new record is not
    // stepped, so discovery finding it again sends no further lock request.
    QCOMPARE(f.SentTo(kIPA, 2), 1); // found again, not locked again

    // C never grants its lock: a time-out.
    f.Cycles(1002);
    // The cycles above exceed the lock's time-out, and the batch closes with the last result.
    QCOMPARE(results.ended, (L({"198.51.100.21 verified", "198.51.100.23 timeout"})));
    QVERIFY(!f.core.Runner.Running());
    QCOMPARE(f.core.Fleet.Entry(2).Category, TFleetCategory::TimedOut);
    // Finish() also takes away the filter set by StepOnlyChosen(), which the next check sees as an
    // empty function.
    f.core.Runner.Finish();
    QVERIFY(!f.link.Cycle.Steps);
    (void)file;
}

void TestBatchRunner::lockingBatchReleasesWhatIsStillLocked()
{
    TFleetFixture f;
    f.AddFirmware("miravoone_12.zrn", "L1\nL2\n");
    TResults results;
    results.Attach(f.core.Runner);
    f.core.Runner.StepOnlyChosen();
    f.Ping(kA, kIPA);
    f.Cycles();
    f.core.Runner.StartLocking(f.core.Runner.Plan(AllOutdated(false)));
    f.Cycles();
    f.Lock(kA, kIPA);
    f.Cycles();
    f.Ack(kA, kIPA, 0xFF); // line 1 refused: its result, while it waits for its line time-out
    QCOMPARE(results.ended, L({"198.51.100.21 refused"}));
    // The batch is over as soon as all results are in, although the interface still holds its
    // lock.
    QVERIFY(!f.core.Runner.Running());
    f.Cycles(); // still stepped: it is the batch's until it leaves
    // A counter that moves shows that the cycle still steps the record after the result.
    QCOMPARE(f.Record(kA, kIPA)->TimoutCounter(), 1);
    QCOMPARE(f.SentTo(kIPA, 7), 0);
    // Without this the lock would stay until the line time-out, which no longer comes once the
    // cycles stop. Finish() sends the release at once and marks the record for removal.
    f.core.Runner.Finish();
    QCOMPARE(f.SentTo(kIPA, 7), 1);
    QCOMPARE(f.Record(kA, kIPA)->State(), ldRemoveFromList);
}

void TestBatchRunner::lockingBatchInterrupted()
{
    TFleetFixture f;
    f.AddFirmware("miravoone_12.zrn", "L1\nL2\nL3\n");
    TResults results;
    results.Attach(f.core.Runner);
    f.core.Runner.StepOnlyChosen();
    f.Ping(kA, kIPA);
    f.Ping(kB, kIPB);
    f.Cycles();
    f.core.Runner.StartLocking(f.core.Runner.Plan(AllOutdated(false)));
    f.Cycles();
    f.Lock(kA, kIPA);
    f.Cycles(); // A starts; B waits for its lock
    // The first of three lines is accepted, so the second has gone out when the interrupt comes.
    f.Ack(kA, kIPA);
    f.log.lines.clear();
    f.core.Runner.Interrupt();
    // The log and the results run in different orders: the interface still waiting for its lock is
    // logged first, while the results follow the order of the batch.
    QCOMPARE(Log(f.log.lines), (L({"Operation canceled.. 198.51.100.22", "Operation canceled.. 198.51.100.21"})));
    QCOMPARE(f.SentTo(kIPA, 7), 1);
    // The second interface gets a release too, although its lock was never granted: it had been
    // asked for, and a grant may still be on its way.
    QCOMPARE(f.SentTo(kIPB, 7), 1);
    QCOMPARE(results.ended, (L({"198.51.100.21 cancelled", "198.51.100.22 cancelled"})));
    // Two of three lines had been sent, the second without an acknowledgement; this field counts
    // sent lines.
    QCOMPARE(f.core.Runner.Items()[0].Upload->LinesSent, 2);
    // No upload began here, so the item has a result but no upload data.
    QVERIFY(!f.core.Runner.Items()[1].Upload.has_value());
    f.core.Runner.Finish();
    QCOMPARE(f.SentTo(kIPA, 7), 1); // released once
}

void TestBatchRunner::cancelSelected()
{
    TFleetFixture f;
    const std::string file = f.AddFirmware("miravoone_12.zrn", "L1\nL2\nL3\n");
    f.Ready(kA, kIPA);
    f.Ready(kB, kIPB);
    f.Ping(kC, kIPC); // found, its lock not asked for yet
    // Started without the runner, as a panel does it: Cancel() works on records and does not need
    // a batch.
    QCOMPARE(StartUpload(*f.Record(kA, kIPA), file, "12"), TStartOutcome::Started);
    f.log.lines.clear();
    // Each entry is an address with an ID, and both have to match. The first matches in spite of
    // its lower-case ID, the second has not asked for its lock yet, and the third pairs a known
    // address with another ID, so one is cancelled.
    QCOMPARE(f.core.Runner.Cancel({{kIPA, "4d1a0001"}, {kIPC, "4D1A0003"}, {kIPB, "4D1A0009"}}), std::size_t(1));
    QCOMPARE(Log(f.log.lines), L({"Operation canceled.. 198.51.100.21"}));
    QCOMPARE(f.SentTo(kIPA, 7), 1);
    QCOMPARE(f.SentTo(kIPB, 7), 0);
    f.Cycles();
    QCOMPARE(f.core.Fleet.Entry(0).Category, TFleetCategory::Cancelled);
    // The wrong ID left the second interface alone; it is still locked and waiting to be updated.
    QCOMPARE(f.core.Fleet.Entry(1).Category, TFleetCategory::Outdated);
}

// zornflash-cli's exit status and note of a batch, from its results (README,
// "The command line: zornflash-cli": the exit codes).
void TestBatchRunner::verdict_data()
{
    QTest::addColumn<QString>("results"); // BatchResultWord of each, with spaces
    QTest::addColumn<bool>("byName");     // --ip/--id; otherwise --all-outdated
    QTest::addColumn<bool>("planned");
    // Counts chosen interfaces that were found but need or get no upload. One not found is not
    // counted: "not-found current" gives 1.
    QTest::addColumn<int>("chosenSkipped");
    QTest::addColumn<int>("listed");
    QTest::addColumn<int>("newer");
    QTest::addColumn<bool>("interrupted");
    QTest::addColumn<bool>("journalFailed");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("note");
    // The notes become plain integers because the columns are of type int.
    const int none = int(TBatchNote::None);
    const int noneFound = int(TBatchNote::NoneFound);
    const int nothingUpdated = int(TBatchNote::NothingUpdated);
    const int nothingOutdated = int(TBatchNote::NothingOutdated);
    const int nothingToDo = int(TBatchNote::NothingToDo);
    // Uploads planned: their results say it.
    QTest::newRow("all verified") << QStringLiteral("verified verified") << false << true << 0 << 2 << 0 << false
                                  << false << 0 << none;
    QTest::newRow("one mismatch") << QStringLiteral("verified mismatch") << false << true << 0 << 2 << 0 << false
                                  << false << 1 << none;
    QTest::newRow("not seen again") << QStringLiteral("not-seen verified") << false << true << 0 << 2 << 0 << false
                                    << false << 1 << none;
    QTest::newRow("locks not granted: timeouts")
        << QStringLiteral("timeout timeout") << true << true << 0 << 2 << 0 << false << false << 1 << none;
    QTest::newRow("a refused line") << QStringLiteral("refused") << true << true << 0 << 1 << 0 << false << false << 1
                                    << none;
    QTest::newRow("an empty file: failed")
        << QStringLiteral("failed verified") << false << true << 0 << 2 << 0 << false << false << 1 << none;
    QTest::newRow("cancelled without a signal")
        << QStringLiteral("cancelled") << true << true << 0 << 1 << 0 << false << false << 1 << none;
    // With --all-outdated a newer or current interface is no failure, since none was asked for by
    // name; the upload alone decides and the code is 0.
    QTest::newRow("every outdated: current and newer beside the uploads")
        << QStringLiteral("newer verified") << false << true << 2 << 3 << 1 << false << false << 0 << none;
    QTest::newRow("by name: current beside the upload")
        << QStringLiteral("current verified") << true << true << 1 << 2 << 0 << false << false << 0 << none;
    // The same results by name give 1: the user asked for this interface and it was not updated. A
    // current one by name, in the row before, still counts as done.
    QTest::newRow("by name: newer beside the upload")
        << QStringLiteral("newer verified") << true << true << 1 << 2 << 1 << false << false << 1 << none;
    QTest::newRow("by name: not found beside the upload")
        << QStringLiteral("not-found verified") << true << true << 0 << 1 << 0 << false << false << 1 << none;
    QTest::newRow("by name: no firmware beside the upload")
        << QStringLiteral("no-firmware verified") << true << true << 1 << 2 << 0 << false << false << 1 << none;
    // A signal: 130 whatever the results, the journal too.
    QTest::newRow("interrupted: cancelled")
        << QStringLiteral("cancelled verified") << false << true << 0 << 2 << 0 << true << false << 130 << none;
    QTest::newRow("interrupted: not seen")
        << QStringLiteral("not-seen") << true << true << 0 << 1 << 0 << true << false << 130 << none;
    QTest::newRow("interrupted after every result")
        << QStringLiteral("verified") << false << true << 0 << 1 << 0 << true << false << 130 << none;
    QTest::newRow("interrupted with a journal error")
        << QStringLiteral("cancelled") << false << true << 0 << 1 << 0 << true << true << 130 << none;
    // A journal row not written takes the place of 0 and 1.
    QTest::newRow("journal error, all verified")
        << QStringLiteral("verified verified") << false << true << 0 << 2 << 0 << false << true << 5 << none;
    QTest::newRow("journal error and a mismatch")
        << QStringLiteral("verified mismatch") << true << true << 0 << 2 << 0 << false << true << 5 << none;
    // Nothing planned: no chosen interface found.
    QTest::newRow("by name: none answered")
        << QStringLiteral("not-found not-found") << true << false << 0 << 3 << 0 << false << false << 4 << noneFound;
    QTest::newRow("by name: nothing on the network")
        << QStringLiteral("not-found") << true << false << 0 << 0 << 0 << false << false << 4 << noneFound;
    QTest::newRow("every outdated: nothing on the network")
        << QString() << false << false << 0 << 0 << 0 << false << false << 4 << noneFound;
    // The journal error replaces 0 and 1 alone, so the 4 for nothing found stays.
    QTest::newRow("none found with a journal error")
        << QStringLiteral("not-found") << true << false << 0 << 2 << 0 << false << true << 4 << noneFound;
    // Nothing planned, something found.
    QTest::newRow("every outdated: every one current")
        << QString() << false << false << 2 << 2 << 0 << false << false << 0 << nothingToDo;
    // Two are listed but none could be chosen. Something did answer, so this is nothing to do with
    // code 0, and not the 4 for an empty network.
    QTest::newRow("every outdated: none of a model that can be chosen")
        << QString() << false << false << 0 << 2 << 0 << false << false << 0 << nothingToDo;
    QTest::newRow("every outdated: current and newer")
        << QStringLiteral("newer") << false << false << 3 << 3 << 1 << false << false << 0 << nothingOutdated;
    // A missing firmware file is a failure even with --all-outdated: whether the interface is
    // outdated cannot be settled without one.
    QTest::newRow("every outdated: no firmware")
        << QStringLiteral("no-firmware") << false << false << 1 << 2 << 0 << false << false << 1 << nothingUpdated;
    QTest::newRow("every outdated: no firmware and newer") << QStringLiteral("no-firmware newer") << false << false << 2
                                                           << 2 << 1 << false << false << 1 << nothingUpdated;
    QTest::newRow("by name: current") << QStringLiteral("current") << true << false << 1 << 1 << 0 << false << false
                                      << 0 << nothingToDo;
    QTest::newRow("by name: newer, no older allowed")
        << QStringLiteral("newer") << true << false << 1 << 1 << 1 << false << false << 1 << nothingUpdated;
    QTest::newRow("by name: no firmware of the version asked")
        << QStringLiteral("no-firmware") << true << false << 1 << 1 << 0 << false << false << 1 << nothingUpdated;
    // The current interface alone would give 0; the one not found turns the whole into 1.
    QTest::newRow("by name: one current, one not found")
        << QStringLiteral("not-found current") << true << false << 1 << 1 << 0 << false << false << 1 << nothingUpdated;
    // Nothing planned writes no journal row; were one refused, 5 would take
    // the place of 0 and 1 here too.
    QTest::newRow("nothing to do with a journal error")
        << QStringLiteral("current") << true << false << 1 << 1 << 0 << false << true << 5 << nothingToDo;
}

void TestBatchRunner::verdict()
{
    QFETCH(QString, results);
    QFETCH(bool, byName);
    QFETCH(bool, planned);
    QFETCH(int, chosenSkipped);
    QFETCH(int, listed);
    QFETCH(int, newer);
    QFETCH(bool, interrupted);
    QFETCH(bool, journalFailed);
    QFETCH(int, exitCode);
    QFETCH(int, note);
    TBatchOutcome outcome;
    // Skipping empty parts makes an empty column a batch with no results.
    for (const QString& word : results.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const std::optional<TBatchResult> result = BatchResultFromWord(word.toStdString());
        // A misspelt word in a row stops the test here, before the empty optional is dereferenced.
        QVERIFY2(result.has_value(), qPrintable(word));
        outcome.Results.push_back(*result);
    }
    outcome.ByName = byName;
    outcome.Planned = planned;
    outcome.ChosenSkipped = std::size_t(chosenSkipped);
    outcome.Listed = std::size_t(listed);
    outcome.Newer = std::size_t(newer);
    outcome.Interrupted = interrupted;
    outcome.JournalFailed = journalFailed;
    const TBatchVerdict verdict = BatchVerdict(outcome);
    QCOMPARE(verdict.ExitCode, exitCode);
    QCOMPARE(int(verdict.Note), note);
}

// The tests below are defined after this macro, which is allowed because main() and the generated
// code need just the class declaration above.
QTEST_MAIN(TestBatchRunner)
#include "tst_batchRunner.moc"

void TestBatchRunner::watchLocking()
{
    TRetryFixture f;
    f.AddFirmware("miravoone_12.zrn", "L1\nL2\n");
    f.core.Runner.StepOnlyChosen();
    // The second argument decides how interfaces are taken: true asks for their locks, false, as
    // in watchReady(), starts those already locked.
    f.core.Runner.Watch(AllOutdated(false), true);
    QVERIFY(f.core.Runner.Watching());
    f.Ping(kA, kIPA);
    f.Ping(kB, kIPB, 0, "12"); // current: never asked for its lock
    // The watch plans anew every kWatchCycles cycles, and the one cycle more lets the chosen
    // interface send its lock request.
    f.Cycles(kWatchCycles + 1);
    QCOMPARE(f.SentTo(kIPA, 2), 1);
    QCOMPARE(f.SentTo(kIPB, 2), 0);
    f.Lock(kA, kIPA);
    f.Cycles();
    f.Ack(kA, kIPA);
    f.Ack(kA, kIPA);
    testsupport::PassQuietWindow(*f.Record(kA, kIPA), [&f] { f.Cycles(); });
    f.Ping(kA, kIPA, 0, "12");
    // Several more rounds of planning, to show that a verified interface is not chosen again.
    f.Cycles(3 * kWatchCycles);
    QCOMPARE(f.results.ended, L({"198.51.100.21 verified"}));
    QCOMPARE(f.SentTo(kIPA, 2), 1); // found again on 12: not taken again
    // Plugged in later: taken as it appears.
    f.Ping(kC, kIPC);
    f.Cycles(kWatchCycles + 1);
    QCOMPARE(f.SentTo(kIPC, 2), 1);
    // The first and the third interface; the current one was seen in each round but never taken.
    QCOMPARE(f.core.Runner.WatchTaken(), std::size_t(2));
    f.core.Runner.StopWatching();
    f.Cycles(kWatchCycles + 1);
    QVERIFY(!f.core.Runner.Watching());
}

void TestBatchRunner::watchReady()
{
    TRetryFixture f;
    f.AddFirmware("miravoone_12.zrn", "L1\nL2\n");
    f.Ready(kA, kIPA, 0, "12"); // current
    f.core.Runner.Watch(AllOutdated(), false);
    f.Cycles(kWatchCycles);
    QVERIFY(f.results.started.isEmpty());
    // Made ready while the watch is running, with its default version, which the file of version
    // 12 outdates.
    f.Ready(kB, kIPB);
    f.Cycles(kWatchCycles);
    QCOMPARE(f.results.started, L({"198.51.100.22 12 2"}));
    QVERIFY(f.log.lines.size() >= 1);
    f.Ack(kB, kIPB);
    f.Ack(kB, kIPB);
    testsupport::PassQuietWindow(*f.Record(kB, kIPB), [&f] { f.Cycles(); });
    f.Ping(kB, kIPB, 0, "12");
    // Two further rounds with the interface back on version 12; neither may start it again or
    // close a second batch.
    f.Cycles(2 * kWatchCycles);
    QCOMPARE(f.results.ended, L({"198.51.100.22 verified"}));
    QCOMPARE(f.results.finished, 1);
    QCOMPARE(f.results.started.size(), 1);
}

void TestBatchRunner::readyRetriesWhenAsked()
{
    TRetryFixture f;
    f.AddFirmware("miravoone_12.zrn", "L1\nL2\n");
    // The window's batch retries too once the number is set. In retryFailedOfTheWindow() it is
    // not, and the same time-out is final.
    f.core.Runner.SetRetries(2);
    f.Ready(kA, kIPA);
    f.core.Runner.StartReady(f.core.Runner.Plan(AllOutdated()));
    f.Cycles(502); // line 1 not acknowledged in time: released
    QCOMPARE(f.retries, L({"198.51.100.21 timeout attempt 2 in 2000 ms"}));
    // No result yet: the time-out is held back while an attempt is still to come.
    QVERIFY(f.results.ended.isEmpty());
    // Found and locked again at once, but started only after the pause.
    f.Ready(kA, kIPA);
    f.Cycles(3);
    // Locked and ready, but the steady clock has not moved, so the pause holds it back.
    QCOMPARE(f.results.started.size(), 1);
    f.Pass(std::chrono::milliseconds(2000));
    // One cycle after the pause is enough, because the lock is already held and need not be asked
    // for.
    f.Cycles();
    QCOMPARE(f.results.started.size(), 2);
    f.Ack(kA, kIPA);
    f.Ack(kA, kIPA);
    testsupport::PassQuietWindow(*f.Record(kA, kIPA), [&f] { f.Cycles(); });
    f.Ping(kA, kIPA, 0, "12");
    f.Cycles();
    QCOMPARE(f.results.ended, L({"198.51.100.21 verified"}));
    // The automatic retry belongs to the same run, so the batch finishes once.
    QCOMPARE(f.results.finished, 1);
    QCOMPARE(f.core.Runner.Retried(), std::size_t(1));
    QCOMPARE(f.Rows().last(), QStringLiteral("198.51.100.21 verified 2"));
}
