// The main window: toolbar and captions, the stacking of the panels, the log,
// a click on the window's own surface, the start sequence and its failures,
// the adapter flow, the download's hold of the task cycle, and the end.

#include <QComboBox>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPixmapCache>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QtTest>

#include "link/logMain.h"
#include "platform/qt/taskTimer.h"
#include "ui/frDownloadFirmwares.h"
#include "ui/frNetworkAdapter.h"
#include "ui/panelBlinker.h"
#include "ui/styleKorvaneDark.h"
#include "uiTestHelpers.h"

using namespace uitest;

namespace {

// The tests pair each id with an address of its own, because Lock() is given both and SentTo()
// counts by address alone. Two devices on one address could not be told apart in those counts.
const QByteArray kId1 = Id(0x0A, 0x1B, 0x2C, 0x3D);
const QByteArray kId2 = Id(0x11, 0x22, 0x33, 0x44);
const QByteArray kId3 = Id(0xA0, 0xB0, 0xC0, 0xD0);
const QByteArray kId4 = Id(0x01, 0x02, 0x03, 0x04);

// An endpoint that refuses to be bound on one address.
class TPickyEndpoint : public TFakeUdpEndpoint {
public:
    std::string refused;
    // Holds the addresses asked for, in order, the refused one included.
    std::vector<std::string> reopened;
    void Reopen(const std::string& address) override
    {
        // Recorded before the check, so a refused attempt shows in the list as well. The fallback
        // test relies on this to see the failed address followed by 0.0.0.0.
        reopened.push_back(address);
        if (address == refused) {
            // The refusal leaves the endpoint closed, so a caller that only reports the error ends
            // up without a socket. A later Reopen() with another address has to succeed before it
            // is open again.
            open = false;
            throw EUdpError("cannot bind " + address + ":13724");
        }
        TFakeUdpEndpoint::Reopen(address);
    }
};

} // namespace

// Checks the main window through its real widgets against a fake endpoint, fake settings and fake
// downloads. A test builds a TMainFixture, adds device records with Discover() and runs
// frm.Tasks() by hand where it needs exact cycles, then reads the panels, the log and the
// datagrams sent. The start, adapter and download tests let the event loop run instead, and answer
// the modal dialogs through TModalWatcher objects that must exist before the dialog opens. A slot
// ending in _data feeds its rows to the slot of the same name.
class TestUiMain : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() before every test function and again before every data row. Globals
    // outlive a single test here: FirmwarePath is assigned by one of them, and frmMain is read by
    // another.
    void init() { TGlobalStateReset::Reset(); }

    void toolbarCaptions_data();
    void toolbarCaptions();
    void toolbarLayout();
    void smallestSize();
    void panelsStackAndCloseUp();
    void panelsFollowTheWidth();
    void socketDrainedBeforeDrawing_data();
    void socketDrainedBeforeDrawing();
    void removingManyPanelsKeepsTheOrder_data();
    void removingManyPanelsKeepsTheOrder();
    void logShowsNewestAndClears();
    void logFileGetsEveryLine();
    void surfaceClickCancelsOnlyWaitingLocks();
    void clickOnPanelCancelsNothing();
    void startWithoutFirmwareDownloadsThenAsksAdapter();
    void startWithFirmwareAsksAdapterOnly();
    void startStopsWhenEndpointCannotOpen();
    void startSaysWhoHoldsThePort_data();
    void startSaysWhoHoldsThePort();
    void adapterFallsBackToEveryAddress();
    void cycleErrorLoggedOnceUntilCycleCompletes();
    void downloadHoldsTaskCycleAndDatagrams();
    void firmwareFolderCannotBeCreated();
    void closingReleasesTheLocks();
    void logWrapsLongLines();
    void newDeviceInRemoveStateGetsNoPanel();
    void styleAndPictures();
};

void TestUiMain::toolbarCaptions_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("storedAfter");
    const QStringList pt{QStringLiteral("Adaptadores de rede"), QStringLiteral("Buscar firmwares do site da Korvane"),
                         QStringLiteral("Reset de IP"), QStringLiteral("Language"), QStringLiteral("Limpar LOGs")};
    const QStringList en{QStringLiteral("Network adapters"), QStringLiteral("Search firmwares from Korvane's website"),
                         QStringLiteral("IP Reset"), QStringLiteral("Language"), QStringLiteral("Clear LOGs")};
    // A null text in the first column stands for a run with no language stored. The window then
    // starts in Portuguese, and one click stores "en".
    QTest::newRow("first run: Portuguese") << QString() << pt << en << QStringLiteral("en");
    QTest::newRow("stored en: English") << QStringLiteral("en") << en << pt << QStringLiteral("pt-br");
}

void TestUiMain::toolbarCaptions()
{
    QFETCH(QString, stored);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QString, storedAfter);

    const std::string storedText = stored.toStdString();
    // An empty column becomes a null pointer, the case of nothing stored, rather than a stored
    // empty text. The std::string has a name so that the pointer from c_str() stays valid for as
    // long as the fixture may read it.
    TMainFixture f(stored.isEmpty() ? nullptr : storedText.c_str());
    TfrmMain& frm = f.Build();
    // Reads the buttons anew at each call, so the same lambda serves before and after the language
    // changes.
    auto captions = [&frm] {
        return QStringList{
            Child<QToolButton>(&frm, "btNetworkAdapter")->text(),
            Child<QToolButton>(&frm, "btDownloadFirmwares")->text(), Child<QToolButton>(&frm, "btResetIP")->text(),
            Child<QToolButton>(&frm, "btLanguage")->text(), Child<QToolButton>(&frm, "btClearLogs")->text()};
    };
    QCOMPARE(captions(), before);
    QCOMPARE(frm.windowTitle(), QStringLiteral("Korvane ZRN (Zornflash) 1.1"));
    // Choosing the language at the start must not store it. The value compared at the end can then
    // only come from the click.
    QVERIFY(f.settings.writes.empty());

    QTest::mouseClick(Child<QToolButton>(&frm, "btLanguage"), Qt::LeftButton);
    QCOMPARE(captions(), after);
    QCOMPARE(frm.windowTitle(), QStringLiteral("Korvane ZRN (Zornflash) 1.1"));
    QCOMPARE(Q(f.settings.texts["lang"]), storedAfter);
}

