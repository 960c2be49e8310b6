// The device panel: its layout, the look of every state, the version list,
// the blinker, Start and Cancel, the progress bar, the language switch, and
// the failures the operator must not be left alone with.

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "uiTestHelpers.h"

using namespace uitest;

namespace {

const QByteArray kId = Id(0x0A, 0x1B, 0x2C, 0x3D);
const std::string kIP = "198.51.100.7";

QStringList Items(const QComboBox* cb)
{
    QStringList items;
    for (int i = 0; i < cb->count(); ++i) {
        items << cb->itemText(i);
    }
    return items;
}

// What of the panel is shown, as a short text: one letter per control.
QString Shown(const TfraKorvaneDevice* p)
{
    QString s;
    s += Child<TShape>(p, "shapeHighlight")->isHidden() ? QLatin1Char('-') : QLatin1Char('H');
    s += Child<QLabel>(p, "lbKorvaneDeviceNewVersion")->isHidden() ? QLatin1Char('-') : QLatin1Char('N');
    s += Child<QComboBox>(p, "cbKorvaneDeviceNewVersion")->isHidden() ? QLatin1Char('-') : QLatin1Char('L');
    s += Child<QPushButton>(p, "btStartUpload")->isHidden() ? QLatin1Char('-') : QLatin1Char('S');
    s += Child<QPushButton>(p, "btCancel")->isHidden() ? QLatin1Char('-') : QLatin1Char('C');
    s += Child<QProgressBar>(p, "progressBar")->isHidden() ? QLatin1Char('-') : QLatin1Char('P');
    s += Child<QLabel>(p, "lbKorvaneDeviceTurnOffMessage")->isHidden() ? QLatin1Char('-') : QLatin1Char('T');
    return s;
}

} // namespace

class TestUiPanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { TGlobalStateReset::Reset(); }

    void findingMark_data();
    void findingMark();

    void layout_data();
    void layout();
    void waitingLook();
    void secondModel();
    void readyLookListsSortedVersionsAndOpensLast();
    void choosingAVersionOpensIt();
    void noFirmwareLook();
    void blinker();
    void startUpload();
    void cancel();
    void languageSwitchRedraws();
    void startRefusedGivesControlsBack();
    void versionThatCannotBeOpened();
    void resultMark_data();
    void resultMark();
    void refusedLineStopsTheUploadLook();
    void fileHeldOpenOnlyWhileUploading();
    void fileGoneBeforeStart();
};

void TestUiPanel::layout_data()
{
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
    TfraKorvaneDevice panel;
    QCOMPARE(panel.size(), QSize(634, 110));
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
    QCOMPARE(Child<QTimer>(&panel, "tmrBlinker")->interval(), 500);
    QVERIFY(!Child<QTimer>(&panel, "tmrBlinker")->isActive());
    QCOMPARE(Child<TShape>(&panel, "shape")->PenWidth(), 1);
    QCOMPARE(Child<TShape>(&panel, "shape")->PenColor(), QColor(Qt::black));
    QCOMPARE(Child<TShape>(&panel, "shapeHighlight")->PenWidth(), 5);
    QCOMPARE(Child<TShape>(&panel, "shapeHighlight")->PenColor(), QColor(0, 255, 0));
    QCOMPARE(Child<TShape>(&panel, "shapeHighlight")->geometry(), QRect(0, 0, 634, 110));
    QVERIFY(Child<TShape>(&panel, "shapeHighlight")->isHidden());
    QCOMPARE(panel.CurrenTtate(), ldInvalid);
}

void TestUiPanel::waitingLook()
{
    TMainFixture f;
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
    QCOMPARE(Shown(p), QStringLiteral("------T"));
    QCOMPARE(Child<QLabel>(p, "imgKorvaneDevice")->pixmap().toImage(),
             Child<QLabel>(&frm, "imgMIRAVOONE")->pixmap().toImage());
    QVERIFY(!Child<QTimer>(p, "tmrBlinker")->isActive());
    // Labels size to their text.
    QVERIFY(Child<QLabel>(p, "lbKorvaneDeviceName")->width() >=
            Child<QLabel>(p, "lbKorvaneDeviceName")->sizeHint().width());
}

