#pragma once
// The device panel: shows one discovered interface (picture, model, ID, IP
// address, current version) and follows its upload state machine. It offers
// the local firmware versions while the interface waits for the operator,
// starts the upload (through StartUpload, the start every batch makes) and
// cancels it, and shows its progress. It only draws its record's state and
// never sets it (the core decides, before the panels are drawn, that a locked
// record has no firmware for its model). It refers to its device record and
// never owns it; the main window's panel column (TPanelColumn) creates and
// frees the panels in the task cycle, and calls TestNeedRefresh in the cycles
// in which the fleet says the interface changed.
//
// Beside its version list the panel marks an interface that runs a version
// newer than the one chosen in the list (both two ASCII digits, the order of
// TVersion::Less): a small mark in the free space between the list and
// "Start update", never over a control, with a tooltip that names both
// versions. The list follows the firmware folder while the device waits for
// the operator (RefreshVersionList).

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QFrame>
#include <QPointer>
#include <QRegion>
#include <QString>
#include <QWidget>

#include "link/classKorvaneDevice.h"
#include "link/uploadRecord.h"
#include "ui/shape.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class TAddressDoctor;
class TPanelBlinker;
class TUpdateVerifier;

class TfraKorvaneDevice : public QFrame {
    Q_OBJECT

public:
    // parent: the widget holding the panels (the main window's scroll box).
    explicit TfraKorvaneDevice(QWidget* parent = nullptr);
    ~TfraKorvaneDevice() override;
    TfraKorvaneDevice(const TfraKorvaneDevice&) = delete;
    TfraKorvaneDevice& operator=(const TfraKorvaneDevice&) = delete;

    // The timer shared by the panels that blink (not owned; the main
    // window's). Without one, the highlight of a panel that waits for the
    // operator is lit and stays lit.
    void SetBlinker(TPanelBlinker* blinker);
    // True while the green highlight border is drawn: lit when the device
    // starts to wait for the operator's start, toggled every 500 ms by the
    // blinker from then on, off in every other look.
    bool BorderLit() const;
    // True while the panel is one of the blinker's.
    bool Blinking() const;

    // The device shown (not owned).
    TKorvaneDevice* KorvaneDevice() const { return FKorvaneDevice; }
    // Stores the device and forgets the state drawn last, so the next
    // TestNeedRefresh draws the panel.
    void SetKorvaneDevice(TKorvaneDevice* value);
    // The device state the panel has drawn last.
    TKorvaneDeviceSM CurrenTtate() const { return FCurrenTtate; }

    // Redraws when the device's state has changed since the last drawing,
    // blinks only while the device waits for the operator's start, keeps the
    // progress bar current during an upload, and redraws the marks.
    void TestNeedRefresh();
    // Draws the whole panel for the state drawn last, in the current language.
    void RefreshAll();
    // Looks up the firmware file of the selected version (by the model and
    // the version: the one look-up for the upload, whose Start sends that
    // file) and opens it on the device, which records the version and counts
    // the file's lines, and closes it again: the file is held open only
    // during the upload (Start opens it afresh). Returns false (and logs the
    // file) when it cannot be opened.
    bool UpdateComboValueToDevice();

    // Where the panel reads the device's last update result (verified,
    // mismatch or a refused line) for its mark (not owned); nullptr: no mark.
    // A refused line leaves the upload look as it is (the record waits for
    // its time-out): the mark and the log tell of the refusal.
    void SetVerifier(const TUpdateVerifier* verifier);
    // The address doctor whose findings about this interface the panel
    // shows as a warning mark beside its IP address (not owned; may be
    // nullptr).
    void SetDoctor(const TAddressDoctor* doctor);
    // Shows, hides or redraws the mark of the last update result of the
    // device as the verifier has it (the result goes when the next upload on
    // the device starts); called on every refresh.
    void RefreshResultMark();
    // Shows the address doctor's findings about the interface, or hides the
    // mark when there are none; called on every refresh.
    void RefreshFindingMark();
    // Shows the mark of an interface that runs a version newer than the one
    // chosen in the list, while the list is shown, or hides it; called on
    // every refresh and at every choice.
    void RefreshNewerMark();
    // The firmware folder's files have changed: in the ready look, the
    // model's versions are listed again. The operator's choice stays while
    // its version is still listed (its file looked up again when another
    // file now holds it); otherwise the last version is chosen, as the ready
    // look chooses, and looked up. Any other look (an upload among them) is
    // left as it is, and so is a list that holds the same versions. A model
    // left without versions is the core's to decide (the no-firmware look).
    void RefreshVersionList();

    void btStartUploadClick();
    void btCancelClick();
    void cbKorvaneDeviceNewVersionChange();
    // The blinker's toggle: lights the highlight border, or puts it out.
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
    QPointer<TPanelBlinker> FBlinker;
    // The mark of the last update result, next to the current version.
    QLabel* imgUpdateResult = nullptr;
    QLabel* imgAddressFinding = nullptr;
    // The mark of an interface on a newer version than the one chosen,
    // between the list and "Start update".
    QLabel* imgNewerRunning = nullptr;

    void SetBorderLit(bool lit);
    void StartBlinking();
    void StopBlinking();
    void DrawNoFirmwareLook();
    void DrawWaitingLook();
    void DrawReadyLook();
    void DrawUploadLook();
    void SetOperatorControlsEnabled(bool enabled);
    // Opens the chosen file on the device (which counts it) and closes it
    // again; false (and the file logged) when it cannot be opened.
    bool CheckChosenFile();
    void LogFileProblem() const;
    // After a start or cancel that failed while the device still waits for
    // the operator: the chosen file is checked afresh and the list and the
    // buttons are offered again.
    void GiveControlsBack();
    void UpdateProgress();
    // The versions listed, in the list's order.
    std::vector<std::string> ListedVersions() const;
    // Fills the list with versions and chooses the one at index.
    void FillVersionList(const std::vector<std::string>& versions, int index);

    TKorvaneDevice* FKorvaneDevice = nullptr;
    TKorvaneDeviceSM FCurrenTtate = ldInvalid;
    // The version chosen in the list and its file, looked up when it was
    // chosen (UpdateComboValueToDevice): what Start sends.
    std::string FChosenVersion;
    std::string FChosenFile;
    const TUpdateVerifier* FVerifier = nullptr;
    const TAddressDoctor* FDoctor = nullptr;
    std::optional<TUploadResult> FMarkResult; // what the mark shows; nullopt: hidden
    QString FMarkToolTip;
};
