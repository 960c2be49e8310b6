// "Update all outdated" on the main window: its toolbar button (only in the
// toolbar's free space, never over a specified button), its shortcut and the
// panel area's menu, the confirmation listing what a batch updates and what
// it leaves out, the start on every planned panel as its own "Start update",
// the one summary line when the batch's last upload has its result, the
// retry, and the line that says there is nothing to update.

#include <algorithm>
#include <vector>

#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

#include "tests/support/quietWindow.h"
#include "ui/frUpdateAll.h"
#include "uiTestHelpers.h"

using namespace uitest;

namespace {

// One emulated interface of a test: "last byte of ID and IP, model, version,
// locked or not", e.g. "21,0,08,locked".
struct TIface {
    QByteArray id;
    std::string ip;
    int model = 0;
    std::string version;
    bool locked = false;
};

TIface ParseIface(const QString& spec)
{
    const QStringList parts = spec.split(QLatin1Char(','));
    TIface iface;
    const int n = parts.at(0).toInt();
    iface.id = Id(0x5D, 0x1A, 0x00, n);
    iface.ip = "198.51.100." + std::to_string(n);
    iface.model = parts.at(1).toInt();
    iface.version = parts.at(2).toStdString();
    iface.locked = parts.at(3) == QStringLiteral("locked");
    return iface;
}

// The interfaces discovered, and the ones marked locked granted their lock,
// with their panels drawn.
std::vector<TIface> DiscoverAll(TMainFixture& f, const QStringList& specs)
{
    std::vector<TIface> ifaces;
    for (const QString& spec : specs) {
        ifaces.push_back(ParseIface(spec));
        f.Discover(ifaces.back().id, ifaces.back().ip, ifaces.back().model, ifaces.back().version.c_str());
    }
    f.frm->Tasks();
    for (const TIface& iface : ifaces) {
        if (iface.locked) {
            f.Lock(iface.id, iface.ip);
        }
    }
    f.frm->Tasks();
    return ifaces;
}

QByteArray LineRefusal(const QByteArray& id)
{
    return Datagram(id, 5, QByteArray(1, '\xFF'));
}

// What the confirmation showed.
struct TShown {
    QString title, count, versions, skipped, list, ok, cancel;
};

// The toolbar buttons as specified, by name, at a window width.
struct TSpecified {
    const char* name;
    QRect geometry;
};

std::vector<TSpecified> SpecifiedToolbar(int width)
{
    return {{"btNetworkAdapter", QRect(0, 2, 135, 24)},
            {"btDownloadFirmwares", QRect(141, 2, 196, 24)},
            {"btResetIP", QRect(343, 2, 98, 24)},
            {"btLanguage", QRect(447, 2, 75, 24)},
            {"btClearLogs", QRect(width - 110, 2, 110, 24)}};
}

// Resizes the window to width and waits until the toolbar has followed.
bool ResizeTo(TfrmMain& frm, int width)
{
    frm.resize(width, frm.height());
    auto* clearLogs = Child<QToolButton>(&frm, "btClearLogs");
    for (int i = 0; i < 500 && clearLogs->x() != width - 110; ++i) {
        QTest::qWait(10);
    }
    return clearLogs->x() == width - 110;
}

// Opens the panel area's menu as a right click at pos of target does (the
// event goes to the parents that leave it, as a click's would); the menu
// shown, or nullptr.
QMenu* RightClick(QWidget* target, QPoint pos)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, target->mapToGlobal(pos));
    QApplication::sendEvent(target, &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Chooses action in the open menu with a click.
void Choose(QMenu* menu, QAction* action)
{
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

// Opens "Update all outdated" as the operator does: "button" (the toolbar
// button, the window made wide enough for it first), "shortcut" (Ctrl+U) or
// "menu" (a right click on the empty panel area, then the entry).
void OpenBatch(TfrmMain& frm, const QString& how)
{
    if (how == QLatin1String("shortcut")) {
        frm.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
        QTest::keyClick(&frm, Qt::Key_U, Qt::ControlModifier);
    } else if (how == QLatin1String("menu")) {
        auto* area = Child<QWidget>(&frm, "scContent");
        QMenu* menu = RightClick(area, QPoint(area->width() / 2, area->height() - 5));
        QVERIFY(menu != nullptr);
        Choose(menu, Child<QAction>(&frm, "actUpdateAll"));
    } else {
        auto* button = Child<QToolButton>(&frm, "btUpdateAll");
        if (button->isHidden()) {
            QVERIFY(ResizeTo(frm, 700));
        }
        QVERIFY(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
    }
}

TShown Read(TfrmUpdateAll* dialog)
{
    return {dialog->windowTitle(),
            Child<QLabel>(dialog, "lbCount")->text(),
            Child<QLabel>(dialog, "lbVersions")->text(),
            Child<QLabel>(dialog, "lbSkipped")->text(),
            Child<QPlainTextEdit>(dialog, "memList")->toPlainText(),
            Child<QPushButton>(dialog, "btOK")->text(),
            Child<QPushButton>(dialog, "btCancel")->text()};
}

} // namespace

class TestUiBatch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { TGlobalStateReset::Reset(); }

    void buttonOnlyInTheFreeSpace_data();
    void buttonOnlyInTheFreeSpace();
    void specifiedToolbarKeepsItsButtons_data();
    void specifiedToolbarKeepsItsButtons();
    void panelAreaMenu();
    void confirmationListsThePlan_data();
    void confirmationListsThePlan();
    void confirmStartsEveryPlannedPanelAndSummarizes();
    void nothingToUpdateSaysSo_data();
    void nothingToUpdateSaysSo();
    void startThatCannotBeMadeCountsAsFailed();
};

void TestUiBatch::buttonOnlyInTheFreeSpace_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("toolTip");
    QTest::newRow("en") << QStringLiteral("en") << QStringLiteral("Update all outdated interfaces (Ctrl+U)");
    QTest::newRow("pt-br") << QStringLiteral("pt-br")
                           << QStringLiteral("Atualizar todas as interfaces desatualizadas (Ctrl+U)");
}

