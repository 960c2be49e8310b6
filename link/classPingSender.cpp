/*
 * Counts task cycles and sends the prebuilt discovery datagram by broadcast when the count passes
 * the interval.
 */
#include "link/classPingSender.h"

#include <chrono>

#include "link/bufferHelper.h"
#include "link/defines.h"
#include "link/logMain.h"
#include "platform/taskPeriod.h"
#include "texts/language.h"

namespace {
// A discovery broadcast every 550 ms: in every eleventh task cycle, when the
// counter is above kInterval.
constexpr std::chrono::milliseconds kPingPeriod{550};
constexpr std::int32_t kInterval = TaskCycles(kPingPeriod) - 1;
static_assert(kInterval == 10, "every eleventh cycle");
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
        // Reset before sending, so a failed broadcast also waits a full period before the next
        // try.
        FCounter = 0;
        FPingBuffer[kHeaderLength] = wpResetIPTo30 ? kResetIPFlag : 0x00;
        try {
            FudpServer.Broadcast(FPingBuffer, FudpServer.DefaultPort());
        } catch (...) {
            LogMain(lErrorPing);
        }
    }
    // Runs after a broadcast too, leaving 1, so the next one comes 11 calls later; the first goes
    // out on the 12th call.
    ++FCounter;
}
