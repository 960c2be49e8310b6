// The network adapter dialog with its address list, and the IP reset dialog
// with the flag it sets while its box is ticked.

#include <QComboBox>
#include <QHostAddress>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QPushButton>
#include <QtTest>

#include "ui/frNetworkAdapter.h"
#include "ui/frResetIP.h"
#include "uiTestHelpers.h"

using namespace uitest;

// Drives the real dialogs with simulated key and mouse events and compares what they show, return
// and leave behind. The list functions are checked on their own, first with fixed input and then
// against this machine's adapters. A modal dialog blocks the call that opens it, so the answers
// come from a TModalWatcher created before that call; its callback stores what it saw in locals
// that are compared once the call has returned. The reset tests share the global flag
// wpResetIPTo30, so global state is reset around each test.
class TestUiDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init before and cleanup after each data row as well as each plain test, so a
    // flag left set by a row that failed halfway cannot reach the next one.
    void init() { TGlobalStateReset::Reset(); }
    void cleanup() { TGlobalStateReset::Reset(); }

    void ipv4Text_data();
    void ipv4Text();
    void addressListFilters();
    void machineAddressList();
    void adapterDialogLayoutAndTexts();
    void adapterPreselection_data();
    void adapterPreselection();
    void adapterEscapeDoesNothing();
    void adapterFlowOffersThePreviousChoice();
    void adapterFlowWithAGoneAddressOffersEveryAddress();
    void resetDialogLayoutAndTexts();
    void resetFlagFollowsTheTick();
    void resetFlagClearedAfterClosing_data();
    void resetFlagClearedAfterClosing();
    void resetOfManyAsksFirst_data();
    void resetOfManyAsksFirst();
};

void TestUiDialogs::ipv4Text_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ipv4");
    QTest::newRow("plain") << QStringLiteral("192.168.0.10") << true;
    QTest::newRow("zeros") << QStringLiteral("0.0.0.0") << true;
    QTest::newRow("top") << QStringLiteral("255.255.255.255") << true;
    QTest::newRow("part above 255") << QStringLiteral("192.168.0.256") << false;
    QTest::newRow("three parts") << QStringLiteral("10.0.5") << false;
    QTest::newRow("five parts") << QStringLiteral("1.2.3.4.5") << false;
    QTest::newRow("empty part") << QStringLiteral("1..3.4") << false;
    QTest::newRow("trailing dot") << QStringLiteral("1.2.3.4.") << false;
    QTest::newRow("text after") << QStringLiteral("1.2.3.4x") << false;
    // QString::toInt would read "+3" as 3, so refusing this row takes a check of the characters,
    // not only of the value.
    QTest::newRow("sign") << QStringLiteral("1.2.+3.4") << false;
    QTest::newRow("ipv6") << QStringLiteral("fe80::1") << false;
    // The tail is a valid IPv4 text by itself, so the whole string has to be matched, not just its
    // end.
    QTest::newRow("mapped ipv6") << QStringLiteral("::ffff:192.168.0.1") << false;
    // 0004 has the value 4, well inside the range; the refusal rests on the number of digits.
    QTest::newRow("long part") << QStringLiteral("1.2.3.0004") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestUiDialogs::ipv4Text()
{
    QFETCH(QString, text);
    QFETCH(bool, ipv4);
    QCOMPARE(IsIPv4Text(text), ipv4);
}

// Hands the address list in as an argument, so the result does not depend on the adapters of the
// machine running the test.
void TestUiDialogs::addressListFilters()
{
    const QList<QHostAddress> stack{
        QHostAddress(QStringLiteral("192.168.0.10")), QHostAddress(QStringLiteral("fe80::1")),
        QHostAddress(QStringLiteral("10.0.0.5")),     QHostAddress(QStringLiteral("127.0.0.1")),
        QHostAddress(QStringLiteral("::1")),          QHostAddress(QStringLiteral("10.0.0.5"))};
    // The old entry must be gone afterwards: the function replaces the content of the list and
    // does not append to it.
    QStringList l{QStringLiteral("left over")};
    FillListWithAddresses(l, true, stack);
    QCOMPARE(l, (QStringList{QStringLiteral("0.0.0.0"), QStringLiteral("192.168.0.10"), QStringLiteral("10.0.0.5"),
                             QStringLiteral("10.0.0.5")}));
    FillListWithAddresses(l, false, stack);
    QCOMPARE(l, (QStringList{QStringLiteral("192.168.0.10"), QStringLiteral("10.0.0.5"), QStringLiteral("10.0.0.5")}));
    FillListWithAddresses(l, true, {});
    QCOMPARE(l, QStringList{QStringLiteral("0.0.0.0")});
}

