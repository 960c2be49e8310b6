// The device panel: its layout, the look of every state, the version list
// (also as the firmware folder changes), the mark of a newer version running,
// the blinker, Start and Cancel, the progress bar, the language switch, and
// the failures the operator must not be left alone with.

#include <algorithm>
#include <map>
#include <vector>

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "fleet/fleet.h"
#include "link/addressDoctor.h"
#include "platform/taskPeriod.h"
#include "tests/support/quietWindow.h"
#include "ui/panelBlinker.h"
#include "uiTestHelpers.h"

using namespace uitest;

namespace {

const QByteArray kId = Id(0x0A, 0x1B, 0x2C, 0x3D);
const std::string kIP = "198.51.100.7";

// Keeps the order of the list, so a comparison with an expected QStringList checks sorting and the
// number of entries as well as the names.
QStringList Items(const QComboBox* cb)
{
    QStringList items;
    for (int i = 0; i < cb->count(); ++i) {
        items << cb->itemText(i);
    }
    return items;
}

// What of the panel is shown, as a short text: one letter per control (H:
// the highlight border is lit).
QString Shown(const TfraKorvaneDevice* p)
{
    // isHidden() reads the widget's own hide flag, while isVisible() is also false when a parent
    // is not shown. The text therefore tells what the panel decided, whatever the window does. For
    // example "-NL--PT" reads: border out, caption and list shown, both buttons hidden, bar and
    // message shown.
    QString s;
    s += p->BorderLit() ? QLatin1Char('H') : QLatin1Char('-');
    s += Child<QLabel>(p, "lbKorvaneDeviceNewVersion")->isHidden() ? QLatin1Char('-') : QLatin1Char('N');
    s += Child<QComboBox>(p, "cbKorvaneDeviceNewVersion")->isHidden() ? QLatin1Char('-') : QLatin1Char('L');
    s += Child<QPushButton>(p, "btStartUpload")->isHidden() ? QLatin1Char('-') : QLatin1Char('S');
    s += Child<QPushButton>(p, "btCancel")->isHidden() ? QLatin1Char('-') : QLatin1Char('C');
    s += Child<QProgressBar>(p, "progressBar")->isHidden() ? QLatin1Char('-') : QLatin1Char('P');
    s += Child<QLabel>(p, "lbKorvaneDeviceTurnOffMessage")->isHidden() ? QLatin1Char('-') : QLatin1Char('T');
    return s;
}

// The controls of the panel's layout, as laid out (layout_data).
const std::map<QString, QRect>& LaidOut()
{
    // Built at the first call and kept for the whole run, so the returned reference stays valid.
    // The same rectangles stand in layout_data and the two must change together. The four text
    // labels are absent because their widths follow their text; the tests check their corners
    // instead.
    static const std::map<QString, QRect> controls{
        {QStringLiteral("imgKorvaneDevice"), QRect(19, 16, 64, 64)},
        {QStringLiteral("cbKorvaneDeviceNewVersion"), QRect(199, 67, 97, 23)},
        {QStringLiteral("progressBar"), QRect(313, 33, 281, 17)},
        {QStringLiteral("lbKorvaneDeviceTurnOffMessage"), QRect(313, 53, 281, 15)},
        {QStringLiteral("btStartUpload"), QRect(313, 66, 161, 25)},
        {QStringLiteral("btCancel"), QRect(489, 66, 105, 25)}};
    return controls;
}

// Chooses version in the panel's list as the operator does.
void Choose(TfraKorvaneDevice* p, const QString& version)
{
    QComboBox* cb = Child<QComboBox>(p, "cbKorvaneDeviceNewVersion");
    const int index = cb->findText(version);
    // A version that is not in the list fails here, but the macro returns from this helper alone:
    // the calling test is marked as failed and runs on with the old choice.
    QVERIFY2(index >= 0, qPrintable(version));
    cb->setCurrentIndex(index);
    // QComboBox emits activated() for a choice made by the user and not for setCurrentIndex(), so
    // it is emitted by hand. Without it the list would show the version but the panel would not
    // hear of an operator's choice.
    Q_EMIT cb->activated(index);
}

} // namespace

// QtTest finds the tests through the meta-object: each private slot is run as a test, and a slot
// whose name ends in _data fills the table of rows for the test of the same name. A new test that
// is defined but not declared among the slots would not run.
class TestUiPanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Called by QtTest before each test function and again before each data row, so no row starts
    // with global state left by the one before. It runs ahead of the fixture, which the tests
    // create in their own bodies.
    void init() { TGlobalStateReset::Reset(); }

    void findingMark_data();
    void findingMark();
    void findingWhileWaitingForTheLock();

    void layout_data();
    void layout();
    void waitingLook();
    void secondModel();
    void readyLookListsSortedVersionsAndOpensLast();
    void choosingAVersionOpensIt();
    void noFirmwareLook();
    void blinker();
    void oneTimerForEveryBlinkingPanel();
    void borderLitAndUnlit();
    void borderOutOfSight();
    void blinkerPhases_data();
    void blinkerPhases();
    void blinkerToggleThatStops();
    void startUpload();
    void cancel();
    void languageSwitchRedraws();
    void startRefusedGivesControlsBack();
    void emptyFileRefusedAtStart();
    void versionThatCannotBeOpened();
    void resultMark_data();
    void resultMark();
    void resultMarkDroppedPastTheBound();
    void refusedLineKeepsTheUploadLook_data();
    void refusedLineKeepsTheUploadLook();
    void fileHeldOpenOnlyWhileUploading();
    void fileGoneBeforeStart();
    void newerMark_data();
    void newerMark();
    void newerMarkClearOfTheControls_data();
    void newerMarkClearOfTheControls();
    void versionListFollowsTheFolder();
};

void TestUiPanel::layout_data()
{
    // The column names and types must match the QFETCH calls in layout(). The numbers fit
    // together: the bar and Cancel both end at 313 + 281 = 489 + 105 = 594. The message reaches
    // down to 53 + 15 = 68 and the buttons begin at 66, so they overlap by two pixels; the looks
    // tested here show either the message or the buttons.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("imgKorvaneDevice") << QStringLiteral("imgKorvaneDevice") << QRect(19, 16, 64, 64);
    QTest::newRow("cbKorvaneDeviceNewVersion") << QStringLiteral("cbKorvaneDeviceNewVersion") << QRect(199, 67, 97, 23);
    QTest::newRow("progressBar") << QStringLiteral("progressBar") << QRect(313, 33, 281, 17);
    QTest::newRow("lbKorvaneDeviceTurnOffMessage")
        << QStringLiteral("lbKorvaneDeviceTurnOffMessage") << QRect(313, 53, 281, 15);
    QTest::newRow("btStartUpload") << QStringLiteral("btStartUpload") << QRect(313, 66, 161, 25);
    QTest::newRow("btCancel") << QStringLiteral("btCancel") << QRect(489, 66, 105, 25);
}

void TestUiPanel::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    // A panel on its own, with no window and no device: this is the layout and state it has
    // straight after construction, before a record gives it anything to show.
    TfraKorvaneDevice panel;
    QCOMPARE(panel.size(), QSize(634, 110));
    // Searched as a plain QWidget because the rows name controls of different classes; a name that
    // is not found is reported by the check below instead of being dereferenced.
    auto* control = panel.findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), geometry);
    // The labels keep their top-left corners.
    QCOMPARE(Child<QLabel>(&panel, "lbKorvaneDeviceName")->pos(), QPoint(97, 14));
    QCOMPARE(Child<QLabel>(&panel, "lbKorvaneDeviceIP")->pos(), QPoint(97, 32));
    QCOMPARE(Child<QLabel>(&panel, "lbKorvaneDeviceCurrentVersion")->pos(), QPoint(97, 50));
    QCOMPARE(Child<QLabel>(&panel, "lbKorvaneDeviceNewVersion")->pos(), QPoint(97, 70));
    QVERIFY(Child<QLabel>(&panel, "lbKorvaneDeviceName")->font().bold());
    QVERIFY(Child<QPushButton>(&panel, "btStartUpload")->font().bold());
    QVERIFY(!Child<QComboBox>(&panel, "cbKorvaneDeviceNewVersion")->isEditable());
    QCOMPARE(Child<QLabel>(&panel, "lbKorvaneDeviceTurnOffMessage")->alignment(), Qt::AlignCenter);
    // The times in blinkerPhases_data are worked out from this interval, so a change here means
    // new numbers in that table.
    QCOMPARE(TPanelBlinker::IntervalMs, 500);
    QVERIFY(!panel.Blinking());
    QCOMPARE(Child<TShape>(&panel, "shape")->PenWidth(), 1);
    QCOMPARE(Child<TShape>(&panel, "shape")->PenColor(), QColor(Qt::black));
    QCOMPARE(Child<TShape>(&panel, "shapeHighlight")->PenWidth(), 5);
    QCOMPARE(Child<TShape>(&panel, "shapeHighlight")->PenColor(), QColor(0, 255, 0));
    // The highlight frame is as large as the panel and lies over all the other controls. Tests
    // that look for overlapping controls have to leave it out for that reason.
    QCOMPARE(Child<TShape>(&panel, "shapeHighlight")->geometry(), QRect(0, 0, 634, 110));
    QVERIFY(!panel.BorderLit());
    QCOMPARE(panel.CurrenTtate(), ldInvalid);
}

void TestUiPanel::waitingLook()
{
    TMainFixture f;
    // The usual sequence of these tests: build the window, let an interface answer discovery, then
    // run one cycle. That cycle creates the panel and takes the record to the wait for its lock;
    // before it there would be no panel to look up.
    TfrmMain& frm = f.Build();
    TKorvaneDevice* d = f.Discover(kId, kIP, 0, "12");
    frm.Tasks();
    TfraKorvaneDevice* p = f.PanelOf(d);
    QVERIFY(p);
    QCOMPARE(p->CurrenTtate(), ldWaitLocked);
    QCOMPARE(Child<QLabel>(p, "lbKorvaneDeviceName")->text(), QStringLiteral("MIRAVO ONE (0A1B2C3D)"));
    QCOMPARE(Child<QLabel>(p, "lbKorvaneDeviceIP")->text(), QStringLiteral("IP: 198.51.100.7"));
    QCOMPARE(Child<QLabel>(p, "lbKorvaneDeviceCurrentVersion")->text(), QStringLiteral("Current firmware: 12"));
    QCOMPARE(Child<QLabel>(p, "lbKorvaneDeviceTurnOffMessage")->text(),
             QStringLiteral("Waiting interface response..."));
    // While the lock is awaited the message is the one control of the seven that is shown: there
    // is no list to choose from and no button to press.
    QCOMPARE(Shown(p), QStringLiteral("------T"));
    // Compared as images, pixel by pixel, since QPixmap offers no comparison of its own. The
    // expected picture is taken from the label of the main window that holds this model's image.
    QCOMPARE(Child<QLabel>(p, "imgKorvaneDevice")->pixmap().toImage(),
             Child<QLabel>(&frm, "imgMIRAVOONE")->pixmap().toImage());
    QVERIFY(!p->Blinking());
    QVERIFY(!frm.Blinker().IsActive());
    // Labels size to their text.
    QVERIFY(Child<QLabel>(p, "lbKorvaneDeviceName")->width() >=
            Child<QLabel>(p, "lbKorvaneDeviceName")->sizeHint().width());
}

