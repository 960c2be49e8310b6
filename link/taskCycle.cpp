#include "link/taskCycle.h"

#include "link/addressDoctor.h"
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
    if (Steps) {
        FKorvaneDevices.ProcessSM(Steps);
    } else {
        FKorvaneDevices.ProcessSM();
    }
    if (FDoctor) {
        FDoctor->Tick();
    }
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
                FKorvaneDevices.Reinsert(i, std::move(device));
                throw;
            }
        }
        device.reset();
    }
}
