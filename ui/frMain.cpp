#include "ui/frMain.h"

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include <QAction>
#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "fleet/updatePlan.h"
#include "link/defines.h"
#include "platform/heapMemory.h"
#include "platform/qt/taskTimer.h"
#include "store/firmwareManager.h"
#include "texts/language.h"
#include "ui/frBatchDone.h"
#include "ui/frDownloadFirmwares.h"
#include "ui/frFleet.h"
#include "ui/frResetIP.h"
#include "ui/frUpdateAll.h"
#include "ui/frameKorvaneDevice.h"
#include "ui/logKeeper.h"
#include "ui/panelBlinker.h"
#include "ui/panelColumn.h"
#include "ui/startSequence.h"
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
// "Update all outdated" as an icon button in the toolbar's free space, which
// opens between btLanguage (ends at 522) and btClearLogs once the window is
// wider than at its start: 6 pixels right of btLanguage, as the toolbar's
// buttons stand, and shown only while it keeps 6 pixels from btClearLogs.
constexpr int UpdateAllLeft = 447 + 75 + 6;
constexpr int UpdateAllSize = 24;
constexpr int ToolBarGap = 6;
// Task cycles between two returns of the heap's free pages to the system
// (platform/heapMemory.h): every 10 s. A return takes about a millisecond
// on a heap of tens of megabytes left in pieces.
constexpr int ReturnFreeHeapCycles = 200;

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
    // The fleet's windows go before the fleet they show.
    delete frmFleet;
    frmFleet = nullptr;
    delete frmBatchDone;
    frmBatchDone = nullptr;
    if (FCore) {
        FCore->Runner.OnFinished = {};
    }
    tmrVerify->stop();
    tmrTasks->Stop();
    tmrTasks->SetTask({});
    pnlToolBox->removeEventFilter(this);
    sc->removeEventFilter(this);
    // The interfaces were released by EndRun when the window closed or the
    // program was told to end; nothing more is sent here.
    FUDPServer->SetReadHandler({});
    FUDPServer->Close();
    if (FLink) {
        FLink->Cycle.OnRemoving = {};
    }
    FColumn.reset();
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
    btUpdateAll = MakeToolButton(pnlToolBox, "btUpdateAll", {UpdateAllLeft, 2, UpdateAllSize, UpdateAllSize},
                                 ":/images/updateall.png");
    btUpdateAll->setToolButtonStyle(Qt::ToolButtonIconOnly);
    btUpdateAll->hide(); // until the toolbar has room for it (PlaceUpdateAllButton)
    actUpdateAll = new QAction(QIcon(QStringLiteral(":/images/updateall.png")), QString(), this);
    actUpdateAll->setObjectName(QStringLiteral("actUpdateAll"));
    actUpdateAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    actUpdateAll->setShortcutContext(Qt::WindowShortcut);
    actUpdateAll->setShortcutVisibleInContextMenu(true);
    addAction(actUpdateAll);
    actFleet = new QAction(this);
    actFleet->setObjectName(QStringLiteral("actFleet"));
    actFleet->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    actFleet->setShortcutContext(Qt::WindowShortcut);
    actFleet->setShortcutVisibleInContextMenu(true);
    addAction(actFleet);
    // The menu is where further actions on the interfaces shown go.
    mnuPanels = new QMenu(this);
    mnuPanels->setObjectName(QStringLiteral("mnuPanels"));
    mnuPanels->addAction(actUpdateAll);
    mnuPanels->addAction(actFleet);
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
    // A right click on the empty area, or on a panel (whose own parts leave
    // it to the area), opens the panel area's menu.
    scContent->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(scContent, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { ShowPanelMenu(scContent->mapToGlobal(pos)); });
    sc->setWidget(scContent);
    sc->installEventFilter(this);

    memLog = new QPlainTextEdit(Splitter1);
    memLog->setObjectName(QStringLiteral("memLog"));
    SetUpLogView(memLog);
    ApplyKorvaneDarkSheet(memLog);
    FLogKeeper = std::make_unique<TLogKeeper>(memLog);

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
    FColumn = std::make_unique<TPanelColumn>(*sc, *scContent, *FBlinker, *FUDPServer);

    tmrVerify = new QTimer(this);
    tmrVerify->setObjectName(QStringLiteral("tmrVerify"));
    tmrVerify->setSingleShot(true);
    tmrVerify->setInterval(200);
    connect(tmrVerify, &QTimer::timeout, this, [this] { tmrVerifyTimer(); });

    // An error that ends a cycle early is logged once, and again only after
    // a cycle has completed without one.
    tmrTasks = &FServices.taskTimer;
    FStart = std::make_unique<TStartSequence>(TStartServices{*this, *FUDPServer, *tmrTasks, FServices.adapters,
                                                             FServices.heldLocks, [this] { DownloadFirmwares(); },
                                                             [this] { return FRunEnded; }});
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
    connect(actUpdateAll, &QAction::triggered, this, [this] { btUpdateAllClick(); });
    connect(actFleet, &QAction::triggered, this, [this] { OpenFleet(); });
}

