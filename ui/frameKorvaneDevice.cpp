#include "ui/frameKorvaneDevice.h"

#include <algorithm>
#include <exception>
#include <string>

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include "link/defines.h"
#include "link/logMain.h"
#include "store/firmwareManager.h"
#include "texts/language.h"
#include "ui/styleKorvaneDark.h"

namespace {

constexpr int PanelWidth = 634;
constexpr int PanelHeight = 110;

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Sets a label's text; labels that size to their text follow it.
void SetLabel(QLabel* label, const std::string& text)
{
    label->setText(Q(text));
    label->adjustSize();
}

QLabel* MakeLabel(QWidget* parent, const char* name, int left, int top)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->move(left, top);
    label->setTextFormat(Qt::PlainText);
    label->adjustSize();
    return label;
}

// The picture of a model; a null pixmap for a model without one.
QPixmap ModelPicture(std::uint8_t modelIdentifier)
{
    switch (modelIdentifier) {
    case 0:
        return QPixmap(QStringLiteral(":/images/miravoone.png"));
    case 1:
        return QPixmap(QStringLiteral(":/images/miravotwo.png"));
    default:
        return {};
    }
}

// The versions of a comma-separated list, sorted as the list shows them:
// text order, letter case ignored, equal texts kept.
QList<QByteArray> SortedVersions(const std::string& commaList)
{
    QList<QByteArray> versions;
    for (const QByteArray& entry : QByteArray::fromStdString(commaList).split(',')) {
        if (!entry.isEmpty()) {
            versions.append(entry);
        }
    }
    std::stable_sort(versions.begin(), versions.end(), [](const QByteArray& a, const QByteArray& b) {
        return QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseInsensitive) < 0;
    });
    return versions;
}

// Sets a one-line text in a fixed-size label, taking the font down a pixel
// at a time (to 9 pixels at the least) where the text is wider than the label.
void SetFittedText(QLabel* label, const QString& text)
{
    QFont font = label->parentWidget()->font();
    while (font.pixelSize() > 9 && QFontMetrics(font).horizontalAdvance(text) > label->width()) {
        font.setPixelSize(font.pixelSize() - 1);
    }
    label->setFont(font);
    label->setText(text);
}

} // namespace

TShape::TShape(QWidget* parent, const QColor& color, int penWidth)
    : QWidget(parent)
    , FColor(color)
    , FPenWidth(penWidth)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect r = rect();
    // The outline lies wholly inside the widget: four bands of the pen's width.
    const int w = std::min({FPenWidth, r.width(), r.height()});
    painter.fillRect(QRect(r.left(), r.top(), r.width(), w), FColor);
    painter.fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), FColor);
    painter.fillRect(QRect(r.left(), r.top(), w, r.height()), FColor);
    painter.fillRect(QRect(r.right() - w + 1, r.top(), w, r.height()), FColor);
}

