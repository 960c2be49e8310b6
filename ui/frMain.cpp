#include "ui/frMain.h"

#include <exception>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "fleet/fleetCore.h"
#include "link/defines.h"
#include "platform/qt/taskTimer.h"
#include "store/firmwareManager.h"
#include "store/updatePlan.h"
#include "texts/language.h"
#include "ui/frBatchDone.h"
#include "ui/frDownloadFirmwares.h"
#include "ui/frFleet.h"
#include "ui/frNetworkAdapter.h"
#include "ui/frResetIP.h"
#include "ui/frUpdateAll.h"
#include "ui/frameKorvaneDevice.h"
#include "ui/panelBlinker.h"
#include "ui/styleKorvaneDark.h"
#include "ui/uiDialogs.h"
#include "zornflashVersion.h"

TfrmMain* frmMain = nullptr;

namespace {

constexpr int ClientWidth = 638;
constexpr int ClientHeight = 512;
constexpr int ToolBoxHeight = 26;
constexpr int LogHeight = 147;
constexpr int SplitterHeight = 3;
// btClearLogs keeps this distance between its left side and the toolbar's right edge.
constexpr int ClearLogsFromRight = ClientWidth - 528;
// "Update all outdated": an icon button at the toolbar's right end, over the
// blank end of btClearLogs (right of its caption in both languages; the
// toolbar has no other room at the start size), at this distance from the
// right edge.
constexpr int UpdateAllLeft = 612;
constexpr int UpdateAllFromRight = ClientWidth - UpdateAllLeft;

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

QToolButton* MakeToolButton(QWidget* parent, const char* name, QRect geometry, const char* picture)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    if (picture) {
        button->setIcon(QIcon(QLatin1String(picture)));
        button->setIconSize(QSize(16, 16));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    } else {
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    return button;
}

// The splitter between the panels and the log: its handle is a flat band of
// KorvaneDark's colour (as the style sheet draws it), or the style's own
// handle without KorvaneDark. The sheet itself is not set on the splitter:
// every panel below it would then be styled by it (see ApplyKorvaneDarkStyle).
class TSplitterHandle : public QSplitterHandle {
public:
    TSplitterHandle(Qt::Orientation orientation, QSplitter* parent)
        : QSplitterHandle(orientation, parent)
        , FColor(KorvaneDarkSplitterHandle())
    {
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (!FColor.isValid()) {
            QSplitterHandle::paintEvent(event);
            return;
        }
        QPainter(this).fillRect(contentsRect(), FColor);
    }

private:
    QColor FColor;
};

class TSplitter : public QSplitter {
public:
    using QSplitter::QSplitter;

protected:
    QSplitterHandle* createHandle() override { return new TSplitterHandle(orientation(), this); }
};

QLabel* MakeHiddenPicture(QWidget* parent, const char* name, const char* picture)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setPixmap(QPixmap(QLatin1String(picture)));
    label->setGeometry(0, 0, 64, 64);
    label->hide();
    return label;
}

} // namespace

TfrmMain::TfrmMain(const TMainServices& services, QWidget* parent)
    : QWidget(parent)
    , FServices(services)
    , FUDPServer(&services.endpoint)
    , FSettings(&services.settings)
    , FHttp(&services.http)
{
    InitUiResources();
    frmMain = this;

    CreateControls();

    FPreviousMainSink = SetLogMainSink([this](const std::string& line) { AppendLog(line); });
    FPreviousCopySink = SetLogCopySink([this](const std::string& line) { WriteLogFile(line); });

    FormCreate();
    if (!FCreationFailed) {
        tmrVerify->start();
    }
}

TfrmMain::~TfrmMain()
{
    tmrVerify->stop();
    tmrTasks->Stop();
    tmrTasks->SetTask({});
    pnlToolBox->removeEventFilter(this);
    sc->removeEventFilter(this);
    // Nothing is sent to the interfaces at the end: records are freed as they are.
    FUDPServer->SetReadHandler({});
    FUDPServer->Close();
    // The fleet's windows go before the fleet they show.
    delete frmFleet;
    frmFleet = nullptr;
    delete frmBatchDone;
    frmBatchDone = nullptr;
    FFleetCore.reset();
    if (FLink) {
        FLink->Cycle.OnRemoving = {};
        FLink->Verifier.OnResult = std::move(FPreviousOnResult);
    }
    for (const TPanelSlot& slot : FPanels) {
        delete slot.Panel;
    }
    FPanels.clear();
    FPanelIndex.clear();
    SetLogMainSink(std::move(FPreviousMainSink));
    SetLogCopySink(std::move(FPreviousCopySink));
    if (frmMain == this) {
        frmMain = nullptr;
    }
}

