#pragma once
// Steps a record through the quiet window that comes before its final
// datagram (TKorvaneDevice::QuietWindow): the task cycles of the window and
// the one whose call sends opDoneAndUnlock.

#include <chrono>
#include <cstdint>

#include "link/classKorvaneDevice.h"
#include "platform/taskPeriod.h"
#include "tests/support/fakeUdpEndpoint.h"

namespace testsupport {

// The task cycles the window of device lasts as it stands (rounded up).
inline int QuietWindowCycles(const TKorvaneDevice& device)
{
    const std::chrono::nanoseconds period = kTaskPeriod;
    return static_cast<int>((device.QuietWindow() + period - std::chrono::nanoseconds(1)) / period);
}

// Runs cycle QuietWindowCycles(device) + 1 times, the count taken before the
// first: the last run is the one that sends the final datagram. With clock,
// the fake endpoint's clock is moved on by one task period before each run,
// so that the window is over on that clock too. The record may be gone
// after the last run.
template <class TCycle>
void PassQuietWindow(const TKorvaneDevice& device, TCycle&& cycle, TFakeUdpEndpoint* clock = nullptr)
{
    const int runs = QuietWindowCycles(device) + 1;
    for (int i = 0; i < runs; ++i) {
        if (clock) {
            clock->clock.WallNs += std::chrono::nanoseconds(kTaskPeriod).count();
            clock->clock.SteadyNs += std::chrono::nanoseconds(kTaskPeriod).count();
        }
        cycle();
    }
}

} // namespace testsupport