void TestUiPanel::secondModel()
{
    TMainFixture f;
    TfrmMain& frm = f.Build();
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
    f.AddFirmware(QStringLiteral("miravoone_07.zrn"), "seven\n");
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"), "twelve a\ntwelve b\n");
    f.AddFirmware(QStringLiteral("miravoone_10.zrn"), "ten\n");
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
    QCOMPARE(d->LineCount(), 2);
    QCOMPARE(Shown(p), QStringLiteral("HNLSC--"));
    QCOMPARE(Child<QLabel>(p, "lbKorvaneDeviceNewVersion")->text(), QStringLiteral("New firmware:"));
    QCOMPARE(Child<QPushButton>(p, "btStartUpload")->text(), QStringLiteral("Start update"));
    QCOMPARE(Child<QPushButton>(p, "btCancel")->text(), QStringLiteral("Cancel"));
    QVERIFY(Child<QPushButton>(p, "btStartUpload")->isEnabled());
    QVERIFY(Child<QPushButton>(p, "btCancel")->isEnabled());
    QVERIFY(Child<QComboBox>(p, "cbKorvaneDeviceNewVersion")->isEnabled());
    QVERIFY(Child<QTimer>(p, "tmrBlinker")->isActive());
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
    QTest::keyClick(cb, Qt::Key_Up); // the operator steps to 07
    QCOMPARE(cb->currentText(), QStringLiteral("07"));
    QCOMPARE(d->NewVersion(), std::string("07"));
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
    QCOMPARE(d->State(), ldNoFirmwareFileForThisDevice);
    QCOMPARE(p->CurrenTtate(), ldNoFirmwareFileForThisDevice);
    QCOMPARE(Shown(p), QStringLiteral("-N-----"));
    QCOMPARE(Child<QLabel>(p, "lbKorvaneDeviceNewVersion")->text(),
             QStringLiteral("ERROR: No Firmware was found locally for this interface model."));
    QVERIFY(!Child<QTimer>(p, "tmrBlinker")->isActive());
    const QString logLine = Q(lErrorNoFirmwareForThisDeviceLog);
    QCOMPARE(f.LogLines().count(logLine), 1);
    QVERIFY(logLine.contains(QStringLiteral("\"Search firmwares from Korvane's website\"")));
    frm.Tasks();
    QCOMPARE(f.LogLines().count(logLine), 1); // drawn once
}

