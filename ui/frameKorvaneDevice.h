#pragma once
// The device panel: shows one discovered interface (picture, model, ID, IP
// address, current version) and follows its upload state machine. It offers
// the local firmware versions while the interface waits for the operator,
// starts and cancels the upload, and shows its progress. It refers to its
// device record and never owns it; the main window's task cycle creates and
// frees the panels and calls TestNeedRefresh once per cycle.

#include <QColor>
#include <QFrame>
#include <QWidget>

#include "link/classKorvaneDevice.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// A rectangle outline drawn inside the widget's area with a pen of the given
// colour and width; transparent inside and to the mouse.
class TShape : public QWidget {
    Q_OBJECT

public:
    TShape(QWidget* parent, const QColor& color, int penWidth);

    QColor PenColor() const { return FColor; }
    int PenWidth() const { return FPenWidth; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor FColor;
    int FPenWidth;
};

class TfraKorvaneDevice : public QFrame {
    Q_OBJECT

public:
    // parent: the widget holding the panels (the main window's scroll box).
    explicit TfraKorvaneDevice(QWidget* parent = nullptr);

    // The device shown (not owned).
    TKorvaneDevice* KorvaneDevice() const { return FKorvaneDevice; }
    // Stores the device and forgets the state drawn last, so the next
    // TestNeedRefresh draws the panel.
    void SetKorvaneDevice(TKorvaneDevice* value);
    // The device state the panel has drawn last.
    TKorvaneDeviceSM CurrenTtate() const { return FCurrenTtate; }

    // Redraws when the device's state has changed since the last drawing,
    // runs the blinker only while the device waits for the operator's start,
    // and keeps the progress bar current during an upload.
    void TestNeedRefresh();
    // Draws the whole panel for the state drawn last, in the current language.
    void RefreshAll();
    // Opens the firmware file of the selected version on the device, which
    // records the version and counts the file's lines, and closes it again:
    // the file is held open only during the upload (Start opens it afresh).
    // Returns false (and logs the file) when it cannot be opened.
    bool UpdateComboValueToDevice();

    void btStartUploadClick();
    void btCancelClick();
    void cbKorvaneDeviceNewVersionChange();
    void tmrBlinkerTimer();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TShape* shape = nullptr;
    TShape* shapeHighlight = nullptr;
    QLabel* imgKorvaneDevice = nullptr;
    QLabel* lbKorvaneDeviceName = nullptr;
    QLabel* lbKorvaneDeviceIP = nullptr;
    QLabel* lbKorvaneDeviceCurrentVersion = nullptr;
    QLabel* lbKorvaneDeviceNewVersion = nullptr;
    QComboBox* cbKorvaneDeviceNewVersion = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* lbKorvaneDeviceTurnOffMessage = nullptr;
    QPushButton* btStartUpload = nullptr;
    QPushButton* btCancel = nullptr;
    QTimer* tmrBlinker = nullptr;

    void DrawNoFirmwareLook();
    void DrawWaitingLook();
    void DrawReadyLook();
    void DrawUploadLook();
    void SetOperatorControlsEnabled(bool enabled);
    // Opens the file of the selected version on the device and leaves it
    // open; false (and the file logged) when it cannot be opened.
    bool OpenSelectedFile();
    // After a start or cancel that failed while the device still waits for
    // the operator: the file is opened afresh and the list and the buttons
    // are offered again.
    void GiveControlsBack();
    void UpdateProgress();

    TKorvaneDevice* FKorvaneDevice = nullptr;
    TKorvaneDeviceSM FCurrenTtate = ldInvalid;
};