// Pins the layout in pixels at the size the window opens with, then widens it to see which parts
// move and which stay.
void TestUiMain::toolbarLayout()
{
    TMainFixture f;
    TfrmMain& frm = f.Build();
    QCOMPARE(frm.size(), QSize(638, 512));
    QCOMPARE(Child<QWidget>(&frm, "pnlToolBox")->geometry(), QRect(0, 0, 638, 26));
    // The buttons stand 6 pixels apart: the first ends at 135 and the next starts at 141, then 337
    // and 343, 441 and 447, 522 and 528. The last one ends at 638, the window's right edge. The
    // surface click test aims at the first of these gaps, so a change here has to be carried over
    // there.
    QCOMPARE(Child<QToolButton>(&frm, "btNetworkAdapter")->geometry(), QRect(0, 2, 135, 24));
    QCOMPARE(Child<QToolButton>(&frm, "btDownloadFirmwares")->geometry(), QRect(141, 2, 196, 24));
    QCOMPARE(Child<QToolButton>(&frm, "btResetIP")->geometry(), QRect(343, 2, 98, 24));
    QCOMPARE(Child<QToolButton>(&frm, "btLanguage")->geometry(), QRect(447, 2, 75, 24));
    QCOMPARE(Child<QToolButton>(&frm, "btClearLogs")->geometry(), QRect(528, 2, 110, 24));
    for (QToolButton* b :
         {Child<QToolButton>(&frm, "btNetworkAdapter"), Child<QToolButton>(&frm, "btDownloadFirmwares"),
          Child<QToolButton>(&frm, "btResetIP"), Child<QToolButton>(&frm, "btClearLogs")}) {
        QVERIFY2(!b->icon().isNull(), qPrintable(b->objectName()));
        QCOMPARE(b->iconSize(), QSize(16, 16));
    }
    QVERIFY(Child<QToolButton>(&frm, "btLanguage")->icon().isNull());
    QCOMPARE(Child<QToolButton>(&frm, "btNetworkAdapter")->font().pixelSize(), 9);
    QCOMPARE(Child<QPlainTextEdit>(&frm, "memLog")->font().pixelSize(), 13);
    QCOMPARE(frm.font().pixelSize(), 12);
    QCOMPARE(Child<QPlainTextEdit>(&frm, "memLog")->height(), 147);
    QVERIFY(Child<QPlainTextEdit>(&frm, "memLog")->isReadOnly());
    QCOMPARE(Child<QSplitter>(&frm, "Splitter1")->handleWidth(), 3);
    QCOMPARE(Child<QSplitter>(&frm, "Splitter1")->orientation(), Qt::Vertical);
    // mapTo() gives the position in the window whatever the parent widget is. The panels get what
    // the toolbar, the splitter's handle and the log leave: 512 - 26 - 3 - 147 = 336 pixels, so
    // the log starts at 365.
    QCOMPARE(QRect(Child<QScrollArea>(&frm, "sc")->mapTo(&frm, QPoint(0, 0)), Child<QScrollArea>(&frm, "sc")->size()),
             QRect(0, 26, 638, 512 - 26 - 3 - 147));
    QCOMPARE(Child<QPlainTextEdit>(&frm, "memLog")->mapTo(&frm, QPoint(0, 0)), QPoint(0, 512 - 147));
    QCOMPARE(Child<QScrollArea>(&frm, "sc")->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(Child<QLabel>(&frm, "imgMIRAVOONE")->isHidden());
    QVERIFY(Child<QLabel>(&frm, "imgMIRAVOTWO")->isHidden());
    QCOMPARE(Child<QLabel>(&frm, "imgMIRAVOONE")->pixmap().size(), QSize(64, 64));

    // "Clear LOGs" keeps its distance to the right edge.
    frm.resize(738, 600);
    // 738 - 110 = 628. The comparison is retried because the layout may follow the resize only
    // after events have been processed.
    QTRY_COMPARE(Child<QToolButton>(&frm, "btClearLogs")->geometry(), QRect(628, 2, 110, 24));
    QCOMPARE(Child<QToolButton>(&frm, "btLanguage")->geometry(), QRect(447, 2, 75, 24));
    QCOMPARE(Child<QPlainTextEdit>(&frm, "memLog")->height(), 147); // the extra height goes to the panels
}

void TestUiMain::smallestSize()
{
    TMainFixture f;
    TfrmMain& frm = f.Build();
    QCOMPARE(frm.minimumSize(), QSize(638, 512));
    // QWidget::resize() keeps to the minimum size, so a request too small in both directions ends
    // at exactly 638 by 512.
    frm.resize(400, 300);
    QCOMPARE(frm.size(), QSize(638, 512));
}

void TestUiMain::panelsStackAndCloseUp()
{
    TMainFixture f;
    TfrmMain& frm = f.Build();
    TKorvaneDevice* d1 = f.Discover(kId1, "198.51.100.21");
    TKorvaneDevice* d2 = f.Discover(kId2, "198.51.100.22");
    TKorvaneDevice* d3 = f.Discover(kId3, "198.51.100.23");
    // Discover() only adds the records. The panels are made by the cycle, in the order in which
    // the devices were found.
    frm.Tasks();

    QCOMPARE(Child<QScrollArea>(&frm, "sc")->width(), 638);
    const QList<TfraKorvaneDevice*> panels = frm.Panels();
    QCOMPARE(panels.size(), 3);
    QCOMPARE(panels[0]->KorvaneDevice(), d1);
    QCOMPARE(panels[1]->KorvaneDevice(), d2);
    QCOMPARE(panels[2]->KorvaneDevice(), d3);
    // A panel is 110 high with 1 pixel below it, so panel n starts at n * 111: 0, 111, 222. Its
    // width is the scroll box's 638 less 25.
    QCOMPARE(panels[0]->geometry(), QRect(0, 0, 613, 110));
    QCOMPARE(panels[1]->geometry(), QRect(0, 111, 613, 110));
    QCOMPARE(panels[2]->geometry(), QRect(0, 222, 613, 110));
    for (TfraKorvaneDevice* p : panels) {
        QCOMPARE(p->parentWidget(), Child<QWidget>(&frm, "scContent"));
    }

    // The middle one goes: the third closes up.
    QPointer<TfraKorvaneDevice> middle = panels[1];
    // Setting the state only marks the record. The panel goes, and the one below moves up from 222
    // to 111, in the cycle that follows.
    d2->SeTtate(ldRemoveFromList);
    frm.Tasks();
    QVERIFY(middle.isNull());
    QCOMPARE(frm.Panels().size(), 2);
    QCOMPARE(frm.Panels()[1]->KorvaneDevice(), d3);
    QCOMPARE(frm.Panels()[1]->geometry(), QRect(0, 111, 613, 110));
}

void TestUiMain::socketDrainedBeforeDrawing_data()
{
    QTest::addColumn<int>("already");   // panels drawn in earlier cycles
    QTest::addColumn<int>("fresh");     // interfaces found since the last cycle
    QTest::addColumn<QList<int>>("at"); // panels there are at each drain of the cycle
    QTest::newRow("nothing new") << 0 << 0 << QList<int>{0};
    QTest::newRow("a few") << 0 << 10 << QList<int>{0};
    // The batch is complete with the last panel, and the drain still comes, although no panel is
    // left to make.
    QTest::newRow("32: one batch") << 0 << 32 << QList<int>{0, 32};
    // Drains come at 32, 64 and 96 panels. The last four do not fill a batch, so none follows
    // them.
    QTest::newRow("100") << 0 << 100 << QList<int>{0, 32, 64, 96};
    // The batches are counted over all the panels there are, not over those made in this cycle.
    // With 20 drawn before, the drain comes after 12 more, at 32, and the remaining 18 end at 50
    // without another.
    QTest::newRow("30 more after 20") << 20 << 30 << QList<int>{20, 32};
}

void TestUiMain::socketDrainedBeforeDrawing()
{
    QFETCH(int, already);
    QFETCH(int, fresh);
    QFETCH(QList<int>, at);
    TMainFixture f;
    TfrmMain& frm = f.Build();
    for (int i = 0; i < already + fresh; ++i) {
        // Draws the earlier devices in a cycle of their own before the first fresh one is added.
        // With no earlier devices this is a cycle over an empty list, which makes no panel.
        if (i == already) {
            frm.Tasks();
        }
        // The index is spread over two bytes so that ids stay distinct past 255, and the modulo
        // keeps the last part of the address between 1 and 200.
        f.Discover(Id(0x4D, 0x1A, i >> 8, i & 0xFF), "198.51.100." + std::to_string(1 + i % 200));
    }
    // Once after the link's cycle, before a panel is made, and once every
    // 32 panels made.
    QList<int> drains;
    // Installed only now, so the drains of the earlier cycle are not recorded. Each entry is the
    // number of panels at the moment of the drain, which shows where in the cycle it happened.
    f.endpoint.onDrain = [&] { drains.append(static_cast<int>(frm.Panels().size())); };
    frm.Tasks();
    QCOMPARE(drains, at);
    QCOMPARE(frm.Panels().size(), already + fresh);
    // The hook refers to the local list, which is destroyed before the fixture. A drain while the
    // window is being taken down would otherwise write to a dead object.
    f.endpoint.onDrain = {};
}

void TestUiMain::panelsFollowTheWidth()
{
    TMainFixture f;
    TfrmMain& frm = f.Build();
    f.Discover(kId1, "198.51.100.21");
    f.Discover(kId2, "198.51.100.22");
    frm.Tasks();
    frm.resize(738, 512);
    QTRY_COMPARE(Child<QScrollArea>(&frm, "sc")->width(), 738);
    for (TfraKorvaneDevice* p : frm.Panels()) {
        // The panels keep the same 25 pixels free at the new width: 738 - 25 = 713.
        QCOMPARE(p->width(), 713);
    }
    // More panels than fit: the scroll box scrolls over all of them.
    for (int i = 0; i < 6; ++i) {
        f.Discover(Id(0x50, 0x50, 0x50, i), "198.51.100." + std::to_string(40 + i));
    }
    frm.Tasks();
    QCOMPARE(frm.Panels().size(), 8);
    // The height counts the free pixel below the last panel too: 8 * 111 = 888, against the 336
    // visible at this window height. The scroll bar's range follows later, so the next check is
    // retried.
    QCOMPARE(Child<QWidget>(&frm, "scContent")->minimumHeight(), 8 * 111);
    QTRY_VERIFY(Child<QScrollArea>(&frm, "sc")->verticalScrollBar()->maximum() > 0);
}

// Counts the moves of the widgets it watches.
class TMoveCounter : public QObject {
public:
    // Keyed by the watched widget. A panel that never moved has no entry, and value() then gives
    // 0.
    QHash<const QObject*, int> moves;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Move) {
            ++moves[watched];
        }
        // The base class returns false, so the event still reaches the panel. The filter counts
        // moves without holding them back.
        return QObject::eventFilter(watched, event);
    }
};

