#include "ui/frameKorvaneDevice.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>

#include "fleet/batchRunner.h"
#include "link/addressDoctor.h"
#include "link/defines.h"
#include "link/logMain.h"
#include "link/updateVerifier.h"
#include "link/version.h"
#include "store/firmwareManager.h"
#include "texts/language.h"
#include "ui/panelBlinker.h"
#include "ui/styleKorvaneDark.h"

namespace {

constexpr int PanelWidth = 634;
constexpr int PanelHeight = 110;
// The mark of a newer version running: in the 17 pixels between the version
// list (199..295) and "Start update" (from 313), 2 pixels clear of each,
// level with the list's middle.
const QRect kNewerMarkRect(298, 72, 13, 13);
// The current version's colour after an update that reports another version.
const QColor kMismatchColor(0xff, 0xb3, 0x00);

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

// The mark of an update result: a green tick for verified, an amber warning
// triangle for a mismatch, a red disc with a white bar for a refused line.
QPixmap ResultMark(TUploadResult result)
{
    switch (result) {
    case TUploadResult::Verified:
        return QPixmap(QStringLiteral(":/images/verified.png"));
    case TUploadResult::Refused:
        return QPixmap(QStringLiteral(":/images/refused.png"));
    default:
        return QPixmap(QStringLiteral(":/images/mismatch.png"));
    }
}

// The mark's tooltip: what the result means for the interface.
std::string ResultToolTip(const TUploadRecord& record)
{
    switch (record.Result) {
    case TUploadResult::Verified:
        return FillText(lMarkVerified, {record.VersionReported});
    case TUploadResult::Refused:
        return FillText(lMarkRefused, {std::to_string(record.LinesSent), std::to_string(record.Lines)});
    default:
        return FillText(lMarkMismatch, {record.VersionReported, record.VersionSent});
    }
}

// The mark of an interface on a newer version than the one chosen: a blue
// disc with a white arrow pointing up, drawn for the screen's pixel ratio.
QPixmap NewerMark(qreal ratio)
{
    const QSize size = kNewerMarkRect.size();
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2f, 0x86, 0xd6));
    painter.drawEllipse(QRectF(0.5, 0.5, size.width() - 1.0, size.height() - 1.0));
    const qreal mid = size.width() / 2.0;
    painter.setBrush(Qt::white);
    const QPointF head[] = {{mid, 2.5}, {mid + 3.5, 6.5}, {mid - 3.5, 6.5}};
    painter.drawPolygon(head, 3);
    painter.drawRect(QRectF(mid - 1.25, 6.0, 2.5, 4.5));
    return pixmap;
}

bool HasMark(TUploadResult result)
{
    return result == TUploadResult::Verified || result == TUploadResult::Mismatch || result == TUploadResult::Refused;
}

} // namespace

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
    // The one control of the panel that KorvaneDark's style sheet draws.
    ApplyKorvaneDarkSheet(progressBar);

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

    // The highlight lies over everything, drawing only its border, and only
    // while lit; it is never hidden (see TShape).
    shapeHighlight = new TShape(this, QColor(0x00, 0xff, 0x00), 5, false);
    shapeHighlight->setObjectName(QStringLiteral("shapeHighlight"));
    shape->setGeometry(rect());
    shapeHighlight->setGeometry(rect());

    // Over the free space right of the current version; placed by
    // RefreshResultMark, hidden until there is a result.
    imgUpdateResult = new QLabel(this);
    imgUpdateResult->setObjectName(QStringLiteral("imgUpdateResult"));
    imgUpdateResult->setGeometry(0, 49, 18, 18);
    imgUpdateResult->setAlignment(Qt::AlignCenter);
    imgUpdateResult->hide();
    imgUpdateResult->raise();

    // The address doctor's warning, beside the IP address; hidden until
    // there is a finding (RefreshFindingMark).
    imgAddressFinding = new QLabel(this);
    imgAddressFinding->setObjectName(QStringLiteral("imgAddressFinding"));
    imgAddressFinding->setGeometry(0, 31, 18, 18);
    imgAddressFinding->setAlignment(Qt::AlignCenter);
    imgAddressFinding->setPixmap(QPixmap(QStringLiteral(":/images/mismatch.png")));
    imgAddressFinding->hide();
    imgAddressFinding->raise();

    // Hidden until the interface runs a version newer than the one chosen
    // (RefreshNewerMark).
    imgNewerRunning = new QLabel(this);
    imgNewerRunning->setObjectName(QStringLiteral("imgNewerRunning"));
    imgNewerRunning->setGeometry(kNewerMarkRect);
    imgNewerRunning->setAlignment(Qt::AlignCenter);
    imgNewerRunning->setPixmap(NewerMark(devicePixelRatioF()));
    imgNewerRunning->hide();
    imgNewerRunning->raise();
    shapeHighlight->raise();

    setTabOrder(cbKorvaneDeviceNewVersion, btStartUpload);
    setTabOrder(btStartUpload, btCancel);
    setTabOrder(btCancel, progressBar);

    // As laid out: nothing but the picture and the labels is visible.
    for (QWidget* w :
         std::initializer_list<QWidget*>{cbKorvaneDeviceNewVersion, progressBar, btStartUpload, btCancel}) {
        w->hide();
    }

    connect(btStartUpload, &QPushButton::clicked, this, [this] { btStartUploadClick(); });
    connect(btCancel, &QPushButton::clicked, this, [this] { btCancelClick(); });
    connect(cbKorvaneDeviceNewVersion, &QComboBox::activated, this, [this] { cbKorvaneDeviceNewVersionChange(); });
}

