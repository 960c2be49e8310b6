#include "ui/startSequence.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <QString>
#include <QWidget>

#include "link/deviceLink.h"
#include "link/heldLocks.h"
#include "link/updateJournal.h"
#include "platform/networkAdapters.h"
#include "platform/qt/taskTimer.h"
#include "platform/udpEndpoint.h"
#include "store/firmwareManager.h"
#include "texts/language.h"
#include "ui/frNetworkAdapter.h"
#include "ui/uiDialogs.h"

namespace {

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

TStartSequence::TStartSequence(TStartServices services)
    : FServices(std::move(services))
{
}

void TStartSequence::Run()
{
    QWidget& window = FServices.window;
    try {
        if (GetFirmwareFilesCount() == 0) {
            LogMain(lInfoNoFirmwareFiles);
            if (FServices.downloadFirmwares) {
                FServices.downloadFirmwares();
            }
        }
        // The program told to end while a dialog was open: no further step,
        // no further dialog.
        if (DialogsEnded()) {
            return;
        }
        ChooseAdapter();
        if (DialogsEnded()) {
            return;
        }
        // The port is held now: what an earlier run left locked.
        AskHeldLocks();
        // Not when the run ended while a start-up dialog was open.
        if (!RunEnded()) {
            FServices.taskTimer.Start();
        }
    } catch (const EUdpError& e) {
        // The start sequence stops here: no task cycle, nothing broadcast.
        if (!e.PortHeld()) {
            ShowErrorBox(&window, e);
            return;
        }
        // Who holds the port, then the system's own words.
        ShowCriticalBox(&window, window.windowTitle(),
                        Q(FillText(lPortHeld, {std::to_string(FServices.endpoint.DefaultPort())}) + "\n\n" + e.what()));
    } catch (const std::exception& e) {
        ShowErrorBox(&window, e);
    }
}

void TStartSequence::ChooseAdapter()
{
    TUdpEndpoint& endpoint = FServices.endpoint;
    TfrmNetworkAdapter dialog(&FServices.window);
    const std::string current = endpoint.BindingLocalAddress();
    const std::string chosen = dialog.SelectNetworkAdapter(Q(current)).toStdString();
    // Closed by the end of the program: nothing was chosen.
    if (DialogsEnded()) {
        return;
    }
    try {
        endpoint.Reopen(chosen);
    } catch (const std::exception& e) {
        if (chosen == "0.0.0.0") {
            throw;
        }
        // The chosen address cannot be bound (gone, or the port is taken
        // there): tell the operator and go on with every local address.
        ShowErrorBox(&FServices.window, e);
        endpoint.Reopen("0.0.0.0");
    }
    TNetworkAdapters* adapters = FServices.adapters;
    if (FLink) {
        FLink->ListeningOn(adapters ? adapters->Addresses() : std::vector<TAdapterAddress>{},
                           endpoint.BindingLocalAddress(), adapters != nullptr);
    } else {
        LogMain(lNetworkAdapterChanged + " " + endpoint.BindingLocalAddress());
    }
}

void TStartSequence::AskHeldLocks()
{
    THeldLocks* held = FServices.heldLocks;
    if (!held || RunEnded()) {
        return;
    }
    held->Adopt();
    const std::vector<THeldLock> left = held->LeftOver();
    if (left.empty()) {
        return;
    }
    std::string rows;
    for (const THeldLock& lock : left) {
        rows += (rows.empty() ? "" : "\n") + FillText(lHeldLocksRow, {lock.IP, lock.ID});
    }
    const std::string text = FillText(
        lHeldLocksQuestion, {TUpdateJournal::LocalTime(held->PreviousWritten()), std::to_string(left.size()), rows});
    const bool release =
        AskTwoWay(&FServices.window, Q(lHeldLocksTitle), Q(text), Q(lHeldLocksRelease), Q(lHeldLocksKeep),
                  {QStringLiteral("frmHeldLocks"), QStringLiteral("btRelease"), QStringLiteral("btKeepLocked")});
    // The run may have ended while the question was open (a signal).
    if (RunEnded()) {
        return;
    }
    if (release) {
        held->ReleaseLeftOver(FServices.endpoint);
    } else {
        LogMain(FillText(lHeldLocksKept, {std::to_string(left.size())}));
    }
}
