#pragma once
// The device link of one program run, assembled over its UDP endpoint: the
// device list, the response processor that turns received datagrams into
// device events, the pinger, the task cycle, the update verifier and the
// address doctor (both observe the device list and are ticked by the cycle). The window and the
// command-line program each drive one: every received datagram goes to
// Processor.GotResponse, and the task timer calls Cycle.Tasks every 50 ms
// (the layers above add their own steps after it).

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "link/addressDoctor.h"
#include "link/classKorvaneDevices.h"
#include "link/classPingSender.h"
#include "link/classResponseProcessor.h"
#include "link/heldLocks.h"
#include "link/logMain.h"
#include "link/observerList.h"
#include "link/releaseWatch.h"
#include "link/taskCycle.h"
#include "link/updateVerifier.h"
#include "platform/udpEndpoint.h"
#include "texts/language.h"

class TDeviceLink {
public:
    // maxInterfaces bounds the device list, the set of unsupported-model
    // replies remembered and the verifier's last results.
    explicit TDeviceLink(TUdpEndpoint& udpServer, std::size_t maxInterfaces = kDefaultMaxInterfaces)
        : Watch(udpServer)
        , Devices(udpServer, maxInterfaces)
        , Processor(Devices, maxInterfaces)
        , PingSender(udpServer)
        , Cycle(PingSender, Devices)
    {
        Observers.Add(&Verifier);
        Observers.Add(&Doctor);
        Observers.Add(&Watch);
        Devices.SetObserver(&Observers);
        Cycle.SetVerifier(&Verifier);
        Cycle.SetReleaseWatch(&Watch);
        Verifier.SetReleaseWatch(&Watch);
        // What the watch learns of a release goes into the file of held
        // locks: a release given up stays there for the next start, one
        // sent late or confirmed leaves it.
        Watch.AddListener(
            [this](const std::string& ip, const std::string& id, std::uint8_t, TReleaseWatch::TOutcome outcome) {
                if (!FHeldLocks) {
                    return;
                }
                if (outcome == TReleaseWatch::TOutcome::Unconfirmed) {
                    FHeldLocks->KeepUnconfirmed(ip, id);
                } else {
                    FHeldLocks->Forget(ip, id);
                }
            });
        Cycle.SetDoctor(&Doctor);
        Verifier.SetMaxLastResults(maxInterfaces);
    }
    TDeviceLink(const TDeviceLink&) = delete;
    TDeviceLink& operator=(const TDeviceLink&) = delete;

    // The file of held locks hears of every lock request and release, and
    // is ticked by the cycle; nullptr takes it away again. Not owned: it
    // must outlive the device list's records, or be taken away first.
    void SetHeldLocks(THeldLocks* heldLocks)
    {
        if (FHeldLocks) {
            Observers.Remove(FHeldLocks);
        }
        FHeldLocks = heldLocks;
        if (heldLocks) {
            Observers.Add(heldLocks);
        }
        Cycle.SetHeldLocks(heldLocks);
    }
    THeldLocks* HeldLocks() const { return FHeldLocks; }

    // The endpoint now listens on chosen (an address of this machine, or
    // 0.0.0.0 for all): logged (lNetworkAdapterChanged), and the address
    // doctor compares replies with adapters (this machine's addresses, when
    // known) and with the one chosen.
    void ListeningOn(const std::vector<TAdapterAddress>& adapters, const std::string& chosen, bool adaptersKnown)
    {
        LogMain(lNetworkAdapterChanged + " " + chosen);
        if (adaptersKnown) {
            Doctor.SetAdapters(adapters);
            Doctor.SetChosenAdapter(chosen);
        }
    }

    // The end of a program's run: every interface the program asked to lock
    // is released (TKorvaneDevices::ReleaseAll, for the records which()
    // chooses), the releases that could not be sent yet are tried once
    // more (TReleaseWatch::SendUnsent), and then every upload that waits to
    // be seen again ends as not seen (TUpdateVerifier::EndWaiting), with its
    // log line and journal row. The records stay in the list, finished
    // (ldRemoveFromList).
    TReleaseCount ReleaseAll(const std::function<bool(const TKorvaneDevice&)>& which = {})
    {
        const TReleaseCount count = Devices.ReleaseAll(which);
        Watch.SendUnsent();
        Verifier.EndWaiting();
        return count;
    }

    // First: it outlives the records that report to it.
    TUpdateVerifier Verifier;
    // Before the records too: they tell it of their releases.
    TReleaseWatch Watch;
    TKorvaneDevices Devices;
    TResponseProcessor Processor;
    TPingSender PingSender;
    TTaskCycle Cycle;
    TAddressDoctor Doctor{Devices};
    TUploadObserverList Observers;

private:
    THeldLocks* FHeldLocks = nullptr;
};