void TestUiMain::removingManyPanelsKeepsTheOrder_data()
{
    // Which of 12 panels go in one cycle (0-based, in creation order).
    QTest::addColumn<QList<int>>("gone");
    QTest::newRow("first, a pair, last") << QList<int>{0, 3, 4, 11};
    QTest::newRow("every other one") << QList<int>{1, 3, 5, 7, 9, 11};
    // The one panel left, number 6, has to go from 666 up to 0.
    QTest::newRow("all but the middle") << QList<int>{0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11};
    // Nothing is kept, so the loop over the kept panels is empty and the content's height must
    // come down to 0.
    QTest::newRow("all") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
}

void TestUiMain::removingManyPanelsKeepsTheOrder()
{
    QFETCH(QList<int>, gone);
    TMainFixture f;
    TfrmMain& frm = f.Build();
    std::vector<TKorvaneDevice*> devices;
    for (int i = 0; i < 12; ++i) {
        devices.push_back(f.Discover(Id(0x60, 0x60, 0x60, i), "198.51.100." + std::to_string(30 + i)));
    }
    frm.Tasks();
    QCOMPARE(frm.Panels().size(), 12);

    TMoveCounter counter;
    // The two lists run in parallel: kept[i] is the panel of keptDevices[i]. Both are filled in
    // creation order, which is the order the window must keep.
    QList<TfraKorvaneDevice*> kept;
    std::vector<TKorvaneDevice*> keptDevices;
    for (int i = 0; i < 12; ++i) {
        if (gone.contains(i)) {
            devices[static_cast<std::size_t>(i)]->SeTtate(ldRemoveFromList);
        } else {
            kept.append(f.PanelOf(devices[static_cast<std::size_t>(i)]));
            keptDevices.push_back(devices[static_cast<std::size_t>(i)]);
            // The filter goes in after the first cycle has placed the panels, so only the moves of
            // the removing cycle are counted.
            kept.last()->installEventFilter(&counter);
        }
    }
    frm.Tasks();

    // The others keep their order and close up, each moved once at the most.
    QCOMPARE(frm.Panels(), kept);
    for (qsizetype i = 0; i < kept.size(); ++i) {
        QCOMPARE(kept[i]->geometry(), QRect(0, static_cast<int>(i) * 111, 613, 110));
        QCOMPARE(f.PanelOf(keptDevices[static_cast<std::size_t>(i)]), kept[i]);
        // Closing up after each single removal would fail here. In the first row panel 5 goes from
        // 555 to 222 because 0, 3 and 4 are gone; it must get there in one move, not in three.
        QVERIFY2(counter.moves.value(kept[i]) <= 1, qPrintable(QString::number(counter.moves.value(kept[i]))));
    }
    QCOMPARE(Child<QWidget>(&frm, "scContent")->minimumHeight(), static_cast<int>(kept.size()) * 111);

    // A new one comes last, and the next removal finds its panel.
    TKorvaneDevice* late = f.Discover(Id(0x70, 0x70, 0x70, 0x70), "198.51.100.99");
    frm.Tasks();
    QCOMPARE(frm.Panels().size(), kept.size() + 1);
    QCOMPARE(frm.Panels().last()->KorvaneDevice(), late);
    QCOMPARE(frm.Panels().last()->y(), static_cast<int>(kept.size()) * 111);
    // front() on an empty vector is undefined, and the row that removes all the panels leaves
    // nothing to take here.
    if (!kept.isEmpty()) {
        keptDevices.front()->SeTtate(ldRemoveFromList);
        frm.Tasks();
        QCOMPARE(frm.Panels().size(), kept.size());
        QCOMPARE(frm.Panels().first()->y(), 0);
        QCOMPARE(frm.Panels().last()->KorvaneDevice(), late);
    }
    late->SeTtate(ldRemoveFromList);
    frm.Tasks();
    QVERIFY(f.PanelOf(late) == nullptr);
}