void TestUiBatch::buttonOnlyInTheFreeSpace()
{
    QFETCH(QString, language);
    QFETCH(QString, toolTip);
    const std::string stored = language.toStdString();
    TMainFixture f(stored.c_str());
    TfrmMain& frm = f.Build();
    auto* button = Child<QToolButton>(&frm, "btUpdateAll");
    auto* action = Child<QAction>(&frm, "actUpdateAll");
    // At the start size the toolbar has no room for it: hidden; Ctrl+U and
    // the menu reach the batch.
    QVERIFY(button->isHidden());
    QCOMPARE(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_U));
    QCOMPARE(action->shortcutContext(), Qt::WindowShortcut);
    QVERIFY(frm.actions().contains(action));

    // Between "Language" and "Clear LOGs", 6 pixels from each, once they are
    // 36 pixels apart.
    QVERIFY(ResizeTo(frm, 667));
    QVERIFY(button->isHidden());
    QVERIFY(ResizeTo(frm, 668));
    QVERIFY(button->isVisible());
    QCOMPARE(button->geometry(), QRect(528, 2, 24, 24));
    QVERIFY(!button->icon().isNull());
    QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
    QCOMPARE(button->toolTip(), toolTip);
    QVERIFY(ResizeTo(frm, 1000));
    QCOMPARE(button->geometry(), QRect(528, 2, 24, 24));
    QVERIFY(ResizeTo(frm, 638));
    QVERIFY(button->isHidden());

    // The language switch changes its tooltip and the menu's entry.
    const QString entry = action->text();
    QTest::mouseClick(Child<QToolButton>(&frm, "btLanguage"), Qt::LeftButton);
    QVERIFY(button->toolTip() != toolTip);
    QVERIFY(button->toolTip().endsWith(QStringLiteral("(Ctrl+U)")));
    QVERIFY(action->text() != entry);
}

void TestUiBatch::specifiedToolbarKeepsItsButtons_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("x"); // where "Clear LOGs" is clicked, from its left side (0 .. 109)
    // Its whole width, with the stretch the icon button once covered (84 .. 107
    // at the start size: x 612 .. 635) and its last pixel.
    for (const int width : {638, 667, 668, 700, 1024}) {
        for (const int x : {0, 1, 40, 83, 84, 90, 100, 107, 108, 109}) {
            QTest::addRow("width %d, x %d", width, width - 110 + x) << width << x;
        }
    }
}

