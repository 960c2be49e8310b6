#pragma once
// The main window's start-up, run once by its start timer: the firmware
// download when the firmware folder holds no firmware file, then the network
// adapter choice (the endpoint is opened on the address chosen), then the
// question about the interfaces an earlier run left locked, and then the task
// timer. An error stops it where it is raised: the task timer is not started,
// so nothing is broadcast in this run, and the operator is told (another
// program holding the port is named as such). The adapter choice and the
// question are flows of their own, which the window also runs from its
// toolbar. Once the program is told to end (EndDialogs, ui/uiDialogs.h) the
// start-up goes no further: the dialog open then closes as rejected, and no
// later step runs.

#include <functional>

class QWidget;
class TDeviceLink;
class THeldLocks;
class TNetworkAdapters;
class TTaskTimer;
class TUdpEndpoint;

// What the start-up works with (none of it owned).
struct TStartServices {
    QWidget& window;                         // the dialogs' and messages' parent (and their title)
    TUdpEndpoint& endpoint;                  // opened by the adapter choice
    TTaskTimer& taskTimer;                   // started at the end
    TNetworkAdapters* adapters = nullptr;    // this PC's adapters for the address doctor; nullptr: none known
    THeldLocks* heldLocks = nullptr;         // the file of held locks; nullptr: none
    std::function<void()> downloadFirmwares; // the window's download flow
    std::function<bool()> runEnded;          // true once the window's run has ended
};

class TStartSequence {
public:
    explicit TStartSequence(TStartServices services);

    // The device link, once the window has it (nullptr until then): the
    // adapter choice tells it where the endpoint listens.
    void SetLink(TDeviceLink* link) { FLink = link; }

    // The start-up (the start timer's event, once the timer is stopped).
    // Throws nothing: an error is shown and ends it.
    void Run();
    // The network adapter choice: the dialog, then the endpoint reopened on
    // the address chosen, or, when that address cannot be bound, the operator
    // told why and the endpoint reopened on every local address; the link
    // logs the address listened on (lNetworkAdapterChanged) and hands the
    // adapters to the address doctor; nothing of that when the dialog was
    // closed by the end of the program. Throws what reopening on every
    // address throws.
    void ChooseAdapter();
    // The question about the interfaces an earlier run left locked (see
    // TfrmMain::AskHeldLocks).
    void AskHeldLocks();

private:
    bool RunEnded() const { return FServices.runEnded && FServices.runEnded(); }

    TStartServices FServices;
    TDeviceLink* FLink = nullptr;
};