void TestUiPanel::secondModel()
{
    TMainFixture f;
    TfrmMain& frm = f.Build();
    // Model index 1 selects the second name and picture. The version reported is A1, which is not
    // two digits, and the panel is expected to show XX in its place.
    TKorvaneDevice* d = f.Discover(kId, kIP, 1, "A1");
    frm.Tasks();
    TfraKorvaneDevice* p = f.PanelOf(d);
    QCOMPARE(Child<QLabel>(p, "lbKorvaneDeviceName")->text(), QStringLiteral("MIRAVO TWO (0A1B2C3D)"));
    QCOMPARE(Child<QLabel>(p, "lbKorvaneDeviceCurrentVersion")->text(), QStringLiteral("Current firmware: XX"));
    QCOMPARE(Child<QLabel>(p, "imgKorvaneDevice")->pixmap().toImage(),
             Child<QLabel>(&frm, "imgMIRAVOTWO")->pixmap().toImage());
}

void TestUiPanel::readyLookListsSortedVersionsAndOpensLast()
{
    TMainFixture f;
    // Added in the order 07, 12, 10, so a list that kept the order of adding would fail the
    // comparison below.
    f.AddFirmware(QStringLiteral("miravoone_07.zrn"), "seven\n");
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"), "twelve a\ntwelve b\n");
    f.AddFirmware(QStringLiteral("miravoone_10.zrn"), "ten\n");
    // The highest number of all, but for the other model. If files were not told apart by model,
    // 15 would be listed last and preselected in place of 12.
    f.AddFirmware(QStringLiteral("miravotwo_15.zrn"), "other model\n");
    f.Build();
    TKorvaneDevice* d = f.DiscoverLocked(kId, kIP);
    TfraKorvaneDevice* p = f.PanelOf(d);
    QCOMPARE(p->CurrenTtate(), ldIsLockedUserMusTtart);
    QCOMPARE(Items(Child<QComboBox>(p, "cbKorvaneDeviceNewVersion")),
             (QStringList{QStringLiteral("07"), QStringLiteral("10"), QStringLiteral("12")}));
    QCOMPARE(Child<QComboBox>(p, "cbKorvaneDeviceNewVersion")->currentText(), QStringLiteral("12"));
    // Opened, counted and closed again: the panel holds no file while it waits.
    QVERIFY(!d->IsFirmwareFileOpened());
    QCOMPARE(d->NewVersion(), std::string("12"));
    // The files for 07 and 10 have one line each and the one for 12 has two, so the count shows
    // which file was read.
    QCOMPARE(d->LineCount(), 2);
    // The ready look: border lit, caption, list and both buttons shown, bar and message hidden.
    QCOMPARE(Shown(p), QStringLiteral("HNLSC--"));
    QCOMPARE(Child<QLabel>(p, "lbKorvaneDeviceNewVersion")->text(), QStringLiteral("New firmware:"));
    QCOMPARE(Child<QPushButton>(p, "btStartUpload")->text(), QStringLiteral("Start update"));
    QCOMPARE(Child<QPushButton>(p, "btCancel")->text(), QStringLiteral("Cancel"));
    QVERIFY(Child<QPushButton>(p, "btStartUpload")->isEnabled());
    QVERIFY(Child<QPushButton>(p, "btCancel")->isEnabled());
    QVERIFY(Child<QComboBox>(p, "cbKorvaneDeviceNewVersion")->isEnabled());
    QVERIFY(p->Blinking());
    QVERIFY(f.frm->Blinker().IsActive());
}

void TestUiPanel::choosingAVersionOpensIt()
{
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_07.zrn"), "seven\n");
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"), "twelve a\ntwelve b\n");
    f.Build();
    TKorvaneDevice* d = f.DiscoverLocked(kId, kIP);
    TfraKorvaneDevice* p = f.PanelOf(d);
    QComboBox* cb = Child<QComboBox>(p, "cbKorvaneDeviceNewVersion");
    cb->setFocus();
    // A real key press, so the combo box emits activated() by itself, unlike in Choose(). With 07
    // and 12 listed and 12 preselected, one step up goes from index 1 to index 0.
    QTest::keyClick(cb, Qt::Key_Up); // the operator steps to 07
    QCOMPARE(cb->currentText(), QStringLiteral("07"));
    QCOMPARE(d->NewVersion(), std::string("07"));
    // The count falls from the two lines of 12 to the single line of 07: the choice made the
    // record read the other file, not just take its name.
    QCOMPARE(d->LineCount(), 1);
    QVERIFY(Child<QPushButton>(p, "btStartUpload")->isEnabled());
}

void TestUiPanel::noFirmwareLook()
{
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravotwo_15.zrn")); // only the other model has one
    TfrmMain& frm = f.Build();
    TKorvaneDevice* d = f.DiscoverLocked(kId, kIP);
    TfraKorvaneDevice* p = f.PanelOf(d);
    // The lock was granted, but with no file for this model the record goes to a state of its own
    // instead of waiting for the operator, and the blinker is not started.
    QCOMPARE(d->State(), ldNoFirmwareFileForThisDevice);
    QCOMPARE(p->CurrenTtate(), ldNoFirmwareFileForThisDevice);
    // The caption label carries the error text in this look, so it is shown although the list
    // beside it is hidden.
    QCOMPARE(Shown(p), QStringLiteral("-N-----"));
    QCOMPARE(Child<QLabel>(p, "lbKorvaneDeviceNewVersion")->text(),
             QStringLiteral("ERROR: No Firmware was found locally for this interface model."));
    QVERIFY(!p->Blinking());
    QVERIFY(!frm.Blinker().IsActive());
    const QString logLine = Q(lErrorNoFirmwareForThisDeviceLog);
    QCOMPARE(f.LogLines().count(logLine), 1);
    QVERIFY(logLine.contains(QStringLiteral("\"Search firmwares from Korvane's website\"")));
    // A further cycle in the same state must not write the log line again; otherwise the log would
    // grow by one line with each cycle.
    frm.Tasks();
    QCOMPARE(f.LogLines().count(logLine), 1); // drawn once
}

void TestUiPanel::blinker()
{
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"));
    TfrmMain& frm = f.Build();
    TKorvaneDevice* d = f.DiscoverLocked(kId, kIP);
    TfraKorvaneDevice* p = f.PanelOf(d);
    auto* border = Child<TShape>(p, "shapeHighlight");
    QVERIFY(p->BorderLit());
    // The toggle is called directly, which makes the first checks independent of time. No events
    // are processed between these calls, so the window's own timer cannot add a toggle in between.
    p->tmrBlinkerTimer();
    QVERIFY(!p->BorderLit());
    p->tmrBlinkerTimer();
    QVERIFY(p->BorderLit());
    // The real timer toggles it too.
    QTRY_VERIFY_WITH_TIMEOUT(!p->BorderLit(), 10000);
    // The wait above ended with the border out, so this one needs another toggle by the timer. Ten
    // seconds are twenty intervals of 500 ms, room enough for a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(p->BorderLit(), 10000);
    // By drawing or not: the border's widget is never hidden (a show or a
    // hide asks the display server where the mouse is).
    QVERIFY(!border->isHidden());

    // The upload look stops it and puts the border out.
    QTest::mouseClick(Child<QPushButton>(p, "btStartUpload"), Qt::LeftButton);
    // Checked straight after the click, with no cycle in between: the click itself changes the
    // look, takes the panel out of the blinker and puts the border out.
    QVERIFY(!p->Blinking());
    QVERIFY(!p->BorderLit());
    QVERIFY(!frm.Blinker().IsActive());
    QVERIFY(!border->isHidden());
}

void TestUiPanel::oneTimerForEveryBlinkingPanel()
{
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"));
    TfrmMain& frm = f.Build();
    const std::vector<QByteArray> ids{Id(0x31, 0, 0, 1), Id(0x31, 0, 0, 2), Id(0x31, 0, 0, 3)};
    std::vector<TKorvaneDevice*> devices;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        devices.push_back(f.Discover(ids[i], "198.51.100." + std::to_string(11 + i)));
    }
    frm.Tasks();
    // Panels that do not wait: no timer runs.
    QCOMPARE(frm.Blinker().Count(), std::size_t(0));
    QVERIFY(!frm.Blinker().IsActive());
    // All three are locked before the next cycle runs, so that one cycle brings them to the ready
    // look together. Their blinking then starts close enough in time to share a wake-up.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        f.Lock(ids[i], devices[i]->IP());
    }
    frm.Tasks();

    // One timer in the whole window, none in the panels.
    QList<QTimer*> blinkTimers;
    // findChildren goes down through all levels, so a timer of this name inside a panel or a
    // container would be counted too.
    for (QTimer* timer : frm.findChildren<QTimer*>()) {
        if (timer->objectName() == QStringLiteral("tmrBlinker")) {
            blinkTimers.append(timer);
        }
    }
    QCOMPARE(blinkTimers.size(), 1);
    // A copy of the window's list. It still holds the pointer of a panel after that panel is
    // deleted, so panels[1] must not be used once the cycle after its cancel has run.
    QList<TfraKorvaneDevice*> panels = frm.Panels();
    for (TfraKorvaneDevice* p : panels) {
        QVERIFY(p->findChildren<QTimer*>().isEmpty());
        QVERIFY(p->Blinking());
        QVERIFY(p->BorderLit());
    }
    QCOMPARE(frm.Blinker().Count(), std::size_t(3));
    QVERIFY(blinkTimers[0]->isActive());
    // It toggles all three: they began waiting in the same cycle and blink
    // together.
    QTRY_VERIFY_WITH_TIMEOUT(!panels[0]->BorderLit(), 10000);
    // No waiting here: the toggle that put out the first border must have put out the others in
    // the same wake-up. A timer per panel could still be late at this point.
    QVERIFY(!panels[1]->BorderLit());
    QVERIFY(!panels[2]->BorderLit());
    QTRY_VERIFY_WITH_TIMEOUT(panels[0]->BorderLit(), 10000);
    QVERIFY(panels[1]->BorderLit());
    QVERIFY(panels[2]->BorderLit());

    // As each stops waiting it leaves; with the last one the timer stops.
    QTest::mouseClick(Child<QPushButton>(panels[1], "btCancel"), Qt::LeftButton);
    // The cancelled panel leaves the blinker during the click, while the panel itself lives on
    // until the next cycle.
    QCOMPARE(frm.Blinker().Count(), std::size_t(2));
    QVERIFY(frm.Blinker().IsActive());
    QTest::mouseClick(Child<QPushButton>(panels[0], "btStartUpload"), Qt::LeftButton);
    frm.Tasks();
    QCOMPARE(frm.Panels().size(), 2); // the cancelled one is gone
    // Of the two panels left, one is uploading and no longer blinks. The third still waits for its
    // operator and keeps the timer running.
    QVERIFY(frm.Blinker().IsActive());
    QTest::mouseClick(Child<QPushButton>(panels[2], "btCancel"), Qt::LeftButton);
    frm.Tasks();
    QCOMPARE(frm.Blinker().Count(), std::size_t(0));
    QVERIFY(!frm.Blinker().IsActive());
    QVERIFY(!blinkTimers[0]->isActive());
}

