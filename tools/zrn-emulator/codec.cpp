/*
 * Checks datagrams sent by a host and builds the interface's replies, both around the same 17-byte
 * header. Decode tests a datagram from the outside in, first size and signature, then the declared
 * length, then what the opcode allows, and records the first fault it meets as text. Hex and
 * ParseId convert between bytes and hexadecimal text. The functions share no state, so calls may
 * come in any order.
 */
#include "codec.h"

#include <cstring>

namespace zrnemu {

std::string OpName(std::uint8_t op)
{
    switch (op) {
    case 0:
        return "opPing";
    case 1:
        return "opPingReply";
    case 2:
        return "opLock";
    case 3:
        return "opLockReply";
    case 4:
        return "opFirmwareLine";
    case 5:
        return "opFirmwareLineReply";
    case 6:
        return "opDoneAndUnlock";
    case 7:
        return "opUnlock";
    case 8:
        return "opLCDStatus";
    default:
        return "op" + std::to_string(op);
    }
}

namespace {

// Payload lengths a host may send, per opcode; -1: variable (a firmware
// line), -2: never sent by a host.
int ExpectedLength(std::uint8_t op)
{
    // Op has a fixed underlying type, so casting any byte is well defined; reply opcodes and
    // values above 8 reach default.
    switch (static_cast<Op>(op)) {
    case Op::Ping:
        return 1;
    case Op::Lock:
        return 0;
    case Op::FirmwareLine:
        return -1;
    case Op::DoneAndUnlock:
        return 3;
    case Op::Unlock:
        return 0;
    case Op::LcdStatus:
        return 20;
    default:
        return -2;
    }
}

} // namespace

Decoded Decode(const std::uint8_t* datagram, std::size_t size)
{
    Decoded d;
    if (size < HeaderSize) {
        d.problem = "datagram of " + std::to_string(size) + " bytes, shorter than the header";
        return d;
    }
    if (std::memcmp(datagram, Signature, SignatureSize) != 0) {
        d.problem = "bad signature";
        return d;
    }
    d.hasHeader = true;
    for (std::size_t i = 0; i < 4; ++i) {
        d.id[i] = datagram[10 + i];
    }
    d.op = datagram[14];
    // Big-endian: bytes 0x01 0xE3 give 1 * 256 + 227 = 483.
    d.payloadLength = static_cast<std::uint16_t>(datagram[15] << 8 | datagram[16]);
    d.payload = datagram + HeaderSize;
    d.payloadSize = size - HeaderSize;

    // From here on the declared length equals payloadSize. A mismatch still leaves the header
    // fields filled for the caller.
    if (size != HeaderSize + d.payloadLength) {
        d.problem =
            "datagram of " + std::to_string(size) + " bytes with payload length " + std::to_string(d.payloadLength);
        return d;
    }
    const int expected = ExpectedLength(d.op);
    if (expected == -2) {
        d.problem = "opcode " + OpName(d.op) + " is not sent by a host";
    } else if (expected == -1) {
        if (d.payloadLength > MaxLine) {
            d.problem = "firmware line of " + std::to_string(d.payloadLength) + " bytes";
        }
    } else if (d.payloadLength != expected) {
        d.problem = "payload length " + std::to_string(d.payloadLength) + " for " + OpName(d.op);
    }
    // The empty problem must be tested first: it proves that a ping has its one payload byte.
    // Without it, a ping with no payload would be read past its end.
    if (d.problem.empty() && static_cast<Op>(d.op) == Op::Ping && d.payload[0] != 0x00 && d.payload[0] != 0xFF) {
        d.problem = "IP reset flag neither 0x00 nor 0xFF";
    }
    return d;
}

std::size_t BuildReply(std::uint8_t* out, const DeviceId& id, Op op, const std::uint8_t* payload,
                       std::size_t payloadSize)
{
    std::memcpy(out, Signature, SignatureSize);
    std::memcpy(out + SignatureSize, id.data(), id.size());
    out[14] = static_cast<std::uint8_t>(op);
    out[15] = static_cast<std::uint8_t>(payloadSize >> 8);
    out[16] = static_cast<std::uint8_t>(payloadSize & 0xFF);
    // A reply without payload may pass a null pointer, which memcpy must not receive even for zero
    // bytes.
    if (payloadSize > 0) {
        std::memcpy(out + HeaderSize, payload, payloadSize);
    }
    return HeaderSize + payloadSize;
}

std::string Hex(const std::uint8_t* data, std::size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0x0F]);
    }
    return out;
}

std::optional<DeviceId> ParseId(const std::string& text)
{
    if (text.size() != 8) {
        return std::nullopt;
    }
    DeviceId id{};
    for (std::size_t i = 0; i < 8; ++i) {
        const char c = text[i];
        int v = 0;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        // Two digits fill one byte, high half first: "3D" gives 3, then 3 * 16 + 13 = 61. This
        // relies on id starting as zeros.
        id[i / 2] = static_cast<std::uint8_t>(id[i / 2] << 4 | v);
    }
    return id;
}

} // namespace zrnemu