void TestUiMain::logShowsNewestAndClears()
{
    TMainFixture f;
    TfrmMain& frm = f.Build();
    QTest::mouseClick(Child<QToolButton>(&frm, "btClearLogs"), Qt::LeftButton); // empty: nothing happens
    QCOMPARE(Child<QPlainTextEdit>(&frm, "memLog")->toPlainText(), QString());

    for (int i = 0; i < 200; ++i) {
        LogMain("line " + std::to_string(i));
    }
    QCOMPARE(f.LogLines().size(), 200);
    QCOMPARE(f.LogLines().last(), QStringLiteral("line 199"));
    QScrollBar* bar = Child<QPlainTextEdit>(&frm, "memLog")->verticalScrollBar();
    // Without more lines than fit, value and maximum would both be 0 and the next check would pass
    // without showing that the log follows its newest line.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    // Every line is kept, but no undo history of them.
    QCOMPARE(Child<QPlainTextEdit>(&frm, "memLog")->document()->availableUndoSteps(), 0);

    QTest::mouseClick(Child<QToolButton>(&frm, "btClearLogs"), Qt::LeftButton);
    QCOMPARE(Child<QPlainTextEdit>(&frm, "memLog")->toPlainText(), QString());
    LogMain("first again");
    QCOMPARE(f.LogLines(), QStringList{QStringLiteral("first again")});

    // Hours of lines: the older ones share blocks, every line still reads
    // as it was logged.
    QStringList expected{QStringLiteral("first again")};
    for (int i = 0; i < 1500; ++i) {
        LogMain("line " + std::to_string(i));
        expected << QStringLiteral("line %1").arg(i);
    }
    QCOMPARE(f.LogLines(), expected);
    // There are 1501 lines by now, the one logged after clearing and the 1500 of the loop. Fewer
    // blocks than lines means some were joined, while the comparison above shows that no text was
    // lost.
    QVERIFY(Child<QPlainTextEdit>(&frm, "memLog")->document()->blockCount() < 1501);
    QCOMPARE(bar->value(), bar->maximum());
}

void TestUiMain::logFileGetsEveryLine()
{
    TMainFixture f;
    const QString path = f.dir.filePath(QStringLiteral("zornflash.log"));
    {
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("from an earlier run\n");
    }
    f.Build(false, path);
    LogMain("main line");
    LogCopy("download line");

    // Flushed at once: readable while the window lives.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The earlier run's line must survive, so the log is appended to and not started afresh. Both
    // kinds of line reach the file, in the order they were logged.
    QCOMPARE(file.readAll(), QByteArray("from an earlier run\nmain line\ndownload line\n"));
    QCOMPARE(f.LogLines(), QStringList{QStringLiteral("main line")}); // the copy stays out of the main log
}