void TfrmMain::FormCreate()
{
    LoadLanguage(*FSettings);
    SetText();

    if (!MakeFirmwareFolder()) {
        ShowCriticalBox(this, windowTitle(), Q(lErrorDisk));
        FCreationFailed = true;
        return;
    }

    FLink = &FServices.link;
    FLink->Cycle.OnRemoving = [this](TKorvaneDevice& device) { FColumn->Remove(device); };
    FCore = &FServices.core;
    FColumn->Attach(*FLink, FCore->Fleet);
    FStart->SetLink(FLink);
    FCore->Runner.OnFinished = [this](const TBatchSummary& summary) { BatchFinished(summary); };
    FUDPServer->SetReadHandler([this](const TIdBytes& AData, const std::string& peerIP, const TReceiveInfo& info) {
        UDPServerUDPRead(AData, peerIP, info);
    });
}

void TfrmMain::SetText()
{
    btNetworkAdapter->setText(Q(lbtNetworkAdapter));
    btDownloadFirmwares->setText(Q(lbtDownloadFirmwares));
    btResetIP->setText(Q(lbtResetIP));
    btClearLogs->setText(Q(lbtClearLogs));
    const std::string shortcut = actUpdateAll->shortcut().toString(QKeySequence::NativeText).toStdString();
    btUpdateAll->setToolTip(Q(FillText(lbtUpdateAll, {shortcut})));
    actUpdateAll->setText(Q(lUpdateAllTitle));
    actUpdateAll->setToolTip(btUpdateAll->toolTip());
    actFleet->setText(Q(lFleetOpen));
    if (frmFleet) {
        frmFleet->SetText();
    }
    if (!FLink) {
        return;
    }
    // Which records waiting for their start have no firmware is the core's
    // to decide, before any panel is drawn.
    FCore->Fleet.RefreshCatalogue();
    FColumn->RedrawAll();
}

QList<TfraKorvaneDevice*> TfrmMain::Panels() const
{
    return FColumn->Panels();
}

void TfrmMain::ReorderFrames()
{
    if (FColumn) {
        FColumn->Reorder();
    }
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
        FCore->Tasks();
    } catch (...) {
        failure = std::current_exception();
    }
    // What arrived meanwhile leaves the system's receive buffer before the
    // panels are drawn (hundreds of new ones take long): it is handed over
    // from the event loop after this cycle.
    FUDPServer->Drain();
    FColumn->Sync();
    BatchCycle();
    // What panels and uploads that are gone left free goes back to the
    // system, so that a burst of them does not stay in the process for good.
    if (++FCyclesSinceReturnFree >= ReturnFreeHeapCycles) {
        FCyclesSinceReturnFree = 0;
        ReturnFreeHeap();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void TfrmMain::tmrVerifyTimer()
{
    tmrVerify->stop();
    FStart->Run();
}

void TfrmMain::UDPServerUDPRead(const TIdBytes& AData, const std::string& peerIP, const TReceiveInfo& info)
{
    // An error ends the handling of this datagram only; the endpoint logs
    // it (its read error handler) and goes on with the next one.
    if (FLink) {
        FLink->Processor.GotResponse(AData, peerIP, info);
    }
}

void TfrmMain::SelectNetworkAdapter()
{
    FStart->ChooseAdapter();
}

void TfrmMain::AskHeldLocks()
{
    FStart->AskHeldLocks();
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
        if (tasksWereRunning && !FRunEnded) {
            tmrTasks->Start();
        }
    };
    dialog.Download();
    if (FCore) {
        FCore->Fleet.RefreshCatalogue();
    }
}

void TfrmMain::IPReset()
{
    {
        TfrmResetIP dialog(this);
        dialog.SetInterfaceCount(FLink ? FLink->Devices.Count() : 0);
        RunModal(dialog);
    }
    wpResetIPTo30 = false;
}

void TfrmMain::UpdateAllOutdated()
{
    if (!FLink || FRunEnded) {
        return;
    }
    TPlanChoice choice;
    choice.Mode = TPlanChoice::TMode::AllOutdated;
    choice.JoinWaiting = true;
    const TUpdatePlan plan = FCore->Runner.Plan(choice);
    if (plan.Updates().empty()) {
        LogMain(FillText(lUpdateAllNothing, {std::to_string(plan.SkippedFor(TPlanSkip::AlreadyCurrent)),
                                             std::to_string(plan.SkippedFor(TPlanSkip::NoFirmware)),
                                             std::to_string(plan.SkippedFor(TPlanSkip::Busy)),
                                             std::to_string(plan.SkippedFor(TPlanSkip::Newer))}));
        return;
    }
    {
        TfrmUpdateAll dialog(plan, this);
        // The run may have ended while the confirmation was open (a signal).
        if (!dialog.Confirm() || FRunEnded) {
            return;
        }
    }
    // The task cycle ran while the dialog was open: the runner looks each
    // interface up again by its pair.
    FCore->Runner.StartReady(plan);
    // The panels of the uploads started show it at once.
    FCore->Fleet.TellWatchers();
    FColumn->Sync();
    BatchCycle();
}

