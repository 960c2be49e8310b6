// The device panel: its layout, the look of every state, the version list,
// the blinker, Start and Cancel, the progress bar, the language switch, and
// the failures the operator must not be left alone with.

#include <QComboBox>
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
    s += p->shapeHighlight->isHidden() ? QLatin1Char('-') : QLatin1Char('H');
    s += p->lbKorvaneDeviceNewVersion->isHidden() ? QLatin1Char('-') : QLatin1Char('N');
    s += p->cbKorvaneDeviceNewVersion->isHidden() ? QLatin1Char('-') : QLatin1Char('L');
    s += p->btStartUpload->isHidden() ? QLatin1Char('-') : QLatin1Char('S');
    s += p->btCancel->isHidden() ? QLatin1Char('-') : QLatin1Char('C');
    s += p->progressBar->isHidden() ? QLatin1Char('-') : QLatin1Char('P');
    s += p->lbKorvaneDeviceTurnOffMessage->isHidden() ? QLatin1Char('-') : QLatin1Char('T');
    return s;
}

} // namespace

class TestUiPanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { wpResetIPTo30 = false; }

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
};

void TestUiPanel::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("imgKorvaneDevice") << QStringLiteral("imgKorvaneDevice") << QRect(19, 16, 64, 64);
    QTest::newRow("cbKorvaneDeviceNewVersion") << QStringLiteral("cbKorvaneDeviceNewVersion") << QRect(199, 67, 97, 23);
    QTest::newRow("progressBar") << QStringLiteral("progressBar") << QRect(313, 33, 281, 17);
    QTest::newRow("lbKorvaneDeviceTurnOffMessage") << QStringLiteral("lbKorvaneDeviceTurnOffMessage") << QRect(313, 53, 281, 15);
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
    QCOMPARE(panel.lbKorvaneDeviceName->pos(), QPoint(97, 14));
    QCOMPARE(panel.lbKorvaneDeviceIP->pos(), QPoint(97, 32));
    QCOMPARE(panel.lbKorvaneDeviceCurrentVersion->pos(), QPoint(97, 50));
    QCOMPARE(panel.lbKorvaneDeviceNewVersion->pos(), QPoint(97, 70));
    QVERIFY(panel.lbKorvaneDeviceName->font().bold());
    QVERIFY(panel.btStartUpload->font().bold());
    QVERIFY(!panel.cbKorvaneDeviceNewVersion->isEditable());
    QCOMPARE(panel.lbKorvaneDeviceTurnOffMessage->alignment(), Qt::AlignCenter);
    QCOMPARE(panel.tmrBlinker->interval(), 500);
    QVERIFY(!panel.tmrBlinker->isActive());
    QCOMPARE(panel.shape->PenWidth(), 1);
    QCOMPARE(panel.shape->PenColor(), QColor(Qt::black));
    QCOMPARE(panel.shapeHighlight->PenWidth(), 5);
    QCOMPARE(panel.shapeHighlight->PenColor(), QColor(0, 255, 0));
    QCOMPARE(panel.shapeHighlight->geometry(), QRect(0, 0, 634, 110));
    QVERIFY(panel.shapeHighlight->isHidden());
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
    QCOMPARE(p->lbKorvaneDeviceName->text(), QStringLiteral("MIRAVO ONE (0A1B2C3D)"));
    QCOMPARE(p->lbKorvaneDeviceIP->text(), QStringLiteral("IP: 198.51.100.7"));
    QCOMPARE(p->lbKorvaneDeviceCurrentVersion->text(), QStringLiteral("Current firmware: 12"));
    QCOMPARE(p->lbKorvaneDeviceTurnOffMessage->text(), QStringLiteral("Waiting interface response..."));
    QCOMPARE(Shown(p), QStringLiteral("------T"));
    QCOMPARE(p->imgKorvaneDevice->pixmap().toImage(), frm.imgMIRAVOONE->pixmap().toImage());
    QVERIFY(!p->tmrBlinker->isActive());
    // Labels size to their text.
    QVERIFY(p->lbKorvaneDeviceName->width() >= p->lbKorvaneDeviceName->sizeHint().width());
}