void TfrmMain::CreateControls()
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QLatin1String(kZornflashTitle));
    setFont(DefaultFont());
    resize(ClientWidth, ClientHeight);
    // The smallest size is the size at start.
    setMinimumSize(ClientWidth, ClientHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pnlToolBox = new QWidget(this);
    pnlToolBox->setObjectName(QStringLiteral("pnlToolBox"));
    pnlToolBox->setFixedHeight(ToolBoxHeight);
    pnlToolBox->setFont(ToolBarFont());
    pnlToolBox->installEventFilter(this);
    ApplyKorvaneDarkSheet(pnlToolBox);
    btNetworkAdapter = MakeToolButton(pnlToolBox, "btNetworkAdapter", {0, 2, 135, 24}, ":/images/netadapter.png");
    btDownloadFirmwares = MakeToolButton(pnlToolBox, "btDownloadFirmwares", {141, 2, 196, 24}, ":/images/download.png");
    btResetIP = MakeToolButton(pnlToolBox, "btResetIP", {343, 2, 98, 24}, ":/images/resetip.png");
    btLanguage = MakeToolButton(pnlToolBox, "btLanguage", {447, 2, 75, 24}, nullptr);
    btLanguage->setText(QStringLiteral("Language"));
    btClearLogs = MakeToolButton(pnlToolBox, "btClearLogs", {528, 2, 110, 24}, ":/images/clearlogs.png");
    btUpdateAll = MakeToolButton(pnlToolBox, "btUpdateAll", {UpdateAllLeft, 2, 24, 24}, ":/images/updateall.png");
    btUpdateAll->setToolButtonStyle(Qt::ToolButtonIconOnly);
    scUpdateAll = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_U), this);
    scUpdateAll->setObjectName(QStringLiteral("scUpdateAll"));
    scUpdateAll->setContext(Qt::WindowShortcut);
    scFleet = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
    scFleet->setObjectName(QStringLiteral("scFleet"));
    scFleet->setContext(Qt::WindowShortcut);
    layout->addWidget(pnlToolBox);

    Splitter1 = new TSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(SplitterHeight);
    Splitter1->setChildrenCollapsible(false);

    sc = new QScrollArea(Splitter1);
    sc->setObjectName(QStringLiteral("sc"));
    sc->setFrameShape(QFrame::NoFrame);
    sc->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sc->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    sc->setWidgetResizable(true);
    scContent = new QWidget;
    scContent->setObjectName(QStringLiteral("scContent"));
    sc->setWidget(scContent);
    sc->installEventFilter(this);

    memLog = new QPlainTextEdit(Splitter1);
    memLog->setObjectName(QStringLiteral("memLog"));
    memLog->setReadOnly(true);
    memLog->setFont(LogFont());
    memLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    ApplyKorvaneDarkSheet(memLog);

    Splitter1->addWidget(sc);
    Splitter1->addWidget(memLog);
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    Splitter1->setSizes({ClientHeight - ToolBoxHeight - SplitterHeight - LogHeight, LogHeight});
    layout->addWidget(Splitter1, 1);

    imgMIRAVOONE = MakeHiddenPicture(this, "imgMIRAVOONE", ":/images/miravoone.png");
    imgMIRAVOTWO = MakeHiddenPicture(this, "imgMIRAVOTWO", ":/images/miravotwo.png");

    FBlinker = new TPanelBlinker(this);
    FBlinker->setObjectName(QStringLiteral("blinker"));

    tmrVerify = new QTimer(this);
    tmrVerify->setObjectName(QStringLiteral("tmrVerify"));
    tmrVerify->setSingleShot(true);
    tmrVerify->setInterval(200);
    connect(tmrVerify, &QTimer::timeout, this, [this] { tmrVerifyTimer(); });

    // An error that ends a cycle early is logged once, and again only after
    // a cycle has completed without one.
    tmrTasks = &FServices.taskTimer;
    tmrTasks->SetTask(
        [this] {
            Tasks();
            FCycleErrorLogged = false;
        },
        [this](const std::string& message) {
            if (!FCycleErrorLogged) {
                FCycleErrorLogged = true;
                LogMain(message);
            }
        });

    connect(btNetworkAdapter, &QToolButton::clicked, this, [this] { btNetworkAdapterClick(); });
    connect(btDownloadFirmwares, &QToolButton::clicked, this, [this] { btDownloadFirmwaresClick(); });
    connect(btResetIP, &QToolButton::clicked, this, [this] { btResetIPClick(); });
    connect(btLanguage, &QToolButton::clicked, this, [this] { btLanguageClick(); });
    connect(btClearLogs, &QToolButton::clicked, this, [this] { btClearLogsClick(); });
    connect(btUpdateAll, &QToolButton::clicked, this, [this] { btUpdateAllClick(); });
    connect(scUpdateAll, &QShortcut::activated, this, [this] { btUpdateAllClick(); });
    connect(scFleet, &QShortcut::activated, this, [this] { OpenFleet(); });
}

