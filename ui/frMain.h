#pragma once
// The main window: toolbar, the scroll box with one device panel per
// discovered interface, and the main log. It owns the UDP endpoint, the
// device list, the response processor and the pinger for the whole run,
// finishes start-up from its start timer (download when the firmware folder
// is empty, then the network adapter choice) and then runs the task cycle
// every 50 ms. LogMain writes to its log (and to the log file, if any).

#include <memory>
#include <string>

#include <QFile>
#include <QList>
#include <QString>
#include <QWidget>

#include "link/classKorvaneDevices.h"
#include "link/classPingSender.h"
#include "link/classResponseProcessor.h"
#include "link/logMain.h"
#include "link/taskCycle.h"
#include "platform/httpClient.h"
#include "platform/settingsStore.h"
#include "platform/udpEndpoint.h"

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QSplitter;
class QTimer;
class QToolButton;
class TTaskTimer;
class TfraKorvaneDevice;

// What the window talks to the outside world through. Empty members get the
// real implementations; tests pass fakes.
struct TMainServices {
    TUdpEndpoint* endpoint = nullptr;   // not owned; nullptr: a TQtUdpEndpoint on port 13724
    TSettingsStore* settings = nullptr; // not owned; nullptr: a TQtSettingsStore
    THttpClient* http = nullptr;        // not owned; nullptr: a TQtHttpClient for each download
    QString logFile;                    // when set, every main-log and download-log line is appended here
};

class TfrmMain : public QWidget {
    Q_OBJECT

public:
    explicit TfrmMain(const TMainServices& services = {}, QWidget* parent = nullptr);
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
    // One task cycle: pinger, state machines, removal (with the panels of the
    // removed records), then panel creation and refresh. Throws what a step
    // throws; the task timer reports it.
    void Tasks();
    // The device panels, in creation order.
    QList<TfraKorvaneDevice*> Panels() const;

    // The flows of the toolbar (and of the start sequence).
    void SelectNetworkAdapter();
    void DownloadFirmwares();
    void IPReset();

    // Handlers.
    void FormResize();
    void FormClick();
    void btNetworkAdapterClick();
    void btDownloadFirmwaresClick();
    void btResetIPClick();
    void btLanguageClick();
    void btClearLogsClick();
    void UDPServerUDPRead(const TIdBytes& AData, const std::string& peerIP);
    void tmrVerifyTimer();

    TKorvaneDevices* KorvaneDevices() const { return FKorvaneDevices.get(); }
    TUdpEndpoint& UDPServer() const { return *FUDPServer; }

    QWidget* pnlToolBox = nullptr;
    QToolButton* btNetworkAdapter = nullptr;
    QToolButton* btDownloadFirmwares = nullptr;
    QToolButton* btResetIP = nullptr;
    QToolButton* btLanguage = nullptr;
    QToolButton* btClearLogs = nullptr;
    QScrollArea* sc = nullptr;
    QWidget* scContent = nullptr; // the widget inside sc that holds the panels
    QSplitter* Splitter1 = nullptr;
    QPlainTextEdit* memLog = nullptr;
    QLabel* imgMIRAVOONE = nullptr;
    QLabel* imgMIRAVOTWO = nullptr;
    QTimer* tmrVerify = nullptr;
    TTaskTimer* tmrTasks = nullptr;

protected:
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
    // The panel steps of the task cycle.
    void RemovePanelsOf(const TKorvaneDevice& device);
    void CreateMissingPanels();
    void RefreshPanels();

    std::unique_ptr<TUdpEndpoint> FOwnEndpoint;
    TUdpEndpoint* FUDPServer = nullptr;
    std::unique_ptr<TSettingsStore> FOwnSettings;
    TSettingsStore* FSettings = nullptr;
    THttpClient* FHttp = nullptr;

    std::unique_ptr<TKorvaneDevices> FKorvaneDevices;
    std::unique_ptr<TResponseProcessor> FResponseProcessor;
    std::unique_ptr<TPingSender> FPingSender;
    std::unique_ptr<TTaskCycle> FTaskCycle;

    QFile FLogFile;
    TLogSink FPreviousMainSink;
    TLogSink FPreviousCopySink;
    bool FCreationFailed = false;
    bool FCycleErrorLogged = false;
    bool FSurfacePressed = false;
    bool FCentered = false;
};

// The one main window (nullptr while there is none).
extern TfrmMain* frmMain;
