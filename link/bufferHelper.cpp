#include "link/bufferHelper.h"

#include <cstddef>
#include <stdexcept>

namespace {
constexpr char kSignature[] = "KORVANEZRN";
constexpr std::size_t kSignatureLength = 10;
constexpr std::size_t kHeaderLength = 17;
constexpr std::uint8_t kOpFirmwareLine = 0x04;
} // namespace

void PutHeader(TIdBytes& buffer)
{
    if (buffer.size() < 14) {
        throw std::out_of_range("PutHeader: buffer shorter than 14 bytes");
    }
    for (std::size_t i = 0; i < kSignatureLength; ++i) {
        buffer[i] = static_cast<std::uint8_t>(kSignature[i]);
    }
    for (std::size_t i = 10; i < 14; ++i) {
        buffer[i] = 0xFF;
    }
}

void FillWithHEXData(TIdBytes& buffer, const std::string& data, const TIdBytes& ID)
{
    // Every limit is tested before the first byte is written, so a refused
    // line leaves the buffer as it was.
    const std::size_t size = data.size();
    if (ID.size() < 4) {
        throw std::out_of_range("FillWithHEXData: ID shorter than 4 bytes");
    }
    if (size > 0xFFFF || buffer.size() < kHeaderLength || size > buffer.size() - kHeaderLength) {
        throw std::out_of_range("FillWithHEXData: line does not fit in the send buffer");
    }
    PutHeader(buffer);
    for (std::size_t i = 0; i < 4; ++i) {
        buffer[10 + i] = ID[i];
    }
    buffer[14] = kOpFirmwareLine;
    buffer[15] = static_cast<std::uint8_t>(size >> 8);
    buffer[16] = static_cast<std::uint8_t>(size & 0xFF);
    for (std::size_t i = 0; i < size; ++i) {
        buffer[kHeaderLength + i] = static_cast<std::uint8_t>(data[i]);
    }
}
