#pragma once
// Steps 1-3 of the task cycle: the pinger, every state machine (last to
// first) and the removal of finished records (last to first), after a tick
// of the update verifier when one is set. The program's task timer calls
// Tasks every 50 ms; it needs no window.

#include <functional>

#include "link/classKorvaneDevices.h"
#include "link/classPingSender.h"

class TAddressDoctor;
class TReleaseWatch;
class THeldLocks;
class TUpdateVerifier;

class TTaskCycle {
public:
    TTaskCycle(TPingSender& PingSender, TKorvaneDevices& KorvaneDevices);

    // Called for a record that has left the list, before it is freed (the
    // main window frees the record's panel here). If it throws, the record
    // goes back to its place in the list (a panel may still refer to it) and
    // the exception ends the cycle; the next cycle tries again.
    std::function<void(TKorvaneDevice&)> OnRemoving;

    // One cycle. The verifier's Tick comes first, so that a cycle ended
    // early still counts. A state machine that throws (a datagram that
    // cannot be sent) stops neither the other state machines nor the removal
    // of finished records: its exception propagates to the caller at the end
    // of the cycle. An exception of OnRemoving ends the cycle there. The next
    // cycle starts again from step 1.
    // A record removed with its upload still open ends it as Failed
    // (AbandonUpload) before OnRemoving; the device list's observer hears
    // DeviceRemoved after OnRemoving, right before the record is freed.
    void Tasks();

    // Which records the cycle steps (ProcessSM); empty (the default): every
    // record. The command-line program steps only the interfaces it was
    // asked to update, so that no other one is ever asked for its lock.
    std::function<bool(const TKorvaneDevice&)> Steps;

    // The verifier ticked once per cycle; nullptr (the default): none. Not
    // owned.
    void SetVerifier(TUpdateVerifier* verifier) { FVerifier = verifier; }
    // The address doctor ticked after the state machines; nullptr: none.
    void SetDoctor(TAddressDoctor* doctor) { FDoctor = doctor; }
    // The release watch ticked after the state machines; nullptr: none.
    void SetReleaseWatch(TReleaseWatch* watch) { FWatch = watch; }
    // The file of held locks, ticked after the state machines (so that the
    // lines sent in this cycle count); nullptr: none. Not owned.
    void SetHeldLocks(THeldLocks* heldLocks) { FHeldLocks = heldLocks; }

private:
    TPingSender& FPingSender;
    TKorvaneDevices& FKorvaneDevices;
    TUpdateVerifier* FVerifier = nullptr;
    TAddressDoctor* FDoctor = nullptr;
    TReleaseWatch* FWatch = nullptr;
    THeldLocks* FHeldLocks = nullptr;
};
