#pragma once
// The device link of one program run, assembled over its UDP endpoint: the
// device list, the response processor that turns received datagrams into
// device events, the pinger and the task cycle. The window and the
// command-line program each drive one: every received datagram goes to
// Processor.GotResponse, and the task timer calls Cycle.Tasks every 50 ms.

#include <cstddef>

#include "link/classKorvaneDevices.h"
#include "link/classPingSender.h"
#include "link/classResponseProcessor.h"
#include "link/taskCycle.h"
#include "platform/udpEndpoint.h"

class TDeviceLink {
public:
    // maxInterfaces bounds both the device list and the set of
    // unsupported-model replies remembered.
    explicit TDeviceLink(TUdpEndpoint& udpServer, std::size_t maxInterfaces = kDefaultMaxInterfaces)
        : Devices(udpServer, maxInterfaces)
        , Processor(Devices, maxInterfaces)
        , PingSender(udpServer)
        , Cycle(PingSender, Devices)
    {
    }
    TDeviceLink(const TDeviceLink&) = delete;
    TDeviceLink& operator=(const TDeviceLink&) = delete;

    TKorvaneDevices Devices;
    TResponseProcessor Processor;
    TPingSender PingSender;
    TTaskCycle Cycle;
};