void TestUiPanel::borderLitAndUnlit()
{
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"));
    f.Build();
    TfraKorvaneDevice* p = f.PanelOf(f.DiscoverLocked(kId, kIP));
    auto* border = Child<TShape>(p, "shapeHighlight");
    QVERIFY(p->BorderLit());
    // grab() renders the panel into a pixmap by itself, whatever the screen shows. The size check
    // below also makes sure that one image pixel is one panel pixel, on which all the coordinates
    // in this test rest.
    const QImage lit = p->grab().toImage();
    p->tmrBlinkerTimer();
    QVERIFY(!p->BorderLit());
    const QImage unlit = p->grab().toImage();
    QCOMPARE(lit.size(), unlit.size());
    QCOMPARE(lit.size(), p->size());

    // Lit: a green band 5 pixels wide along the four edges over the panel
    // as it is unlit, every other pixel the same. Unlit: the panel's thin
    // black outline shows.
    const QRegion bands = border->Outline();
    // Inside the window a panel is 613 pixels wide, not the 634 it is constructed with. Taking 5
    // from each side leaves 613 - 10 = 603 by 110 - 10 = 100 for the inner rectangle, and the band
    // is what lies between the two.
    QCOMPARE(bands, QRegion(QRect(0, 0, 613, 110)) - QRegion(QRect(5, 5, 603, 100)));
    int differing = 0;
    for (int y = 0; y < lit.height(); ++y) {
        for (int x = 0; x < lit.width(); ++x) {
            if (bands.contains(QPoint(x, y))) {
                QCOMPARE(QColor(lit.pixel(x, y)), QColor(0, 255, 0));
            } else if (lit.pixel(x, y) != unlit.pixel(x, y)) {
                // Counted over the whole image and compared once at the end, so a failure tells
                // how many pixels differ and not merely that one does.
                ++differing;
            }
        }
    }
    QCOMPARE(differing, 0);
    // The four corners, at the last column 612 and the last row 109, and one point on the top
    // edge. All of them lie under the green band while the border is lit.
    for (const QPoint& corner : {QPoint(0, 0), QPoint(612, 0), QPoint(0, 109), QPoint(612, 109), QPoint(300, 0)}) {
        QCOMPARE(QColor(unlit.pixel(corner)), QColor(Qt::black));
    }
    // The point (2, 50) is inside the left band but off the one-pixel outline, so while the border
    // is out the panel's background shows there.
    QVERIFY(QColor(unlit.pixel(2, 50)) != QColor(0, 255, 0));

    // A toggle repaints the bands, nothing more.
    struct TPaints : QObject {
        // Collects the area of all paint events the border gets while the filter is installed. The
        // filter returns false, so the events go on to the widget and it paints as usual.
        QRegion painted;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) {
                painted += static_cast<QPaintEvent*>(event)->region();
            }
            return false;
        }
    } paints;
    QTest::qWait(50); // whatever was still to be painted
    border->installEventFilter(&paints);
    p->tmrBlinkerTimer();
    QTRY_VERIFY_WITH_TIMEOUT(!paints.painted.isEmpty(), 5000);
    // The painted area less the bands must be empty: painting inside the bands is allowed, a
    // single pixel outside them is not. A toggle by the window's timer meanwhile does no harm,
    // since it is bound by the same rule.
    QCOMPARE(paints.painted - bands, QRegion());
    border->removeEventFilter(&paints);
}

void TestUiPanel::borderOutOfSight()
{
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"));
    TfrmMain& frm = f.Build();
    // More panels than the scroll box shows: the last ones are out of sight.
    std::vector<QByteArray> ids;
    // Eight panels of 110 pixels need 880, more than the 512 pixels of the whole window at its
    // start size, so the last one lies below the visible part of the scroll area.
    for (int i = 0; i < 8; ++i) {
        ids.push_back(Id(0x41, 0, 0, i));
        f.Discover(ids.back(), "198.51.100." + std::to_string(60 + i));
    }
    // The records must be waiting for their locks before the lock answers come, hence a cycle
    // between discovery and the loop below, and another after it to draw the ready looks.
    frm.Tasks();
    for (int i = 0; i < 8; ++i) {
        f.Lock(ids[static_cast<std::size_t>(i)], "198.51.100." + std::to_string(60 + i));
    }
    frm.Tasks();
    TfraKorvaneDevice* first = frm.Panels().first();
    TfraKorvaneDevice* last = frm.Panels().last();
    QVERIFY(Child<TShape>(first, "shapeHighlight")->OnScreen());
    auto* border = Child<TShape>(last, "shapeHighlight");
    QVERIFY(!border->OnScreen());
    // Being out of sight does not change the state: the border counts as lit even though nobody
    // sees it, and it has to be right when the panel is scrolled in.
    QVERIFY(last->BorderLit());

    // Out of sight, a toggle costs no painting...
    struct TPaints : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            count += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } paints;
    // Lets paint events that are still pending from the building of the window pass before the
    // counting starts.
    QTest::qWait(50);
    border->installEventFilter(&paints);
    last->tmrBlinkerTimer();
    // Checked before the wait that follows, because the window's timer may toggle the border again
    // during it. The count of paints must stay at zero in either case.
    QVERIFY(!last->BorderLit());
    QTest::qWait(100);
    QCOMPARE(paints.count, 0);
    border->removeEventFilter(&paints);

    // ...and once scrolled into view the panel shows the border as it is,
    // on the screen (the window's backing store), through further toggles.
    auto onScreen = [&frm, last](QPoint inPanel) {
        // The grabbed image is in device pixels while mapTo() gives window coordinates, so the
        // point is scaled by the image's device pixel ratio before the colour is read.
        const QImage screen = frm.screen()->grabWindow(frm.winId()).toImage();
        return QColor(screen.pixel(last->mapTo(&frm, inPanel) * screen.devicePixelRatio()));
    };
    Child<QScrollArea>(&frm, "sc")->ensureWidgetVisible(last);
    QTRY_VERIFY(border->OnScreen());
    // A point of the left band away from the outline: green while the border is lit, the panel's
    // background while it is not.
    const QPoint band(2, 50);
    // The top edge is black only while the border is out, because the lit band covers it in green.
    // This first wait therefore also brings the test to a known, unlit state before the next
    // toggle.
    QTRY_COMPARE_WITH_TIMEOUT(onScreen(QPoint(300, 0)), QColor(Qt::black), 5000); // the thin outline
    QVERIFY(onScreen(band) != QColor(0, 255, 0));
    last->tmrBlinkerTimer();
    // Each check waits for the colour instead of reading it once: a toggle only asks for a
    // repaint, which reaches the screen when events are processed.
    QTRY_COMPARE_WITH_TIMEOUT(onScreen(band), QColor(0, 255, 0), 5000);
    last->tmrBlinkerTimer();
    QTRY_VERIFY_WITH_TIMEOUT(onScreen(band) != QColor(0, 255, 0), 5000);
}

void TestUiPanel::blinkerPhases_data()
{
    // starts: owner@ms (a letter each); wakes: the times of the timer's
    // wake-ups; toggled: the owners toggled at each wake-up ('-': none).
    QTest::addColumn<QString>("starts");
    QTest::addColumn<QString>("wakes");
    QTest::addColumn<QString>("toggled");
    // The wake-up at 470 comes 30 ms early, which is beyond the slack, so nothing is toggled; the
    // one at 500 is on time.
    QTest::newRow("every 500 ms from its start") << "A@0"
                                                 << "470 500 1000 1500"
                                                 << "- A A A";
    // B started at 120 and is due at 120 + 500 = 620. The wake-up at 500 is 120 ms too early for
    // it, so the two owners take turns.
    QTest::newRow("each in its own phase") << "A@0 B@120"
                                           << "500 620 1000 1120"
                                           << "A B A B";
    // B is due at 520. At 500 that is 20 ms ahead, near enough to be toggled along with A, which
    // saves a wake-up.
    QTest::newRow("within the slack: together") << "A@0 B@20"
                                                << "500 1000"
                                                << "AB AB";
    // B is due at 530, 30 ms after the wake-up at 500, and has to wait for one of its own.
    // Together with the row before, this places the limit of the slack between 20 and 30 ms.
    QTest::newRow("beyond the slack: apart") << "A@0 B@30"
                                             << "500 530 1000 1030"
                                             << "A B A B";
    // Nobody woke the blinker from 500 to 2500. At 2600 A is toggled once, not five times, and it
    // keeps its phase: the next toggle is at 3000, not at 3100.
    QTest::newRow("missed toggles are not made up") << "A@0"
                                                    << "2600 3000 3500"
                                                    << "A A A";
    // At 1480 A is long overdue and toggles once. Its regular time of 1500 is only 20 ms ahead,
    // within the slack, and counts as served by that toggle, so the wake-up at 1500 leaves it
    // alone. Without this the border would flash for 20 ms.
    QTest::newRow("toggled once per wake-up") << "A@0"
                                              << "1480 1500"
                                              << "A -";
    // The second start at 300 replaces the first: the toggle due at 500 is dropped and the next
    // ones come at 300 + 500 = 800 and at 1300.
    QTest::newRow("a new start, a new phase") << "A@0 A@300"
                                              << "500 800 1300"
                                              << "- A A";
}