void TestUiMain::surfaceClickCancelsOnlyWaitingLocks()
{
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"));
    TfrmMain& frm = f.Build();
    TKorvaneDevice* waiting1 = f.Discover(kId1, "198.51.100.21");
    TKorvaneDevice* waiting2 = f.Discover(kId2, "198.51.100.22");
    TKorvaneDevice* ready = f.Discover(kId3, "198.51.100.23");
    TKorvaneDevice* uploading = f.Discover(kId4, "198.51.100.24");
    frm.Tasks(); // every lock request goes out
    // Only these two devices get their lock. The first two stay in ldWaitLocked and are the ones a
    // surface click may cancel.
    f.Lock(kId3, "198.51.100.23");
    f.Lock(kId4, "198.51.100.24");
    frm.Tasks(); // two of them wait for the operator
    // Puts the fourth device into ldWaitNext. No cycle runs between this click and the one on the
    // toolbar, so it is still queued when the surface is clicked.
    QTest::mouseClick(Child<QPushButton>(f.PanelOf(uploading), "btStartUpload"), Qt::LeftButton);
    QCOMPARE(waiting1->State(), ldWaitLocked);
    QCOMPARE(waiting2->State(), ldWaitLocked);
    QCOMPARE(ready->State(), ldIsLockedUserMusTtart);
    QCOMPARE(uploading->State(), ldWaitNext);

    // A click on the toolbar's bare strip, between the first two buttons.
    QTest::mouseClick(Child<QWidget>(&frm, "pnlToolBox"), Qt::LeftButton, {}, QPoint(138, 12));
    // The cancel takes effect within the click: the states have changed and one message has gone
    // to each waiting device before another cycle runs. Devices already locked or queued get none.
    QCOMPARE(waiting1->State(), ldRemoveFromList);
    QCOMPARE(waiting2->State(), ldRemoveFromList);
    QCOMPARE(f.SentTo("198.51.100.21", 7), 1);
    QCOMPARE(f.SentTo("198.51.100.22", 7), 1);
    QCOMPARE(ready->State(), ldIsLockedUserMusTtart);
    QCOMPARE(uploading->State(), ldWaitNext);
    QCOMPARE(f.SentTo("198.51.100.23", 7), 0);
    QCOMPARE(f.SentTo("198.51.100.24", 7), 0);

    // Their panels go at the next cycle.
    frm.Tasks();
    QCOMPARE(frm.Panels().size(), 2);
    QCOMPARE(frm.Panels()[0]->KorvaneDevice(), ready);
    QCOMPARE(frm.Panels()[0]->y(), 0);
    QCOMPARE(frm.Panels()[1]->y(), 111);
}

// Counterpart of the surface test: a click on a panel, on a label in it, on the empty area below
// the panels or on a toolbar button must leave a waiting lock alone.
void TestUiMain::clickOnPanelCancelsNothing()
{
    TMainFixture f;
    TfrmMain& frm = f.Build();
    TKorvaneDevice* waiting = f.Discover(kId1, "198.51.100.21");
    frm.Tasks();
    TfraKorvaneDevice* panel = f.PanelOf(waiting);
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(400, 100));
    QTest::mouseClick(Child<QLabel>(panel, "lbKorvaneDeviceIP"), Qt::LeftButton);
    // The only panel is 110 high, so y = 300 hits the bare content widget, still within the 336
    // visible pixels.
    QTest::mouseClick(Child<QWidget>(&frm, "scContent"), Qt::LeftButton, {}, QPoint(300, 300));
    QTest::mouseClick(Child<QToolButton>(&frm, "btLanguage"), Qt::LeftButton);
    QCOMPARE(waiting->State(), ldWaitLocked);
}

void TestUiMain::startWithoutFirmwareDownloadsThenAsksAdapter()
{
    TMainFixture f;
    // With true the start sequence runs on its own as soon as events are processed, so the
    // watchers below are set up before anything waits.
    TfrmMain& frm = f.Build(true);
    QStringList order;
    // Both flags start as true, the failing value. A handler that never ran would therefore be
    // noticed by the checks below.
    bool tasksDuringDownload = true;
    bool tasksDuringAdapter = true;
    TModalWatcher<TfrmDownloadFirmwares> download(
        [&](TfrmDownloadFirmwares* dialog) {
            order << QStringLiteral("download");
            tasksDuringDownload = f.tasks.IsActive();
            QTest::mouseClick(Child<QPushButton>(dialog, "btOK"), Qt::LeftButton);
        },
        [](TfrmDownloadFirmwares* dialog) { return Child<QPushButton>(dialog, "btOK")->isEnabled(); });
    TModalWatcher<TfrmNetworkAdapter> adapter([&](TfrmNetworkAdapter* dialog) {
        order << QStringLiteral("adapter");
        tasksDuringAdapter = f.tasks.IsActive();
        QCOMPARE(Child<QComboBox>(dialog, "cbIPs")->currentText(), QStringLiteral("0.0.0.0"));
        QTest::mouseClick(Child<QPushButton>(dialog, "btOK"), Qt::LeftButton);
    });

    // The task cycle starts last, after both dialogs, so its being active marks the end of the
    // sequence.
    QTRY_VERIFY_WITH_TIMEOUT(f.tasks.IsActive(), 30000);
    QCOMPARE(order, (QStringList{QStringLiteral("download"), QStringLiteral("adapter")}));
    QVERIFY(!tasksDuringDownload);
    QVERIFY(!tasksDuringAdapter);
    // The start timer must be off by now, or it could begin the sequence a second time.
    QVERIFY(!Child<QTimer>(&frm, "tmrVerify")->isActive());
    const QStringList log = f.LogLines();
    QVERIFY(log.contains(Q(lInfoNoFirmwareFiles)));
    QCOMPARE(log.last(), QStringLiteral("Selected network adapter: 0.0.0.0"));
    QVERIFY(!f.http.requests.empty());
    QVERIFY(!f.endpoint.held);

    // Discovery starts with the task cycle: the first broadcast goes out on
    // the 12th cycle.
    QTRY_VERIFY_WITH_TIMEOUT(!f.endpoint.sent.empty(), 30000);
    QVERIFY(f.endpoint.sent.front().broadcast);
}

