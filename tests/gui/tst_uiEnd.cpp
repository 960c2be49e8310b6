// The end of the window program: closing the window while uploads run asks
// first (Stop, the default, or keep running), and the end of the run
// releases every interface the window asked to lock. What goes on the wire,
// in the log and to the results for a record in each state, on a fake
// endpoint. The program told to end (SIGTERM, SIGINT, SIGHUP) with a dialog
// of ours open: the dialog closes, no other opens, and everything is
// released.

#include <memory>
#include <optional>
#include <vector>

#include <QAction>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include "link/heldLocks.h"
#include "link/updateJournal.h"
#include "tests/support/fakeAppendFile.h"
#include "tests/support/fakeWholeFile.h"
#include "tests/support/quietWindow.h"
#include "ui/fleetModel.h"
#include "ui/frDownloadFirmwares.h"
#include "ui/frFleet.h"
#include "ui/frNetworkAdapter.h"
#include "uiTestHelpers.h"

using namespace uitest;

namespace {

// The text form of this ID, 0A1B2C3D, and the address below are written out in the expected log
// lines, the held locks texts and PreviousRun, so a change here has to be made there too. The
// second pair differs from the first in the last digit only.
const QByteArray kId = Id(0x0A, 0x1B, 0x2C, 0x3D);
const std::string kIP = "198.51.100.21";
const QByteArray kOtherId = Id(0x0A, 0x1B, 0x2C, 0x3E);
const std::string kOtherIP = "198.51.100.22";

// Builds the answer that turns a sent line down: opcode 5 with the single data byte 0xFF.
QByteArray LineRefusal(const QByteArray& id)
{
    return Datagram(id, 5, QByteArray(1, '\xFF'));
}

// The opcodes of the datagrams sent to host, in order.
QList<int> OpcodesTo(const TFakeUdpEndpoint& endpoint, const std::string& host)
{
    QList<int> ops;
    for (const auto& s : endpoint.sent) {
        // The opcode is the byte at index 14, so a datagram of 14 bytes or fewer has none and is
        // skipped instead of being read past its end. The 17-byte release checked in
        // heldLocksQuestionAtStart passes and gives 7.
        if (s.host == host && s.data.size() > 14) {
            ops << s.data[14];
        }
    }
    return ops;
}

// What the close question showed, and how it was answered.
struct TQuestion {
    // Stays false when no box came up; ReadQuestion sets it, so a test can tell a missing question
    // from one with empty texts.
    bool seen = false;
    // The first four are what the operator reads; the last two are object names, which do not
    // change with the language, and are empty when the box has no such button.
    QString title, text, stop, keep, defaultButton, escapeButton;
};

// The dialogs shown while it lives (their object names, or their classes).
class TDialogsShown : public QObject {
public:
    // A filter on the application object sees the events of every widget, so no dialog has to be
    // known beforehand. Recording starts here: a dialog already on the screen is not listed unless
    // it is shown again.
    TDialogsShown() { QApplication::instance()->installEventFilter(this); }
    ~TDialogsShown() override { QApplication::instance()->removeEventFilter(this); }
    TDialogsShown(const TDialogsShown&) = delete;
    TDialogsShown& operator=(const TDialogsShown&) = delete;

    QStringList shown;

protected:
    // Only watches: it returns false for each event, so the dialogs behave as they would without
    // it.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (const auto* dialog = qobject_cast<QDialog*>(watched)) {
                // A dialog without an object name is listed by its class, so that a failing check
                // still says what kind of dialog appeared.
                shown << (dialog->objectName().isEmpty() ? QLatin1String(dialog->metaObject()->className())
                                                         : dialog->objectName());
            }
        }
        return false;
    }
};

// The held locks an earlier run killed in the middle left: two pairs, one of
// them uploading, written at 1797367200.
THeldLockFile PreviousRun()
{
    THeldLockFile previous;
    // heldLocksQuestionAtStart_data builds the time in the question from the same number, so the
    // two have to stay equal.
    previous.Written = std::chrono::system_clock::from_time_t(1797367200);
    // Differs from the 1000 the tests give to THeldLocks, so the content reads as another
    // process's.
    previous.ProcessId = 999;
    THeldUpload upload;
    upload.Lines = 400;
    upload.LinesSent = 120;
    // Ten seconds before Written. With the 400 lines above, this is what the journal check in
    // heldLocksQuestionAtStart looks for: ",400,interrupted,10.0,".
    upload.Start = previous.Written - std::chrono::seconds(10);
    upload.VersionBefore = "10";
    upload.VersionSent = "12";
    upload.File = "/fw/miravoone_12.zrn";
    // The pair with the upload comes first; heldLocksQuestionAtStart later checks through index 0
    // that the upload is gone from it.
    previous.Locks = {THeldLock{kIP, "0A1B2C3D", false, upload}, THeldLock{kOtherIP, "0A1B2C3E", true, std::nullopt}};
    return previous;
}