void TestUiPanel::blinkerPhases()
{
    QFETCH(QString, starts);
    QFETCH(QString, wakes);
    QFETCH(QString, toggled);
    // The clock of this test, set by hand. The blinker's clock function holds a reference to it,
    // so it is declared first and destroyed after the blinker.
    std::int64_t now = 0;
    TPanelBlinker blinker;
    blinker.SetClock([&now] { return now; });
    QString seen;
    // The address of each value serves as the owner key. A std::map does not move its nodes when
    // others are inserted, so a key stays valid, and starting the same letter again gives the same
    // key and so restarts that owner.
    std::map<QChar, int> owners; // the owner keys
    auto start = [&](QChar name) {
        const void* key = &owners[name];
        // The toggle only notes its letter, so after a wake-up the text holds one letter for each
        // toggle made in it.
        blinker.Start(key, [&seen, name] { seen += name; });
    };
    QStringList got;
    const QStringList startList = starts.split(QLatin1Char(' '));
    qsizetype nextStart = 0;
    // Runs the starts that are due by time t, setting the clock to the moment of each, since the
    // phase is counted from the time of Start. An entry such as "B@120" splits into the letter at
    // index 0 and the number from index 2 on.
    auto startUpTo = [&](std::int64_t t) {
        while (nextStart < startList.size() && startList[nextStart].mid(2).toLongLong() <= t) {
            now = startList[nextStart].mid(2).toLongLong();
            start(startList[nextStart][0]);
            ++nextStart;
        }
    };
    for (const QString& wake : wakes.split(QLatin1Char(' '))) {
        startUpTo(wake.toLongLong());
        // The clock goes forward only after the starts have run at their own times. In the row
        // "A@0 A@300" both starts happen at 0 and at 300 before the clock is set to the first
        // wake-up at 500.
        now = wake.toLongLong();
        seen.clear();
        blinker.Wake();
        // The order in which owners are toggled within one wake-up is left open, so the letters
        // are sorted before they are compared with a text such as "AB".
        std::sort(seen.begin(), seen.end());
        got << (seen.isEmpty() ? QStringLiteral("-") : seen);
    }
    QCOMPARE(got.join(QLatin1Char(' ')), toggled);
    QVERIFY(blinker.IsActive());

    // The loop binds the values in the map by reference, so &key is the very address that was
    // given to Start; a copy would have another address and stop nobody. With the last owner gone
    // the timer must stop as well.
    for (auto& [name, key] : owners) {
        blinker.Stop(&key);
    }
    QCOMPARE(blinker.Count(), std::size_t(0));
    QVERIFY(!blinker.IsActive());
}

void TestUiPanel::blinkerToggleThatStops()
{
    // Toggles due at the same wake-up that stop each other, or themselves
    // (a panel that leaves the waiting state while the blinker runs).
    std::int64_t now = 0;
    TPanelBlinker blinker;
    blinker.SetClock([&now] { return now; });
    int a = 0, b = 0, self = 0;
    // Only the addresses of these three matter. Their equal values show that owners are told apart
    // by address.
    const int keyA = 0, keyB = 0, keySelf = 0;
    blinker.Start(&keyA, [&] {
        ++a;
        blinker.Stop(&keyB);
    });
    blinker.Start(&keyB, [&] {
        ++b;
        blinker.Stop(&keyA);
    });
    blinker.Start(&keySelf, [&] {
        ++self;
        blinker.Stop(&keySelf);
    });
    // All three were started at 0 and are due now, so the wake-up has to handle owners that vanish
    // from its list while it goes through it.
    now = 500;
    blinker.Wake();
    QCOMPARE(a + b, 1); // whichever came first stopped the other
    QCOMPARE(self, 1);
    // Of the three, one of A and B was stopped by the other and the third stopped itself, which
    // leaves 3 - 2 = 1.
    QCOMPARE(blinker.Count(), std::size_t(1));
    QVERIFY(blinker.Blinks(a == 1 ? static_cast<const void*>(&keyA) : &keyB));
    QVERIFY(!blinker.Blinks(&keySelf));
    now = 1000;
    blinker.Wake();
    // Only the survivor of A and B toggles at the second wake-up, which brings their sum from 1 to
    // 2, while the one that stopped itself stays at 1.
    QCOMPARE(a + b, 2);
    QCOMPARE(self, 1);
    QVERIFY(blinker.IsActive());
}

void TestUiPanel::startUpload()
{
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"), "alpha\nbeta\ngamma\n");
    TfrmMain& frm = f.Build();
    TKorvaneDevice* d = f.DiscoverLocked(kId, kIP);
    TfraKorvaneDevice* p = f.PanelOf(d);
    // Drops what was sent for discovery and the lock, so that sent[0] below is the first datagram
    // of the upload.
    f.endpoint.sent.clear();

    QTest::mouseClick(Child<QPushButton>(p, "btStartUpload"), Qt::LeftButton);
    QCOMPARE(f.LogLines().last(), QStringLiteral("Uploading new firmware..."));
    // The click sends the first line and changes the state at once; no cycle is needed between
    // them.
    QCOMPARE(d->State(), ldWaitNext);
    QCOMPARE(p->CurrenTtate(), ldWaitNext);
    QVERIFY(!f.endpoint.sent.empty());
    // A line travels as command 4 with the text of the line and without its line break.
    QCOMPARE(QBytes(f.endpoint.sent[0].data), Datagram(kId, 4, "alpha"));
    QCOMPARE(Shown(p), QStringLiteral("-NL--PT"));
    QVERIFY(!Child<QComboBox>(p, "cbKorvaneDeviceNewVersion")->isEnabled());
    QCOMPARE(Child<QLabel>(p, "lbKorvaneDeviceTurnOffMessage")->text(),
             QStringLiteral("Updating firmware. Do not turn off the interface."));
    QCOMPARE(Child<QProgressBar>(p, "progressBar")->maximum(), 3);
    // One line has been sent and none acknowledged, so the bar counts lines on their way: 1 of 3
    // here, 2 of 3 after the first reply.
    QCOMPARE(Child<QProgressBar>(p, "progressBar")->value(), 1);

    // Each acknowledged line moves the bar at the next cycle.
    f.endpoint.Receive(Bytes(LineReply(kId)), kIP);
    // The reply has been received, but the panel is drawn by the cycle, so the bar must not have
    // moved yet.
    QCOMPARE(Child<QProgressBar>(p, "progressBar")->value(), 1);
    frm.Tasks();
    QCOMPARE(Child<QProgressBar>(p, "progressBar")->value(), 2);

    // To the end: after the quiet window the device and its panel go in the
    // cycle that sends the final datagram.
    f.endpoint.Receive(Bytes(LineReply(kId)), kIP);
    // The third reply, one for each line of the file. With it all lines are acknowledged and the
    // quiet window can begin.
    f.endpoint.Receive(Bytes(LineReply(kId)), kIP);
    testsupport::PassQuietWindow(
        *d,
        [&] {
            // Both checks stand before the cycle, so they hold up to the one that ends the quiet
            // window: until then the panel stays and no command 6 has been sent.
            QCOMPARE(frm.Panels().size(), 1);
            QCOMPARE(f.SentTo(kIP, 6), 0);
            frm.Tasks();
        },
        &f.endpoint);
    QCOMPARE(f.SentTo(kIP, 6), 1);
    QCOMPARE(frm.Panels().size(), 0);
    QCOMPARE(f.LogLines().last(), QStringLiteral("Firmware uploaded successfully. 198.51.100.7"));
}

void TestUiPanel::cancel()
{
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"));
    TfrmMain& frm = f.Build();
    TKorvaneDevice* d = f.DiscoverLocked(kId, kIP);
    // A QPointer becomes null when the panel is deleted. The last check relies on that, as a plain
    // pointer would dangle.
    QPointer<TfraKorvaneDevice> p = f.PanelOf(d);
    QTest::mouseClick(Child<QPushButton>(p, "btCancel"), Qt::LeftButton);
    QCOMPARE(f.LogLines().last(), QStringLiteral("Operation canceled.."));
    // The click marks the record and sends command 7, but it does not delete the panel whose
    // button is still handling the click. The removal is left to the next cycle.
    QCOMPARE(d->State(), ldRemoveFromList);
    QCOMPARE(f.SentTo(kIP, 7), 1);
    // Both buttons are disabled for the time until that cycle, so a second click can neither
    // cancel again nor start an upload on a record that is about to go.
    QVERIFY(!Child<QPushButton>(p, "btStartUpload")->isEnabled());
    QVERIFY(!Child<QPushButton>(p, "btCancel")->isEnabled());
    QVERIFY(!p->Blinking());
    frm.Tasks();
    QVERIFY(p.isNull());
}