void TestUiMain::startWithFirmwareAsksAdapterOnly()
{
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravotwo_03.zrn"));
    f.Build(true);
    bool downloadSeen = false;
    // This dialog is not expected. The watcher is there so that, should it open, it is noted and
    // closed instead of blocking the start in its modal loop.
    TModalWatcher<TfrmDownloadFirmwares> download(
        [&](TfrmDownloadFirmwares* dialog) {
            downloadSeen = true;
            QTest::mouseClick(Child<QPushButton>(dialog, "btOK"), Qt::LeftButton);
        },
        [](TfrmDownloadFirmwares* dialog) { return Child<QPushButton>(dialog, "btOK")->isEnabled(); }, 60000);
    TModalWatcher<TfrmNetworkAdapter> adapter(
        [&](TfrmNetworkAdapter* dialog) { QTest::mouseClick(Child<QPushButton>(dialog, "btOK"), Qt::LeftButton); });
    QTRY_VERIFY_WITH_TIMEOUT(f.tasks.IsActive(), 30000);
    QVERIFY(adapter.Seen());
    QVERIFY(!downloadSeen);
    QVERIFY(f.http.requests.empty());
    QVERIFY(!f.LogLines().contains(Q(lInfoNoFirmwareFiles)));
}

void TestUiMain::startStopsWhenEndpointCannotOpen()
{
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"));
    // Set before the window is built, so the start sequence meets the failure at its first attempt
    // to open.
    f.endpoint.failOpen = true;
    TfrmMain& frm = f.Build(true);
    QString shown;
    bool adapterShown = false;
    TModalWatcher<TfrmNetworkAdapter> adapter([&](TfrmNetworkAdapter* dialog) {
        adapterShown = true;
        dialog->accept();
    });
    TModalWatcher<QMessageBox> box([&](QMessageBox* b) {
        shown = b->text();
        b->accept();
    });
    QTRY_VERIFY_WITH_TIMEOUT(box.Seen(), 30000);
    QCOMPARE(shown, QStringLiteral("cannot open the endpoint"));
    // Leaves time after the message is closed for a wrongly continued start to show the adapter
    // dialog or begin the cycle. Checked at once, the lines below would pass too early.
    QTest::qWait(300);
    QVERIFY(!adapterShown);
    QVERIFY(!f.tasks.IsActive());
    QVERIFY(!Child<QTimer>(&frm, "tmrVerify")->isActive());
    QVERIFY(f.endpoint.sent.empty());
}

void TestUiMain::startSaysWhoHoldsThePort_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("text");
    QTest::newRow("en") << QStringLiteral("en")
                        << QStringLiteral("UDP port 13724 is held by another program, perhaps another Zornflash (the "
                                          "window or zornflash-cli): close it and try again.\n\n"
                                          "Address already in use (0.0.0.0:13724)");
    // Only the first paragraph is translated. The second is the error's own text and is the same
    // in both rows.
    QTest::newRow("pt-br") << QStringLiteral("pt-br")
                           << QStringLiteral(
                                  "A porta UDP 13724 está ocupada por outro programa, talvez outro Zornflash "
                                  "(a janela ou o zornflash-cli): feche-o e tente novamente.\n\n"
                                  "Address already in use (0.0.0.0:13724)");
}

void TestUiMain::startSaysWhoHoldsThePort()
{
    QFETCH(QString, language);
    QFETCH(QString, text);
    const std::string stored = language.toStdString();
    TMainFixture f(stored.c_str());
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"));
    // Unlike failOpen, where the box shows the bare error text, a held port puts an explanation in
    // front of it.
    f.endpoint.portHeld = true;
    f.Build(true);
    QString shown;
    TModalWatcher<QMessageBox> box([&](QMessageBox* b) {
        shown = b->text();
        b->accept();
    });
    QTRY_VERIFY_WITH_TIMEOUT(box.Seen(), 30000);
    // Who holds the port, then the system's own words.
    QCOMPARE(shown, text);
    QVERIFY(!f.tasks.IsActive());
    QVERIFY(f.endpoint.sent.empty());
}

void TestUiMain::adapterFallsBackToEveryAddress()
{
    TMainFixture f;
    TPickyEndpoint picky;
    picky.refused = "198.51.100.99";
    TDeviceLink link(picky);
    TFleetCore core(link);
    TfrmMain frm(f.Services(picky, link, core));
    Child<QTimer>(&frm, "tmrVerify")->stop();

    QString error;
    TModalWatcher<TfrmNetworkAdapter> adapter([&](TfrmNetworkAdapter* dialog) {
        Child<QComboBox>(dialog, "cbIPs")->addItem(QStringLiteral("198.51.100.99"));
        Child<QComboBox>(dialog, "cbIPs")->setCurrentIndex(Child<QComboBox>(dialog, "cbIPs")->count() - 1);
        QTest::mouseClick(Child<QPushButton>(dialog, "btOK"), Qt::LeftButton);
    });
    TModalWatcher<QMessageBox> box([&](QMessageBox* b) {
        error = b->text();
        b->accept();
    });
    frm.SelectNetworkAdapter();
    QVERIFY(adapter.Seen());
    QCOMPARE(error, QStringLiteral("cannot bind 198.51.100.99:13724"));
    QCOMPARE(picky.reopened, (std::vector<std::string>{"198.51.100.99", "0.0.0.0"}));
    QCOMPARE(picky.localAddress, std::string("0.0.0.0"));
    QVERIFY(picky.open);
    const QString log = Child<QPlainTextEdit>(&frm, "memLog")->toPlainText();
    QVERIFY(log.endsWith(QStringLiteral("Selected network adapter: 0.0.0.0")));
}

