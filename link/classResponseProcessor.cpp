#include "link/classResponseProcessor.h"

#include <algorithm>
#include <cstddef>
#include <tuple>
#include <utility>

#include "link/bufferHelper.h"
#include "link/defines.h"
#include "link/logMain.h"
#include "link/version.h"
#include "texts/language.h"

namespace {

// Reads byte index of data into out; false when the datagram ends before it.
bool ByteAt(const TIdBytes& data, std::size_t index, std::uint8_t& out)
{
    if (index >= data.size()) {
        return false;
    }
    out = data[index];
    return true;
}

} // namespace

TResponseProcessor::TResponseProcessor(TKorvaneDevices& KorvaneDevices, std::size_t maxUnsupported)
    : FKorvaneDevices(KorvaneDevices)
    , FMaxUnsupported(std::max<std::size_t>(1, maxUnsupported))
{
}

void TResponseProcessor::GotResponse(const TIdBytes& AData, const std::string& peerIP, const TReceiveInfo& info)
{
    TDatagramHeader header;
    if (!ReadHeader(AData, header)) {
        return;
    }
    const TIdBytes& id = header.ID;

    switch (header.Opcode) {
    case opPingReply: {
        if (header.PayloadLength != 4) {
            return;
        }
        std::uint8_t model = 0;
        std::uint8_t first = 0;
        std::uint8_t second = 0;
        if (!ByteAt(AData, kHeaderLength, model) || !ByteAt(AData, kHeaderLength + 1, first)) {
            return;
        }
        std::string version(TVersion::kUnknown);
        if (TVersion::IsDigit(first)) {
            if (!ByteAt(AData, kHeaderLength + 2, second)) {
                return;
            }
            if (TVersion::IsDigit(second)) {
                version = {static_cast<char>(first), static_cast<char>(second)};
            }
        }
        if (!IsKnownModel(model)) {
            auto key = std::make_tuple(peerIP, id, model);
            if (FUnsupportedLogged.count(key) != 0) {
                return;
            }
            if (FUnsupportedLogged.size() >= FMaxUnsupported) {
                if (!FUnsupportedLimitLogged) {
                    FUnsupportedLimitLogged = true;
                    LogMain(lUnsupportedModelLimitReached + " " + std::to_string(FMaxUnsupported));
                }
                return;
            }
            FUnsupportedLogged.insert(std::move(key));
            LogMain(lUnsupportedModel + " model " + std::to_string(model) + " (" + IDText(id) + ") IP:" + peerIP);
            return;
        }
        FKorvaneDevices.CreateNew(peerIP, id, version, model);
        return;
    }
    case opLockReply: {
        if (header.PayloadLength != 0) {
            return;
        }
        // Only a device that waits for its lock takes it: a lock reply in any
        // other state (a stray or forged one during an upload, say) is ignored.
        if (TKorvaneDevice* device = FKorvaneDevices.GetByIPID(peerIP, id)) {
            device->LockGranted();
        }
        return;
    }
    case opFirmwareLineReply: {
        if (header.PayloadLength != 1) {
            return;
        }
        TKorvaneDevice* device = FKorvaneDevices.GetByIPID(peerIP, id);
        if (device == nullptr) {
            return;
        }
        std::uint8_t status = 0;
        if (!ByteAt(AData, kHeaderLength, status)) {
            return;
        }
        // Only a device that waits for the acknowledgement of a line moves
        // on, and only when the acknowledgement can belong to that line; one
        // after the last line's is evidence of a duplicated datagram too. In
        // any other state (before "Start update", say) it changes nothing.
        // A refusal is heeded only while the device waits for that
        // acknowledgement.
        if (status == kLineRefused) {
            device->LineRefused(info);
        } else {
            device->LineAcknowledged(info);
        }
        return;
    }
    default:
        // The host's own opPing coming back and every host-to-interface opcode.
        return;
    }
}