void TfrmMain::FormCreate()
{
    LoadLanguage(*FSettings);
    SetText();

    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(FirmwarePath), error);
    if (FirmwarePath.empty() || !std::filesystem::is_directory(std::filesystem::path(FirmwarePath), error)) {
        QMessageBox::critical(this, windowTitle(), Q(lErrorDisk), QMessageBox::Ok);
        FCreationFailed = true;
        return;
    }

    FLink = &FServices.link;
    FFleetCore = std::make_unique<TFleetCore>(*FLink);
    if (!FServices.journalPath.empty()) {
        FFleetCore->ReadJournal(FServices.journalPath);
    }
    FFleetCore->Runner.OnFinished = [this](const TBatchSummary& summary) { BatchFinished(summary); };
    FLink->Cycle.OnRemoving = [this](TKorvaneDevice& device) { RemovePanelsOf(device); };
    FPreviousOnResult = std::move(FLink->Verifier.OnResult);
    FLink->Verifier.OnResult = [this](const TUploadRecord& record) {
        if (FPreviousOnResult) {
            FPreviousOnResult(record);
        }
        UploadResult(record);
    };
    FUDPServer->SetReadHandler(
        [this](const TIdBytes& AData, const std::string& peerIP) { UDPServerUDPRead(AData, peerIP); });
}

void TfrmMain::SetText()
{
    btNetworkAdapter->setText(Q(lbtNetworkAdapter));
    btDownloadFirmwares->setText(Q(lbtDownloadFirmwares));
    btResetIP->setText(Q(lbtResetIP));
    btClearLogs->setText(Q(lbtClearLogs));
    btUpdateAll->setToolTip(
        Q(FillText(lbtUpdateAll, {scUpdateAll->key().toString(QKeySequence::NativeText).toStdString()})));
    if (frmFleet) {
        frmFleet->SetText();
    }
    if (!FLink) {
        return;
    }
    // Last to first; a redraw may log (a model without firmware).
    for (auto it = FPanels.crbegin(); it != FPanels.crend(); ++it) {
        if (it->Panel) {
            it->Panel->RefreshAll();
        }
    }
}

QList<TfraKorvaneDevice*> TfrmMain::Panels() const
{
    QList<TfraKorvaneDevice*> panels;
    panels.reserve(static_cast<qsizetype>(FPanels.size()));
    for (const TPanelSlot& slot : FPanels) {
        if (slot.Panel) {
            panels.append(slot.Panel);
        }
    }
    return panels;
}

void TfrmMain::ReorderFrames()
{
    int top = 0;
    const int width = sc->width() - 25;
    for (const TPanelSlot& slot : FPanels) {
        TfraKorvaneDevice* panel = slot.Panel;
        if (!panel) {
            continue;
        }
        panel->setGeometry(0, top, width, panel->height());
        top += panel->height() + 1;
    }
    // The scroll box scrolls over the whole column.
    scContent->setMinimumHeight(top);
}