// Builds the expected list straight from Qt and compares it with order and duplicates included.
// Both sides read the adapters separately, so an address that comes or goes between the two reads
// makes the lists differ.
void TestUiDialogs::machineAddressList()
{
    QStringList expected{QStringLiteral("0.0.0.0")};
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        // A loopback interface can also carry an address outside 127.x.x.x, so the whole interface
        // is skipped here and the single address is tested again below.
        if (i.flags().testFlag(QNetworkInterface::IsLoopBack)) {
            continue;
        }
        for (const QNetworkAddressEntry& e : i.addressEntries()) {
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol && !e.ip().isLoopback()) {
                expected << e.ip().toString();
            }
        }
    }
    QStringList l;
    FillListWithNetworkAdapters(l, true);
    QCOMPARE(l, expected);
    for (const QString& a : l) {
        QVERIFY2(IsIPv4Text(a), qPrintable(a));
        QVERIFY2(!a.startsWith(QStringLiteral("127.")), qPrintable(a));
    }
}

// The dialog is never shown here, so the sizes, positions and texts compared are those its
// constructor sets up.
void TestUiDialogs::adapterDialogLayoutAndTexts()
{
    TfrmNetworkAdapter dialog;
    QCOMPARE(dialog.size(), QSize(388, 137));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Network adapters"));
    QCOMPARE(Child<QLabel>(&dialog, "lbNetworks")->text(),
             QStringLiteral("Select the network adapter that will be used to update the firmware:"));
    QVERIFY(Child<QLabel>(&dialog, "lbNetworks")->wordWrap());
    QCOMPARE(Child<QLabel>(&dialog, "lbNetworks")->geometry(), QRect(11, 20, 366, 38));
    QCOMPARE(Child<QComboBox>(&dialog, "cbIPs")->pos(), QPoint(8, 64));
    QCOMPARE(Child<QComboBox>(&dialog, "cbIPs")->width(), 372);
    QVERIFY(!Child<QComboBox>(&dialog, "cbIPs")->isEditable());
    QCOMPARE(Child<QPushButton>(&dialog, "btOK")->geometry(), QRect(139, 105, 121, 24));
    QCOMPARE(Child<QPushButton>(&dialog, "btOK")->text(), QStringLiteral("OK"));
    QVERIFY(Child<QPushButton>(&dialog, "btOK")->isDefault());
    QVERIFY(!Child<QPushButton>(&dialog, "btOK")->icon().isNull());
    QCOMPARE(Child<QPushButton>(&dialog, "btOK")->font().pixelSize(), 11);
    QVERIFY(Child<QPushButton>(&dialog, "btOK")->font().bold());
    // Only the first entry is the same everywhere; those after it depend on the machine's
    // adapters.
    QCOMPARE(Child<QComboBox>(&dialog, "cbIPs")->itemText(0), QStringLiteral("0.0.0.0"));
    // CustomizeWindowHint switches off the default title bar hints, so only those set explicitly
    // remain: a title, but no close button and no system menu.
    const Qt::WindowFlags flags = dialog.windowFlags();
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowSystemMenuHint));
}

// The third row names an address missing from the three entries that adapterPreselection puts in
// the combo box, so the selection has to fall back to 0.0.0.0.
void TestUiDialogs::adapterPreselection_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("preselected");
    QTest::newRow("every address") << QStringLiteral("0.0.0.0") << QStringLiteral("0.0.0.0");
    QTest::newRow("a listed address") << QStringLiteral("10.0.0.5") << QStringLiteral("10.0.0.5");
    QTest::newRow("not listed") << QStringLiteral("172.31.9.9") << QStringLiteral("0.0.0.0");
}