void TestUiBatch::specifiedToolbarKeepsItsButtons()
{
    QFETCH(int, width);
    QFETCH(int, x);
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"));
    TfrmMain& frm = f.Build();
    DiscoverAll(f, {QStringLiteral("21,0,08,locked")}); // one outdated: the batch would ask
    QVERIFY(ResizeTo(frm, width));

    // Every specified button where it belongs, none of them covered by a
    // control added beside them.
    auto* toolbar = Child<QWidget>(&frm, "pnlToolBox");
    const std::vector<TSpecified> specified = SpecifiedToolbar(width);
    const auto isSpecified = [&specified](const QWidget* w) {
        return std::any_of(specified.begin(), specified.end(),
                           [w](const TSpecified& s) { return w->objectName() == QLatin1String(s.name); });
    };
    for (const TSpecified& b : specified) {
        auto* button = Child<QToolButton>(&frm, b.name);
        QCOMPARE(button->geometry(), b.geometry);
        QVERIFY2(button->isVisible(), b.name);
        for (QWidget* added : toolbar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (isSpecified(added) || added->isHidden()) {
                continue;
            }
            QVERIFY2(!added->geometry().intersects(b.geometry),
                     qPrintable(added->objectName() + QStringLiteral(" over ") + QLatin1String(b.name)));
        }
    }

    // A click there reaches "Clear LOGs" (the control on top at that point)
    // and clears the log; no batch is asked for.
    LogMain("a line to clear");
    const QPoint at(width - 110 + x, 2 + 12);
    QWidget* target = toolbar->childAt(at);
    QVERIFY(target != nullptr);
    QCOMPARE(target->objectName(), QStringLiteral("btClearLogs"));
    // (A dialog opened by the click would run, and be seen, inside it.)
    TModalWatcher<TfrmUpdateAll> watcher([](TfrmUpdateAll* dialog) { dialog->reject(); });
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(toolbar, at));
    QVERIFY(f.LogLines().isEmpty());
    QVERIFY(!watcher.Seen());
}

void TestUiBatch::panelAreaMenu()
{
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"));
    TfrmMain& frm = f.Build();
    const std::vector<TIface> all = DiscoverAll(f, {QStringLiteral("21,0,08,locked")});
    auto* area = Child<QWidget>(&frm, "scContent");
    auto* action = Child<QAction>(&frm, "actUpdateAll");

    // A right click on the empty area, on a panel or on a label of a panel
    // opens the menu with the entry and its shortcut.
    TfraKorvaneDevice* panel = f.PanelOf(f.Device(all[0].id, all[0].ip));
    const struct {
        QWidget* target;
        QPoint pos;
    } places[] = {{area, QPoint(area->width() / 2, area->height() - 5)},
                  {panel, QPoint(5, 100)},
                  {Child<QLabel>(panel, "lbKorvaneDeviceIP"), QPoint(2, 2)}};
    for (const auto& place : places) {
        QMenu* menu = RightClick(place.target, place.pos);
        QVERIFY2(menu != nullptr, qPrintable(place.target->objectName()));
        QCOMPARE(menu->objectName(), QStringLiteral("mnuPanels"));
        QVERIFY(menu->actions().contains(action));
        QCOMPARE(action->text(), QStringLiteral("Update all outdated"));
        QVERIFY(action->isShortcutVisibleInContextMenu());
        QVERIFY(action->isEnabled());
        menu->close();
    }
    // The log keeps its own menu.
    auto* log = Child<QPlainTextEdit>(&frm, "memLog");
    QMenu* other = RightClick(log->viewport(), QPoint(5, 5));
    QVERIFY(other == nullptr || other->objectName() != QStringLiteral("mnuPanels"));
    if (other) {
        other->close();
    }

    // Chosen, it asks for the batch as the button does.
    TModalWatcher<TfrmUpdateAll> watcher([](TfrmUpdateAll* dialog) { dialog->reject(); });
    QMenu* menu = RightClick(panel, QPoint(5, 100));
    QVERIFY(menu != nullptr);
    Choose(menu, action);
    QTRY_VERIFY(watcher.Seen());
}