// Selects the Fleet window's row of the interface at IP.
void SelectRow(TfrmFleet* fleet, const std::string& ip)
{
    auto* table = Child<QTableView>(fleet, "tvFleet");
    // The select below adds to the selection, so a row left selected from before would otherwise
    // be acted on too.
    table->clearSelection();
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        if (table->model()->index(row, TFleetModel::ColIP).data().toString() == Q(ip)) {
            // The index names column 0 only; the Rows flag widens it to the whole row. When no row
            // has the address the selection stays empty, and nothing fails here.
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
}

// Copies everything out while the box is open, because the tests compare the texts only after the
// call that opened it has returned. The two buttons are found by object name, so it fits the close
// question only.
void ReadQuestion(QMessageBox* box, TQuestion& q)
{
    q.seen = true;
    q.title = box->windowTitle();
    q.text = box->text();
    q.stop = Child<QPushButton>(box, "btStop")->text();
    q.keep = Child<QPushButton>(box, "btKeepRunning")->text();
    // A message box may have no default or escape button; the name is then left empty and the
    // test's comparison fails, instead of a null pointer being followed.
    q.defaultButton = box->defaultButton() ? box->defaultButton()->objectName() : QString();
    q.escapeButton = box->escapeButton() ? box->escapeButton()->objectName() : QString();
}

} // namespace

// The tests share one pattern: bring records into a state on a fixture of their own, clear the
// datagrams sent so far and note the length of the log, end the run, then compare exactly what was
// added. Watchers are made before the call that opens a dialog, since a modal dialog keeps that
// call from returning until it is answered.
class TestUiEnd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // global state left by the one before.
    void init() { TGlobalStateReset::Reset(); }

    void closeQuestion_data();
    void closeQuestion();
    void endReleasesEachState_data();
    void endReleasesEachState();
    void nothingAfterTheEnd();
    void aSendThatFailsStopsNoOther();
    void endWhileAStartUpDialogIsOpen();
    void endOfTheProgramWithADialogOpen_data();
    void endOfTheProgramWithADialogOpen();
    void heldLocksQuestionAtStart_data();
    void heldLocksQuestionAtStart();
};

void TestUiEnd::closeQuestion_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("answer");    // enter, stop, keep, escape
    QTest::addColumn<QStringList>("texts"); // the question, Stop, Keep running, the line of the cancel
    // The question says 1 although closeQuestion has two interfaces locked: only the one that is
    // uploading counts, not the one waiting for its start.
    const QStringList en{QStringLiteral("1 interface(s) are being updated. Stop the updates and quit? Stopped "
                                        "interfaces are released without the new firmware."),
                         QStringLiteral("Stop"), QStringLiteral("Keep running"),
                         QStringLiteral("Operation canceled.. 198.51.100.21")};
    const QStringList pt{QStringLiteral("1 interface(s) em atualização. Parar as atualizações e sair? As interfaces "
                                        "paradas são liberadas sem o novo firmware."),
                         QStringLiteral("Parar"), QStringLiteral("Continuar executando"),
                         QStringLiteral("Operação cancelada. 198.51.100.21")};
    QTest::newRow("en: Enter stops (the default)") << QStringLiteral("en") << QStringLiteral("enter") << en;
    QTest::newRow("en: Stop") << QStringLiteral("en") << QStringLiteral("stop") << en;
    QTest::newRow("en: Keep running") << QStringLiteral("en") << QStringLiteral("keep") << en;
    QTest::newRow("en: Escape keeps running") << QStringLiteral("en") << QStringLiteral("escape") << en;
    QTest::newRow("pt-br: Stop") << QStringLiteral("pt-br") << QStringLiteral("stop") << pt;
    QTest::newRow("pt-br: Keep running") << QStringLiteral("pt-br") << QStringLiteral("keep") << pt;
}