void TestUiPanel::languageSwitchRedraws()
{
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_10.zrn"), "ten\n");
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"), "twelve a\ntwelve b\n");
    TfrmMain& frm = f.Build();
    const QByteArray idTwo = Id(0x22, 0x22, 0x22, 0x22);
    TKorvaneDevice* ready = f.Discover(kId, kIP, 0);
    // The second model has no file in the folder, so its panel shows the error look. The one
    // switch of language is thus checked on two looks.
    TKorvaneDevice* missing = f.Discover(idTwo, "198.51.100.8", 1);
    frm.Tasks();
    f.Lock(kId, kIP);
    f.Lock(idTwo, "198.51.100.8");
    frm.Tasks();
    TfraKorvaneDevice* p = f.PanelOf(ready);
    // Chooses 10, which is not the preselected version, so that the effect of the redraw on the
    // choice can be seen below.
    Child<QComboBox>(p, "cbKorvaneDeviceNewVersion")->setCurrentIndex(0);
    Q_EMIT Child<QComboBox>(p, "cbKorvaneDeviceNewVersion")->activated(0);
    QCOMPARE(ready->NewVersion(), std::string("10"));

    QTest::mouseClick(Child<QToolButton>(&frm, "btLanguage"), Qt::LeftButton); // to Portuguese
    QCOMPARE(Child<QComboBox>(p, "cbKorvaneDeviceNewVersion")->currentText(), QStringLiteral("12"));
    // The redraw builds the ready look anew and with it preselects the last version: the
    // operator's 10 gives way to 12. Record and list must agree, and the count of two lines shows
    // that the file for 12 was read again.
    QCOMPARE(ready->NewVersion(), std::string("12"));
    QCOMPARE(ready->LineCount(), 2);
    QCOMPARE(Child<QPushButton>(p, "btStartUpload")->text(), QStringLiteral("Iniciar atualização"));
    QCOMPARE(Child<QLabel>(p, "lbKorvaneDeviceCurrentVersion")->text(), QStringLiteral("Firmware atual: 12"));
    TfraKorvaneDevice* q = f.PanelOf(missing);
    QCOMPARE(Child<QLabel>(q, "lbKorvaneDeviceNewVersion")->text(), Q(lErrorNoFirmwareForThisDevice));
    // The error is logged again, now in the new language. The expected text is fetched after the
    // switch and so is the new one too.
    QCOMPARE(f.LogLines().last(), Q(lErrorNoFirmwareForThisDeviceLog));
    QVERIFY(f.LogLines().last().contains(QStringLiteral("\"Buscar firmwares do site da Korvane\"")));
}

void TestUiPanel::startRefusedGivesControlsBack()
{
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"), "first\nsecond\n");
    f.Build();
    TKorvaneDevice* d = f.DiscoverLocked(kId, kIP);
    TfraKorvaneDevice* p = f.PanelOf(d);

    // From here on the endpoint refuses to send, so the first line of the upload cannot go out.
    f.endpoint.failSends = true;
    QTest::mouseClick(Child<QPushButton>(p, "btStartUpload"), Qt::LeftButton);
    QCOMPARE(f.LogLines().mid(f.LogLines().size() - 2),
             (QStringList{QStringLiteral("Uploading new firmware..."), QStringLiteral("send failed")}));
    QCOMPARE(d->State(), ldIsLockedUserMusTtart);
    // The first letter, the border, is left out of this comparison; the other six must be those of
    // the ready look.
    QCOMPARE(Shown(p).mid(1), QStringLiteral("NLSC--"));
    QVERIFY(Child<QPushButton>(p, "btStartUpload")->isEnabled());
    QVERIFY(Child<QPushButton>(p, "btCancel")->isEnabled());
    QVERIFY(Child<QComboBox>(p, "cbKorvaneDeviceNewVersion")->isEnabled());

    // The next try sends the file from its first line.
    f.endpoint.failSends = false;
    // Only the datagrams of the second try are to be looked at, so that the first of them can be
    // compared with the first line of the file.
    f.endpoint.sent.clear();
    QTest::mouseClick(Child<QPushButton>(p, "btStartUpload"), Qt::LeftButton);
    QCOMPARE(d->State(), ldWaitNext);
    // The failed try must not have used up a line: if the file were read on from where it stood,
    // "second" would be sent here.
    QCOMPARE(QBytes(f.endpoint.sent.at(0).data), Datagram(kId, 4, "first"));
    QCOMPARE(Child<QProgressBar>(p, "progressBar")->value(), 1);
}

void TestUiPanel::emptyFileRefusedAtStart()
{
    // An empty file is offered as any other (the ready look is unchanged);
    // "Start update" refuses it before any line is sent and releases the
    // interface at once: the panel goes with its record, and once the
    // interface is found again the operator may choose another version.
    TMainFixture f;
    // A version with content beside the empty one, so that there is something else to choose once
    // the interface is found again.
    f.AddFirmware(QStringLiteral("miravoone_10.zrn"), "ten\n");
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"), QByteArray());
    TfrmMain& frm = f.Build();
    TKorvaneDevice* d = f.DiscoverLocked(kId, kIP);
    QPointer<TfraKorvaneDevice> p = f.PanelOf(d);
    auto* versions = Child<QComboBox>(p, "cbKorvaneDeviceNewVersion");
    QCOMPARE(versions->currentText(), QStringLiteral("12"));
    QVERIFY(Child<QPushButton>(p, "btStartUpload")->isEnabled());
    f.endpoint.sent.clear();

    QTest::mouseClick(Child<QPushButton>(p, "btStartUpload"), Qt::LeftButton);
    // The one datagram is the release, command 7, checked below. No command 4 went out.
    QCOMPARE(f.endpoint.sent.size(), std::size_t(1));
    QCOMPARE(f.SentTo(kIP, 7), 1);
    QCOMPARE(
        f.LogLines().mid(f.LogLines().size() - 3),
        (QStringList{QStringLiteral("Uploading new firmware..."),
                     QStringLiteral("ERROR: firmware file refused, it is empty (0 lines), nothing was sent: "
                                    "miravoone_12.zrn 198.51.100.7"),
                     QStringLiteral("ERROR: the update of MIRAVO ONE (0A1B2C3D) IP:198.51.100.7 could not go on.")}));
    QCOMPARE(d->State(), ldRemoveFromList);
    QVERIFY(!d->IsFirmwareFileOpened());
    frm.Tasks();
    QVERIFY(p.isNull());
    QCOMPARE(frm.Panels().size(), 0);
    // The cycle that removes the record must not release the interface a second time, so the
    // number of datagrams stays at one.
    QCOMPARE(f.endpoint.sent.size(), std::size_t(1));

    // Found again: another version, and Start sends it.
    d = f.DiscoverLocked(kId, kIP);
    p = f.PanelOf(d);
    QVERIFY(!p.isNull());
    versions = Child<QComboBox>(p, "cbKorvaneDeviceNewVersion");
    QVERIFY(versions->isEnabled());
    // Index 0 is 10, the lower of the two versions; the empty 12 is preselected again.
    versions->setCurrentIndex(0);
    Q_EMIT versions->activated(0);
    QCOMPARE(versions->currentText(), QStringLiteral("10"));
    QVERIFY(Child<QPushButton>(p, "btStartUpload")->isEnabled());
    f.endpoint.sent.clear();
    QTest::mouseClick(Child<QPushButton>(p, "btStartUpload"), Qt::LeftButton);
    QCOMPARE(d->State(), ldWaitNext);
    QCOMPARE(QBytes(f.endpoint.sent.at(0).data), Datagram(kId, 4, "ten"));
}

void TestUiPanel::versionThatCannotBeOpened()
{
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_10.zrn"), "ten\n");
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"), QByteArray(600, 'x') + '\n'); // a line too long to send
    TfrmMain& frm = f.Build();
    TKorvaneDevice* d = f.DiscoverLocked(kId, kIP);
    TfraKorvaneDevice* p = f.PanelOf(d);
    QCOMPARE(Child<QComboBox>(p, "cbKorvaneDeviceNewVersion")->currentText(), QStringLiteral("12"));
    QVERIFY(!d->IsFirmwareFileOpened());
    // The log names the file with its full path, built from the error text in the current
    // language, the folder and the file name.
    const QString expected =
        Q(lErrorFirmwareFile) + QLatin1Char(' ') + Q(FirmwarePath) + QStringLiteral("miravoone_12.zrn");
    QCOMPARE(f.LogLines().last(), expected);
    // Only Start is blocked. The list and Cancel stay usable, so the operator can pick another
    // version or give the interface up.
    QVERIFY(!Child<QPushButton>(p, "btStartUpload")->isEnabled());
    QVERIFY(Child<QPushButton>(p, "btCancel")->isEnabled());
    QVERIFY(Child<QComboBox>(p, "cbKorvaneDeviceNewVersion")->isEnabled());
    // A file that cannot be used is no reason to leave the ready state; the interface stays locked
    // and waits for the operator.
    QCOMPARE(d->State(), ldIsLockedUserMusTtart);

    Child<QComboBox>(p, "cbKorvaneDeviceNewVersion")->setCurrentIndex(0);
    Q_EMIT Child<QComboBox>(p, "cbKorvaneDeviceNewVersion")->activated(0);
    QCOMPARE(d->NewVersion(), std::string("10"));
    QCOMPARE(d->LineCount(), 1);
    // A good choice must take the block off Start again.
    QVERIFY(Child<QPushButton>(p, "btStartUpload")->isEnabled());
    frm.Tasks();
    QCOMPARE(d->State(), ldIsLockedUserMusTtart); // the cycle goes on
}

void TestUiPanel::resultMark_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("reported");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QColor>("versionColor"); // of the current version's text; invalid: unchanged
    // In all rows version 12 is sent. The rows differ in what the interface reports afterwards: 12
    // confirms the update, 08 is the version it ran before. An invalid QColor stands for "as
    // before the update".
    QTest::newRow("en: verified") << QStringLiteral("en") << QStringLiteral("12")
                                  << QStringLiteral(":/images/verified.png")
                                  << QStringLiteral(
                                         "Update verified: the interface reports version 12, the version sent.")
                                  << QColor();
    QTest::newRow("en: mismatch") << QStringLiteral("en") << QStringLiteral("08")
                                  << QStringLiteral(":/images/mismatch.png")
                                  << QStringLiteral("UPDATE NOT CONFIRMED: the interface reports version 08 after the "
                                                    "update; version 12 was sent. Update it again.")
                                  << QColor(0xff, 0xb3, 0x00);
    QTest::newRow("pt-br: verified")
        << QStringLiteral("pt-br") << QStringLiteral("12") << QStringLiteral(":/images/verified.png")
        << QStringLiteral("Atualização verificada: a interface informa a versão 12, a versão enviada.") << QColor();
    QTest::newRow("pt-br: mismatch")
        << QStringLiteral("pt-br") << QStringLiteral("08") << QStringLiteral(":/images/mismatch.png")
        << QStringLiteral("ATUALIZAÇÃO NÃO CONFIRMADA: a interface informa a versão 08 após a atualização; foi "
                          "enviada a versão 12. Atualize-a novamente.")
        << QColor(0xff, 0xb3, 0x00);
}