TfraKorvaneDevice::TfraKorvaneDevice(QWidget* parent)
    : QFrame(parent)
{
    InitUiResources();
    setObjectName(QStringLiteral("fraKorvaneDevice"));
    setFrameShape(QFrame::NoFrame);
    resize(PanelWidth, PanelHeight);

    shape = new TShape(this, Qt::black, 1);
    shape->setObjectName(QStringLiteral("shape"));

    imgKorvaneDevice = new QLabel(this);
    imgKorvaneDevice->setObjectName(QStringLiteral("imgKorvaneDevice"));
    imgKorvaneDevice->setGeometry(19, 16, 64, 64);

    lbKorvaneDeviceName = MakeLabel(this, "lbKorvaneDeviceName", 97, 14);
    QFont bold = lbKorvaneDeviceName->font();
    bold.setBold(true);
    lbKorvaneDeviceName->setFont(bold);
    lbKorvaneDeviceIP = MakeLabel(this, "lbKorvaneDeviceIP", 97, 32);
    lbKorvaneDeviceCurrentVersion = MakeLabel(this, "lbKorvaneDeviceCurrentVersion", 97, 50);
    lbKorvaneDeviceNewVersion = MakeLabel(this, "lbKorvaneDeviceNewVersion", 97, 70);

    cbKorvaneDeviceNewVersion = new QComboBox(this);
    cbKorvaneDeviceNewVersion->setObjectName(QStringLiteral("cbKorvaneDeviceNewVersion"));
    cbKorvaneDeviceNewVersion->setEditable(false);
    cbKorvaneDeviceNewVersion->setGeometry(199, 67, 97, 23);

    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setGeometry(313, 33, 281, 17);
    progressBar->setTextVisible(false);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);

    lbKorvaneDeviceTurnOffMessage = new QLabel(this);
    lbKorvaneDeviceTurnOffMessage->setObjectName(QStringLiteral("lbKorvaneDeviceTurnOffMessage"));
    lbKorvaneDeviceTurnOffMessage->setTextFormat(Qt::PlainText);
    lbKorvaneDeviceTurnOffMessage->setGeometry(313, 53, 281, 15);
    lbKorvaneDeviceTurnOffMessage->setAlignment(Qt::AlignCenter);

    btStartUpload = new QPushButton(this);
    btStartUpload->setObjectName(QStringLiteral("btStartUpload"));
    btStartUpload->setGeometry(313, 66, 161, 25);
    btStartUpload->setFont(bold);
    btStartUpload->setAutoDefault(false);

    btCancel = new QPushButton(this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btCancel->setGeometry(489, 66, 105, 25);
    btCancel->setAutoDefault(false);

    // The highlight lies over everything, drawing only its border.
    shapeHighlight = new TShape(this, QColor(0x00, 0xff, 0x00), 5);
    shapeHighlight->setObjectName(QStringLiteral("shapeHighlight"));
    shape->setGeometry(rect());
    shapeHighlight->setGeometry(rect());

    tmrBlinker = new QTimer(this);
    tmrBlinker->setObjectName(QStringLiteral("tmrBlinker"));
    tmrBlinker->setInterval(500);

    setTabOrder(cbKorvaneDeviceNewVersion, btStartUpload);
    setTabOrder(btStartUpload, btCancel);
    setTabOrder(btCancel, progressBar);

    // As laid out: nothing but the picture and the labels is visible.
    for (QWidget* w : std::initializer_list<QWidget*>{shapeHighlight, cbKorvaneDeviceNewVersion, progressBar,
                                                      btStartUpload, btCancel}) {
        w->hide();
    }

    connect(btStartUpload, &QPushButton::clicked, this, [this] { btStartUploadClick(); });
    connect(btCancel, &QPushButton::clicked, this, [this] { btCancelClick(); });
    connect(cbKorvaneDeviceNewVersion, &QComboBox::activated, this, [this] { cbKorvaneDeviceNewVersionChange(); });
    connect(tmrBlinker, &QTimer::timeout, this, [this] { tmrBlinkerTimer(); });
}

void TfraKorvaneDevice::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    shape->setGeometry(rect());
    shapeHighlight->setGeometry(rect());
}

void TfraKorvaneDevice::SetKorvaneDevice(TKorvaneDevice* value)
{
    FKorvaneDevice = value;
    FCurrenTtate = ldInvalid;
}

void TfraKorvaneDevice::TestNeedRefresh()
{
    if (!FKorvaneDevice) {
        return;
    }
    if (FCurrenTtate != FKorvaneDevice->State()) {
        FCurrenTtate = FKorvaneDevice->State();
        if (FCurrenTtate == ldIsLockedUserMusTtart) {
            tmrBlinker->start();
        } else {
            tmrBlinker->stop();
        }
        RefreshAll();
    }
    if (FCurrenTtate == ldWaitNext) {
        UpdateProgress();
    }
}