// Runs one upload beside one interface that is only locked, closes the window and answers the
// question as the row says. Enter and Stop have to end the same way, and so do Escape and Keep
// running.
void TestUiEnd::closeQuestion()
{
    QFETCH(QString, language);
    QFETCH(QString, answer);
    QFETCH(QStringList, texts);
    const std::string stored = language.toStdString();
    TMainFixture f(stored.c_str());
    // Three lines keep the upload unfinished: Start sends the first, the one reply below brings
    // out the second, and the third is still to come when the window closes.
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"), "first\nsecond\nthird\n");
    std::vector<TUploadRecord> results;
    f.link.Verifier.AddResultListener([&results](const TUploadRecord& r) { results.push_back(r); });
    TfrmMain& frm = f.Build();
    TKorvaneDevice* uploading = f.DiscoverLocked(kId, kIP);
    TKorvaneDevice* waiting = f.DiscoverLocked(kOtherId, kOtherIP);
    QTest::mouseClick(Child<QPushButton>(f.PanelOf(uploading), "btStartUpload"), Qt::LeftButton);
    f.endpoint.Receive(Bytes(LineReply(kId)), kIP); // line 2 sent
    frm.Tasks();
    QCOMPARE(frm.UploadsRunning(), std::size_t(1));
    // Drops the lock and line datagrams of the preparation, since the checks below compare
    // everything sent, not just a part of it.
    f.endpoint.sent.clear();
    const int logBefore = static_cast<int>(f.LogLines().size());

    TQuestion q;
    // Has to exist before frm.close(): the box runs its own event loop inside that call, and the
    // answer can only come from there.
    TModalWatcher<QMessageBox> watcher([&](QMessageBox* box) {
        ReadQuestion(box, q);
        if (answer == QLatin1String("enter")) {
            // The key goes to the box, not to a button, so it is the box's default button that is
            // tried. Escape below tries the escape button in the same way.
            QTest::keyClick(box, Qt::Key_Return);
        } else if (answer == QLatin1String("escape")) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            QTest::mouseClick(Child<QPushButton>(box, answer == QLatin1String("stop") ? "btStop" : "btKeepRunning"),
                              Qt::LeftButton);
        }
    });
    frm.close();
    QVERIFY(q.seen);
    QCOMPARE(q.title, QStringLiteral("Korvane ZRN (Zornflash) 1.1"));
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // the macro's arguments.
    QCOMPARE((QStringList{q.text, q.stop, q.keep}), texts.mid(0, 3));
    QCOMPARE(q.defaultButton, QStringLiteral("btStop"));
    QCOMPARE(q.escapeButton, QStringLiteral("btKeepRunning"));

    if (answer == QLatin1String("enter") || answer == QLatin1String("stop")) {
        // Stopped as the command line's Ctrl-C stops: the upload is cancelled
        // with opUnlock, its line in the log and its result; the interface
        // that waited for its start is released too.
        QVERIFY(!frm.isVisible());
        QVERIFY(frm.RunEnded());
        // Comparing whole lists also rules out a second release or any other datagram. With the
        // total of 2 below, no third address was sent anything either.
        QCOMPARE(OpcodesTo(f.endpoint, kIP), QList<int>{7});
        QCOMPARE(OpcodesTo(f.endpoint, kOtherIP), QList<int>{7});
        QCOMPARE(f.endpoint.sent.size(), std::size_t(2));
        // One new line for two released interfaces: the cancelled upload is logged, the release of
        // the one that only waited is not.
        QCOMPARE(f.LogLines().mid(logBefore), QStringList{texts.at(3)});
        QCOMPARE(results.size(), std::size_t(1));
        QCOMPARE(results[0].Result, TUploadResult::Cancelled);
        QCOMPARE(results[0].LinesSent, 2);
        QCOMPARE(uploading->State(), ldRemoveFromList);
        QCOMPARE(waiting->State(), ldRemoveFromList);
        return;
    }
    // Kept running: nothing sent, nothing ended; the upload goes on.
    QVERIFY(frm.isVisible());
    QVERIFY(!frm.RunEnded());
    QVERIFY(f.endpoint.sent.empty());
    QVERIFY(results.empty());
    QCOMPARE(f.LogLines().size(), logBefore);
    f.endpoint.Receive(Bytes(LineReply(kId)), kIP);
    frm.Tasks();
    QCOMPARE(uploading->State(), ldWaitNext);
    QCOMPARE(uploading->CurrentLine(), 3);
    QCOMPARE(waiting->State(), ldIsLockedUserMusTtart);
}

void TestUiEnd::endReleasesEachState_data()
{
    QTest::addColumn<QString>("state");   // how the record stands when the window closes
    QTest::addColumn<QList<int>>("sent"); // opcodes sent to it then
    QTest::addColumn<QStringList>("log"); // the lines logged then
    QTest::addColumn<int>("result");      // the upload's result then; -1: none
    QTest::addColumn<bool>("asked");      // the close question came

    // The text speaks of 60 s, yet the rows below expect it as soon as the window closes: the end
    // settles a pending check at once and does not wait for that time to pass.
    const QString notSeen = QStringLiteral("Update not verified: MIRAVO ONE (0A1B2C3D) IP:198.51.100.21 was not seen "
                                           "again within 60 s after the update.");
    // No task cycle ran, so no lock was asked for and there is nothing to release.
    QTest::newRow("new, never asked for its lock")
        << QStringLiteral("new") << QList<int>() << QStringList() << -1 << false;
    // Same state as the row above, ldSendLock, but a lock was already asked for before the record
    // went back to it. So the state alone does not tell whether a release is due.
    QTest::newRow("asked again after a ping reply (ldSendLock)")
        << QStringLiteral("reset") << QList<int>{7} << QStringList() << -1 << false;
    QTest::newRow("waiting for its lock") << QStringLiteral("lock") << QList<int>{7} << QStringList() << -1 << false;
    QTest::newRow("waiting for the start") << QStringLiteral("ready") << QList<int>{7} << QStringList() << -1 << false;
    QTest::newRow("no firmware for its model")
        << QStringLiteral("no firmware") << QList<int>{7} << QStringList() << -1 << false;
    // The only row in which the close question comes, since no other state counts as a running
    // upload.
    QTest::newRow("uploading") << QStringLiteral("uploading") << QList<int>{7}
                               << QStringList{QStringLiteral("Operation canceled.. 198.51.100.21")}
                               << int(TUploadResult::Cancelled) << true;
    // The interface still has to be released, but the refusal has already ended its upload: no
    // question, no cancel line and no further result at the close.
    QTest::newRow("waiting for its time-out after a refused line")
        << QStringLiteral("refused") << QList<int>{7} << QStringList() << -1 << false;
    // Ends with 6 instead of 7: the firmware is complete, so the final datagram is sent now rather
    // than a cancel. The upload is logged as successful and, as nobody will wait to see the
    // interface again, as not verified.
    QTest::newRow("sent whole, its final datagram due")
        << QStringLiteral("done due") << QList<int>{6}
        << QStringList{QStringLiteral("Firmware uploaded successfully. 198.51.100.21"), notSeen}
        << int(TUploadResult::NotSeen) << false;
    // The record has already gone, so nothing is left to send; only the pending result has to be
    // given.
    QTest::newRow("sent whole, waiting to be seen again")
        << QStringLiteral("waiting to be seen") << QList<int>() << QStringList{notSeen} << int(TUploadResult::NotSeen)
        << false;
    QTest::newRow("cancelled, its removal due")
        << QStringLiteral("cancelled") << QList<int>() << QStringList() << -1 << false;
}