void TfrmMain::Tasks()
{
    if (!FLink) {
        return;
    }
    // The panels follow the records even when a record's datagram could not
    // be sent in this cycle; that error is reported once they have.
    std::exception_ptr failure;
    try {
        // The link's cycle, then the batch runner's and the fleet's steps.
        FFleetCore->Tasks();
    } catch (...) {
        failure = std::current_exception();
    }
    SyncPanels();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void TfrmMain::RemovePanelsOf(const TKorvaneDevice& device)
{
    const auto it = FPanelIndex.find(&device);
    if (it == FPanelIndex.end()) {
        return;
    }
    // The gap stays until the cycle's CloseGaps: removing many panels in one
    // cycle moves each of the others once, not once per removal.
    TPanelSlot& slot = FPanels[it->second];
    FPanelIndex.erase(it);
    delete slot.Panel;
    slot = {};
    FPanelGaps = true;
}

void TfrmMain::SyncPanels()
{
    const bool removed = FPanelGaps;
    CloseGaps();
    // Stacked once, for the panels gone and the panels new, before anything
    // is painted.
    if (CreateMissingPanels() || removed) {
        ReorderFrames();
    }
    RefreshPanels();
}

void TfrmMain::CloseGaps()
{
    if (!FPanelGaps) {
        return;
    }
    FPanelGaps = false;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < FPanels.size(); ++i) {
        if (FPanels[i].Panel) {
            FPanels[kept] = FPanels[i];
            FPanelIndex[FPanels[kept].Device] = kept;
            ++kept;
        }
    }
    FPanels.resize(kept);
}

bool TfrmMain::CreateMissingPanels()
{
    // Every record has its panel when there are as many panels as records:
    // a panel leaves only with its record (RemovePanelsOf), and no record
    // has two.
    if (FPanelIndex.size() == FLink->Devices.Count()) {
        return false;
    }
    // One look-up per record, not a walk through every panel (the list may
    // hold a thousand).
    bool created = false;
    for (std::size_t i = 0; i < FLink->Devices.Count(); ++i) {
        TKorvaneDevice* device = &FLink->Devices.Items(i);
        const auto [it, added] = FPanelIndex.try_emplace(device, FPanels.size());
        if (!added) {
            continue;
        }
        auto* panel = new TfraKorvaneDevice(scContent);
        panel->SetKorvaneDevice(device);
        panel->SetVerifier(&FLink->Verifier);
        panel->SetDoctor(&FLink->Doctor);
        panel->SetBlinker(FBlinker);
        panel->show();
        FPanels.push_back({panel, device, ldInvalid});
        created = true;
    }
    return created;
}

void TfrmMain::RefreshPanels()
{
    // A panel has something to do when its record changed state, during an
    // upload (progress), and when the results or findings it marks may have
    // changed; otherwise it is not touched (a thousand panels wait for the
    // operator, every cycle).
    const bool marks = FLink->Verifier.Generation() != FMarksVerifier || FLink->Doctor.Generation() != FMarksDoctor;
    FMarksVerifier = FLink->Verifier.Generation();
    FMarksDoctor = FLink->Doctor.Generation();
    // By index: a refresh may not add panels, but nothing here relies on it.
    for (std::size_t i = 0; i < FPanels.size(); ++i) {
        TPanelSlot& slot = FPanels[i];
        if (!slot.Panel) {
            continue;
        }
        const TKorvaneDeviceSM state = slot.Device->State();
        if (!marks && state == slot.Refreshed && state != ldWaitNext) {
            continue;
        }
        slot.Panel->TestNeedRefresh();
        slot.Refreshed = slot.Panel->CurrenTtate();
    }
}

void TfrmMain::tmrVerifyTimer()
{
    tmrVerify->stop();
    try {
        if (GetFirmwareFilesCount() == 0) {
            LogMain(lInfoNoFirmwareFiles);
            DownloadFirmwares();
        }
        SelectNetworkAdapter();
        tmrTasks->Start();
    } catch (const std::exception& e) {
        // The start sequence stops here: no task cycle, nothing broadcast.
        ShowError(e);
    }
}

void TfrmMain::UDPServerUDPRead(const TIdBytes& AData, const std::string& peerIP)
{
    if (!FLink) {
        return;
    }
    try {
        FLink->Processor.GotResponse(AData, peerIP);
    } catch (...) {
        // An error ends the handling of this datagram only.
    }
}

void TfrmMain::SelectNetworkAdapter()
{
    TfrmNetworkAdapter dialog(this);
    const std::string current = FUDPServer->BindingLocalAddress();
    const std::string chosen = dialog.SelectNetworkAdapter(Q(current)).toStdString();
    try {
        FUDPServer->Reopen(chosen);
    } catch (const std::exception& e) {
        if (chosen == "0.0.0.0") {
            throw;
        }
        // The chosen address cannot be bound (gone, or the port is taken
        // there): tell the operator and go on with every local address.
        ShowError(e);
        FUDPServer->Reopen("0.0.0.0");
    }
    LogMain(lNetworkAdapterChanged + " " + FUDPServer->BindingLocalAddress());
    // The address doctor compares replies with the adapters as they are now
    // and with the one chosen.
    if (FLink && FServices.adapters) {
        FLink->Doctor.SetAdapters(FServices.adapters->Addresses());
        FLink->Doctor.SetChosenAdapter(FUDPServer->BindingLocalAddress());
    }
}

