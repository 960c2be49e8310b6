#pragma once
// The fleet and the batch runner over one device link, and the task cycle
// that drives all three: the link's cycle (pinger, state machines, removal),
// then the runner's step (starts, progress), then the fleet's (entries in
// step, the no-firmware step, the watchers told). Both programs build one
// over their device link and call Tasks every 50 ms.

#include <string>

#include "fleet/batchRunner.h"
#include "fleet/fleet.h"

class TDeviceLink;

class TFleetCore {
public:
    explicit TFleetCore(TDeviceLink& link);
    TFleetCore(const TFleetCore&) = delete;
    TFleetCore& operator=(const TFleetCore&) = delete;

    // One task cycle. A datagram of the link's cycle that cannot be sent
    // stops neither the runner's nor the fleet's step: its error is raised
    // at the end.
    void Tasks();

    // The journal's last rows (its last 256 KiB) for the fleet's entries.
    void ReadJournal(const std::string& path);

    TDeviceLink& Link;
    TFleet Fleet;
    TBatchRunner Runner;
};