void TestUiMain::cycleErrorLoggedOnceUntilCycleCompletes()
{
    TMainFixture f;
    TfrmMain& frm = f.Build();
    f.endpoint.failSends = true;
    TKorvaneDevice* device = f.Discover(kId1, "198.51.100.21"); // its lock request will be refused, cycle after cycle
    f.tasks.Start();
    // Counts whole lines equal to the text, so a message that merely contains it does not count.
    auto errorLines = [&f] { return f.LogLines().count(QStringLiteral("send failed")); };
    QTRY_COMPARE_WITH_TIMEOUT(errorLines(), 1, 30000);
    const QString firstError = f.LogLines().last();
    // Further failing cycles add nothing (several at least run meanwhile).
    QTest::qWait(600);
    QCOMPARE(errorLines(), 1);
    QCOMPARE(frm.Panels().size(), 1); // the panels follow the records all the same
    // The refused request leaves the state as it was. That is why each cycle tries and fails
    // again, and why the error would fill the log if it were written every time.
    QCOMPARE(device->State(), ldSendLock);

    // One good cycle, then a new failure is told again.
    f.endpoint.failSends = false;
    // Reaching ldWaitLocked proves that a request has gone out and the failing series is over.
    QTRY_COMPARE_WITH_TIMEOUT(device->State(), ldWaitLocked, 30000);
    f.endpoint.failSends = true;
    // The first device has its request behind it and would not send another now. A second one is
    // needed to make a cycle fail again.
    f.Discover(kId2, "198.51.100.22");
    QTRY_COMPARE_WITH_TIMEOUT(errorLines(), 2, 30000);
    f.tasks.Stop();
    QCOMPARE(firstError, QStringLiteral("send failed"));
}

void TestUiMain::downloadHoldsTaskCycleAndDatagrams()
{
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"));
    TfrmMain& frm = f.Build();
    f.tasks.Start();
    // Starts as true and is only ever narrowed, so a single request made with the cycle running or
    // the datagrams not held is enough to fail. With no request at all it would stay true, hence
    // the check that there were some.
    bool heldDuringRequests = true;
    f.http.onGet = [&](const std::string&) {
        heldDuringRequests = heldDuringRequests && f.endpoint.held && !f.tasks.IsActive();
    };
    TModalWatcher<TfrmDownloadFirmwares> download(
        [&](TfrmDownloadFirmwares* dialog) { QTest::mouseClick(Child<QPushButton>(dialog, "btOK"), Qt::LeftButton); },
        [](TfrmDownloadFirmwares* dialog) { return Child<QPushButton>(dialog, "btOK")->isEnabled(); });
    // The dialog is modal: the click returns only after the watcher has closed it, so the results
    // can be checked without waiting.
    QTest::mouseClick(Child<QToolButton>(&frm, "btDownloadFirmwares"), Qt::LeftButton);
    QVERIFY(download.Seen());
    QVERIFY(!f.http.requests.empty());
    QVERIFY(heldDuringRequests);
    // Both holds must end with the dialog: datagrams flow again, and the cycle that was running
    // before the click is running once more.
    QVERIFY(!f.endpoint.held);
    QVERIFY(f.tasks.IsActive());
    f.tasks.Stop();
}