void TestUiPanel::resultMark()
{
    QFETCH(QString, language);
    QFETCH(QString, reported);
    QFETCH(QString, picture);
    QFETCH(QString, toolTip);
    QFETCH(QColor, versionColor);
    // A named copy, because c_str() points into the string and must stay valid while the fixture
    // is constructed.
    const std::string stored = language.toStdString();
    TMainFixture f(stored.c_str());
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"), "first\nsecond\n");
    TfrmMain& frm = f.Build();
    TKorvaneDevice* d = f.Discover(kId, kIP, 0, "08");
    frm.Tasks();
    f.Lock(kId, kIP);
    frm.Tasks();
    // Taken before the update, as the reference for the rows that expect no change of colour and
    // for the check at the end, where the colour has to return.
    const QColor normalText =
        Child<QLabel>(f.PanelOf(d), "lbKorvaneDeviceCurrentVersion")->palette().color(QPalette::WindowText);
    QVERIFY(Child<QLabel>(f.PanelOf(d), "imgUpdateResult")->isHidden()); // no result before an update
    QTest::mouseClick(Child<QPushButton>(f.PanelOf(d), "btStartUpload"), Qt::LeftButton);
    // The file has two lines. The click sent the first, so two replies are needed to finish the
    // upload before the quiet window can pass.
    f.endpoint.Receive(Bytes(LineReply(kId)), kIP);
    f.endpoint.Receive(Bytes(LineReply(kId)), kIP);
    testsupport::PassQuietWindow(
        *d, [&] { frm.Tasks(); }, &f.endpoint);
    QCOMPARE(frm.Panels().size(), 0);

    // Found again: the new panel shows the result from the start, in every look.
    const std::string version = reported.toStdString();
    // The record of the upload is gone and this is a new one for the same id. The result is
    // therefore kept outside the record and the panel and found again by the interface.
    d = f.Discover(kId, kIP, 0, version.c_str());
    frm.Tasks();
    TfraKorvaneDevice* p = f.PanelOf(d);
    auto* mark = Child<QLabel>(p, "imgUpdateResult");
    auto* current = Child<QLabel>(p, "lbKorvaneDeviceCurrentVersion");
    // Visible in the waiting look already, before the lock is granted; the same mark must outlast
    // the change to the ready look below.
    QVERIFY(mark->isVisible());
    QCOMPARE(mark->pixmap().toImage(), QPixmap(picture).toImage());
    QCOMPARE(mark->toolTip(), toolTip);
    QCOMPARE(current->palette().color(QPalette::WindowText), versionColor.isValid() ? versionColor : normalText);
    f.Lock(kId, kIP);
    frm.Tasks();
    QCOMPARE(Shown(p), QStringLiteral("HNLSC--"));
    QVERIFY(mark->isVisible());

    // Right of the current version, in free space: it covers no other control
    // and stays inside the panel.
    QCOMPARE(current->pos(), QPoint(97, 50));
    QVERIFY(mark->x() > current->geometry().right());
    QVERIFY(mark->geometry().center().y() >= current->geometry().top());
    QVERIFY(mark->geometry().center().y() <= current->geometry().bottom());
    for (const char* name :
         {"imgKorvaneDevice", "lbKorvaneDeviceName", "lbKorvaneDeviceIP", "lbKorvaneDeviceNewVersion",
          "cbKorvaneDeviceNewVersion", "progressBar", "lbKorvaneDeviceTurnOffMessage", "btStartUpload", "btCancel"}) {
        // Hidden controls are compared as well, since a hidden widget keeps its geometry. The mark
        // thus stays clear of the controls in whichever look they appear.
        QVERIFY2(!p->findChild<QWidget*>(QLatin1String(name))->geometry().intersects(mark->geometry()), name);
    }
    QVERIFY(QRect(0, 0, 634, 110).contains(mark->geometry()));

    // The next upload on it takes the mark away.
    QTest::mouseClick(Child<QPushButton>(p, "btStartUpload"), Qt::LeftButton);
    // The old result goes as soon as the new upload starts, without waiting for a cycle, and the
    // colour of the version text goes back with it.
    QCOMPARE(d->State(), ldWaitNext);
    QVERIFY(mark->isHidden());
    QCOMPARE(current->palette().color(QPalette::WindowText), normalText);
}

void TestUiPanel::resultMarkDroppedPastTheBound()
{
    // One last result kept: the second interface's result takes the first's
    // mark away, in the cycle that brings it.
    TMainFixture f;
    // With room for a single result, the second one recorded has to push the first one out.
    f.link.Verifier.SetMaxLastResults(1);
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"), "first\n");
    TfrmMain& frm = f.Build();
    // Updated to 12 and found again with it: verified.
    const auto update = [&f, &frm](const QByteArray& id, const std::string& ip) {
        TKorvaneDevice* d = f.DiscoverLocked(id, ip);
        QTest::mouseClick(Child<QPushButton>(f.PanelOf(d), "btStartUpload"), Qt::LeftButton);
        // The file has one line, so a single reply completes the upload.
        f.endpoint.Receive(Bytes(LineReply(id)), ip);
        testsupport::PassQuietWindow(
            *d, [&frm] { frm.Tasks(); }, &f.endpoint);
        // The record passed to the quiet window is gone by now; the interface answers discovery
        // again and the lambda returns its new record. The cycle that follows gives it a panel.
        d = f.Discover(id, ip);
        frm.Tasks();
        return d;
    };
    TKorvaneDevice* a = update(kId, kIP);
    auto* markA = Child<QLabel>(f.PanelOf(a), "imgUpdateResult");
    QVERIFY(markA->isVisible());
    // Takes the first interface on to the ready look and leaves it there. Its mark then has to
    // disappear without a new look being drawn for a change of its own state.
    f.Lock(kId, kIP);
    frm.Tasks();
    QCOMPARE(a->State(), ldIsLockedUserMusTtart);
    QVERIFY(markA->isVisible());

    // The first panel stays in the window through this second update, so the pointer to its mark
    // is still good for the last check.
    TKorvaneDevice* b = update(Id(0x22, 0x22, 0x22, 0x22), "198.51.100.8");
    QVERIFY(Child<QLabel>(f.PanelOf(b), "imgUpdateResult")->isVisible());
    QVERIFY(markA->isHidden());
}

void TestUiPanel::refusedLineKeepsTheUploadLook_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<QString>("toolTip");
    QTest::newRow("en") << QStringLiteral("en")
                        << QStringLiteral("Update stopped: MIRAVO ONE (0A1B2C3D) IP:198.51.100.7 refused line 2 of 3.")
                        << QStringLiteral("Update stopped: the interface refused line 2 of 3. Update it again.");
    QTest::newRow("pt-br") << QStringLiteral("pt-br")
                           << QStringLiteral("Atualização interrompida: MIRAVO ONE (0A1B2C3D) IP:198.51.100.7 recusou "
                                             "a linha 2 de 3.")
                           << QStringLiteral("Atualização interrompida: a interface recusou a linha 2 de 3. "
                                             "Atualize-a novamente.");
}

void TestUiPanel::refusedLineKeepsTheUploadLook()
{
    QFETCH(QString, language);
    QFETCH(QString, logLine);
    QFETCH(QString, toolTip);
    const std::string stored = language.toStdString();
    TMainFixture f(stored.c_str());
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"), "first\nsecond\nthird\n");
    TfrmMain& frm = f.Build();
    TKorvaneDevice* d = f.DiscoverLocked(kId, kIP);
    TfraKorvaneDevice* p = f.PanelOf(d);
    auto* message = Child<QLabel>(p, "lbKorvaneDeviceTurnOffMessage");
    auto* mark = Child<QLabel>(p, "imgUpdateResult");
    const QString uploading = Q(lUploadingDontTurnOff);
    const QColor normalText = message->palette().color(QPalette::WindowText);
    QTest::mouseClick(Child<QPushButton>(p, "btStartUpload"), Qt::LeftButton);
    f.endpoint.Receive(Bytes(LineReply(kId)), kIP);
    frm.Tasks();
    QCOMPARE(message->text(), uploading);
    QVERIFY(mark->isHidden());

    // Line 2 refused: the record waits for its time-out in the upload look as
    // specified; the log line and the result mark tell of the refusal.
    f.endpoint.Receive(Bytes(Datagram(kId, 5, QByteArray(1, '\xFF'))), kIP);
    frm.Tasks();
    // The refusal is a reply of command 5 carrying the byte FF. It does not change the state, so
    // the panel cannot learn of it from a change of state; the mark has to be drawn all the same.
    QCOMPARE(d->State(), ldWaitNext);
    QCOMPARE(Shown(p), QStringLiteral("-NL--PT"));
    QCOMPARE(message->text(), uploading);
    QCOMPARE(message->palette().color(QPalette::WindowText), normalText);
    QCOMPARE(f.LogLines().last(), logLine);
    QVERIFY(mark->isVisible());
    QCOMPARE(mark->pixmap().toImage(), QPixmap(QStringLiteral(":/images/refused.png")).toImage());
    QCOMPARE(mark->toolTip(), toolTip);
    for (const char* name :
         {"lbKorvaneDeviceNewVersion", "cbKorvaneDeviceNewVersion", "progressBar", "lbKorvaneDeviceTurnOffMessage"}) {
        // Only the controls that belong to the upload look are compared here, since this is the
        // look in which the mark appears.
        QVERIFY2(!p->findChild<QWidget*>(QLatin1String(name))->geometry().intersects(mark->geometry()), name);
    }

    // An acknowledgement that comes after all the same moves the upload on,
    // in the same look; the refusal stays the result.
    f.endpoint.Receive(Bytes(LineReply(kId)), kIP);
    frm.Tasks();
    QCOMPARE(message->text(), uploading);
    QCOMPARE(Child<QProgressBar>(p, "progressBar")->value(), 3);
    QVERIFY(mark->isVisible());

    // Found again, the interface's new panel keeps the mark until its next
    // upload starts.
    f.endpoint.Receive(Bytes(LineReply(kId)), kIP);
    // After the last reply a single cycle removes the panel, unlike after an upload without a
    // refusal, where the quiet window has to pass first.
    frm.Tasks();
    QCOMPARE(frm.Panels().size(), 0);
    d = f.Discover(kId, kIP);
    frm.Tasks();
    p = f.PanelOf(d);
    // The old mark was deleted with its panel, so the pointer is fetched again from the new one.
    mark = Child<QLabel>(p, "imgUpdateResult");
    QVERIFY(mark->isVisible());
    QCOMPARE(mark->toolTip(), toolTip);
    f.Lock(kId, kIP);
    frm.Tasks();
    QTest::mouseClick(Child<QPushButton>(p, "btStartUpload"), Qt::LeftButton);
    QVERIFY(mark->isHidden());
}

