#pragma once
// The emulator's own reading and writing of the interfaces' datagrams,
// written from the byte layout alone so that it checks the host on its own:
//
//   0..9   "KORVANEZRN"
//   10..13 device ID (FF FF FF FF = every interface)
//   14     opcode
//   15..16 payload length, big-endian
//   17..   payload
//
// Opcodes and payload lengths:
//   0 ping             host -> all  1   byte 17: IP reset flag (0x00 / 0xFF)
//   1 ping reply       ifc -> host  4   model, version digit 1, digit 2, 0
//   2 lock             host -> ifc  0
//   3 lock reply       ifc -> host  0
//   4 firmware line    host -> ifc  0..483  the line's bytes
//   5 line reply       ifc -> host  1   0x00 taken, 0xFF refused
//   6 done and unlock  host -> ifc  3   version char 1, char 2, firmware type
//   7 unlock           host -> ifc  0
//   8 display text     host -> ifc  20  progress text "XXX......."

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zrnemu {

using Bytes = std::vector<std::uint8_t>;
using DeviceId = std::array<std::uint8_t, 4>;

inline constexpr char Signature[] = "KORVANEZRN";
inline constexpr std::size_t SignatureSize = 10;
inline constexpr std::size_t HeaderSize = 17;
inline constexpr DeviceId BroadcastId{0xFF, 0xFF, 0xFF, 0xFF};
inline constexpr std::size_t MaxLine = 483;

enum class Op : std::uint8_t {
    Ping = 0,
    PingReply = 1,
    Lock = 2,
    LockReply = 3,
    FirmwareLine = 4,
    FirmwareLineReply = 5,
    DoneAndUnlock = 6,
    Unlock = 7,
    LcdStatus = 8,
};

// The opcode's name as the protocol names it ("opPing", ...), or "op<n>".
std::string OpName(std::uint8_t op);

// A received datagram taken apart. problem is empty when the datagram is
// exactly what a host may send to an interface. payload points into the
// datagram given to Decode, which must outlive it.
struct Decoded {
    bool hasHeader = false; // at least 17 bytes and the signature
    DeviceId id{};
    std::uint8_t op = 0;
    std::uint16_t payloadLength = 0;
    const std::uint8_t* payload = nullptr; // the bytes after the header (all of them)
    std::size_t payloadSize = 0;
    std::string problem;
};

Decoded Decode(const std::uint8_t* datagram, std::size_t size);
inline Decoded Decode(const Bytes& datagram)
{
    return Decode(datagram.data(), datagram.size());
}

// The longest datagram an interface sends (a ping reply).
inline constexpr std::size_t MaxReply = HeaderSize + 4;

// Writes a complete datagram of at most MaxReply bytes into out; returns
// its size. payloadSize must be at most 4.
std::size_t BuildReply(std::uint8_t* out, const DeviceId& id, Op op, const std::uint8_t* payload,
                       std::size_t payloadSize);

std::string Hex(const std::uint8_t* data, std::size_t size);
inline std::string Hex(const Bytes& bytes)
{
    return Hex(bytes.data(), bytes.size());
}
// Eight hexadecimal digits ("0A1B2C3D") into an ID; nothing when malformed.
std::optional<DeviceId> ParseId(const std::string& text);

// An ID as the 32-bit big-endian number it spells, and back.
inline std::uint32_t IdNumber(const DeviceId& id)
{
    return std::uint32_t(id[0]) << 24 | std::uint32_t(id[1]) << 16 | std::uint32_t(id[2]) << 8 | std::uint32_t(id[3]);
}
inline DeviceId IdFromNumber(std::uint32_t n)
{
    return {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
}

} // namespace zrnemu