// Each branch below takes one record to the named state the way a run gets there, by discovery,
// lock, replies and clicks. One close then follows, and everything it sends, logs and reports is
// compared with the row.
void TestUiEnd::endReleasesEachState()
{
    QFETCH(QString, state);
    QFETCH(QList<int>, sent);
    QFETCH(QStringList, log);
    QFETCH(int, result);
    QFETCH(bool, asked);
    TMainFixture f;
    // Two lines, so two replies finish the upload; the branches that need it sent whole depend on
    // this number.
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"), "first\nsecond\n");
    std::vector<TUploadRecord> results;
    f.link.Verifier.AddResultListener([&results](const TUploadRecord& r) { results.push_back(r); });
    TfrmMain& frm = f.Build();

    // Leaves the record locked, with Start clicked and the first line sent, as the starting point
    // of the upload branches.
    const auto start = [&] {
        TKorvaneDevice* d = f.DiscoverLocked(kId, kIP);
        QTest::mouseClick(Child<QPushButton>(f.PanelOf(d), "btStartUpload"), Qt::LeftButton);
        return d;
    };
    if (state == QLatin1String("new")) {
        f.Discover(kId, kIP);
    } else if (state == QLatin1String("reset")) {
        f.Discover(kId, kIP);
        // This cycle asks for the lock. Without it the second discovery would leave the record as
        // in "new", with nothing to release.
        frm.Tasks();
        f.Discover(kId, kIP); // it answers discovery again: ldSendLock
        QCOMPARE(f.Device(kId, kIP)->State(), ldSendLock);
    } else if (state == QLatin1String("lock")) {
        f.Discover(kId, kIP);
        frm.Tasks();
    } else if (state == QLatin1String("ready")) {
        f.DiscoverLocked(kId, kIP);
    } else if (state == QLatin1String("no firmware")) {
        // Model 1, while the only firmware file added is for model 0; the lock is granted, but
        // there is nothing to upload.
        f.Discover(kId, kIP, 1);
        frm.Tasks();
        f.Lock(kId, kIP);
        frm.Tasks();
        QCOMPARE(f.Device(kId, kIP)->State(), ldNoFirmwareFileForThisDevice);
    } else if (state == QLatin1String("uploading")) {
        start();
    } else if (state == QLatin1String("refused")) {
        start();
        f.endpoint.Receive(Bytes(LineRefusal(kId)), kIP);
        frm.Tasks();
    } else if (state == QLatin1String("done due")) {
        start();
        f.endpoint.Receive(Bytes(LineReply(kId)), kIP);
        f.endpoint.Receive(Bytes(LineReply(kId)), kIP);
        frm.Tasks(); // inside the quiet window: the end does not wait for the rest of it
        QCOMPARE(f.Device(kId, kIP)->State(), ldSendDoneAndUnlock);
    } else if (state == QLatin1String("waiting to be seen")) {
        start();
        f.endpoint.Receive(Bytes(LineReply(kId)), kIP);
        f.endpoint.Receive(Bytes(LineReply(kId)), kIP);
        // Runs task cycles until the final datagram has gone out and the record is removed; what
        // remains is the verifier waiting to see the interface again.
        testsupport::PassQuietWindow(
            *f.Device(kId, kIP), [&] { frm.Tasks(); }, &f.endpoint);
        QVERIFY(f.Device(kId, kIP) == nullptr);
    } else if (state == QLatin1String("cancelled")) {
        TKorvaneDevice* d = f.DiscoverLocked(kId, kIP);
        QTest::mouseClick(Child<QPushButton>(f.PanelOf(d), "btCancel"), Qt::LeftButton);
        QCOMPARE(d->State(), ldRemoveFromList);
    }
    // Reaching a state can itself give a result, so only what the close adds is compared.
    const std::size_t resultsBefore = results.size();
    f.endpoint.sent.clear();
    const int logBefore = static_cast<int>(f.LogLines().size());

    // Enter picks the default, Stop. It is set up in every row, so that a question that should not
    // come is noticed through Seen() as well.
    TModalWatcher<QMessageBox> watcher([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, {}, 3000);
    frm.close();
    QCOMPARE(watcher.Seen(), asked);
    QVERIFY(frm.RunEnded());
    QCOMPARE(OpcodesTo(f.endpoint, kIP), sent);
    // The fixture has one interface, so an equal total means that no other address was sent
    // anything.
    QCOMPARE(f.endpoint.sent.size(), static_cast<std::size_t>(sent.size()));
    QCOMPARE(f.LogLines().mid(logBefore), log);
    QCOMPARE(results.size(), resultsBefore + (result >= 0 ? 1 : 0));
    if (result >= 0) {
        QCOMPARE(int(results.back().Result), result);
    }
    // In "waiting to be seen" the record is gone before the close and this check is passed over.
    if (const TKorvaneDevice* d = f.Device(kId, kIP)) {
        // Every record finished (a new one was never asked: left alone).
        QCOMPARE(d->State(), state == QLatin1String("new") ? ldSendLock : ldRemoveFromList);
    }
}

// Ends the run three times, by EndRun twice and then by closing the window, with a batch tried in
// between. The count of datagrams has to stay at the one release of the first end.
void TestUiEnd::nothingAfterTheEnd()
{
    // Once the run has ended nothing locks an interface again: no task
    // cycle, no reply handled, no batch; a second end sends nothing more.
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"));
    bool onEnd = false;
    TfrmMain& frm = f.Build();
    // The flag is needed because a callback that is never called would fail no check, and a
    // QVERIFY in here returns from the lambda only.
    frm.OnEndRun = [&onEnd, &f] {
        onEnd = true;
        QVERIFY(f.endpoint.sent.empty()); // called before anything is released
    };
    f.DiscoverLocked(kId, kIP);
    // Started by hand so that the check for an inactive cycle further down shows that the end
    // stopped it.
    f.tasks.Start();
    f.endpoint.sent.clear();
    frm.EndRun();
    QVERIFY(onEnd);
    QCOMPARE(f.SentTo(kIP, 7), 1);
    QVERIFY(!f.tasks.IsActive());
    // With no handler set, a reply that arrives late reaches nobody and cannot set a record going
    // again.
    QVERIFY(!f.endpoint.handler);
    frm.EndRun();
    QCOMPARE(f.endpoint.sent.size(), std::size_t(1));
    Child<QAction>(&frm, "actUpdateAll")->trigger();
    QCOMPARE(f.endpoint.sent.size(), std::size_t(1));
    frm.close();
    QCOMPARE(f.endpoint.sent.size(), std::size_t(1));
}

void TestUiEnd::aSendThatFailsStopsNoOther()
{
    // An interface that cannot be reached any more is logged; the others
    // are released all the same.
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"));
    TfrmMain& frm = f.Build();
    f.DiscoverLocked(kId, kIP);
    f.DiscoverLocked(kOtherId, kOtherIP);
    f.endpoint.sent.clear();
    // Set only after both locks are granted, so the preparation goes through and just the sends of
    // the end fail for this address.
    f.endpoint.failHosts.insert(kOtherIP);
    const int logBefore = static_cast<int>(f.LogLines().size());
    frm.close();
    QCOMPARE(f.SentTo(kIP, 7), 1);
    // Its release is tried once more at the very end (the release watch);
    // the failure is logged once.
    QCOMPARE(f.LogLines().mid(logBefore), QStringList{QStringLiteral("send failed")});
    QVERIFY(!frm.isVisible());
}

void TestUiEnd::endWhileAStartUpDialogIsOpen()
{
    // A signal while the adapter dialog is open at start: once the dialog
    // has gone, the task cycle is not started (nothing is discovered or
    // locked any more).
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"));
    // With true the start-up runs as in the program; its dialogs open later from the event loop,
    // so the test has to wait for them.
    TfrmMain& frm = f.Build(true);
    TModalWatcher<TfrmNetworkAdapter> adapter([&frm](TfrmNetworkAdapter* dialog) {
        // The run ends while the dialog is still open; the click on OK then lets the start-up go
        // on past it, which is the moment being tested.
        frm.EndRun();
        QTest::mouseClick(Child<QPushButton>(dialog, "btOK"), Qt::LeftButton);
    });
    QTRY_VERIFY_WITH_TIMEOUT(adapter.Seen(), 30000);
    // Shows that the start-up did get past the dialog; without it the two checks at the end could
    // hold simply because nothing had happened yet.
    QTRY_VERIFY(f.LogLines().contains(QStringLiteral("Selected network adapter: 0.0.0.0")));
    // That something does not happen cannot be waited for, so a cycle started by mistake gets this
    // time to show itself.
    QTest::qWait(200);
    QVERIFY(!f.tasks.IsActive());
    QVERIFY(f.endpoint.sent.empty());
}

void TestUiEnd::endOfTheProgramWithADialogOpen_data()
{
    // The last word is the object name of the dialog to end in. "fleet frmUpdateAll" has a word
    // before it because the Ctrl+U row ends in a dialog of the same name; "downloading" and
    // "error" are no object names and are handled apart.
    QTest::addColumn<QString>("dialog"); // the dialog open when the program is told to end
    QTest::addColumn<bool>("atStart");   // one of the start-up's (else: an upload runs, another waits)
    QTest::newRow("download dialog, downloading") << QStringLiteral("downloading") << true;
    QTest::newRow("download dialog, its result") << QStringLiteral("frmDownloadFirmwares") << true;
    QTest::newRow("adapter dialog") << QStringLiteral("frmNetworkAdapter") << true;
    QTest::newRow("held locks question") << QStringLiteral("frmHeldLocks") << true;
    QTest::newRow("an error at start") << QStringLiteral("error") << true;
    QTest::newRow("Ctrl+U confirmation") << QStringLiteral("frmUpdateAll") << false;
    QTest::newRow("close question") << QStringLiteral("frmCloseQuestion") << false;
    QTest::newRow("IP reset dialog") << QStringLiteral("frmResetIP") << false;
    QTest::newRow("Fleet: cancel question") << QStringLiteral("msgCancelUploads") << false;
    QTest::newRow("Fleet: update selected") << QStringLiteral("fleet frmUpdateAll") << false;
    QTest::newRow("Fleet: export") << QStringLiteral("QFileDialog") << false;
}

// Opens the row's dialog, ends the program from inside that dialog's loop, and checks that the
// dialog has gone, that no other followed and that the flow behind it did nothing more. The
// start-up rows then expect nothing sent; the others expect both interfaces released.
void TestUiEnd::endOfTheProgramWithADialogOpen()
{
    QFETCH(QString, dialog);
    QFETCH(bool, atStart);
    TMainFixture f;
    QTemporaryDir home;
    const QByteArray homeBefore = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit()); // where an export would go
    // Only the two download rows do without a firmware file, which is what brings the start-up to
    // the download dialog.
    if (dialog != QLatin1String("downloading") && dialog != QLatin1String("frmDownloadFirmwares")) {
        f.AddFirmware(QStringLiteral("miravoone_12.zrn"), "first\nsecond\nthird\n");
    }
    f.endpoint.failOpen = dialog == QLatin1String("error");
    TFakeWholeFile file;
    file.content = HeldLocksText(PreviousRun());
    TFakeAppendFile journalFile;
    TUpdateJournal journal(journalFile);
    THeldLocks held(file, 1000);
    held.SetJournal(&journal);
    // Only this row hands the held locks over; in the others the file is left unused, so the
    // question does not get in the way of the dialog being tested.
    if (dialog == QLatin1String("frmHeldLocks")) {
        f.link.SetHeldLocks(&held);
        f.heldLocks = &held;
    }
    std::vector<TUploadRecord> results;
    f.link.Verifier.AddResultListener([&results](const TUploadRecord& r) { results.push_back(r); });

    // The end as the signal's action makes it, from inside the dialog's loop.
    std::unique_ptr<TDialogsShown> after;
    // Becomes null when the dialog is deleted, so it can be asked about later whether the dialog
    // was destroyed or only hidden.
    QPointer<QWidget> closed;
    QString endedIn;
    // The name is copied first because the dialog may be gone by the time it is checked. The
    // recorder is made after the dialog is open and before EndProgram, so it lists just what
    // appears because of the end or after it. A set "after" also tells the rest of the test that
    // the end was made.
    const auto end = [&](QWidget* open) {
        closed = open;
        endedIn = open ? open->objectName() : QString();
        after = std::make_unique<TDialogsShown>();
        f.frm->EndProgram();
    };
    f.http.onGet = [&](const std::string&) {
        // Ends at the first request only; a later one would be counted and fail the check for
        // exactly one request.
        if (dialog == QLatin1String("downloading") && !after) {
            end(QApplication::activeModalWidget());
        }
    };
    // Takes the part after the last space: "fleet frmUpdateAll" gives "frmUpdateAll", and a value
    // without a space stays whole.
    const QString name = dialog.section(QLatin1Char(' '), -1);
    // In the held locks row the adapter dialog comes first: this watcher presses OK there, and
    // pastTheAdapter makes the end in the question that follows.
    TModalWatcher<QDialog> watcher(
        [&](QDialog* open) {
            if (open->objectName() == name || dialog == QLatin1String("error")) {
                end(open);
            } else if (auto* adapter = qobject_cast<TfrmNetworkAdapter*>(open)) {
                QTest::mouseClick(Child<QPushButton>(adapter, "btOK"), Qt::LeftButton); // on to the dialog after it
            }
        },
        [&](QDialog* open) {
            if (dialog == QLatin1String("error")) {
                const auto* box = qobject_cast<QMessageBox*>(open);
                return box && box->icon() == QMessageBox::Critical;
            }
            if (dialog == QLatin1String("frmDownloadFirmwares")) {
                // The same dialog is open while it downloads; waiting for OK to be enabled tells
                // its result from the "downloading" row.
                return open->objectName() == name && Child<QPushButton>(open, "btOK")->isEnabled(); // its result
            }
            return open->objectName() == name || open->objectName() == QLatin1String("frmNetworkAdapter");
        });
    TModalWatcher<QDialog> pastTheAdapter(
        [&](QDialog* open) {
            if (open->objectName() == name) {
                end(open);
            }
        },
        [&](QDialog* open) { return dialog == QLatin1String("frmHeldLocks") && open->objectName() == name; });

    TfrmMain& frm = f.Build(atStart);
    TKorvaneDevice* uploading = nullptr;
    TKorvaneDevice* waiting = nullptr;
    if (atStart) {
        // The start-up opens its dialogs from the event loop, so the end is waited for here; in
        // the other rows the opening call returns only after it.
        QTRY_VERIFY_WITH_TIMEOUT(after != nullptr, 30000);
    } else {
        uploading = f.DiscoverLocked(kId, kIP);
        // Version 10 is older than the file's 12, so the batch confirmation and the Fleet update
        // have an interface to offer while the other one uploads.
        waiting = f.Discover(kOtherId, kOtherIP, 0, "10");
        frm.Tasks();
        f.Lock(kOtherId, kOtherIP);
        frm.Tasks();
        QTest::mouseClick(Child<QPushButton>(f.PanelOf(uploading), "btStartUpload"), Qt::LeftButton);
        f.endpoint.Receive(Bytes(LineReply(kId)), kIP); // line 2 sent
        frm.Tasks();
        QCOMPARE(frm.UploadsRunning(), std::size_t(1));
        f.endpoint.sent.clear();
        // Each opens modally and returns once it is closed.
        if (name == QLatin1String("frmUpdateAll") && !dialog.startsWith(QLatin1String("fleet"))) {
            // Two rows share this object name; the prefix sends the Fleet one to the last branch.
            Child<QAction>(&frm, "actUpdateAll")->trigger();
        } else if (name == QLatin1String("frmCloseQuestion")) {
            frm.close();
        } else if (name == QLatin1String("frmResetIP")) {
            QTest::mouseClick(Child<QToolButton>(&frm, "btResetIP"), Qt::LeftButton);
        } else {
            frm.OpenFleet();
            TfrmFleet* fleet = frm.FleetWindow();
            // The cancel question needs the row that is uploading; the update and the export use
            // the one that waits.
            SelectRow(fleet, name == QLatin1String("msgCancelUploads") ? kIP : kOtherIP);
            const char* button = name == QLatin1String("msgCancelUploads") ? "btCancelSelected"
                                 : name == QLatin1String("QFileDialog")    ? "btExport"
                                                                           : "btUpdateSelected";
            QTest::mouseClick(Child<QPushButton>(fleet, button), Qt::LeftButton);
        }
        // The call that opened the dialog has returned, so the end must already have been made; no
        // waiting is needed.
        QVERIFY(after != nullptr);
    }
    // The flows of the dialog closed have gone no further.
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    // Gives a flow that wrongly goes on after its dialog the time to open another one or to send
    // something before the checks below.
    QTest::qWait(300);
    // Closed (gone with the flow that made it, or hidden).
    QCOMPARE(endedIn, dialog == QLatin1String("downloading") ? QStringLiteral("frmDownloadFirmwares")
                      : dialog == QLatin1String("error")     ? QString()
                                                             : name);
    QVERIFY(!closed || !closed->isVisible());
    QVERIFY2(after->shown.isEmpty(), qPrintable(after->shown.join(QLatin1Char(','))));
    QVERIFY(frm.RunEnded());
    QVERIFY(DialogsEnded());
    QVERIFY(!f.tasks.IsActive());
    QVERIFY(!Child<QTimer>(&frm, "tmrVerify")->isActive());
    qputenv("HOME", homeBefore);

    if (atStart) {
        // Nothing (more) chosen, nothing locked, nothing sent.
        QVERIFY(f.endpoint.sent.empty());
        // The held locks question comes after the adapter dialog, so only that row has an adapter
        // chosen; in the others the end closes the start-up without a choice.
        QCOMPARE(f.LogLines().contains(QStringLiteral("Selected network adapter: 0.0.0.0")),
                 dialog == QLatin1String("frmHeldLocks"));
        if (dialog == QLatin1String("downloading")) {
            QCOMPARE(f.http.requests.size(), std::size_t(1)); // no request after the end
        }
        if (dialog == QLatin1String("frmHeldLocks")) {
            // Left as they were: the next start asks again.
            QCOMPARE(ReadHeldLocksText(*file.content).Locks.size(), std::size_t(2));
            // The held locks are locals declared after the fixture and so are destroyed before it.
            // The window goes first and the link is then detached, so that neither is left with a
            // pointer to them.
            f.frm.reset();
            f.link.SetHeldLocks(nullptr);
        }
        return;
    }
    // Released as at a close: the upload cancelled with its line and
    // result, the other interface unlocked; no batch started, no file
    // written, no IP reset.
    QCOMPARE(OpcodesTo(f.endpoint, kIP), QList<int>{7});
    QCOMPARE(OpcodesTo(f.endpoint, kOtherIP), QList<int>{7});
    QCOMPARE(results.size(), std::size_t(1));
    QCOMPARE(results[0].Result, TUploadResult::Cancelled);
    QVERIFY(f.LogLines().contains(QStringLiteral("Operation canceled.. 198.51.100.21")));
    QCOMPARE(uploading->State(), ldRemoveFromList);
    QCOMPARE(waiting->State(), ldRemoveFromList);
    QVERIFY(QDir(home.path()).entryList(QDir::Files).isEmpty());
    // Would be set if closing the IP reset dialog had been taken as a confirmation.
    QVERIFY(!wpResetIPTo30);
    if (name == QLatin1String("frmCloseQuestion")) {
        QVERIFY(!frm.isVisible());
    }
}