void TestUiDialogs::adapterPreselection()
{
    QFETCH(QString, current);
    QFETCH(QString, preselected);
    TfrmNetworkAdapter dialog;
    // The constructor has already filled the box with this machine's addresses. Fixed entries
    // replace them before SelectNetworkAdapter is called, which selects among the entries it
    // finds.
    Child<QComboBox>(&dialog, "cbIPs")->clear();
    Child<QComboBox>(&dialog, "cbIPs")
        ->addItems({QStringLiteral("0.0.0.0"), QStringLiteral("192.168.0.10"), QStringLiteral("10.0.0.5")});
    QString shownSelection;
    TModalWatcher<TfrmNetworkAdapter> watcher([&](TfrmNetworkAdapter* d) {
        shownSelection = Child<QComboBox>(d, "cbIPs")->currentText();
        QTest::keyClick(d, Qt::Key_Return); // the default button
    });
    const QString chosen = dialog.SelectNetworkAdapter(current);
    QVERIFY(watcher.Seen());
    // The selection seen in the open dialog and the value returned are compared separately, so a
    // right result cannot hide a wrong preselection.
    QCOMPARE(shownSelection, preselected);
    QCOMPARE(chosen, preselected);
}

void TestUiDialogs::adapterEscapeDoesNothing()
{
    TfrmNetworkAdapter dialog;
    bool stillOpen = false;
    TModalWatcher<TfrmNetworkAdapter> watcher([&](TfrmNetworkAdapter* d) {
        QTest::keyClick(d, Qt::Key_Escape);
        // Has to be read before the click on OK, which closes the dialog in any case. stillOpen
        // starts as false, so the test also fails if the callback never runs.
        stillOpen = d->isVisible();
        QTest::mouseClick(Child<QPushButton>(d, "btOK"), Qt::LeftButton);
    });
    QCOMPARE(dialog.SelectNetworkAdapter(QStringLiteral("0.0.0.0")), QStringLiteral("0.0.0.0"));
    QVERIFY(stillOpen);
}

// Follows the address in a full circle: from the endpoint into the dialog's preselection, then
// through OK back into the endpoint and into the log.
void TestUiDialogs::adapterFlowOffersThePreviousChoice()
{
    QStringList machine;
    FillListWithNetworkAdapters(machine, false);
    if (machine.isEmpty()) {
        QSKIP("this machine has no IPv4 address besides loopback");
    }
    TMainFixture f;
    TfrmMain& frm = f.Build();
    f.endpoint.localAddress = machine.last().toStdString(); // chosen the previous time
    QString preselected;
    TModalWatcher<TfrmNetworkAdapter> watcher([&](TfrmNetworkAdapter* d) {
        preselected = Child<QComboBox>(d, "cbIPs")->currentText();
        QTest::mouseClick(Child<QPushButton>(d, "btOK"), Qt::LeftButton);
    });
    QTest::mouseClick(Child<QToolButton>(&frm, "btNetworkAdapter"), Qt::LeftButton);
    QVERIFY(watcher.Seen());
    QCOMPARE(preselected, machine.last());
    QCOMPARE(Q(f.endpoint.localAddress), machine.last());
    QCOMPARE(f.LogLines().last(), QStringLiteral("Selected network adapter: ") + machine.last());
}

void TestUiDialogs::adapterFlowWithAGoneAddressOffersEveryAddress()
{
    TMainFixture f;
    TfrmMain& frm = f.Build();
    f.endpoint.localAddress = "198.51.100.1"; // no adapter holds it any more
    QString preselected;
    TModalWatcher<TfrmNetworkAdapter> watcher([&](TfrmNetworkAdapter* d) {
        preselected = Child<QComboBox>(d, "cbIPs")->currentText();
        QTest::mouseClick(Child<QPushButton>(d, "btOK"), Qt::LeftButton);
    });
    QTest::mouseClick(Child<QToolButton>(&frm, "btNetworkAdapter"), Qt::LeftButton);
    QVERIFY(watcher.Seen());
    QCOMPARE(preselected, QStringLiteral("0.0.0.0"));
    // The fallback is written back as well: after OK the endpoint no longer holds the address that
    // has gone.
    QCOMPARE(f.endpoint.localAddress, std::string("0.0.0.0"));
    QCOMPARE(f.LogLines().last(), QStringLiteral("Selected network adapter: 0.0.0.0"));
}

