#include "link/classPingSender.h"

#include "link/bufferHelper.h"
#include "link/defines.h"
#include "link/logMain.h"
#include "texts/language.h"

namespace {
constexpr std::int32_t kInterval = 10; // a broadcast when the counter is above this
} // namespace

TPingSender::TPingSender(TUdpEndpoint& udpServer)
    : FudpServer(udpServer)
    , FPingBuffer(18, 0)
{
    PutHeader(FPingBuffer);
    FPingBuffer[14] = 0x00; // opPing
    FPingBuffer[15] = 0x00; // payload length, high byte
    FPingBuffer[16] = 0x01; // payload length, low byte
    FPingBuffer[17] = 0x00; // IP reset flag
}

void TPingSender::Process()
{
    if (FCounter > kInterval) {
        FCounter = 0;
        FPingBuffer[17] = wpResetIPTo30 ? 0xFF : 0x00;
        try {
            FudpServer.Broadcast(FPingBuffer, FudpServer.DefaultPort());
        } catch (...) {
            LogMain(lErrorPing);
        }
    }
    ++FCounter;
}