void TfrmMain::DownloadFirmwares()
{
    TfrmDownloadFirmwares dialog(*FHttp, FServices.firmwareServer, this);
    bool tasksWereRunning = false;
    dialog.OnHold = [this, &tasksWereRunning] {
        tasksWereRunning = tmrTasks->IsActive();
        tmrTasks->Stop();
        FUDPServer->Hold();
    };
    dialog.OnResume = [this, &tasksWereRunning] {
        FUDPServer->Resume();
        if (tasksWereRunning) {
            tmrTasks->Start();
        }
    };
    dialog.Download();
    // The fleet's newest local versions, as the folder now holds them.
    if (FFleetCore) {
        FFleetCore->Fleet.RefreshCatalogue();
    }
}

void TfrmMain::IPReset()
{
    {
        TfrmResetIP dialog(this);
        dialog.SetInterfaceCount(FLink ? FLink->Devices.Count() : 0);
        dialog.exec();
    }
    wpResetIPTo30 = false;
}

void TfrmMain::UpdateAllOutdated()
{
    if (!FLink) {
        return;
    }
    // Panels drawn for the devices as they are now, so that each planned one
    // offers its versions.
    SyncPanels();
    TPlanChoice choice;
    choice.Mode = TPlanChoice::TMode::AllOutdated;
    const TUpdatePlan plan(FLink->Devices, choice);
    if (plan.Updates().empty()) {
        LogMain(FillText(lUpdateAllNothing, {std::to_string(plan.SkippedFor(TPlanSkip::AlreadyCurrent)),
                                             std::to_string(plan.SkippedFor(TPlanSkip::NoFirmware)),
                                             std::to_string(plan.SkippedFor(TPlanSkip::Busy))}));
        return;
    }
    struct TTarget {
        std::string IP, ID, Version;
        std::uint8_t Model;
    };
    std::vector<TTarget> targets;
    for (const TPlanEntry& entry : plan.Updates()) {
        targets.push_back({entry.IP, entry.ID, entry.Version, entry.Model});
    }
    {
        TfrmUpdateAll dialog(plan, this);
        if (!dialog.Confirm()) {
            return;
        }
    }

    // The task cycle ran while the dialog was open: each device is looked
    // for again by its pair.
    if (FBatchPending.empty()) {
        FBatchSummary.Clear();
    }
    LogMain(FillText(lUpdateAllStarted, {std::to_string(targets.size())}));
    // The panels by pair, gathered once (a batch may plan a thousand).
    std::map<std::pair<std::string, std::string>, TfraKorvaneDevice*> panelOf;
    for (const TPanelSlot& slot : FPanels) {
        if (slot.Panel) {
            panelOf.try_emplace({slot.Device->IP(), slot.Device->GetIDAsText()}, slot.Panel);
        }
    }
    for (const TTarget& target : targets) {
        const auto found = panelOf.find({target.IP, target.ID});
        TfraKorvaneDevice* panel = found == panelOf.end() ? nullptr : found->second;
        bool started = false;
        if (panel) {
            try {
                started = panel->StartUpdateTo(target.Version);
            } catch (const std::exception& e) {
                LogMain(e.what());
            }
        }
        if (started) {
            FBatchPending.insert({target.IP, target.ID});
        } else {
            // A start the panel did not make (the device is gone or no longer
            // waits, its file cannot be opened, its first line could not be
            // sent): it counts as failed at once.
            LogMain(FillText(lUpdateAllNotStarted, {ModelText(target.Model), target.ID, target.IP}));
            FBatchSummary.Add(TUploadResult::Failed);
        }
    }
    if (FBatchPending.empty()) {
        FBatchSummary.Log();
        const TBatchSummary summary = FBatchSummary;
        FBatchSummary.Clear();
        BatchFinished(summary);
    }
}

void TfrmMain::UploadResult(const TUploadRecord& record)
{
    if (FBatchPending.erase({record.IP, record.ID}) == 0) {
        return;
    }
    FBatchSummary.Add(record.Result);
    if (FBatchPending.empty()) {
        FBatchSummary.Log();
        const TBatchSummary summary = FBatchSummary;
        FBatchSummary.Clear();
        BatchFinished(summary);
    }
}