void TestUiPanel::secondModel()
{
    TMainFixture f;
    TfrmMain& frm = f.Build();
    TKorvaneDevice* d = f.Discover(kId, kIP, 1, "A1");
    frm.Tasks();
    TfraKorvaneDevice* p = f.PanelOf(d);
    QCOMPARE(p->lbKorvaneDeviceName->text(), QStringLiteral("MIRAVO TWO (0A1B2C3D)"));
    QCOMPARE(p->lbKorvaneDeviceCurrentVersion->text(), QStringLiteral("Current firmware: XX"));
    QCOMPARE(p->imgKorvaneDevice->pixmap().toImage(), frm.imgMIRAVOTWO->pixmap().toImage());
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
    QCOMPARE(Items(p->cbKorvaneDeviceNewVersion),
             (QStringList{QStringLiteral("07"), QStringLiteral("10"), QStringLiteral("12")}));
    QCOMPARE(p->cbKorvaneDeviceNewVersion->currentText(), QStringLiteral("12"));
    QVERIFY(d->IsFirmwareFileOpened());
    QCOMPARE(d->NewVersion(), std::string("12"));
    QCOMPARE(d->LineCount(), 2);
    QCOMPARE(Shown(p), QStringLiteral("HNLSC--"));
    QCOMPARE(p->lbKorvaneDeviceNewVersion->text(), QStringLiteral("New firmware:"));
    QCOMPARE(p->btStartUpload->text(), QStringLiteral("Start update"));
    QCOMPARE(p->btCancel->text(), QStringLiteral("Cancel"));
    QVERIFY(p->btStartUpload->isEnabled());
    QVERIFY(p->btCancel->isEnabled());
    QVERIFY(p->cbKorvaneDeviceNewVersion->isEnabled());
    QVERIFY(p->tmrBlinker->isActive());
}