void TestUiPanel::findingMark_data()
{
    QTest::addColumn<QString>("language");
    // Only the beginning of the tooltip is compared, up to the networks of the PC; what follows
    // may be worded freely.
    QTest::addColumn<QString>("start"); // how the tooltip starts
    QTest::newRow("en") << "en"
                        << "WARNING! MIRAVO ONE (0A1B2C3D) IP:203.0.113.5 is outside every network of this PC "
                           "(198.51.100.1/24)";
    QTest::newRow("pt-br") << "pt-br"
                           << "ATENÇÃO! MIRAVO ONE (0A1B2C3D) IP:203.0.113.5 está fora de todas as redes deste PC "
                              "(198.51.100.1/24)";
}

void TestUiPanel::findingMark()
{
    QFETCH(QString, language);
    QFETCH(QString, start);
    TMainFixture f(language == QStringLiteral("en") ? "en" : "pt-br");
    TfrmMain& frm = f.Build();
    TAdapterAddress adapter;
    adapter.Address = 0xC6336401; // 198.51.100.1
    adapter.Mask = 0xFFFFFF00;
    f.link.Doctor.SetAdapters({adapter});
    TKorvaneDevice* inside = f.Discover(Id(0x0A, 0x1B, 0x2C, 0x3E), "198.51.100.8");
    TKorvaneDevice* outside = f.Discover(kId, "203.0.113.5");
    frm.Tasks();
    QVERIFY(Child<QLabel>(f.PanelOf(inside), "imgAddressFinding")->isHidden());
    TfraKorvaneDevice* p = f.PanelOf(outside);
    auto* mark = Child<QLabel>(p, "imgAddressFinding");
    auto* ip = Child<QLabel>(p, "lbKorvaneDeviceIP");
    QVERIFY(mark->isVisible());
    QVERIFY2(mark->toolTip().startsWith(start), qPrintable(mark->toolTip()));
    QVERIFY(f.LogLines().contains(mark->toolTip())); // the same words in the log, once
    QCOMPARE(f.LogLines().count(mark->toolTip()), 1);

    // Beside the IP address, which stays where it is; it covers no other control.
    QCOMPARE(ip->pos(), QPoint(97, 32));
    QVERIFY(mark->x() > ip->geometry().right());
    for (const char* name : {"imgKorvaneDevice", "lbKorvaneDeviceName", "lbKorvaneDeviceCurrentVersion",
                             "lbKorvaneDeviceNewVersion", "cbKorvaneDeviceNewVersion", "progressBar",
                             "lbKorvaneDeviceTurnOffMessage", "btStartUpload", "btCancel", "imgUpdateResult"}) {
        // The mark of the last update's result is in this list too: both marks can be shown at
        // once and must not cover each other.
        QVERIFY2(!p->findChild<QWidget*>(QLatin1String(name))->geometry().intersects(mark->geometry()), name);
    }

    // After a switch of language the tooltip speaks the other one.
    QTest::mouseClick(Child<QToolButton>(&frm, "btLanguage"), Qt::LeftButton);
    // The panel is redrawn and not rebuilt, so the same label is still there; its text must be the
    // other language's.
    QVERIFY(!mark->toolTip().startsWith(start));
    QVERIFY(mark->isVisible());
}

void TestUiPanel::findingWhileWaitingForTheLock()
{
    // A finding that comes while the record's state stays the same (an
    // interface that does not grant its lock) shows on the panel all the
    // same, on the cycle that found it.
    TMainFixture f;
    TfrmMain& frm = f.Build();
    TKorvaneDevice* d = f.Discover(kId, kIP);
    frm.Tasks();
    TfraKorvaneDevice* p = f.PanelOf(d);
    auto* mark = Child<QLabel>(p, "imgAddressFinding");
    QCOMPARE(d->State(), ldWaitLocked);
    const std::size_t before = f.link.Doctor.FindingCount();
    // Ends with the first cycle that adds a finding. The bound, five cycles more than the doctor
    // waits for a lock, keeps the test from running forever when no finding comes.
    for (int i = 0; i < TAddressDoctor::kLockWaitCycles + 5 && f.link.Doctor.FindingCount() == before; ++i) {
        QVERIFY(mark->isHidden());
        frm.Tasks();
    }
    QVERIFY(f.link.Doctor.FindingCount() != before);
    QCOMPARE(d->State(), ldWaitLocked);
    // No cycle has run since the one that raised the count, so a mark drawn one cycle later would
    // fail here.
    QVERIFY(mark->isVisible());
    QVERIFY(mark->toolTip().contains(QStringLiteral("has not granted its lock")));
}

void TestUiPanel::fileHeldOpenOnlyWhileUploading()
{
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"), "one\ntwo\n");
    TfrmMain& frm = f.Build();
    TKorvaneDevice* d = f.DiscoverLocked(kId, kIP);
    TfraKorvaneDevice* p = f.PanelOf(d);
    QVERIFY(!d->IsFirmwareFileOpened());
    // Replaced while the panel waits: Start opens and counts the file as it
    // is then.
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"), "new one\nnew two\nnew three\n");
    f.endpoint.sent.clear();
    QTest::mouseClick(Child<QPushButton>(p, "btStartUpload"), Qt::LeftButton);
    QVERIFY(d->IsFirmwareFileOpened());
    // Three lines instead of the two counted when the panel became ready: the bar's maximum and
    // the lines sent must come from the file as Start opens it, not from the earlier count.
    QCOMPARE(d->LineCount(), 3);
    QCOMPARE(QBytes(f.endpoint.sent.at(0).data), Datagram(kId, 4, "new one"));
    QCOMPARE(Child<QProgressBar>(p, "progressBar")->maximum(), 3);
    frm.Tasks();
    // The file stays open from cycle to cycle, because the upload reads on from it as the lines
    // are acknowledged.
    QVERIFY(d->IsFirmwareFileOpened());
}

void TestUiPanel::fileGoneBeforeStart()
{
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"), "one\ntwo\n");
    TfrmMain& frm = f.Build();
    TKorvaneDevice* d = f.DiscoverLocked(kId, kIP);
    TfraKorvaneDevice* p = f.PanelOf(d);
    QVERIFY(Child<QPushButton>(p, "btStartUpload")->isEnabled());
    // Remembers the length of the log, so that exactly the lines written by the click are compared
    // below, with nothing before or after them.
    const int logBefore = static_cast<int>(f.LogLines().size());
    QVERIFY(QFile::remove(Q(FirmwarePath) + QStringLiteral("miravoone_12.zrn")));
    f.endpoint.sent.clear();
    QTest::mouseClick(Child<QPushButton>(p, "btStartUpload"), Qt::LeftButton);
    // The bare lines, no line sent, the interface released, the record gone.
    QCOMPARE(f.LogLines().mid(logBefore), (QStringList{QStringLiteral("Uploading new firmware..."),
                                                       QStringLiteral("Firmware file with problems, restart.")}));
    QCOMPARE(f.endpoint.sent.size(), std::size_t(1));
    // Command 7 with no content is the release. It is the only datagram, so no line of the file
    // was sent.
    QCOMPARE(QBytes(f.endpoint.sent.at(0).data), Datagram(kId, 7, {}));
    QCOMPARE(f.endpoint.sent.at(0).host, kIP);
    QCOMPARE(d->State(), ldRemoveFromList);
    frm.Tasks();
    QCOMPARE(frm.Panels().size(), 0);
    // The cycle removes the record without a second release.
    QCOMPARE(f.endpoint.sent.size(), std::size_t(1));
    // Released, it answers discovery again and is locked anew.
    d = f.Discover(kId, kIP);
    frm.Tasks();
    // Command 2 is the request for the lock. The list of sent datagrams was cleared after the
    // first lock, so this one belongs to the new record.
    QCOMPARE(f.SentTo(kIP, 2), 1);
    QCOMPARE(frm.Panels().size(), 1);
}

void TestUiPanel::newerMark_data()
{
    QTest::addColumn<QString>("reported"); // the interface's version
    QTest::addColumn<QString>("chosen");   // in the list of 07, 10, 12, 1a
    QTest::addColumn<bool>("shown");
    // The mark needs two versions of two digits each, with the running one strictly higher. Equal
    // versions or a lower running one give no mark, nor does anything that is not two digits on
    // either side.
    QTest::newRow("runs 14, 12 chosen") << QStringLiteral("14") << QStringLiteral("12") << true;
    QTest::newRow("runs 12, 10 chosen") << QStringLiteral("12") << QStringLiteral("10") << true;
    QTest::newRow("runs 99, 07 chosen") << QStringLiteral("99") << QStringLiteral("07") << true;
    QTest::newRow("runs 12, 12 chosen") << QStringLiteral("12") << QStringLiteral("12") << false;
    QTest::newRow("runs 10, 12 chosen") << QStringLiteral("10") << QStringLiteral("12") << false;
    QTest::newRow("runs 00, 07 chosen") << QStringLiteral("00") << QStringLiteral("07") << false;
    QTest::newRow("reports no version (XX)") << QStringLiteral("XX") << QStringLiteral("07") << false;
    // Not two digits: no version to compare with.
    QTest::newRow("runs 14, 1a chosen") << QStringLiteral("14") << QStringLiteral("1a") << false;
}