std::size_t TfrmMain::UploadsRunning() const
{
    std::size_t count = 0;
    if (FLink) {
        for (std::size_t i = 0; i < FLink->Devices.Count(); ++i) {
            const TKorvaneDevice& device = FLink->Devices.Items(i);
            count += device.State() == ldWaitNext && device.UploadOpen() ? 1 : 0;
        }
    }
    return count;
}

void TfrmMain::EndRun()
{
    if (FRunEnded) {
        return;
    }
    FRunEnded = true;
    if (OnEndRun) {
        OnEndRun();
    }
    // Nothing may lock an interface again: no more task cycles, no more
    // replies handled.
    tmrVerify->stop();
    tmrTasks->Stop();
    FUDPServer->SetReadHandler({});
    if (FLink) {
        FLink->ReleaseAll();
    }
}

void TfrmMain::EndProgram()
{
    // First, so that nothing the release brings about (the end of a batch)
    // opens a window.
    EndDialogs();
    EndRun();
}

bool TfrmMain::ConfirmStopUploads(std::size_t count)
{
    return AskTwoWay(this, windowTitle(), Q(FillText(lCloseUploadsRunning, {std::to_string(count)})), Q(lStop),
                     Q(lKeepRunning),
                     {QStringLiteral("frmCloseQuestion"), QStringLiteral("btStop"), QStringLiteral("btKeepRunning")});
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    if (!FRunEnded) {
        const std::size_t running = UploadsRunning();
        // The question may outlast the run: a signal ends it meanwhile.
        if (running > 0 && !ConfirmStopUploads(running) && !FRunEnded) {
            event->ignore();
            return;
        }
        try {
            EndRun();
        } catch (const std::exception& e) {
            // Whatever could not be released is logged; the window closes.
            LogMain(e.what());
        }
    }
    QWidget::closeEvent(event);
}

void TfrmMain::PlaceUpdateAllButton()
{
    const int clearLogsLeft = pnlToolBox->width() - ClearLogsFromRight;
    const bool room = UpdateAllLeft + UpdateAllSize + ToolBarGap <= clearLogsLeft;
    btUpdateAll->move(UpdateAllLeft, btUpdateAll->y());
    btUpdateAll->setVisible(room);
}

void TfrmMain::ShowPanelMenu(const QPoint& globalPos)
{
    actUpdateAll->setEnabled(FLink != nullptr && !FRunEnded);
    actFleet->setEnabled(FCore != nullptr);
    mnuPanels->popup(globalPos);
}

void TfrmMain::OpenFleet()
{
    if (!FCore) {
        return;
    }
    if (!frmFleet) {
        const TFleetWindowServices services{
            FCore->Fleet, FCore->Runner, [this] { btUpdateAllClick(); },
            [this](const std::string& IP, const std::string& ID) { return ShowPanelOf(IP, ID); }};
        frmFleet = new TfrmFleet(services, this);
    }
    frmFleet->Open();
}

bool TfrmMain::ShowPanelOf(const std::string& IP, const std::string& ID)
{
    TfraKorvaneDevice* panel = FColumn->PanelOf(IP, ID);
    if (!panel) {
        return false;
    }
    sc->ensureWidgetVisible(panel, 0, 0);
    if (isMinimized()) {
        showNormal();
    }
    raise();
    activateWindow();
    return true;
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
    // The program ends: no box opens.
    if (DialogsEnded()) {
        return;
    }
    if (!frmBatchDone) {
        frmBatchDone = new TfrmBatchDone(this);
        frmBatchDone->OnOpenFleet = [this] {
            OpenFleet();
            if (frmFleet) {
                frmFleet->ShowSummary(FLastSummary);
            }
        };
        frmBatchDone->OnRetryFailed = [this] {
            if (FCore && !FRunEnded) {
                RetryFailedBatch(FCore->Runner);
                BatchCycle();
            }
        };
    }
    const TBatchRunner* runner = FCore ? &FCore->Runner : nullptr;
    frmBatchDone->ShowSummary(summary, this, runner ? runner->Retried() : 0,
                              runner && !runner->Running() && runner->RetryableCount() > 0);
}

void TfrmMain::BatchCycle()
{
    if (!FCore) {
        return;
    }
    if (frmFleet) {
        frmFleet->CycleDone();
    }
    if (frmBatchDone && frmBatchDone->isVisible()) {
        const TBatchRunner& runner = FCore->Runner;
        frmBatchDone->SetRetryable(!runner.Running() && runner.RetryableCount() > 0);
    }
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
    FLogKeeper->Clear();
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
    FLogKeeper->Append(Q(line));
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
    ShowErrorBox(this, e);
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
            PlaceUpdateAllButton();
        } else if (watched == sc) {
            ReorderFrames();
        }
    }
    return QWidget::eventFilter(watched, event);
}