void TestUiDialogs::resetDialogLayoutAndTexts()
{
    TfrmResetIP dialog;
    QCOMPARE(dialog.size(), QSize(388, 303));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("IP Reset"));
    QCOMPARE(Child<QLabel>(&dialog, "lbResetIP")->text(), Q(lIP30Warining));
    QVERIFY(Child<QLabel>(&dialog, "lbResetIP")->text().contains(QStringLiteral("changed to192.168.0.30")));
    QCOMPARE(Child<QLabel>(&dialog, "lbResetIP")->geometry(), QRect(8, 16, 369, 145));
    QCOMPARE(Child<QLabel>(&dialog, "lbResetIP")->font().pixelSize(), 15);
    QVERIFY(Child<QLabel>(&dialog, "lbResetIP")->font().bold());
    QVERIFY(Child<QLabel>(&dialog, "lbResetIP")->wordWrap());
    QCOMPARE(Child<TWrapCheckBox>(&dialog, "ckIP30")->geometry(), QRect(8, 176, 369, 73));
    QCOMPARE(Child<TWrapCheckBox>(&dialog, "ckIP30")->text(),
             QStringLiteral("CHANGE THE IP OF ALL INTERFACES IN THE NETWORK TO 192.168.0.30 / 255.255.255.0"));
    QVERIFY(Child<TWrapCheckBox>(&dialog, "ckIP30")->font().bold());
    QVERIFY(!Child<TWrapCheckBox>(&dialog, "ckIP30")->isChecked());
    QCOMPARE(Child<QPushButton>(&dialog, "btOK")->geometry(), QRect(139, 271, 121, 24));
    // The button's object name is btOK although its caption is Cancel; tests find it by the object
    // name.
    QCOMPARE(Child<QPushButton>(&dialog, "btOK")->text(), QStringLiteral("Cancel"));
    QVERIFY(Child<QPushButton>(&dialog, "btOK")->icon().isNull());
    QVERIFY(dialog.windowFlags().testFlag(Qt::CustomizeWindowHint));
    QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint));
}

void TestUiDialogs::resetFlagFollowsTheTick()
{
    TfrmResetIP dialog;
    dialog.show();
    // The dialog is opened with show(), not modally, so the test keeps control and sends its
    // events directly. It waits until the window is on screen before it clicks at fixed points.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A click on the wrapped caption, far from the box, ticks it.
    QTest::mouseClick(Child<TWrapCheckBox>(&dialog, "ckIP30"), Qt::LeftButton, {}, QPoint(300, 60));
    QVERIFY(Child<TWrapCheckBox>(&dialog, "ckIP30")->isChecked());
    QVERIFY(wpResetIPTo30);
    // The check box is 73 pixels high, so this point is halfway down at the left edge. The second
    // click unticks the box, and the flag must follow in that direction too.
    QTest::mouseClick(Child<TWrapCheckBox>(&dialog, "ckIP30"), Qt::LeftButton, {}, QPoint(10, 36));
    QVERIFY(!wpResetIPTo30);
    // The space bar must set the flag just as a click does, so the flag has to follow the state of
    // the box whatever changed it.
    Child<TWrapCheckBox>(&dialog, "ckIP30")->setFocus();
    QTest::keyClick(Child<TWrapCheckBox>(&dialog, "ckIP30"), Qt::Key_Space);
    QVERIFY(wpResetIPTo30);
    dialog.accept();
}

void TestUiDialogs::resetFlagClearedAfterClosing_data()
{
    // The number picks the way out in the switch of the test: 0 clicks the button, 1 presses
    // Return, and other values press Escape.
    QTest::addColumn<int>("how");
    QTest::newRow("button") << 0;
    QTest::newRow("Enter") << 1;
    QTest::newRow("Escape") << 2;
}

