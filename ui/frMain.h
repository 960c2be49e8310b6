#pragma once
// The main window: toolbar, the scroll box with one device panel per
// discovered interface (the panel column, TPanelColumn), and the main log.
// It is handed the UDP endpoint, the device link and the other services of
// the run (built and owned by the program's composition root), finishes
// start-up from its start timer (TStartSequence: download when the firmware
// folder is empty, then the network adapter choice) and then drives the task
// cycle every 50 ms. LogMain writes to its log (and to the log file, if any).

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <QList>
#include <QString>
#include <QWidget>

#include "fleet/batchSummary.h"
#include "fleet/fleetCore.h"
#include "link/deviceLink.h"
#include "link/logMain.h"
#include "platform/httpClient.h"
#include "platform/networkAdapters.h"
#include "platform/settingsStore.h"
#include "platform/udpEndpoint.h"
#include "store/serverAddress.h"

class QAction;
class QCloseEvent;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QScrollArea;
class QSplitter;
class QTimer;
class QToolButton;
class TPanelBlinker;
class TPanelColumn;
class TStartSequence;
class TTaskTimer;
class TfraKorvaneDevice;
class TfrmBatchDone;
class TfrmFleet;
class TLogKeeper;

// What the window talks to the outside world through, for the whole run.
// None of it is owned by the window (but the fleet it makes when none is
// given).
struct TMainServices {
    TUdpEndpoint& endpoint;                // every datagram to and from the interfaces
    TSettingsStore& settings;              // the stored language choice
    THttpClient& http;                     // the firmware download's requests
    TTaskTimer& taskTimer;                 // runs the task cycle every 50 ms
    TDeviceLink& link;                     // device list, response processor, pinger, task cycle
    TFleetCore& core;                      // the fleet and batch runner over link
    const TFirmwareServer& firmwareServer; // where the download fetches from
    TLogSink logFile;                      // gets every main-log and download-log line; may be empty
    TNetworkAdapters* adapters = nullptr;  // this PC's adapters for the address doctor; nullptr: none known
    THeldLocks* heldLocks = nullptr;       // the file of held locks observing link; nullptr: none
};

class TfrmMain : public QWidget {
    Q_OBJECT

public:
    explicit TfrmMain(const TMainServices& services, QWidget* parent = nullptr);
    ~TfrmMain() override;
    TfrmMain(const TfrmMain&) = delete;
    TfrmMain& operator=(const TfrmMain&) = delete;

    // True when creation stopped because the firmware folder could not be
    // created (the operator has been told); the program then ends.
    bool CreationFailed() const { return FCreationFailed; }

    // Applies the language texts to the captions and redraws every panel.
    void SetText();
    // Stacks the device panels from the top of the scroll box, in creation
    // order, 1 pixel apart, 25 pixels narrower than the scroll box.
    void ReorderFrames();
    // One task cycle: the core's (TFleetCore::Tasks: pinger, state machines,
    // removal with the panels of the removed records, the batch runner's and
    // the fleet's steps), then panel creation and refresh (TPanelColumn::Sync).
    // Throws what a step throws; the task timer reports it. Only the panels
    // that are new or whose interface the fleet says changed are touched,
    // each once, and the column is stacked again at most once, when panels
    // came or went.
    void Tasks();
    // The device panels, in creation order (a copy of the panel column's list).
    QList<TfraKorvaneDevice*> Panels() const;
    // The one timer that blinks the highlight of every panel that waits for
    // the operator.
    const TPanelBlinker& Blinker() const { return *FBlinker; }

    // The flows of the toolbar (and of the start sequence).
    void SelectNetworkAdapter();
    void DownloadFirmwares();
    void IPReset();
    // The start's question about the interfaces an earlier run left locked
    // (a crash, kill -9, a power loss), asked once the adapter is chosen and
    // the port is held: the file of held locks is adopted (its uploads
    // journaled as interrupted) and, when it lists pairs, a dialog names
    // them with the time that run ended; Release (the default) sends each
    // opUnlock and takes it out of the file, Keep locked leaves the file as
    // it is (one log line says so).
    void AskHeldLocks();
    // "Update all outdated": plans a batch (the batch runner's) over every
    // interface that waits for its start and whose preselected (highest
    // local) version is newer than its own; with nothing to update, one log
    // line says so. Otherwise the confirmation lists the plan, and on
    // confirmation the runner starts every planned upload as "Start update"
    // does (TBatchRunner::StartReady: its log lines and summary). Pressed
    // while a batch is still without all its results, the new uploads join
    // that batch. With the Fleet window's "Batches also take those still
    // waiting for their lock" checked, those are planned too.
    void UpdateAllOutdated();
    // True while a batch has uploads without a result.
    bool BatchRunning() const { return FCore && FCore->Runner.Running(); }
    // The fleet and the batch runner the window drives (nullptr until
    // creation has attached the device link).
    TFleetCore* Core() const { return FCore; }

    // The Fleet window (Ctrl+L, and the panel area's menu): made when first
    // opened, then shown again.
    void OpenFleet();
    // The Fleet window; nullptr until it is first opened.
    TfrmFleet* FleetWindow() const { return frmFleet; }
    // Scrolls the panel of the interface (IP text, ID) into sight and
    // raises the window; false when the interface has no panel.
    bool ShowPanelOf(const std::string& IP, const std::string& ID);
    // The end of a batch (the runner's summary): the Fleet window shows it
    // when open; otherwise a box beside the window does, with a button that
    // opens the Fleet window, and "Retry failed" (enabled while the
    // batch's results allow a retry and no batch runs).
    void BatchFinished(const TBatchSummary& summary);