void TestUiEnd::heldLocksQuestionAtStart_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("answer");    // enter, release, keep, escape
    QTest::addColumn<QStringList>("texts"); // title, question's start, Release, Keep locked, the log line
    // Worked out rather than written down, because local time depends on the zone of the machine
    // the test runs on.
    const std::string when = TUpdateJournal::LocalTime(std::chrono::system_clock::from_time_t(1797367200));
    // Six entries: index 4 is the log line expected after a release, of which only the first
    // interface's is checked, and index 5 the one expected when the locks are kept.
    const QStringList en{
        QStringLiteral("Interfaces left locked"),
        Q("The previous run of Zornflash ended at " + when +
          " and left 2 interface(s) locked:\n\n198.51.100.21  (ID 0A1B2C3D)\n198.51.100.22  (ID "
          "0A1B2C3E)\n\nRelease them now?"),
        QStringLiteral("Release"),
        QStringLiteral("Keep locked"),
        QStringLiteral("Interface 198.51.100.21 (ID 0A1B2C3D) left locked by the previous run: released."),
        QStringLiteral("2 interface(s) left locked by the previous run stay locked; the next start "
                       "asks again.")};
    const QStringList pt{QStringLiteral("Interfaces deixadas travadas"),
                         Q("A execução anterior do Zornflash terminou em " + when +
                           " e deixou 2 interface(s) travada(s):\n\n198.51.100.21  (ID 0A1B2C3D)\n198.51.100.22  (ID "
                           "0A1B2C3E)\n\nLiberá-las agora?"),
                         QStringLiteral("Liberar"),
                         QStringLiteral("Manter travadas"),
                         QStringLiteral("Interface 198.51.100.21 (ID 0A1B2C3D) deixada travada pela execução "
                                        "anterior: liberada."),
                         QStringLiteral("2 interface(s) deixada(s) travada(s) pela execução anterior continua(m) "
                                        "travada(s); o próximo início pergunta de novo.")};
    QTest::newRow("en: Enter releases (the default)") << QStringLiteral("en") << QStringLiteral("enter") << en;
    QTest::newRow("en: Release") << QStringLiteral("en") << QStringLiteral("release") << en;
    QTest::newRow("en: Keep locked") << QStringLiteral("en") << QStringLiteral("keep") << en;
    QTest::newRow("en: Escape keeps") << QStringLiteral("en") << QStringLiteral("escape") << en;
    QTest::newRow("pt-br: Enter releases") << QStringLiteral("pt-br") << QStringLiteral("enter") << pt;
    QTest::newRow("pt-br: Keep locked") << QStringLiteral("pt-br") << QStringLiteral("keep") << pt;
}

