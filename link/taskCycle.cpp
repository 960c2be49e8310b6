/*
 * Runs one pass of the periodic work over objects that the caller owns. The pinger sends first,
 * the optional tickers run around the state machines, and finished records leave the list last. An
 * exception from the state machines is held meanwhile and rethrown at the end.
 */
#include "link/taskCycle.h"

#include <exception>

#include "link/addressDoctor.h"
#include "link/releaseWatch.h"
#include "link/heldLocks.h"
#include "link/updateVerifier.h"

TTaskCycle::TTaskCycle(TPingSender& PingSender, TKorvaneDevices& KorvaneDevices)
    : FPingSender(PingSender)
    , FKorvaneDevices(KorvaneDevices)
{
}

void TTaskCycle::Tasks()
{
    if (FVerifier) {
        FVerifier->Tick();
    }
    FPingSender.Process();
    // A state machine that cannot send ends neither the other state
    // machines' steps nor the removal of finished records; its error is
    // raised at the end of the cycle.
    std::exception_ptr failure;
    try {
        if (Steps) {
            FKorvaneDevices.ProcessSM(Steps);
        } else {
            FKorvaneDevices.ProcessSM();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (FDoctor) {
        FDoctor->Tick();
    }
    if (FWatch) {
        FWatch->Tick();
    }
    if (FHeldLocks) {
        FHeldLocks->Tick();
    }
    // Counting down keeps the indexes still to be visited valid when Extract takes a record out.
    for (std::size_t i = FKorvaneDevices.Count(); i-- > 0;) {
        if (FKorvaneDevices.Items(i).State() != ldRemoveFromList) {
            continue;
        }
        std::unique_ptr<TKorvaneDevice> device = FKorvaneDevices.Extract(i);
        device->AbandonUpload();
        if (OnRemoving) {
            try {
                OnRemoving(*device);
            } catch (...) {
                // The observer has not heard of the removal yet, so trying again next cycle does
                // not announce it twice.
                FKorvaneDevices.Reinsert(i, std::move(device));
                throw;
            }
        }
        if (TUploadObserver* observer = FKorvaneDevices.Observer()) {
            observer->DeviceRemoved(*device);
        }
        device.reset();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}