TfraKorvaneDevice::~TfraKorvaneDevice()
{
    StopBlinking();
}

void TfraKorvaneDevice::SetBlinker(TPanelBlinker* blinker)
{
    const bool blinking = Blinking();
    StopBlinking();
    FBlinker = blinker;
    if (blinking) {
        StartBlinking();
    }
}

bool TfraKorvaneDevice::BorderLit() const
{
    return shapeHighlight->Drawn();
}

bool TfraKorvaneDevice::Blinking() const
{
    return FBlinker && FBlinker->Blinks(this);
}

void TfraKorvaneDevice::SetBorderLit(bool lit)
{
    shapeHighlight->SetDrawn(lit);
}

void TfraKorvaneDevice::StartBlinking()
{
    if (FBlinker) {
        FBlinker->Start(this, [this] { tmrBlinkerTimer(); });
    }
}

void TfraKorvaneDevice::StopBlinking()
{
    if (FBlinker) {
        FBlinker->Stop(this);
    }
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
    FChosenVersion.clear();
    FChosenFile.clear();
}

void TfraKorvaneDevice::TestNeedRefresh()
{
    if (!FKorvaneDevice) {
        return;
    }
    if (FCurrenTtate != FKorvaneDevice->State()) {
        FCurrenTtate = FKorvaneDevice->State();
        if (FCurrenTtate == ldIsLockedUserMusTtart) {
            StartBlinking();
        } else {
            StopBlinking();
        }
        RefreshAll();
    }
    if (FCurrenTtate == ldWaitNext) {
        UpdateProgress();
    }
    RefreshResultMark();
    RefreshFindingMark();
    RefreshNewerMark();
}

void TfraKorvaneDevice::SetVerifier(const TUpdateVerifier* verifier)
{
    FVerifier = verifier;
    RefreshResultMark();
}

void TfraKorvaneDevice::SetDoctor(const TAddressDoctor* doctor)
{
    FDoctor = doctor;
    RefreshFindingMark();
}

void TfraKorvaneDevice::RefreshFindingMark()
{
    if (!FDoctor || !FKorvaneDevice) {
        imgAddressFinding->hide();
        return;
    }
    const std::vector<TAddressFinding> findings =
        FDoctor->Findings(FKorvaneDevice->IP(), FKorvaneDevice->GetIDAsText());
    if (findings.empty()) {
        imgAddressFinding->hide();
        return;
    }
    QString toolTip;
    for (const TAddressFinding& f : findings) {
        toolTip += (toolTip.isEmpty() ? QString() : QStringLiteral("\n\n")) + Q(FindingText(f));
    }
    imgAddressFinding->setToolTip(toolTip);
    // Right of the IP address, whatever its length.
    const QRect ip = lbKorvaneDeviceIP->geometry();
    imgAddressFinding->move(ip.right() + 7, ip.center().y() - imgAddressFinding->height() / 2 + 1);
    imgAddressFinding->show();
}

