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
    , FPingBuffer(kHeaderLength + 1, 0)
{
    PutHeader(FPingBuffer);
    FPingBuffer[kOpcodeOffset] = opPing;
    FPingBuffer[kPayloadLengthOffset] = 0x00;
    FPingBuffer[kPayloadLengthOffset + 1] = 0x01;
    FPingBuffer[kHeaderLength] = 0x00; // IP reset flag
}

void TPingSender::Process()
{
    if (FCounter > kInterval) {
        FCounter = 0;
        FPingBuffer[kHeaderLength] = wpResetIPTo30 ? kResetIPFlag : 0x00;
        try {
            FudpServer.Broadcast(FPingBuffer, FudpServer.DefaultPort());
        } catch (...) {
            LogMain(lErrorPing);
        }
    }
    ++FCounter;
}