    // The end of the run, when the window closes or the program is told to
    // end (SIGTERM, SIGINT, SIGHUP): the task cycle stops, received
    // datagrams are no longer handled, and every interface this program
    // asked to lock is released (TDeviceLink::ReleaseAll: an upload under
    // way is cancelled with its log line and journal row, one sent whole
    // gets its final datagram, and those waiting to be seen again end as
    // not seen). OnEndRun, when set, is called first. Runs once; later calls
    // do nothing.
    void EndRun();
    bool RunEnded() const { return FRunEnded; }
    // The program is told to end (SIGTERM, SIGINT, SIGHUP): every dialog of
    // ours that is open closes as rejected and none opens from now on
    // (EndDialogs, ui/uiDialogs.h), then EndRun, as at a close, without a
    // question. The flows whose dialogs were closed go no further; the
    // caller then ends the event loops (the program: QCoreApplication::exit).
    // Throws what EndRun throws.
    void EndProgram();
    std::function<void()> OnEndRun;
    // The uploads under way: records in ldWaitNext whose upload is open.
    std::size_t UploadsRunning() const;

    // Handlers.
    void FormResize();
    void FormClick();
    void btNetworkAdapterClick();
    void btDownloadFirmwaresClick();
    void btResetIPClick();
    void btLanguageClick();
    void btClearLogsClick();
    void btUpdateAllClick();
    void UDPServerUDPRead(const TIdBytes& AData, const std::string& peerIP, const TReceiveInfo& info = {});
    void tmrVerifyTimer();

    // The device list; nullptr until creation has attached the device link
    // (never, when the firmware folder could not be created).
    TKorvaneDevices* KorvaneDevices() const { return FLink ? &FLink->Devices : nullptr; }
    TUdpEndpoint& UDPServer() const { return *FUDPServer; }

protected:
    // Closing with uploads under way asks first (Stop, the default, or keep
    // running); then EndRun.
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void FormCreate();
    void AppendLog(const std::string& line);
    void WriteLogFile(const std::string& line);
    void ShowError(const std::exception& e);
    bool IsWindowSurface(const QPoint& pos) const;
    // Places "Update all outdated" in the toolbar's free space between
    // "Language" and "Clear LOGs", or hides it where there is none.
    void PlaceUpdateAllButton();
    // The menu of the panel area, at globalPos (a right click on the empty
    // area or on a panel).
    void ShowPanelMenu(const QPoint& globalPos);
    // Asks whether to stop count running uploads and quit: true for Stop.
    bool ConfirmStopUploads(std::size_t count);
    // After each task cycle: the Fleet window's progress and "Retry failed"
    // of the Fleet window and of the box at the end of a batch.
    void BatchCycle();

    QWidget* pnlToolBox = nullptr;
    QToolButton* btNetworkAdapter = nullptr;
    QToolButton* btDownloadFirmwares = nullptr;
    QToolButton* btResetIP = nullptr;
    QToolButton* btLanguage = nullptr;
    QToolButton* btClearLogs = nullptr;
    QToolButton* btUpdateAll = nullptr;
    // "Update all outdated" with its shortcut, Ctrl+U: in the panel area's
    // menu, on the toolbar button and on the window.
    QAction* actUpdateAll = nullptr;
    // The Fleet window with its shortcut, Ctrl+L: in the panel area's menu
    // and on the window.
    QAction* actFleet = nullptr;
    // The menu of the panel area (right click on it or on a panel).
    QMenu* mnuPanels = nullptr;
    QScrollArea* sc = nullptr;
    QWidget* scContent = nullptr; // the widget inside sc that holds the panels
    QSplitter* Splitter1 = nullptr;
    QPlainTextEdit* memLog = nullptr;
    // Appends to memLog and folds its older lines (see TLogKeeper).
    std::unique_ptr<TLogKeeper> FLogKeeper;
    QLabel* imgMIRAVOONE = nullptr;
    QLabel* imgMIRAVOTWO = nullptr;
    QTimer* tmrVerify = nullptr;
    TTaskTimer* tmrTasks = nullptr; // the run's task timer (not owned)
    TPanelBlinker* FBlinker = nullptr;
    // The device panels in the scroll box: made, stacked, drawn and freed.
    std::unique_ptr<TPanelColumn> FColumn;
    // What the start timer runs, and the adapter choice and held-locks question.
    std::unique_ptr<TStartSequence> FStart;

    TMainServices FServices;
    TUdpEndpoint* FUDPServer = nullptr;
    TSettingsStore* FSettings = nullptr;
    THttpClient* FHttp = nullptr;
    TDeviceLink* FLink = nullptr; // attached by FormCreate

    TFleetCore* FCore = nullptr;           // attached by FormCreate
    TfrmFleet* frmFleet = nullptr;         // owned as a child
    TfrmBatchDone* frmBatchDone = nullptr; // owned as a child
    TBatchSummary FLastSummary;            // of the last batch that ended

    TLogSink FPreviousMainSink;
    TLogSink FPreviousCopySink;

    bool FCreationFailed = false;
    bool FRunEnded = false;
    bool FCycleErrorLogged = false;
    int FCyclesSinceReturnFree = 0;
    bool FSurfacePressed = false;
    bool FCentered = false;
};

// The one main window (nullptr while there is none).
extern TfrmMain* frmMain;
