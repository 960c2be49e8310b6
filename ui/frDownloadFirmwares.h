#pragma once
// The firmware download dialog: runs the whole download 200 ms after it
// appears, shows its log, and enables OK at the end. The end of the program
// (EndDialogs) closes it at any time, and stops the download before its next
// request.

#include <functional>
#include <string>

#include <QDialog>

class QCloseEvent;
class QKeyEvent;
class QShowEvent;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class THttpClient;
class TFirmwareServer;

class TfrmDownloadFirmwares : public QDialog {
    Q_OBJECT

public:
    // Requests go through http to the addresses of server.
    TfrmDownloadFirmwares(THttpClient& http, const TFirmwareServer& server, QWidget* parent = nullptr);

    // Sets the texts, arms the start timer, shows the dialog modally and
    // returns when it is closed.
    void Download();

    // Called right before the first request and right after the last one:
    // the main window holds the device link (no task cycle, no datagram
    // handled) in between.
    std::function<void()> OnHold;
    std::function<void()> OnResume;

    // The whole download; run once by the start timer.
    void DownloadProcess();
    // Appends s as the newest line of the dialog's log.
    void Log(const std::string& s);
    // Files written by the last download.
    int TotalDownloadedFiles() const { return FTotalDownloadedFiles; }

    // No cancel: Escape, the window manager's close and reject() do nothing;
    // only OK closes the dialog, and OK is enabled once the download ended.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Centred once shown, when its frame is known (as the other dialogs).
    void showEvent(QShowEvent* event) override;

private:
    QPlainTextEdit* memLog = nullptr;
    QPushButton* btOK = nullptr;
    QTimer* tmrStart = nullptr;

    void tmrStartTimer();

    THttpClient& http;
    const TFirmwareServer& FServer;
    int FTotalDownloadedFiles = 0;
};