void TfraKorvaneDevice::UpdateProgress()
{
    // A range of 0..0 would turn the bar into a busy indicator.
    progressBar->setRange(0, std::max<int>(1, FKorvaneDevice->LineCount()));
    progressBar->setValue(std::clamp<int>(FKorvaneDevice->CurrentLine(), 0, progressBar->maximum()));
}

void TfraKorvaneDevice::RefreshAll()
{
    if (!FKorvaneDevice) {
        return;
    }
    const TKorvaneDevice& device = *FKorvaneDevice;

    const QPixmap picture = ModelPicture(device.ModelIdentifier());
    if (!picture.isNull()) {
        imgKorvaneDevice->setPixmap(picture);
    }
    const std::string description = IsKnownModel(device.ModelIdentifier())
                                        ? KorvaneDeviceArray[device.ModelIdentifier()].Description
                                        : std::string();
    SetLabel(lbKorvaneDeviceName, description + " (" + device.GetIDAsText() + ")");
    SetLabel(lbKorvaneDeviceIP, "IP: " + device.IP());
    SetLabel(lbKorvaneDeviceCurrentVersion, lCurrentFirmware + device.CurrentVersion());

    switch (FCurrenTtate) {
    case ldNoFirmwareFileForThisDevice:
        DrawNoFirmwareLook();
        break;
    case ldSendLock:
    case ldWaitLocked:
        DrawWaitingLook();
        break;
    case ldIsLockedUserMusTtart:
        DrawReadyLook();
        break;
    case ldWaitNext:
        DrawUploadLook();
        break;
    case ldInvalid:
    case ldSendDoneAndUnlock:
    case ldSendUnlock:
    case ldRemoveFromList:
        break;
    }
}

void TfraKorvaneDevice::DrawNoFirmwareLook()
{
    shapeHighlight->hide();
    SetLabel(lbKorvaneDeviceNewVersion, lErrorNoFirmwareForThisDevice);
    lbKorvaneDeviceNewVersion->show();
    cbKorvaneDeviceNewVersion->hide();
    btStartUpload->hide();
    btCancel->hide();
    progressBar->hide();
    lbKorvaneDeviceTurnOffMessage->hide();
    LogMain(lErrorNoFirmwareForThisDeviceLog);
}

void TfraKorvaneDevice::DrawWaitingLook()
{
    shapeHighlight->hide();
    lbKorvaneDeviceNewVersion->hide();
    cbKorvaneDeviceNewVersion->hide();
    btStartUpload->hide();
    btCancel->hide();
    progressBar->hide();
    SetFittedText(lbKorvaneDeviceTurnOffMessage, Q(lWaitingInterface));
    lbKorvaneDeviceTurnOffMessage->show();
}

void TfraKorvaneDevice::DrawReadyLook()
{
    const QList<QByteArray> versions = SortedVersions(GetFirmwareCommaList(FKorvaneDevice->ModelIdentifier()));
    cbKorvaneDeviceNewVersion->clear();
    for (const QByteArray& version : versions) {
        cbKorvaneDeviceNewVersion->addItem(QString::fromUtf8(version), version);
    }
    if (versions.isEmpty()) {
        FKorvaneDevice->SeTtate(ldNoFirmwareFileForThisDevice);
        TestNeedRefresh();
        return;
    }
    cbKorvaneDeviceNewVersion->setCurrentIndex(cbKorvaneDeviceNewVersion->count() - 1);
    const bool opened = UpdateComboValueToDevice();

    cbKorvaneDeviceNewVersion->show();
    cbKorvaneDeviceNewVersion->setEnabled(true);
    shapeHighlight->show();
    SetLabel(lbKorvaneDeviceNewVersion, lNewFirmware);
    lbKorvaneDeviceNewVersion->show();
    btStartUpload->setText(Q(lStartUpload));
    btStartUpload->show();
    // Start waits for a version whose file could be opened.
    btStartUpload->setEnabled(opened);
    btCancel->setText(Q(lCancel));
    btCancel->show();
    btCancel->setEnabled(true);
    progressBar->hide();
    lbKorvaneDeviceTurnOffMessage->hide();
}

