/*
 * Lets one observer slot serve many receivers: the list is itself a TUploadObserver, and its
 * overrides hand their arguments on unchanged, one call after another in the caller's thread. An
 * exception from one observer ends the loop, so those behind it miss that event. The pointers are
 * not owned: an observer must stay alive until Remove has taken it out.
 */
#pragma once
// Several observers of one device list: each event goes to each of them,
// in the order they were added.

#include <algorithm>
#include <vector>

#include "link/uploadObserver.h"

class TUploadObserverList : public TUploadObserver {
public:
    // Neither null nor duplicates are filtered: the pointer must be valid, and an observer added
    // twice hears each event twice.
    void Add(TUploadObserver* observer) { FObservers.push_back(observer); }
    // Takes an observer back (one that goes before the device list).
    void Remove(TUploadObserver* observer)
    {
        // Takes out every copy of the pointer and keeps the others in order; an unknown one
        // changes nothing.
        FObservers.erase(std::remove(FObservers.begin(), FObservers.end(), observer), FObservers.end());
    }

    void DeviceRegistered(const TKorvaneDevice& device) override
    {
        // Walks the vector itself, so no observer may call Add or Remove while handling an event.
        for (TUploadObserver* o : FObservers) {
            o->DeviceRegistered(device);
        }
    }
    void DeviceReset(const TKorvaneDevice& device) override
    {
        for (TUploadObserver* o : FObservers) {
            o->DeviceReset(device);
        }
    }
    void LockTimedOut(const TKorvaneDevice& device) override
    {
        for (TUploadObserver* o : FObservers) {
            o->LockTimedOut(device);
        }
    }
    void DeviceRemoved(const TKorvaneDevice& device) override
    {
        for (TUploadObserver* o : FObservers) {
            o->DeviceRemoved(device);
        }
    }
    void UploadStarted(const TKorvaneDevice& device) override
    {
        for (TUploadObserver* o : FObservers) {
            o->UploadStarted(device);
        }
    }
    void UploadDone(const TKorvaneDevice& device) override
    {
        for (TUploadObserver* o : FObservers) {
            o->UploadDone(device);
        }
    }
    void LockRequesting(const TKorvaneDevice& device) override
    {
        for (TUploadObserver* o : FObservers) {
            o->LockRequesting(device);
        }
    }
    void LocksRequesting(const std::vector<const TKorvaneDevice*>& devices) override
    {
        // Passed on as one batch, not split into LockRequesting calls, so an observer can treat
        // the requests together.
        for (TUploadObserver* o : FObservers) {
            o->LocksRequesting(devices);
        }
    }
    void Releasing(const TKorvaneDevice& device, TRelease how) override
    {
        for (TUploadObserver* o : FObservers) {
            o->Releasing(device, how);
        }
    }
    void UploadEnded(const TKorvaneDevice& device, TUploadResult result) override
    {
        for (TUploadObserver* o : FObservers) {
            o->UploadEnded(device, result);
        }
    }

private:
    std::vector<TUploadObserver*> FObservers;
};