void TestUiBatch::confirmationListsThePlan_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("how"); // button, shortcut or menu (OpenBatch)
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("ifaces");
    QTest::addColumn<QStringList>("texts"); // title, count, versions, skipped, OK, Cancel
    QTest::addColumn<QStringList>("list");

    const QStringList enFiles{QStringLiteral("miravoone_10.zrn"), QStringLiteral("miravoone_12.zrn"),
                              QStringLiteral("miravotwo_09.zrn")};
    const QStringList enIfaces{QStringLiteral("21,0,08,locked"), QStringLiteral("22,0,12,locked"),
                               QStringLiteral("23,1,05,locked"), QStringLiteral("24,0,10,waiting"),
                               QStringLiteral("25,0,10,locked"), QStringLiteral("26,0,14,locked")};
    const QStringList enTexts{
        QStringLiteral("Update all outdated"),
        QStringLiteral("Interfaces to update: 4"),
        QStringLiteral("MIRAVO ONE: 3 to version 12\nMIRAVO TWO: 1 to version 09"),
        QStringLiteral("Skipped: 2 (no firmware file: 0, already current: 1, newer than the local "
                       "files: 1, busy: 0)"),
        QStringLiteral("Start update"),
        QStringLiteral("Cancel")};
    const QStringList enList{
        QStringLiteral("MIRAVO ONE (5D1A0015) IP:198.51.100.21   08 -> 12"),
        QStringLiteral("MIRAVO TWO (5D1A0017) IP:198.51.100.23   05 -> 09"),
        // Still waiting for its lock: planned, it starts once the lock comes.
        QStringLiteral("MIRAVO ONE (5D1A0018) IP:198.51.100.24   10 -> 12, waiting for its lock"),
        QStringLiteral("MIRAVO ONE (5D1A0019) IP:198.51.100.25   10 -> 12"),
        QString(),
        QStringLiteral("MIRAVO ONE (5D1A0016) IP:198.51.100.22   already runs 12"),
        QStringLiteral("MIRAVO ONE (5D1A001A) IP:198.51.100.26   runs 14, newer than the local files")};
    QTest::newRow("en: by the panel area's menu")
        << QStringLiteral("en") << QStringLiteral("menu") << enFiles << enIfaces << enTexts << enList;
    QTest::newRow("en: two models, one current, one newer, one waiting for its lock")
        << QStringLiteral("en") << QStringLiteral("button") << enFiles << enIfaces << enTexts << enList;
    // The case of the report: an interface on 16 when the newest local file
    // is 14 is left out, not listed as "16 -> 14".
    QTest::newRow("pt-br: a model without firmware, one newer, by the shortcut")
        << QStringLiteral("pt-br") << QStringLiteral("shortcut") << QStringList{QStringLiteral("miravoone_14.zrn")}
        << QStringList{QStringLiteral("21,0,08,locked"), QStringLiteral("22,1,05,locked"),
                       QStringLiteral("23,1,05,waiting"), QStringLiteral("24,0,16,locked")}
        << QStringList{QStringLiteral("Atualizar todas as desatualizadas"),
                       QStringLiteral("Interfaces a atualizar: 1"),
                       QStringLiteral("MIRAVO ONE: 1 para a versão 14"),
                       QStringLiteral("Ignoradas: 3 (sem arquivo de firmware: 2, já atualizadas: 0, mais novas que os "
                                      "arquivos locais: 1, ocupadas: 0)"),
                       QStringLiteral("Iniciar atualização"),
                       QStringLiteral("Cancelar")}
        << QStringList{QStringLiteral("MIRAVO ONE (5D1A0015) IP:198.51.100.21   08 -> 14"), QString(),
                       QStringLiteral("MIRAVO TWO (5D1A0016) IP:198.51.100.22   sem arquivo de firmware"),
                       QStringLiteral("MIRAVO TWO (5D1A0017) IP:198.51.100.23   sem arquivo de firmware"),
                       QStringLiteral("MIRAVO ONE (5D1A0018) IP:198.51.100.24   está na versão 16, mais nova que os "
                                      "arquivos locais")};
}