// Starts with the file of an earlier run, passes the adapter dialog, answers the question and then
// looks at what was sent, what the file still holds and what the journal got.
void TestUiEnd::heldLocksQuestionAtStart()
{
    QFETCH(QString, language);
    QFETCH(QString, answer);
    QFETCH(QStringList, texts);
    const std::string stored = language.toStdString();
    TMainFixture f(stored.c_str());
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"));
    // What a run killed in the middle left: two pairs, one uploading.
    TFakeWholeFile file;
    file.content = HeldLocksText(PreviousRun());
    TFakeAppendFile journalFile;
    TUpdateJournal journal(journalFile);
    THeldLocks held(file, 1000);
    held.SetJournal(&journal);
    f.link.SetHeldLocks(&held);
    f.heldLocks = &held;

    f.Build(true);
    bool endpointOpenAtTheQuestion = false;
    TModalWatcher<TfrmNetworkAdapter> adapter([&](TfrmNetworkAdapter* dialog) {
        QVERIFY(!held.Adopted()); // nothing read before the port is held
        QTest::mouseClick(Child<QPushButton>(dialog, "btOK"), Qt::LeftButton);
    });
    QString title, text, release, keep, defaultButton, escapeButton;
    TModalWatcher<QMessageBox> question(
        [&](QMessageBox* box) {
            // Noted while the box is open, since a release can only be sent through an open
            // endpoint.
            endpointOpenAtTheQuestion = f.endpoint.open;
            title = box->windowTitle();
            text = box->text();
            release = Child<QPushButton>(box, "btRelease")->text();
            keep = Child<QPushButton>(box, "btKeepLocked")->text();
            defaultButton = box->defaultButton() ? box->defaultButton()->objectName() : QString();
            escapeButton = box->escapeButton() ? box->escapeButton()->objectName() : QString();
            if (answer == QLatin1String("enter")) {
                QTest::keyClick(box, Qt::Key_Return);
            } else if (answer == QLatin1String("escape")) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                QTest::mouseClick(
                    Child<QPushButton>(box, answer == QLatin1String("release") ? "btRelease" : "btKeepLocked"),
                    Qt::LeftButton);
            }
        },
        [](QMessageBox* box) { return box->objectName() == QLatin1String("frmHeldLocks"); });
    QTRY_VERIFY_WITH_TIMEOUT(adapter.Seen(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(question.Seen(), 30000);
    QTRY_VERIFY(f.tasks.IsActive()); // the start goes on after the answer
    // Stopped at once, so that no further cycle adds datagrams or log lines while the results are
    // checked.
    f.tasks.Stop();
    QVERIFY(endpointOpenAtTheQuestion);
    QCOMPARE(title, texts[0]);
    // Only the beginning is compared, so text after "Release them now?" does not fail the test.
    QVERIFY2(text.startsWith(texts[1]), qPrintable(text));
    QCOMPARE((QStringList{release, keep}), texts.mid(2, 2));
    QCOMPARE(defaultButton, QStringLiteral("btRelease"));
    QCOMPARE(escapeButton, QStringLiteral("btKeepLocked"));
    // The upload is journaled as interrupted whatever the answer.
    QVERIFY(QString::fromStdString(journalFile.content).contains(QStringLiteral(",400,interrupted,10.0,")));
    // Read back from the stored text, not from the object in memory, because this is what the next
    // start would find.
    const THeldLockFile after = ReadHeldLocksText(*file.content);
    if (answer == QLatin1String("enter") || answer == QLatin1String("release")) {
        // One opcode 7 to each address: both pairs are released, the one with the interrupted
        // upload and the one without.
        QCOMPARE(OpcodesTo(f.endpoint, kIP), QList<int>{7});
        QCOMPARE(OpcodesTo(f.endpoint, kOtherIP), QList<int>{7});
        QCOMPARE(f.endpoint.sent.at(0).data.size(), std::size_t(17));
        QVERIFY(after.Locks.empty());
        QVERIFY(f.LogLines().contains(texts[4]));
    } else {
        QVERIFY(OpcodesTo(f.endpoint, kIP).isEmpty());
        QVERIFY(OpcodesTo(f.endpoint, kOtherIP).isEmpty());
        QCOMPARE(after.Locks.size(), std::size_t(2));
        // The pair itself is kept so that the next start asks again, but without its upload.
        QVERIFY(!after.Locks[0].Upload); // journaled once only
        QVERIFY(f.LogLines().contains(texts[5]));
    }
    // The same order as at the end of the held locks row above: the window first, then the link,
    // before the local objects go.
    f.frm.reset();
    f.link.SetHeldLocks(nullptr);
}

// Supplies main() with a QApplication and runs the slots of the class; the moc file included below
// is needed because a Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestUiEnd)
#include "tst_uiEnd.moc"