void TfraKorvaneDevice::RefreshResultMark()
{
    std::optional<TUploadRecord> last;
    if (FVerifier && FKorvaneDevice) {
        last = FVerifier->LastResult(*FKorvaneDevice);
    }
    if (!last || !HasMark(last->Result)) {
        if (FMarkResult == TUploadResult::Mismatch) {
            lbKorvaneDeviceCurrentVersion->setPalette(palette());
        }
        FMarkResult.reset();
        FMarkToolTip.clear();
        if (!imgUpdateResult->isHidden()) {
            imgUpdateResult->hide();
        }
        return;
    }
    const QString toolTip = Q(ResultToolTip(*last));
    if (FMarkResult != last->Result) {
        FMarkResult = last->Result;
        imgUpdateResult->setPixmap(ResultMark(last->Result));
        // A version other than the one sent is shown in amber as well.
        QPalette versionPalette = palette();
        if (last->Result == TUploadResult::Mismatch) {
            versionPalette.setColor(QPalette::WindowText, kMismatchColor);
        }
        lbKorvaneDeviceCurrentVersion->setPalette(versionPalette);
    }
    if (FMarkToolTip != toolTip) {
        FMarkToolTip = toolTip;
        imgUpdateResult->setToolTip(toolTip);
    }
    // Right of the current version, whatever the language makes its width.
    const QRect version = lbKorvaneDeviceCurrentVersion->geometry();
    imgUpdateResult->move(version.right() + 7, version.center().y() - imgUpdateResult->height() / 2 + 1);
    imgUpdateResult->show();
}

void TfraKorvaneDevice::RefreshNewerMark()
{
    bool newer = false;
    std::string reported;
    std::string chosen;
    if (FKorvaneDevice && !cbKorvaneDeviceNewVersion->isHidden() && cbKorvaneDeviceNewVersion->currentIndex() >= 0) {
        reported = FKorvaneDevice->CurrentVersion();
        chosen = cbKorvaneDeviceNewVersion->currentData().toByteArray().toStdString();
        newer = TVersion::IsReported(reported) && TVersion::IsReported(chosen) && TVersion::Less(chosen, reported);
    }
    if (newer) {
        const QString toolTip = Q(FillText(lMarkNewerRunning, {reported, chosen}));
        if (imgNewerRunning->toolTip() != toolTip) {
            imgNewerRunning->setToolTip(toolTip);
        }
    }
    if (imgNewerRunning->isHidden() == newer) {
        imgNewerRunning->setVisible(newer);
    }
}

std::vector<std::string> TfraKorvaneDevice::ListedVersions() const
{
    std::vector<std::string> listed;
    listed.reserve(static_cast<std::size_t>(cbKorvaneDeviceNewVersion->count()));
    for (int i = 0; i < cbKorvaneDeviceNewVersion->count(); ++i) {
        listed.push_back(cbKorvaneDeviceNewVersion->itemData(i).toByteArray().toStdString());
    }
    return listed;
}

void TfraKorvaneDevice::FillVersionList(const std::vector<std::string>& versions, int index)
{
    cbKorvaneDeviceNewVersion->clear();
    for (const std::string& version : versions) {
        cbKorvaneDeviceNewVersion->addItem(Q(version), QByteArray::fromStdString(version));
    }
    cbKorvaneDeviceNewVersion->setCurrentIndex(index);
}

void TfraKorvaneDevice::RefreshVersionList()
{
    if (!FKorvaneDevice || FCurrenTtate != ldIsLockedUserMusTtart ||
        FKorvaneDevice->State() != ldIsLockedUserMusTtart || cbKorvaneDeviceNewVersion->isHidden()) {
        return;
    }
    std::vector<std::string> versions;
    try {
        versions = SortedVersions(GetFirmwareCommaList(FKorvaneDevice->ModelIdentifier()));
    } catch (const std::exception&) {
        return;
    }
    if (versions.empty()) {
        return;
    }
    const std::string chosen = FChosenVersion;
    const auto kept = std::find(versions.begin(), versions.end(), chosen);
    if (versions != ListedVersions()) {
        FillVersionList(versions, kept != versions.end() ? static_cast<int>(kept - versions.begin())
                                                         : static_cast<int>(versions.size()) - 1);
    }
    if (kept != versions.end()) {
        // The same version: looked up again only when another file holds it now.
        std::string file;
        try {
            file = GetFirmwareFilename(FKorvaneDevice->ModelIdentifier(), chosen);
        } catch (const std::exception&) {
            file.clear();
        }
        if (file == FChosenFile) {
            RefreshNewerMark();
            return;
        }
    }
    // As a choice of the operator's: looked up, Start enabled when it opens.
    cbKorvaneDeviceNewVersionChange();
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
    RefreshResultMark();
    RefreshFindingMark();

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
    RefreshNewerMark();
}