void TestUiBatch::confirmationListsThePlan()
{
    QFETCH(QString, language);
    QFETCH(QString, how);
    QFETCH(QStringList, files);
    QFETCH(QStringList, ifaces);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, list);

    const std::string stored = language.toStdString();
    TMainFixture f(stored.c_str());
    for (const QString& file : files) {
        f.AddFirmware(file);
    }
    TfrmMain& frm = f.Build();
    const std::vector<TIface> all = DiscoverAll(f, ifaces);
    f.endpoint.sent.clear();
    const QStringList logBefore = f.LogLines();

    TShown shown;
    bool centred = false;
    bool dialogBorder = false;
    bool sideways = true;
    bool countsFit = false;
    TModalWatcher<TfrmUpdateAll> watcher([&](TfrmUpdateAll* dialog) {
        shown = Read(dialog);
        // Every row is read whole, without scrolling sideways.
        sideways = Child<QPlainTextEdit>(dialog, "memList")->horizontalScrollBar()->maximum() > 0;
        // The counts per reason are read whole too, in either language.
        const QLabel* skipped = Child<QLabel>(dialog, "lbSkipped");
        const bool fits = skipped->wordWrap() ? skipped->heightForWidth(skipped->width()) <= skipped->height()
                                              : skipped->sizeHint().width() <= skipped->width();
        countsFit = fits && !skipped->geometry().intersects(Child<QPlainTextEdit>(dialog, "memList")->geometry());
        const QRect screen = dialog->screen()->availableGeometry();
        centred = (dialog->frameGeometry().center() - screen.center()).manhattanLength() <= 2;
        dialogBorder = !(dialog->windowFlags() & Qt::WindowCloseButtonHint) &&
                       !(dialog->windowFlags() & Qt::WindowMinMaxButtonsHint) &&
                       (dialog->windowFlags() & Qt::WindowType_Mask) == Qt::Dialog;
        QTest::mouseClick(Child<QPushButton>(dialog, "btCancel"), Qt::LeftButton);
    });
    OpenBatch(frm, how);
    QTRY_VERIFY(watcher.Seen());

    QCOMPARE((QStringList{shown.title, shown.count, shown.versions, shown.skipped, shown.ok, shown.cancel}), texts);
    QCOMPARE(shown.list.split(QLatin1Char('\n')), list);
    QVERIFY(centred);
    QVERIFY(dialogBorder);
    QVERIFY(!sideways);
    QVERIFY(countsFit);

    // Cancelled: nothing sent, nothing logged, every panel as it was.
    QVERIFY(f.endpoint.sent.empty());
    QCOMPARE(f.LogLines(), logBefore);
    for (const TIface& iface : all) {
        const TKorvaneDevice* device = f.Device(iface.id, iface.ip);
        QVERIFY(device);
        QVERIFY(device->State() != ldWaitNext);
        QVERIFY(!device->UploadOpen());
    }
}