void TestUiPanel::blinker()
{
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"));
    f.Build();
    TKorvaneDevice* d = f.DiscoverLocked(kId, kIP);
    TfraKorvaneDevice* p = f.PanelOf(d);
    QVERIFY(!Child<TShape>(p, "shapeHighlight")->isHidden());
    p->tmrBlinkerTimer();
    QVERIFY(Child<TShape>(p, "shapeHighlight")->isHidden());
    p->tmrBlinkerTimer();
    QVERIFY(!Child<TShape>(p, "shapeHighlight")->isHidden());
    // The real timer toggles it too.
    QTRY_VERIFY_WITH_TIMEOUT(Child<TShape>(p, "shapeHighlight")->isHidden(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!Child<TShape>(p, "shapeHighlight")->isHidden(), 10000);

    // The upload look stops it and hides the border.
    QTest::mouseClick(Child<QPushButton>(p, "btStartUpload"), Qt::LeftButton);
    QVERIFY(!Child<QTimer>(p, "tmrBlinker")->isActive());
    QVERIFY(Child<TShape>(p, "shapeHighlight")->isHidden());
}

void TestUiPanel::startUpload()
{
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"), "alpha\nbeta\ngamma\n");
    TfrmMain& frm = f.Build();
    TKorvaneDevice* d = f.DiscoverLocked(kId, kIP);
    TfraKorvaneDevice* p = f.PanelOf(d);
    f.endpoint.sent.clear();

    QTest::mouseClick(Child<QPushButton>(p, "btStartUpload"), Qt::LeftButton);
    QCOMPARE(f.LogLines().last(), QStringLiteral("Uploading new firmware..."));
    QCOMPARE(d->State(), ldWaitNext);
    QCOMPARE(p->CurrenTtate(), ldWaitNext);
    QVERIFY(!f.endpoint.sent.empty());
    QCOMPARE(QBytes(f.endpoint.sent[0].data), Datagram(kId, 4, "alpha"));
    QCOMPARE(Shown(p), QStringLiteral("-NL--PT"));
    QVERIFY(!Child<QComboBox>(p, "cbKorvaneDeviceNewVersion")->isEnabled());
    QCOMPARE(Child<QLabel>(p, "lbKorvaneDeviceTurnOffMessage")->text(),
             QStringLiteral("Updating firmware. Do not turn off the interface."));
    QCOMPARE(Child<QProgressBar>(p, "progressBar")->maximum(), 3);
    QCOMPARE(Child<QProgressBar>(p, "progressBar")->value(), 1);

    // Each acknowledged line moves the bar at the next cycle.
    f.endpoint.Receive(Bytes(LineReply(kId)), kIP);
    QCOMPARE(Child<QProgressBar>(p, "progressBar")->value(), 1);
    frm.Tasks();
    QCOMPARE(Child<QProgressBar>(p, "progressBar")->value(), 2);

    // To the end: the device and its panel go in the same cycle.
    f.endpoint.Receive(Bytes(LineReply(kId)), kIP);
    f.endpoint.Receive(Bytes(LineReply(kId)), kIP);
    frm.Tasks();
    QCOMPARE(frm.Panels().size(), 0);
    QCOMPARE(f.LogLines().last(), QStringLiteral("Firmware uploaded successfully. 198.51.100.7"));
}

void TestUiPanel::cancel()
{
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"));
    TfrmMain& frm = f.Build();
    TKorvaneDevice* d = f.DiscoverLocked(kId, kIP);
    QPointer<TfraKorvaneDevice> p = f.PanelOf(d);
    QTest::mouseClick(Child<QPushButton>(p, "btCancel"), Qt::LeftButton);
    QCOMPARE(f.LogLines().last(), QStringLiteral("Operation canceled.."));
    QCOMPARE(d->State(), ldRemoveFromList);
    QCOMPARE(f.SentTo(kIP, 7), 1);
    QVERIFY(!Child<QPushButton>(p, "btStartUpload")->isEnabled());
    QVERIFY(!Child<QPushButton>(p, "btCancel")->isEnabled());
    QVERIFY(!Child<QTimer>(p, "tmrBlinker")->isActive());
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
    TKorvaneDevice* missing = f.Discover(idTwo, "198.51.100.8", 1);
    frm.Tasks();
    f.Lock(kId, kIP);
    f.Lock(idTwo, "198.51.100.8");
    frm.Tasks();
    TfraKorvaneDevice* p = f.PanelOf(ready);
    Child<QComboBox>(p, "cbKorvaneDeviceNewVersion")->setCurrentIndex(0);
    Q_EMIT Child<QComboBox>(p, "cbKorvaneDeviceNewVersion")->activated(0);
    QCOMPARE(ready->NewVersion(), std::string("10"));

    QTest::mouseClick(Child<QToolButton>(&frm, "btLanguage"), Qt::LeftButton); // to Portuguese
    QCOMPARE(Child<QComboBox>(p, "cbKorvaneDeviceNewVersion")->currentText(), QStringLiteral("12"));
    QCOMPARE(ready->NewVersion(), std::string("12"));
    QCOMPARE(ready->LineCount(), 2);
    QCOMPARE(Child<QPushButton>(p, "btStartUpload")->text(), QStringLiteral("Iniciar atualização"));
    QCOMPARE(Child<QLabel>(p, "lbKorvaneDeviceCurrentVersion")->text(), QStringLiteral("Firmware atual: 12"));
    TfraKorvaneDevice* q = f.PanelOf(missing);
    QCOMPARE(Child<QLabel>(q, "lbKorvaneDeviceNewVersion")->text(), Q(lErrorNoFirmwareForThisDevice));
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

    f.endpoint.failSends = true;
    QTest::mouseClick(Child<QPushButton>(p, "btStartUpload"), Qt::LeftButton);
    QCOMPARE(f.LogLines().mid(f.LogLines().size() - 2),
             (QStringList{QStringLiteral("Uploading new firmware..."), QStringLiteral("send failed")}));
    QCOMPARE(d->State(), ldIsLockedUserMusTtart);
    QCOMPARE(Shown(p).mid(1), QStringLiteral("NLSC--"));
    QVERIFY(Child<QPushButton>(p, "btStartUpload")->isEnabled());
    QVERIFY(Child<QPushButton>(p, "btCancel")->isEnabled());
    QVERIFY(Child<QComboBox>(p, "cbKorvaneDeviceNewVersion")->isEnabled());

    // The next try sends the file from its first line.
    f.endpoint.failSends = false;
    f.endpoint.sent.clear();
    QTest::mouseClick(Child<QPushButton>(p, "btStartUpload"), Qt::LeftButton);
    QCOMPARE(d->State(), ldWaitNext);
    QCOMPARE(QBytes(f.endpoint.sent.at(0).data), Datagram(kId, 4, "first"));
    QCOMPARE(Child<QProgressBar>(p, "progressBar")->value(), 1);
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
    const QString expected =
        Q(lErrorFirmwareFile) + QLatin1Char(' ') + Q(FirmwarePath) + QStringLiteral("miravoone_12.zrn");
    QCOMPARE(f.LogLines().last(), expected);
    QVERIFY(!Child<QPushButton>(p, "btStartUpload")->isEnabled());
    QVERIFY(Child<QPushButton>(p, "btCancel")->isEnabled());
    QVERIFY(Child<QComboBox>(p, "cbKorvaneDeviceNewVersion")->isEnabled());
    QCOMPARE(d->State(), ldIsLockedUserMusTtart);

    Child<QComboBox>(p, "cbKorvaneDeviceNewVersion")->setCurrentIndex(0);
    Q_EMIT Child<QComboBox>(p, "cbKorvaneDeviceNewVersion")->activated(0);
    QCOMPARE(d->NewVersion(), std::string("10"));
    QCOMPARE(d->LineCount(), 1);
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
    const std::string stored = language.toStdString();
    TMainFixture f(stored.c_str());
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"), "first\nsecond\n");
    TfrmMain& frm = f.Build();
    TKorvaneDevice* d = f.Discover(kId, kIP, 0, "08");
    frm.Tasks();
    f.Lock(kId, kIP);
    frm.Tasks();
    const QColor normalText =
        Child<QLabel>(f.PanelOf(d), "lbKorvaneDeviceCurrentVersion")->palette().color(QPalette::WindowText);
    QVERIFY(Child<QLabel>(f.PanelOf(d), "imgUpdateResult")->isHidden()); // no result before an update
    QTest::mouseClick(Child<QPushButton>(f.PanelOf(d), "btStartUpload"), Qt::LeftButton);
    f.endpoint.Receive(Bytes(LineReply(kId)), kIP);
    f.endpoint.Receive(Bytes(LineReply(kId)), kIP);
    frm.Tasks();
    QCOMPARE(frm.Panels().size(), 0);

    // Found again: the new panel shows the result from the start, in every look.
    const std::string version = reported.toStdString();
    d = f.Discover(kId, kIP, 0, version.c_str());
    frm.Tasks();
    TfraKorvaneDevice* p = f.PanelOf(d);
    auto* mark = Child<QLabel>(p, "imgUpdateResult");
    auto* current = Child<QLabel>(p, "lbKorvaneDeviceCurrentVersion");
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
        QVERIFY2(!p->findChild<QWidget*>(QLatin1String(name))->geometry().intersects(mark->geometry()), name);
    }
    QVERIFY(QRect(0, 0, 634, 110).contains(mark->geometry()));

    // The next upload on it takes the mark away.
    QTest::mouseClick(Child<QPushButton>(p, "btStartUpload"), Qt::LeftButton);
    QCOMPARE(d->State(), ldWaitNext);
    QVERIFY(mark->isHidden());
    QCOMPARE(current->palette().color(QPalette::WindowText), normalText);
}