void TestUiDialogs::resetFlagClearedAfterClosing()
{
    QFETCH(int, how);
    TMainFixture f;
    TfrmMain& frm = f.Build();
    // A single interface is known, so ticking the box brings no question that would block the
    // callback; resetOfManyAsksFirst covers the question.
    f.Discover(Id(1, 2, 3, 4), "198.51.100.30");
    f.tasks.Start();
    bool flagWhileOpen = false;
    bool broadcastCarriedIt = false;
    TModalWatcher<TfrmResetIP> watcher([&](TfrmResetIP* d) {
        QTest::mouseClick(Child<TWrapCheckBox>(d, "ckIP30"), Qt::LeftButton);
        flagWhileOpen = wpResetIPTo30;
        // The task cycle runs on while the dialog is open: wait for a broadcast with the flag.
        f.endpoint.sent.clear();
        // The wait keeps handling events, which lets the task cycle send. The list was cleared
        // after the tick, so an earlier broadcast cannot satisfy it, and the empty check has to
        // come before back().
        QTRY_VERIFY_WITH_TIMEOUT(!f.endpoint.sent.empty() && f.endpoint.sent.back().broadcast, 30000);
        // The flag shows on the wire as 0xFF at index 17, the eighteenth byte of the broadcast.
        broadcastCarriedIt = f.endpoint.sent.back().data.at(17) == 0xFF;
        switch (how) {
        case 0:
            QTest::mouseClick(Child<QPushButton>(d, "btOK"), Qt::LeftButton);
            break;
        case 1:
            QTest::keyClick(d, Qt::Key_Return);
            break;
        default:
            // Escape closes this dialog, unlike the adapter dialog, which stays open.
            QTest::keyClick(d, Qt::Key_Escape);
            break;
        }
    });
    QTest::mouseClick(Child<QToolButton>(&frm, "btResetIP"), Qt::LeftButton);
    // The click above returns only after the dialog has closed. The cycle is stopped before the
    // checks, since a failing check leaves the function at once.
    f.tasks.Stop();
    QVERIFY(watcher.Seen());
    QVERIFY(flagWhileOpen);
    QVERIFY(broadcastCarriedIt);
    QVERIFY(!wpResetIPTo30);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void TestUiDialogs::resetOfManyAsksFirst_data()
{
    QTest::addColumn<int>("interfaces");
    QTest::addColumn<QString>("language");
    // Otherwise the object name of the button to click, or the word Escape, which stands for the
    // key and not for a button.
    QTest::addColumn<QString>("answer"); // "" when no question comes
    QTest::addColumn<bool>("flag");
    QTest::newRow("one interface: no question") << 1 << "en"
                                                << "" << true;
    QTest::newRow("three, go on") << 3 << "en"
                                  << "btGoOn" << true;
    QTest::newRow("three, stop") << 3 << "en"
                                 << "btStop" << false;
    QTest::newRow("three, Escape stops") << 3 << "pt-br"
                                         << "Escape" << false;
}

// Two modal windows are nested here. The click in the callback of the reset dialog opens the
// question, whose own callback answers it before that click returns; only then is stateAfter read.
void TestUiDialogs::resetOfManyAsksFirst()
{
    QFETCH(int, interfaces);
    QFETCH(QString, language);
    QFETCH(QString, answer);
    QFETCH(bool, flag);
    TMainFixture f(language == QStringLiteral("en") ? "en" : "pt-br");
    TfrmMain& frm = f.Build();
    for (int k = 1; k <= interfaces; ++k) {
        f.Discover(Id(0x4D, 0x1A, 0x00, k), "198.51.100." + std::to_string(20 + k));
    }
    frm.Tasks();
    QString question;
    bool flagWhileAsked = false;
    bool stateAfter = false;
    TModalWatcher<QMessageBox> asked([&](QMessageBox* box) {
        question = box->text();
        flagWhileAsked = wpResetIPTo30; // not set before the answer
        if (answer == QStringLiteral("Escape")) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            QTest::mouseClick(Child<QPushButton>(box, answer.toLatin1().constData()), Qt::LeftButton);
        }
    });
    TModalWatcher<TfrmResetIP> dialog([&](TfrmResetIP* d) {
        QTest::mouseClick(Child<TWrapCheckBox>(d, "ckIP30"), Qt::LeftButton);
        stateAfter = wpResetIPTo30;
        // Tick and flag must agree after the answer, so a stopped reset also has to take the tick
        // out of the box again.
        QCOMPARE(Child<TWrapCheckBox>(d, "ckIP30")->isChecked(), wpResetIPTo30);
        d->accept();
    });
    frm.IPReset();
    QVERIFY(dialog.Seen());
    // An empty answer means that no question may come; with one interface the tick alone sets the
    // flag.
    QCOMPARE(asked.Seen(), !answer.isEmpty());
    QCOMPARE(stateAfter, flag);
    QVERIFY(!flagWhileAsked); // never set while the question is open
    QVERIFY(!wpResetIPTo30);  // cleared once the dialog has closed
    if (!answer.isEmpty()) {
        QCOMPARE(question, Q(FillText(lIPResetConfirm, {std::to_string(interfaces)})));
        // The comparison above takes its text from the same strings as the program and would pass
        // in the wrong language too, so the fixed beginning pins the language. The 3 fits because
        // each row with an answer has three interfaces.
        QVERIFY(question.startsWith(language == QStringLiteral("en") ? QStringLiteral("3 interfaces are on the network")
                                                                     : QStringLiteral("3 interfaces estão na rede")));
    }
}

QTEST_MAIN(TestUiDialogs)
#include "tst_uiDialogs.moc"