void TfraKorvaneDevice::DrawUploadLook()
{
    shapeHighlight->hide();
    SetLabel(lbKorvaneDeviceNewVersion, lNewFirmware);
    lbKorvaneDeviceNewVersion->show();
    btStartUpload->hide();
    btCancel->hide();
    UpdateProgress();
    progressBar->show();
    SetFittedText(lbKorvaneDeviceTurnOffMessage, Q(lUploadingDontTurnOff));
    lbKorvaneDeviceTurnOffMessage->show();
}

bool TfraKorvaneDevice::UpdateComboValueToDevice()
{
    // The file is opened to be counted and checked, and closed again: a panel
    // that waits for the operator holds no file open.
    const bool opened = OpenSelectedFile();
    if (opened) {
        FKorvaneDevice->CloseFirmwareFile();
    }
    return opened;
}

bool TfraKorvaneDevice::OpenSelectedFile()
{
    if (!FKorvaneDevice || cbKorvaneDeviceNewVersion->currentIndex() < 0) {
        return false;
    }
    const std::string version = cbKorvaneDeviceNewVersion->currentData().toByteArray().toStdString();
    std::string filename;
    try {
        filename = GetFirmwareFilename(FKorvaneDevice->ModelIdentifier(), version);
        FKorvaneDevice->OpenFirmwareFile(filename, version, 0);
        return true;
    } catch (const std::exception&) {
        LogMain(lErrorFirmwareFile + " " + (filename.empty() ? version : filename));
        return false;
    }
}

void TfraKorvaneDevice::cbKorvaneDeviceNewVersionChange()
{
    const bool opened = UpdateComboValueToDevice();
    if (FCurrenTtate == ldIsLockedUserMusTtart && cbKorvaneDeviceNewVersion->isEnabled()) {
        btStartUpload->setEnabled(opened);
    }
}

void TfraKorvaneDevice::SetOperatorControlsEnabled(bool enabled)
{
    cbKorvaneDeviceNewVersion->setEnabled(enabled);
    btStartUpload->setEnabled(enabled);
    btCancel->setEnabled(enabled);
}

void TfraKorvaneDevice::GiveControlsBack()
{
    if (FKorvaneDevice->State() != ldIsLockedUserMusTtart) {
        return;
    }
    SetOperatorControlsEnabled(true);
    // The failed attempt may have read from the file: check the chosen
    // version again (a new start opens it afresh and sends it from its first
    // line).
    btStartUpload->setEnabled(UpdateComboValueToDevice());
}

void TfraKorvaneDevice::btStartUploadClick()
{
    SetOperatorControlsEnabled(false);
    if (!FKorvaneDevice) {
        return;
    }
    LogMain(lUploading);
    try {
        // The file is held open from here to the end of the upload.
        if (!OpenSelectedFile()) {
            // Gone or spoilt since it was offered (logged with its name): the
            // operator may choose another version or cancel.
            SetOperatorControlsEnabled(true);
            btStartUpload->setEnabled(false);
            TestNeedRefresh();
            return;
        }
        FKorvaneDevice->SendNextFirmwareData();
    } catch (const std::exception& e) {
        // The first line could not be sent: the operator may try again or cancel.
        LogMain(e.what());
        GiveControlsBack();
    }
    TestNeedRefresh();
}

void TfraKorvaneDevice::btCancelClick()
{
    LogMain(lCanceledByUser);
    SetOperatorControlsEnabled(false);
    if (!FKorvaneDevice) {
        return;
    }
    try {
        FKorvaneDevice->CancelProcess();
    } catch (const std::exception& e) {
        LogMain(e.what());
        GiveControlsBack();
    }
    TestNeedRefresh();
}

void TfraKorvaneDevice::tmrBlinkerTimer()
{
    shapeHighlight->setVisible(shapeHighlight->isHidden());
}