void TestUiPanel::refusedLineStopsTheUploadLook()
{
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"), "first\nsecond\nthird\n");
    TfrmMain& frm = f.Build();
    TKorvaneDevice* d = f.DiscoverLocked(kId, kIP);
    TfraKorvaneDevice* p = f.PanelOf(d);
    auto* message = Child<QLabel>(p, "lbKorvaneDeviceTurnOffMessage");
    const QColor normalText = message->palette().color(QPalette::WindowText);
    QTest::mouseClick(Child<QPushButton>(p, "btStartUpload"), Qt::LeftButton);
    f.endpoint.Receive(Bytes(LineReply(kId)), kIP);
    frm.Tasks();
    QCOMPARE(message->text(), QStringLiteral("Updating firmware. Do not turn off the interface."));

    // Line 2 refused: the record waits for its time-out, the panel says the
    // update stopped (in amber), in either language.
    f.endpoint.Receive(Bytes(Datagram(kId, 5, QByteArray(1, '\xFF'))), kIP);
    frm.Tasks();
    QCOMPARE(d->State(), ldWaitNext);
    QCOMPARE(Shown(p), QStringLiteral("-NL--PT"));
    QCOMPARE(message->text(), QStringLiteral("Update stopped: the interface refused a line."));
    QCOMPARE(message->palette().color(QPalette::WindowText), QColor(0xff, 0xb3, 0x00));
    QTest::mouseClick(Child<QToolButton>(&frm, "btLanguage"), Qt::LeftButton);
    frm.Tasks();
    QCOMPARE(message->text(), QStringLiteral("Atualização interrompida: a interface recusou uma linha."));

    // Found again (it restarted): the waiting look in the usual colour.
    f.Discover(kId, kIP);
    frm.Tasks();
    QCOMPARE(d->State(), ldWaitLocked);
    QCOMPARE(message->text(), QStringLiteral("Aguardando resposta da interface..."));
    QCOMPARE(message->palette().color(QPalette::WindowText), normalText);
}

