#pragma once
// Broadcasts the discovery datagram every eleventh task cycle.

#include <cstdint>

#include "platform/udpEndpoint.h"

class TPingSender {
public:
    explicit TPingSender(TUdpEndpoint& udpServer);
    // Called first in every task cycle; a failed broadcast is logged (lErrorPing).
    void Process();

    const TIdBytes& PingBuffer() const { return FPingBuffer; }
    std::int32_t Counter() const { return FCounter; }

private:
    std::int32_t FCounter = 0;
    TUdpEndpoint& FudpServer;
    TIdBytes FPingBuffer;
};