void TestUiBatch::confirmStartsEveryPlannedPanelAndSummarizes()
{
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"), "one a\none b\n");
    f.AddFirmware(QStringLiteral("miravotwo_09.zrn"), "two a\n");
    TfrmMain& frm = f.Build();
    const std::vector<TIface> all = DiscoverAll(f, {QStringLiteral("21,0,08,locked"), QStringLiteral("22,1,05,locked"),
                                                    QStringLiteral("23,0,12,locked"), QStringLiteral("24,0,08,locked"),
                                                    QStringLiteral("25,1,05,locked")});
    const TIface& keeps = all[3];   // comes back with its old version
    const TIface& refuses = all[4]; // refuses the first line
    f.endpoint.sent.clear();
    const int logBefore = static_cast<int>(f.LogLines().size());

    TModalWatcher<TfrmUpdateAll> confirm([](TfrmUpdateAll* dialog) { QTest::keyClick(dialog, Qt::Key_Return); });
    OpenBatch(frm, QStringLiteral("button"));
    QVERIFY(confirm.Seen());

    // The lines and datagrams of four "Start update" clicks.
    QCOMPARE(f.LogLines().mid(logBefore),
             (QStringList{QStringLiteral("Batch started: 4 interface(s) to update."),
                          QStringLiteral("Uploading new firmware..."), QStringLiteral("Uploading new firmware..."),
                          QStringLiteral("Uploading new firmware..."), QStringLiteral("Uploading new firmware...")}));
    for (const TIface& iface : {all[0], all[1], all[3], all[4]}) {
        const TKorvaneDevice* device = f.Device(iface.id, iface.ip);
        QCOMPARE(device->State(), ldWaitNext);
        QCOMPARE(f.SentTo(iface.ip, 4), 1);
        const QByteArray first = iface.model == 0 ? QByteArray("one a") : QByteArray("two a");
        QCOMPARE(f.SentTo(iface.ip, 8), 1); // the progress text after the line, as a click sends it
        bool lineSeen = false;
        for (const auto& s : f.endpoint.sent) {
            lineSeen = lineSeen || (s.host == iface.ip && QBytes(s.data) == Datagram(iface.id, 4, first));
        }
        QVERIFY(lineSeen);
        QVERIFY(Child<QPushButton>(f.PanelOf(device), "btStartUpload")->isHidden());
    }
    QCOMPARE(f.SentTo(all[2].ip, 4), 0);
    QCOMPARE(f.Device(all[2].id, all[2].ip)->State(), ldIsLockedUserMusTtart);
    QVERIFY(frm.BatchRunning());

    // The results come in; the summary waits for the last one.
    f.endpoint.Receive(Bytes(LineRefusal(refuses.id)), refuses.ip);
    for (const TIface& iface : {all[0], all[3]}) {
        f.endpoint.Receive(Bytes(LineReply(iface.id)), iface.ip);
        f.endpoint.Receive(Bytes(LineReply(iface.id)), iface.ip);
    }
    f.endpoint.Receive(Bytes(LineReply(all[1].id)), all[1].ip);
    // After the quiet window the final datagrams go out; the three records
    // and panels go.
    testsupport::PassQuietWindow(
        *f.Device(all[0].id, all[0].ip), [&] { frm.Tasks(); }, &f.endpoint);
    QCOMPARE(f.SentTo(all[0].ip, 6), 1);
    QCOMPARE(f.SentTo(keeps.ip, 6), 1);
    QCOMPARE(f.SentTo(all[1].ip, 6), 1);
    f.Discover(all[0].id, all[0].ip, 0, "12");
    f.Discover(all[1].id, all[1].ip, 1, "09");
    QVERIFY(frm.BatchRunning());
    const QString summary = QStringLiteral(
        "Batch finished: 2 verified, 1 mismatched, 0 not seen, 0 timed out, 0 cancelled, 1 refused, 0 failed");
    QVERIFY(!f.LogLines().contains(summary));
    f.Discover(keeps.id, keeps.ip, 0, "08");
    QVERIFY(!frm.BatchRunning());
    QCOMPARE(f.LogLines().last(), summary);
    QCOMPARE(f.LogLines().count(summary), 1);

    // The retry: only the one still outdated and ready is offered (the one
    // that refused still waits for its line time-out: busy).
    frm.Tasks();
    for (const TIface& iface : {all[0], all[1], keeps}) {
        f.Lock(iface.id, iface.ip);
    }
    frm.Tasks();
    f.endpoint.sent.clear();
    TShown shown;
    TModalWatcher<TfrmUpdateAll> retry([&shown](TfrmUpdateAll* dialog) {
        shown = Read(dialog);
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    OpenBatch(frm, QStringLiteral("button"));
    QVERIFY(retry.Seen());
    QCOMPARE(shown.count, QStringLiteral("Interfaces to update: 1"));
    QCOMPARE(
        shown.skipped,
        QStringLiteral("Skipped: 4 (no firmware file: 0, already current: 3, newer than the local files: 0, busy: 1)"));
    QCOMPARE(shown.list.split(QLatin1Char('\n')).first(),
             QStringLiteral("MIRAVO ONE (5D1A0018) IP:198.51.100.24   08 -> 12"));
    QCOMPARE(f.SentTo(keeps.ip, 4), 1);
    QCOMPARE(f.SentTo(all[0].ip, 4) + f.SentTo(all[1].ip, 4) + f.SentTo(all[2].ip, 4) + f.SentTo(refuses.ip, 4), 0);
    f.endpoint.Receive(Bytes(LineReply(keeps.id)), keeps.ip);
    f.endpoint.Receive(Bytes(LineReply(keeps.id)), keeps.ip);
    testsupport::PassQuietWindow(
        *f.Device(keeps.id, keeps.ip), [&] { frm.Tasks(); }, &f.endpoint);
    f.Discover(keeps.id, keeps.ip, 0, "08");
    QCOMPARE(
        f.LogLines().last(),
        QStringLiteral(
            "Batch finished: 0 verified, 1 mismatched, 0 not seen, 0 timed out, 0 cancelled, 0 refused, 0 failed"));
}

void TestUiBatch::nothingToUpdateSaysSo_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("ifaces");
    QTest::addColumn<QString>("line");
    QTest::newRow("en: no interface at all")
        << QStringLiteral("en") << QStringList()
        << QStringLiteral("Update all outdated: nothing to update (already current: 0, newer than the local files: 0, "
                          "no firmware file: 0, busy: 0).");
    // One still waiting for its lock would be planned (it starts when the
    // lock comes): here it is current.
    QTest::newRow("en: current, newer, without firmware, current and waiting for its lock")
        << QStringLiteral("en")
        << QStringList{QStringLiteral("21,0,12,locked"), QStringLiteral("22,1,05,locked"),
                       QStringLiteral("23,0,12,waiting"), QStringLiteral("24,0,16,locked")}
        << QStringLiteral("Update all outdated: nothing to update (already current: 2, newer than the local files: 1, "
                          "no firmware file: 1, busy: 0).");
    QTest::newRow("pt-br: current, newer, without firmware, current and waiting for its lock")
        << QStringLiteral("pt-br")
        << QStringList{QStringLiteral("21,0,12,locked"), QStringLiteral("22,1,05,locked"),
                       QStringLiteral("23,0,12,waiting"), QStringLiteral("24,0,16,locked")}
        << QStringLiteral("Atualizar todas as desatualizadas: nada a atualizar (já atualizadas: 2, mais novas que os "
                          "arquivos locais: 1, sem arquivo de firmware: 1, ocupadas: 0).");
}

void TestUiBatch::nothingToUpdateSaysSo()
{
    QFETCH(QString, language);
    QFETCH(QStringList, ifaces);
    QFETCH(QString, line);
    const std::string stored = language.toStdString();
    TMainFixture f(stored.c_str());
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"));
    TfrmMain& frm = f.Build();
    DiscoverAll(f, ifaces);
    f.endpoint.sent.clear();

    TModalWatcher<TfrmUpdateAll> watcher([](TfrmUpdateAll* dialog) { dialog->reject(); }, {}, 2000);
    OpenBatch(frm, QStringLiteral("button"));
    QCOMPARE(f.LogLines().last(), line);
    QVERIFY(!watcher.Seen());
    QVERIFY(f.endpoint.sent.empty());
    QVERIFY(!frm.BatchRunning());
}

void TestUiBatch::startThatCannotBeMadeCountsAsFailed()
{
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"), QByteArray(600, 'x') + '\n'); // a line too long to send
    f.AddFirmware(QStringLiteral("miravotwo_09.zrn"), "two a\n");
    TfrmMain& frm = f.Build();
    const std::vector<TIface> all =
        DiscoverAll(f, {QStringLiteral("21,0,08,locked"), QStringLiteral("22,1,05,locked")});
    QVERIFY(!Child<QPushButton>(f.PanelOf(f.Device(all[0].id, all[0].ip)), "btStartUpload")->isEnabled());

    TModalWatcher<TfrmUpdateAll> confirm([](TfrmUpdateAll* dialog) { QTest::keyClick(dialog, Qt::Key_Return); });
    OpenBatch(frm, QStringLiteral("button"));
    QVERIFY(confirm.Seen());
    QVERIFY(f.LogLines().contains(
        QStringLiteral("ERROR: the update of MIRAVO ONE (5D1A0015) IP:198.51.100.21 could not be started.")));
    QCOMPARE(f.SentTo(all[0].ip, 4), 0);
    QCOMPARE(f.Device(all[1].id, all[1].ip)->State(), ldWaitNext);
    f.endpoint.Receive(Bytes(LineReply(all[1].id)), all[1].ip);
    testsupport::PassQuietWindow(
        *f.Device(all[1].id, all[1].ip), [&] { frm.Tasks(); }, &f.endpoint);
    f.Discover(all[1].id, all[1].ip, 1, "09");
    QCOMPARE(
        f.LogLines().last(),
        QStringLiteral(
            "Batch finished: 1 verified, 0 mismatched, 0 not seen, 0 timed out, 0 cancelled, 0 refused, 1 failed"));
}

QTEST_MAIN(TestUiBatch)
#include "tst_uiBatch.moc"