void TestUiPanel::choosingAVersionOpensIt()
{
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_07.zrn"), "seven\n");
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"), "twelve a\ntwelve b\n");
    f.Build();
    TKorvaneDevice* d = f.DiscoverLocked(kId, kIP);
    TfraKorvaneDevice* p = f.PanelOf(d);
    QComboBox* cb = p->cbKorvaneDeviceNewVersion;
    cb->setFocus();
    QTest::keyClick(cb, Qt::Key_Up); // the operator steps to 07
    QCOMPARE(cb->currentText(), QStringLiteral("07"));
    QCOMPARE(d->NewVersion(), std::string("07"));
    QCOMPARE(d->LineCount(), 1);
    QVERIFY(p->btStartUpload->isEnabled());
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
    QCOMPARE(p->lbKorvaneDeviceNewVersion->text(),
             QStringLiteral("ERROR: No Firmware was found locally for this interface model."));
    QVERIFY(!p->tmrBlinker->isActive());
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
    QVERIFY(!p->shapeHighlight->isHidden());
    p->tmrBlinkerTimer();
    QVERIFY(p->shapeHighlight->isHidden());
    p->tmrBlinkerTimer();
    QVERIFY(!p->shapeHighlight->isHidden());
    // The real timer toggles it too.
    QTRY_VERIFY_WITH_TIMEOUT(p->shapeHighlight->isHidden(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!p->shapeHighlight->isHidden(), 10000);

    // The upload look stops it and hides the border.
    QTest::mouseClick(p->btStartUpload, Qt::LeftButton);
    QVERIFY(!p->tmrBlinker->isActive());
    QVERIFY(p->shapeHighlight->isHidden());
}

void TestUiPanel::startUpload()
{
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"), "alpha\nbeta\ngamma\n");
    TfrmMain& frm = f.Build();
    TKorvaneDevice* d = f.DiscoverLocked(kId, kIP);
    TfraKorvaneDevice* p = f.PanelOf(d);
    f.endpoint.sent.clear();

    QTest::mouseClick(p->btStartUpload, Qt::LeftButton);
    QCOMPARE(f.LogLines().last(), QStringLiteral("Uploading new firmware..."));
    QCOMPARE(d->State(), ldWaitNext);
    QCOMPARE(p->CurrenTtate(), ldWaitNext);
    QVERIFY(!f.endpoint.sent.empty());
    QCOMPARE(QBytes(f.endpoint.sent[0].data), Datagram(kId, 4, "alpha"));
    QCOMPARE(Shown(p), QStringLiteral("-NL--PT"));
    QVERIFY(!p->cbKorvaneDeviceNewVersion->isEnabled());
    QCOMPARE(p->lbKorvaneDeviceTurnOffMessage->text(), QStringLiteral("Updating firmware. Do not turn off the interface."));
    QCOMPARE(p->progressBar->maximum(), 3);
    QCOMPARE(p->progressBar->value(), 1);

    // Each acknowledged line moves the bar at the next cycle.
    f.endpoint.Receive(Bytes(LineReply(kId)), kIP);
    QCOMPARE(p->progressBar->value(), 1);
    frm.Tasks();
    QCOMPARE(p->progressBar->value(), 2);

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
    QTest::mouseClick(p->btCancel, Qt::LeftButton);
    QCOMPARE(f.LogLines().last(), QStringLiteral("Operation canceled.."));
    QCOMPARE(d->State(), ldRemoveFromList);
    QCOMPARE(f.SentTo(kIP, 7), 1);
    QVERIFY(!p->btStartUpload->isEnabled());
    QVERIFY(!p->btCancel->isEnabled());
    QVERIFY(!p->tmrBlinker->isActive());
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
    p->cbKorvaneDeviceNewVersion->setCurrentIndex(0);
    Q_EMIT p->cbKorvaneDeviceNewVersion->activated(0);
    QCOMPARE(ready->NewVersion(), std::string("10"));

    QTest::mouseClick(frm.btLanguage, Qt::LeftButton); // to Portuguese
    QCOMPARE(p->cbKorvaneDeviceNewVersion->currentText(), QStringLiteral("12"));
    QCOMPARE(ready->NewVersion(), std::string("12"));
    QCOMPARE(ready->LineCount(), 2);
    QCOMPARE(p->btStartUpload->text(), QStringLiteral("Iniciar atualização"));
    QCOMPARE(p->lbKorvaneDeviceCurrentVersion->text(), QStringLiteral("Firmware atual: 12"));
    TfraKorvaneDevice* q = f.PanelOf(missing);
    QCOMPARE(q->lbKorvaneDeviceNewVersion->text(), Q(lErrorNoFirmwareForThisDevice));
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
    QTest::mouseClick(p->btStartUpload, Qt::LeftButton);
    QCOMPARE(f.LogLines().mid(f.LogLines().size() - 2),
             (QStringList{QStringLiteral("Uploading new firmware..."), QStringLiteral("send failed")}));
    QCOMPARE(d->State(), ldIsLockedUserMusTtart);
    QCOMPARE(Shown(p).mid(1), QStringLiteral("NLSC--"));
    QVERIFY(p->btStartUpload->isEnabled());
    QVERIFY(p->btCancel->isEnabled());
    QVERIFY(p->cbKorvaneDeviceNewVersion->isEnabled());

    // The next try sends the file from its first line.
    f.endpoint.failSends = false;
    f.endpoint.sent.clear();
    QTest::mouseClick(p->btStartUpload, Qt::LeftButton);
    QCOMPARE(d->State(), ldWaitNext);
    QCOMPARE(QBytes(f.endpoint.sent.at(0).data), Datagram(kId, 4, "first"));
    QCOMPARE(p->progressBar->value(), 1);
}

void TestUiPanel::versionThatCannotBeOpened()
{
    TMainFixture f;
    f.AddFirmware(QStringLiteral("miravoone_10.zrn"), "ten\n");
    f.AddFirmware(QStringLiteral("miravoone_12.zrn"), QByteArray(600, 'x') + '\n'); // a line too long to send
    TfrmMain& frm = f.Build();
    TKorvaneDevice* d = f.DiscoverLocked(kId, kIP);
    TfraKorvaneDevice* p = f.PanelOf(d);
    QCOMPARE(p->cbKorvaneDeviceNewVersion->currentText(), QStringLiteral("12"));
    QVERIFY(!d->IsFirmwareFileOpened());
    const QString expected = Q(lErrorFirmwareFile) + QLatin1Char(' ') + Q(FirmwarePath) + QStringLiteral("miravoone_12.zrn");
    QCOMPARE(f.LogLines().last(), expected);
    QVERIFY(!p->btStartUpload->isEnabled());
    QVERIFY(p->btCancel->isEnabled());
    QVERIFY(p->cbKorvaneDeviceNewVersion->isEnabled());
    QCOMPARE(d->State(), ldIsLockedUserMusTtart);

    p->cbKorvaneDeviceNewVersion->setCurrentIndex(0);
    Q_EMIT p->cbKorvaneDeviceNewVersion->activated(0);
    QVERIFY(d->IsFirmwareFileOpened());
    QVERIFY(p->btStartUpload->isEnabled());
    frm.Tasks();
    QCOMPARE(d->State(), ldIsLockedUserMusTtart); // the cycle goes on
}

QTEST_MAIN(TestUiPanel)
#include "tst_uiPanel.moc"