void TfrmMain::OpenFleet()
{
    if (!FFleetCore) {
        return;
    }
    if (!frmFleet) {
        const TFleetWindowServices services{
            FFleetCore->Fleet, FFleetCore->Runner, [this] { btUpdateAllClick(); },
            [this](const std::string& IP, const std::string& ID) { return ShowPanelOf(IP, ID); }};
        frmFleet = new TfrmFleet(services, this);
    }
    frmFleet->Open();
}

bool TfrmMain::ShowPanelOf(const std::string& IP, const std::string& ID)
{
    for (const TPanelSlot& slot : FPanels) {
        if (slot.Panel && slot.Device->IP() == IP && slot.Device->GetIDAsText() == ID) {
            sc->ensureWidgetVisible(slot.Panel, 0, 0);
            if (isMinimized()) {
                showNormal();
            }
            raise();
            activateWindow();
            return true;
        }
    }
    return false;
}

void TfrmMain::BatchFinished(const TBatchSummary& summary)
{
    FLastSummary = summary;
    if (frmFleet && frmFleet->isVisible()) {
        frmFleet->ShowSummary(summary);
        return;
    }
    if (frmFleet) {
        // Shown with it when the window is opened again.
        frmFleet->NoteSummary(summary);
    }
    if (!frmBatchDone) {
        frmBatchDone = new TfrmBatchDone(this);
        frmBatchDone->OnOpenFleet = [this] {
            OpenFleet();
            if (frmFleet) {
                frmFleet->ShowSummary(FLastSummary);
            }
        };
    }
    frmBatchDone->ShowSummary(summary, this);
}

void TfrmMain::FormResize()
{
    ReorderFrames();
}

void TfrmMain::FormClick()
{
    if (FLink) {
        FLink->Devices.CancelAll();
    }
}

void TfrmMain::btNetworkAdapterClick()
{
    try {
        SelectNetworkAdapter();
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

void TfrmMain::btDownloadFirmwaresClick()
{
    try {
        DownloadFirmwares();
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

void TfrmMain::btResetIPClick()
{
    try {
        IPReset();
    } catch (const std::exception& e) {
        wpResetIPTo30 = false;
        ShowError(e);
    }
}

void TfrmMain::btLanguageClick()
{
    try {
        ChangeLanguage(*FSettings);
        SetText();
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

void TfrmMain::btClearLogsClick()
{
    memLog->clear();
}

void TfrmMain::btUpdateAllClick()
{
    try {
        UpdateAllOutdated();
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

void TfrmMain::AppendLog(const std::string& line)
{
    memLog->appendPlainText(Q(line));
    memLog->moveCursor(QTextCursor::End);
    memLog->verticalScrollBar()->setValue(memLog->verticalScrollBar()->maximum());
    WriteLogFile(line);
}

void TfrmMain::WriteLogFile(const std::string& line)
{
    if (FServices.logFile) {
        FServices.logFile(line);
    }
}

void TfrmMain::ShowError(const std::exception& e)
{
    QMessageBox::critical(this, windowTitle(), QString::fromStdString(e.what()));
}

bool TfrmMain::IsWindowSurface(const QPoint& pos) const
{
    if (!rect().contains(pos)) {
        return false;
    }
    // The flat toolbar strip between and around its buttons is the window's
    // own surface; every other child is a control of its own.
    const QWidget* child = childAt(pos);
    return child == nullptr || child == pnlToolBox;
}

void TfrmMain::mousePressEvent(QMouseEvent* event)
{
    FSurfacePressed = event->button() == Qt::LeftButton && IsWindowSurface(event->position().toPoint());
    if (FSurfacePressed) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TfrmMain::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click =
        FSurfacePressed && event->button() == Qt::LeftButton && IsWindowSurface(event->position().toPoint());
    FSurfacePressed = false;
    if (!click) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    try {
        FormClick();
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

void TfrmMain::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TfrmMain::showEvent(QShowEvent* event)
{
    if (!FCentered) {
        FCentered = true;
        CenterOnScreen(this);
    }
    QWidget::showEvent(event);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == pnlToolBox) {
            btClearLogs->move(pnlToolBox->width() - ClearLogsFromRight, btClearLogs->y());
            btUpdateAll->move(pnlToolBox->width() - UpdateAllFromRight, btUpdateAll->y());
        } else if (watched == sc) {
            ReorderFrames();
        }
    }
    return QWidget::eventFilter(watched, event);
}