void TestUiMain::firmwareFolderCannotBeCreated()
{
    TMainFixture f;
    // A plain file stands where the folder's parent would have to be. No folder can be created
    // below a file, so the failure does not depend on the user's permissions.
    QFile blocker(f.dir.filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    FirmwarePath = blocker.fileName().toStdString() + "/firmware/";

    QString shown;
    // The message comes up inside the window's constructor, so the watcher has to exist before the
    // window does.
    TModalWatcher<QMessageBox> box([&](QMessageBox* b) {
        shown = b->text();
        QCOMPARE(b->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        b->accept();
    });
    TfrmMain frm(f.Services(f.endpoint, f.link));
    QVERIFY(box.Seen());
    QCOMPARE(shown, Q(lErrorDisk));
    QVERIFY(frm.CreationFailed());
    QVERIFY(!Child<QTimer>(&frm, "tmrVerify")->isActive());
    // After the failure the construction goes no further: there is no device list, and the
    // endpoint has no handler that could call into a half-built window.
    QVERIFY(frm.KorvaneDevices() == nullptr);
    QVERIFY(!f.endpoint.handler);
    QCOMPARE(Child<QToolButton>(&frm, "btResetIP")->text(), QStringLiteral("IP Reset")); // captions came first
}

void TestUiMain::closingReleasesTheLocks()
{
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"));
    TfrmMain& frm = f.Build();
    f.Discover(kId1, "198.51.100.21");
    f.Discover(kId2, "198.51.100.22");
    frm.Tasks();
    f.Lock(kId1, "198.51.100.21");
    frm.Tasks();
    // Forgets the lock requests sent so far, so the counts below hold only what closing sends.
    f.endpoint.sent.clear();
    // Nothing runs: no question. The one locked and the one asked for its
    // lock are released, once; nothing more is sent afterwards.
    frm.close();
    QVERIFY(frm.RunEnded());
    QCOMPARE(f.SentTo("198.51.100.21", 7), 1);
    QCOMPARE(f.SentTo("198.51.100.22", 7), 1);
    QCOMPARE(f.endpoint.sent.size(), std::size_t(2));
    // Destroying the window after close() must not release the locks a second time, so the count
    // stays at 2. The endpoint is closed and the global pointer cleared by then.
    f.frm.reset();
    QCOMPARE(f.endpoint.sent.size(), std::size_t(2));
    QVERIFY(!f.endpoint.open);
    QVERIFY(frmMain == nullptr);
}

void TestUiMain::logWrapsLongLines()
{
    TMainFixture f;
    TfrmMain& frm = f.Build();
    auto* log = Child<QPlainTextEdit>(&frm, "memLog");
    QCOMPARE(log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(log->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // A line of words and one long word (an address) each take several
    // lines on screen; nothing scrolls sideways.
    LogMain("short");
    LogMain(lErrorNoFirmwareForThisDeviceLog + " " + lErrorNoFirmwareForThisDeviceLog);
    // The 150 letters hold no space, so wrapping at words is not enough and the line has to break
    // inside the word.
    LogMain("http://198.51.100.20/" + std::string(150, 'x'));
    // The number of lines on screen is known only once the text has been laid out, which needs the
    // pending events handled.
    QCoreApplication::processEvents();
    QTextBlock block = log->document()->firstBlock();
    QCOMPARE(block.layout()->lineCount(), 1);
    block = block.next();
    QVERIFY(block.layout()->lineCount() > 1);
    block = block.next();
    QVERIFY(block.layout()->lineCount() > 1);
    QCOMPARE(log->horizontalScrollBar()->maximum(), 0);
    QVERIFY(!log->horizontalScrollBar()->isVisible());
}

void TestUiMain::newDeviceInRemoveStateGetsNoPanel()
{
    TMainFixture f;
    TfrmMain& frm = f.Build();
    TKorvaneDevice* d1 = f.Discover(kId1, "198.51.100.21");
    TKorvaneDevice* d2 = f.Discover(kId2, "198.51.100.22");
    // Both records are marked before any cycle has seen them, so one cycle meets them as new and
    // as finished at once. It must drop them from the list without making a panel first.
    d1->SeTtate(ldRemoveFromList);
    d2->SeTtate(ldRemoveFromList);
    frm.Tasks();
    QCOMPARE(frm.Panels().size(), 0);
    QCOMPARE(frm.KorvaneDevices()->Count(), std::size_t(0));
}

void TestUiMain::styleAndPictures()
{
    QString error;
    // Applies to the whole application, and the checks further down depend on it having been done.
    QVERIFY2(ApplyKorvaneDarkStyle(*qApp, &error), qPrintable(error));
    QVERIFY(QApplication::palette().color(QPalette::Window).lightness() < 80);
    QVERIFY(QApplication::palette().color(QPalette::WindowText).lightness() > 180);
    QVERIFY(KorvaneDarkSheet().contains(QStringLiteral("QProgressBar")));
    QCOMPARE(QApplication::font().pixelSize(), 12);
    {
        // Qt's pixmaps for the look stay within the bound: past it the
        // oldest go.
        QPixmapCache::clear();
        QPixmap block(64, 64); // 16 KB at 32 bits
        block.fill(Qt::gray);
        // A block is 64 * 64 * 4 bytes = 16 KB, so this is 8 more than fill the cache. With a
        // bound of 1600 KB, for example, 100 would fill it and 108 are inserted, so the first must
        // have been dropped while the last is still there.
        const int blocks = kPixmapCacheKb / 16 + 8;
        for (int i = 0; i < blocks; ++i) {
            // copy() gives every entry pixels of its own instead of sharing those of one block.
            QVERIFY(QPixmapCache::insert(QStringLiteral("probe-%1").arg(i), block.copy()));
        }
        QPixmap found;
        QVERIFY(!QPixmapCache::find(QStringLiteral("probe-0"), &found));
        QVERIFY(QPixmapCache::find(QStringLiteral("probe-%1").arg(blocks - 1), &found));
        QPixmapCache::clear();
    }

    // The sheet styles the widgets it is written for, not the application:
    // the panels' labels, list and buttons keep the application's style (an
    // application sheet keeps style data for every widget of every panel).
    QCOMPARE(qApp->styleSheet(), QString());
    {
        TMainFixture f;
        f.AddFirmware(QStringLiteral("miravoone_12.zrn"));
        TfrmMain& frm = f.Build();
        TfraKorvaneDevice* p = f.PanelOf(f.DiscoverLocked(kId1, "198.51.100.21"));
        QCOMPARE(Child<QWidget>(&frm, "pnlToolBox")->styleSheet(), KorvaneDarkSheet());
        QCOMPARE(Child<QWidget>(&frm, "memLog")->styleSheet(), KorvaneDarkSheet());
        QCOMPARE(Child<QWidget>(p, "progressBar")->styleSheet(), KorvaneDarkSheet());
        for (const char* name : {"lbKorvaneDeviceName", "cbKorvaneDeviceNewVersion", "btStartUpload", "btCancel"}) {
            // Qt gives a widget with a sheet of its own, or below one, a style object of its own.
            // The same pointer as the application's therefore shows that no sheet reaches these
            // widgets.
            QVERIFY2(p->findChild<QWidget*>(QLatin1String(name))->style() == QApplication::style(), name);
        }
        QVERIFY(p->style() == QApplication::style());
        // The splitter's handle is the sheet's flat band all the same.
        QSplitterHandle* handle = Child<QSplitter>(&frm, "Splitter1")->handle(1);
        const QImage picture = handle->grab().toImage();
        const QRect band = handle->contentsRect();
        // QRect's bottomRight() is the last pixel inside the rectangle, so both corners are within
        // the picture. Two opposite corners and the centre must share one colour, which a grip or
        // a border would break.
        for (const QPoint& at : {band.topLeft(), band.center(), band.bottomRight()}) {
            QCOMPARE(picture.pixelColor(at), QColor(0x3a, 0x3f, 0x46));
        }
    }

    const struct {
        const char* path;
        QSize size;
    } pictures[] = {
        {":/images/netadapter.png", {16, 16}}, {":/images/download.png", {16, 16}},
        {":/images/resetip.png", {16, 16}},    {":/images/clearlogs.png", {16, 16}},
        {":/images/tick.png", {16, 16}},       {":/images/miravoone.png", {64, 64}},
        {":/images/miravotwo.png", {64, 64}},
    };
    // A path starting with ":/" is read from the resources built into the program. A picture
    // missing there gives a null image, and the message then names its path.
    for (const auto& picture : pictures) {
        const QImage image(QLatin1String(picture.path));
        QVERIFY2(!image.isNull(), picture.path);
        QCOMPARE(image.size(), picture.size);
    }
    // The badges stand on a transparent background; the tick's disc is green.
    QCOMPARE(QImage(QStringLiteral(":/images/miravoone.png")).pixelColor(0, 0).alpha(), 0);
    const QColor disc = QImage(QStringLiteral(":/images/tick.png")).pixelColor(3, 8);
    // Compares the channels with each other and not with one exact colour, so another shade of
    // green still passes.
    QVERIFY(disc.green() > disc.red() && disc.green() > disc.blue());
}

// Provides main() with the application object the widgets need and runs the slots. The .moc file
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestUiMain)
#include "tst_uiMain.moc"