void TestUiPanel::newerMark()
{
    QFETCH(QString, reported);
    QFETCH(QString, chosen);
    QFETCH(bool, shown);
    TMainFixture f;
    // 1a sorts after 12 and so is preselected. Each row therefore starts from a choice without a
    // mark, and what is seen later comes from the choice of the row.
    for (const char* name : {"miravoone_07.zrn", "miravoone_10.zrn", "miravoone_12.zrn", "miravoone_1a.zrn"}) {
        f.AddFirmware(QLatin1String(name));
    }
    TfrmMain& frm = f.Build();
    const QByteArray version = reported.toLatin1();
    TKorvaneDevice* d = f.Discover(kId, kIP, 0, version.constData());
    QCOMPARE(d->CurrentVersion(), reported.toStdString());
    frm.Tasks();
    TfraKorvaneDevice* p = f.PanelOf(d);
    auto* mark = Child<QLabel>(p, "imgNewerRunning");
    QVERIFY(mark->isHidden()); // no list in the waiting look
    f.Lock(kId, kIP);
    frm.Tasks();
    QCOMPARE(Child<QComboBox>(p, "cbKorvaneDeviceNewVersion")->currentText(), QStringLiteral("1a"));
    QVERIFY(mark->isHidden()); // the preselected 1a is no version to compare with

    // It follows the choice, away and back.
    Choose(p, chosen);
    QCOMPARE(!mark->isHidden(), shown);
    // Going to 1a and back shows that the mark is worked out anew with each choice; for the rows
    // without a mark it must stay hidden all along.
    Choose(p, QStringLiteral("1a"));
    QVERIFY(mark->isHidden());
    Choose(p, chosen);
    QCOMPARE(!mark->isHidden(), shown);
    QCOMPARE(d->NewVersion(), chosen.toStdString());
    // What follows compares the mark's tooltip and its stay through the upload, which means
    // nothing for the rows without a mark.
    if (!shown) {
        return;
    }
    QVERIFY(!mark->pixmap().isNull());
    QCOMPARE(mark->toolTip(), QStringLiteral("The interface runs %1, newer than %2").arg(reported, chosen));
    QTest::mouseClick(Child<QToolButton>(&frm, "btLanguage"), Qt::LeftButton); // to Portuguese: the last chosen again
    // The redraw preselects 1a again, so the mark goes until the operator repeats the choice. The
    // tooltip is then made in the new language.
    QVERIFY(mark->isHidden());
    Choose(p, chosen);
    QCOMPARE(mark->toolTip(), QStringLiteral("A interface está na versão %1, mais nova que %2").arg(reported, chosen));
    // The upload of the older version: the list shows it still, and so the mark.
    QTest::mouseClick(Child<QPushButton>(p, "btStartUpload"), Qt::LeftButton);
    QCOMPARE(p->CurrenTtate(), ldWaitNext);
    QVERIFY(!mark->isHidden());
}

void TestUiPanel::newerMarkClearOfTheControls_data()
{
    QTest::addColumn<int>("widen"); // pixels added to the window's start width
    QTest::addColumn<QString>("language");
    QTest::newRow("start size, en") << 0 << QStringLiteral("en");
    QTest::newRow("wider, en") << 400 << QStringLiteral("en");
    QTest::newRow("start size, pt-br") << 0 << QStringLiteral("pt-br");
    QTest::newRow("wider, pt-br") << 400 << QStringLiteral("pt-br");
}

void TestUiPanel::newerMarkClearOfTheControls()
{
    QFETCH(int, widen);
    QFETCH(QString, language);
    const std::string stored = language.toStdString();
    TMainFixture f(stored.c_str());
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"));
    TfrmMain& frm = f.Build();
    // The widths below are worked out from 638, so the start size is checked first.
    QCOMPARE(frm.size(), QSize(638, 512));
    if (widen > 0) {
        frm.resize(frm.width() + widen, frm.height());
        // The scroll area takes its new width when the resize is processed, not in the call
        // itself, hence the wait.
        QTRY_COMPARE(Child<QScrollArea>(&frm, "sc")->width(), 638 + widen);
    }
    // Runs 14 while 12 is the only version offered, so the mark shows without a choice being made.
    TKorvaneDevice* d = f.Discover(kId, kIP, 0, "14");
    frm.Tasks();
    f.Lock(kId, kIP);
    frm.Tasks();
    TfraKorvaneDevice* p = f.PanelOf(d);
    // A panel is 25 pixels narrower than the scroll area: 613 at the start size and 638 + 400 - 25
    // = 1013 in the wider window.
    QCOMPARE(p->width(), 638 + widen - 25);
    const auto* mark = Child<QLabel>(p, "imgNewerRunning");
    QVERIFY(!mark->isHidden());
    const QRect markRect = mark->geometry();
    QVERIFY(p->rect().contains(markRect));
    // A mark squeezed to a few pixels would pass every check for overlap, so a least size is asked
    // for as well.
    QVERIFY(markRect.width() >= 10 && markRect.height() >= 10);

    // Every other child of the panel: the laid-out controls where they were
    // laid out, and nothing under the mark but the two frames drawn round
    // the whole panel.
    int checked = 0;
    // Direct children only: the inner widgets of the combo box have geometries relative to their
    // own parents, which cannot be compared with the mark's.
    for (const QWidget* child : p->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QString name = child->objectName();
        if (child == mark || name == QLatin1String("shape") || name == QLatin1String("shapeHighlight")) {
            continue;
        }
        const auto laidOut = LaidOut().find(name);
        if (laidOut != LaidOut().end()) {
            // The controls must not give way to the mark or stretch with the window. They stay at
            // the same place in the 1013 pixels of the wide panel as in the 613 of the narrow one.
            QCOMPARE(child->geometry(), laidOut->second);
        }
        QVERIFY2(!child->geometry().intersects(markRect),
                 qPrintable(name + QStringLiteral(" lies under the mark: ") + QString::number(child->geometry().x()) +
                            QLatin1Char(',') + QString::number(child->geometry().y())));
        ++checked;
    }
    // Makes sure the loop has really met all the controls. A control added to the panel changes
    // this number and must be clear of the mark like the rest.
    QCOMPARE(checked, 12); // the picture, 4 labels, the list, the bar, the message, 2 buttons, 2 marks
    QCOMPARE(Child<QLabel>(p, "lbKorvaneDeviceName")->pos(), QPoint(97, 14));
    QCOMPARE(Child<QLabel>(p, "lbKorvaneDeviceIP")->pos(), QPoint(97, 32));
    QCOMPARE(Child<QLabel>(p, "lbKorvaneDeviceCurrentVersion")->pos(), QPoint(97, 50));
    QCOMPARE(Child<QLabel>(p, "lbKorvaneDeviceNewVersion")->pos(), QPoint(97, 70));
}

// Files added to and removed from the firmware folder while a panel waits
// for the operator: its list follows within a second's cycles, keeping the
// operator's choice while it is there; an upload's panel is left alone.
void TestUiPanel::versionListFollowsTheFolder()
{
    // The number of cycles between two looks at the folder. Running that many after a change
    // brings one look in, wherever in the period the change fell.
    const int period = TaskCycles(TFleet::kFolderLookPeriod);
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_07.zrn"), "seven\n");
    f.AddFirmware(QStringLiteral("miravoone_10.zrn"), "ten\n");
    TfrmMain& frm = f.Build();
    const auto cycles = [&frm](int count) {
        for (int i = 0; i < count; ++i) {
            frm.Tasks();
        }
    };
    TKorvaneDevice* d = f.DiscoverLocked(kId, kIP); // runs 12
    TfraKorvaneDevice* p = f.PanelOf(d);
    QComboBox* cb = Child<QComboBox>(p, "cbKorvaneDeviceNewVersion");
    auto* start = Child<QPushButton>(p, "btStartUpload");
    auto* mark = Child<QLabel>(p, "imgNewerRunning");
    Choose(p, QStringLiteral("07"));
    // The interface runs 12 and 07 is older, so the mark shows. It serves below as a sign of
    // whether the choice was kept.
    QVERIFY(!mark->isHidden());

    // A newer file: listed, the choice kept (and its file not opened again).
    f.AddFirmware(QStringLiteral("miravoone_14.zrn"), "fourteen a\nfourteen b\nfourteen c\n");
    cycles(period);
    QCOMPARE(Items(cb), (QStringList{QStringLiteral("07"), QStringLiteral("10"), QStringLiteral("14")}));
    QCOMPARE(cb->currentText(), QStringLiteral("07"));
    QCOMPARE(d->NewVersion(), std::string("07"));
    // Still the one line of 07. The new file has three, so a different count would mean that the
    // record had gone over to it.
    QCOMPARE(d->LineCount(), 1);
    QVERIFY(start->isEnabled());
    QVERIFY(!mark->isHidden());
    QVERIFY(p->Blinking());

    // The chosen version's file removed: the last is chosen, as the ready
    // look chooses, and opened.
    QVERIFY(QFile::remove(Q(FirmwarePath) + QStringLiteral("miravoone_07.zrn")));
    cycles(period);
    QCOMPARE(Items(cb), (QStringList{QStringLiteral("10"), QStringLiteral("14")}));
    QCOMPARE(cb->currentText(), QStringLiteral("14"));
    QCOMPARE(d->NewVersion(), std::string("14"));
    // The three lines of 14 show that the new choice was opened and counted just as one made by
    // the operator is.
    QCOMPARE(d->LineCount(), 3);
    QVERIFY(start->isEnabled());
    // 14 is newer than the running 12, so the mark has to go with the choice that caused it.
    QVERIFY(mark->isHidden());
    QCOMPARE(d->State(), ldIsLockedUserMusTtart);

    // The operator's 10 stays when another model's file comes and goes.
    Choose(p, QStringLiteral("10"));
    f.AddFirmware(QStringLiteral("miravotwo_20.zrn"));
    // The folder has changed, but not for this model. The list must keep its two entries and the
    // choice of 10, which is not the last one and would be lost if the ready look were drawn anew.
    cycles(period);
    QCOMPARE(Items(cb), (QStringList{QStringLiteral("10"), QStringLiteral("14")}));
    QCOMPARE(cb->currentText(), QStringLiteral("10"));
    QCOMPARE(d->NewVersion(), std::string("10"));

    // Uploading: nothing of the panel changes, whatever the folder does.
    QTest::mouseClick(start, Qt::LeftButton);
    QCOMPARE(p->CurrenTtate(), ldWaitNext);
    // One file is added and another removed, so the model's versions in the folder are now 10 and
    // 16. The list must still read 10 and 14, as it did when the upload began.
    f.AddFirmware(QStringLiteral("miravoone_16.zrn"));
    QVERIFY(QFile::remove(Q(FirmwarePath) + QStringLiteral("miravoone_14.zrn")));
    cycles(period);
    QCOMPARE(Items(cb), (QStringList{QStringLiteral("10"), QStringLiteral("14")}));
    QCOMPARE(cb->currentText(), QStringLiteral("10"));
    // Enabling the list again would let the operator change the version in the middle of an
    // upload, so a look at the folder must not touch that either.
    QVERIFY(!cb->isEnabled());
    QCOMPARE(d->NewVersion(), std::string("10"));
    QCOMPARE(d->State(), ldWaitNext);
}

// Provides main() with a QApplication, which widgets need. The .moc file is included after it
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestUiPanel)
#include "tst_uiPanel.moc"
