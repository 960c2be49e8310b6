#include "app/endRequest.h"

#include <utility>

bool TEndRequest::Request(std::chrono::milliseconds wait)
{
    std::unique_lock lock(FMutex);
    FRequested = true;
    if (FWake) {
        FWake();
    }
    if (wait.count() > 0) {
        FReleasedChanged.wait_for(lock, wait, [this] { return FReleased; });
    }
    return FReleased;
}

bool TEndRequest::Requested() const
{
    const std::lock_guard lock(FMutex);
    return FRequested;
}

void TEndRequest::Released()
{
    {
        const std::lock_guard lock(FMutex);
        FReleased = true;
    }
    FReleasedChanged.notify_all();
}

void TEndRequest::SetWake(std::function<void()> wake)
{
    const std::lock_guard lock(FMutex);
    FWake = std::move(wake);
}
