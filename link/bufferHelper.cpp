#include "link/bufferHelper.h"

#include <algorithm>
#include <stdexcept>

void PutHeader(TIdBytes& buffer)
{
    if (buffer.size() < kIDOffset + kIDLength) {
        throw std::out_of_range("PutHeader: buffer shorter than 14 bytes");
    }
    std::copy(kSignature.begin(), kSignature.end(), buffer.begin());
    // This broadcast ID stays unless the caller writes a device's ID over it, as both builders
    // below do.
    std::fill_n(buffer.begin() + kIDOffset, kIDLength, std::uint8_t{0xFF});
}

TIdBytes UnlockDatagram(const TIdBytes& ID)
{
    TIdBytes buffer(kHeaderLength, 0);
    PutCommand(buffer, ID, opUnlock, 0);
    return buffer;
}

void PutCommand(TIdBytes& buffer, const TIdBytes& ID, TOpcode opcode, std::uint8_t payloadLength)
{
    if (ID.size() < kIDLength) {
        throw std::out_of_range("PutCommand: ID shorter than 4 bytes");
    }
    if (buffer.size() < kHeaderLength + payloadLength) {
        throw std::out_of_range("PutCommand: datagram does not fit in the buffer");
    }
    PutHeader(buffer);
    std::copy_n(ID.begin(), kIDLength, buffer.begin() + kIDOffset);
    buffer[kOpcodeOffset] = opcode;
    buffer[kPayloadLengthOffset] = 0x00;
    buffer[kPayloadLengthOffset + 1] = payloadLength;
}

void FillWithHEXData(TIdBytes& buffer, const std::string& data, const TIdBytes& ID)
{
    // Every limit is tested before the first byte is written, so a refused
    // line leaves the buffer as it was.
    const std::size_t size = data.size();
    if (ID.size() < kIDLength) {
        throw std::out_of_range("FillWithHEXData: ID shorter than 4 bytes");
    }
    // The header test must come before the subtraction, which is unsigned and would wrap to a huge
    // limit for a short buffer. 0xFFFF is the most the two length bytes can hold.
    if (size > 0xFFFF || buffer.size() < kHeaderLength || size > buffer.size() - kHeaderLength) {
        throw std::out_of_range("FillWithHEXData: line does not fit in the send buffer");
    }
    PutHeader(buffer);
    std::copy_n(ID.begin(), kIDLength, buffer.begin() + kIDOffset);
    buffer[kOpcodeOffset] = opFirmwareLine;
    // High byte first: 483 data bytes (0x01E3) are written as 01 E3.
    buffer[kPayloadLengthOffset] = static_cast<std::uint8_t>(size >> 8);
    buffer[kPayloadLengthOffset + 1] = static_cast<std::uint8_t>(size & 0xFF);
    std::copy(data.begin(), data.end(), buffer.begin() + kHeaderLength);
}

std::size_t DatagramSize(const TIdBytes& buffer)
{
    if (buffer.size() < kHeaderLength) {
        throw std::out_of_range("DatagramSize: buffer shorter than a header");
    }
    // For length bytes 01 E3 this gives 1 * 256 + 227 + 17 = 500.
    const std::size_t size =
        static_cast<std::size_t>(buffer[kPayloadLengthOffset]) * 256 + buffer[kPayloadLengthOffset + 1] + kHeaderLength;
    if (size > buffer.size()) {
        throw std::out_of_range("DatagramSize: payload length beyond the buffer");
    }
    return size;
}

bool ReadHeader(const TIdBytes& data, TDatagramHeader& header)
{
    // The size is tested first, so the comparison cannot read past a short datagram.
    if (data.size() < kHeaderLength || !std::equal(kSignature.begin(), kSignature.end(), data.begin())) {
        return false;
    }
    header.ID.assign(data.begin() + kIDOffset, data.begin() + kIDOffset + kIDLength);
    header.Opcode = data[kOpcodeOffset];
    header.PayloadLength = static_cast<std::uint16_t>(data[kPayloadLengthOffset] << 8 | data[kPayloadLengthOffset + 1]);
    return true;
}

std::string IDText(const TIdBytes& ID)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(ID.size() * 2);
    for (const std::uint8_t b : ID) {
        // High half first, so 0xA7 becomes "A7".
        text.push_back(kHex[b >> 4]);
        text.push_back(kHex[b & 0x0F]);
    }
    return text;
}

std::string UpperHex(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'f') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}