void TestUiPanel::findingMark_data()
{
    QTest::addColumn<QString>("language");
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
        QVERIFY2(!p->findChild<QWidget*>(QLatin1String(name))->geometry().intersects(mark->geometry()), name);
    }

    // After a switch of language the tooltip speaks the other one.
    QTest::mouseClick(Child<QToolButton>(&frm, "btLanguage"), Qt::LeftButton);
    QVERIFY(!mark->toolTip().startsWith(start));
    QVERIFY(mark->isVisible());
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
    QCOMPARE(d->LineCount(), 3);
    QCOMPARE(QBytes(f.endpoint.sent.at(0).data), Datagram(kId, 4, "new one"));
    QCOMPARE(Child<QProgressBar>(p, "progressBar")->maximum(), 3);
    frm.Tasks();
    QVERIFY(d->IsFirmwareFileOpened());
}

void TestUiPanel::fileGoneBeforeStart()
{
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"), "one\ntwo\n");
    TfrmMain& frm = f.Build();
    TKorvaneDevice* d = f.DiscoverLocked(kId, kIP);
    TfraKorvaneDevice* p = f.PanelOf(d);
    QVERIFY(QFile::remove(Q(FirmwarePath) + QStringLiteral("miravoone_12.zrn")));
    f.endpoint.sent.clear();
    QTest::mouseClick(Child<QPushButton>(p, "btStartUpload"), Qt::LeftButton);
    // Nothing sent; the operator may cancel (or choose another version).
    QVERIFY(f.endpoint.sent.empty());
    QCOMPARE(f.LogLines().last(), Q(lErrorFirmwareFile) + QStringLiteral(" 12"));
    QCOMPARE(d->State(), ldIsLockedUserMusTtart);
    QVERIFY(!Child<QPushButton>(p, "btStartUpload")->isEnabled());
    QVERIFY(Child<QPushButton>(p, "btCancel")->isEnabled());
    frm.Tasks();
    QTest::mouseClick(Child<QPushButton>(p, "btCancel"), Qt::LeftButton);
    QCOMPARE(f.SentTo(kIP, 7), 1);
}

QTEST_MAIN(TestUiPanel)
#include "tst_uiPanel.moc"