void TfraKorvaneDevice::DrawNoFirmwareLook()
{
    SetBorderLit(false);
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
    SetBorderLit(false);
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
    // Listed in the catalogue's order; the last is preselected, as a batch
    // offers it (OfferedFirmwareVersion).
    const std::vector<std::string> versions = SortedVersions(GetFirmwareCommaList(FKorvaneDevice->ModelIdentifier()));
    FillVersionList(versions, static_cast<int>(versions.size()) - 1);
    if (versions.empty()) {
        // The core's step before the panels are drawn has put a record
        // without firmware into ldNoFirmwareFileForThisDevice: its look.
        TestNeedRefresh();
        return;
    }
    const bool opened = UpdateComboValueToDevice();

    cbKorvaneDeviceNewVersion->show();
    cbKorvaneDeviceNewVersion->setEnabled(true);
    SetBorderLit(true);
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
    // As "Start update" leaves the list: the version sent, disabled (also
    // after a start made by a batch, which does not go through the panel).
    const int sent = cbKorvaneDeviceNewVersion->findData(QByteArray::fromStdString(FKorvaneDevice->NewVersion()));
    if (sent >= 0 && sent != cbKorvaneDeviceNewVersion->currentIndex()) {
        cbKorvaneDeviceNewVersion->setCurrentIndex(sent);
    }
    SetOperatorControlsEnabled(false);
    SetBorderLit(false);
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
    FChosenVersion.clear();
    FChosenFile.clear();
    if (!FKorvaneDevice || cbKorvaneDeviceNewVersion->currentIndex() < 0) {
        return false;
    }
    FChosenVersion = cbKorvaneDeviceNewVersion->currentData().toByteArray().toStdString();
    try {
        FChosenFile = GetFirmwareFilename(FKorvaneDevice->ModelIdentifier(), FChosenVersion);
    } catch (const std::exception&) {
        FChosenFile.clear();
        LogFileProblem();
        return false;
    }
    return CheckChosenFile();
}

bool TfraKorvaneDevice::CheckChosenFile()
{
    // The file is opened to be counted and checked, and closed again: a panel
    // that waits for the operator holds no file open.
    try {
        FKorvaneDevice->OpenFirmwareFile(FChosenFile, FChosenVersion, 0);
    } catch (const std::exception&) {
        LogFileProblem();
        return false;
    }
    FKorvaneDevice->CloseFirmwareFile();
    return true;
}

void TfraKorvaneDevice::LogFileProblem() const
{
    LogMain(lErrorFirmwareFile + " " + (FChosenFile.empty() ? FChosenVersion : FChosenFile));
}

void TfraKorvaneDevice::cbKorvaneDeviceNewVersionChange()
{
    const bool opened = UpdateComboValueToDevice();
    if (FCurrenTtate == ldIsLockedUserMusTtart && cbKorvaneDeviceNewVersion->isEnabled()) {
        btStartUpload->setEnabled(opened);
    }
    RefreshNewerMark();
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
    // The failed attempt may have read from the file: check the chosen file
    // again (a new start opens it afresh and sends it from its first line).
    btStartUpload->setEnabled(!FChosenVersion.empty() && CheckChosenFile());
}

void TfraKorvaneDevice::btStartUploadClick()
{
    SetOperatorControlsEnabled(false);
    if (!FKorvaneDevice) {
        return;
    }
    // The file of the version chosen, as it was looked up when the version
    // was chosen; gone or spoilt since, the device logs lErrorFirmwareFile,
    // releases its interface and is removed. The start every batch makes too.
    switch (StartUpload(*FKorvaneDevice, FChosenFile, FChosenVersion)) {
    case TStartOutcome::Started:
    case TStartOutcome::Left:
        break;
    case TStartOutcome::Refused:
        // An empty file, refused (logged) before anything was sent: the
        // operator may choose another version or cancel.
        SetOperatorControlsEnabled(true);
        btStartUpload->setEnabled(false);
        break;
    case TStartOutcome::NotSent:
        // The first line could not be sent: the operator may try again or cancel.
        GiveControlsBack();
        break;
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
    SetBorderLit(!BorderLit());
}
