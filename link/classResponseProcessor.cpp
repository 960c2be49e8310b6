#include "link/classResponseProcessor.h"

#include <cstddef>

#include "link/defines.h"
#include "link/logMain.h"
#include "texts/language.h"

namespace {
constexpr std::uint8_t kSignature[10] = {'K', 'O', 'R', 'V', 'A', 'N', 'E', 'Z', 'R', 'N'};
constexpr std::size_t kHeaderLength = 17;

constexpr std::uint8_t opPingReply = 1;
constexpr std::uint8_t opLockReply = 3;
constexpr std::uint8_t opFirmwareLineReply = 5;
constexpr std::uint8_t kLineRefused = 0xFF;

bool IsDigit(std::uint8_t b)
{
    return b >= 0x30 && b <= 0x39;
}

// Reads byte index of data into out; false when the datagram ends before it.
bool ByteAt(const TIdBytes& data, std::size_t index, std::uint8_t& out)
{
    if (index >= data.size()) {
        return false;
    }
    out = data[index];
    return true;
}

std::string HexID(const TIdBytes& id)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : id) {
        text.push_back(kHex[b >> 4]);
        text.push_back(kHex[b & 0x0F]);
    }
    return text;
}
} // namespace

TResponseProcessor::TResponseProcessor(TKorvaneDevices& KorvaneDevices)
    : FKorvaneDevices(KorvaneDevices)
{
}

void TResponseProcessor::GotResponse(const TIdBytes& AData, const std::string& peerIP)
{
    if (AData.size() < kHeaderLength) {
        return;
    }
    for (std::size_t i = 0; i < sizeof kSignature; ++i) {
        if (AData[i] != kSignature[i]) {
            return;
        }
    }
    const TIdBytes id(AData.begin() + 10, AData.begin() + 14);
    const std::uint8_t opcode = AData[14];
    const std::uint8_t lengthHigh = AData[15];
    const std::uint8_t lengthLow = AData[16];

    switch (opcode) {
    case opPingReply: {
        if (lengthHigh != 0x00 || lengthLow != 0x04) {
            return;
        }
        std::uint8_t model = 0;
        std::uint8_t first = 0;
        std::uint8_t second = 0;
        if (!ByteAt(AData, 17, model) || !ByteAt(AData, 18, first)) {
            return;
        }
        std::string version = "XX";
        if (IsDigit(first)) {
            if (!ByteAt(AData, 19, second)) {
                return;
            }
            if (IsDigit(second)) {
                version = {static_cast<char>(first), static_cast<char>(second)};
            }
        }
        if (!IsKnownModel(model)) {
            if (FUnsupportedLogged.emplace(peerIP, id, model).second) {
                LogMain(lUnsupportedModel + " model " + std::to_string(model) + " (" + HexID(id) + ") IP:" + peerIP);
            }
            return;
        }
        FKorvaneDevices.CreateNew(peerIP, id, version, model);
        return;
    }
    case opLockReply: {
        if (lengthHigh != 0x00 || lengthLow != 0x00) {
            return;
        }
        if (TKorvaneDevice* device = FKorvaneDevices.GetByIPID(peerIP, id)) {
            device->SeTtate(ldIsLockedUserMusTtart);
        }
        return;
    }
    case opFirmwareLineReply: {
        if (lengthHigh != 0x00 || lengthLow != 0x01) {
            return;
        }
        TKorvaneDevice* device = FKorvaneDevices.GetByIPID(peerIP, id);
        if (device == nullptr) {
            return;
        }
        std::uint8_t status = 0;
        if (!ByteAt(AData, 17, status)) {
            return;
        }
        if (status != kLineRefused) {
            device->SendNextFirmwareData();
        }
        return;
    }
    default:
        // The host's own opPing coming back and every host-to-interface opcode.
        return;
    }
}
