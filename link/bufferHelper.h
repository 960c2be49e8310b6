#pragma once
// The wire format of the protocol with the interfaces, in one place: the
// header layout, the opcodes, the builders of outgoing datagrams, the
// acceptance test of an incoming datagram's header and the text of an ID.
//
// Every datagram, in both directions, is a 17-byte header followed by the
// payload:
//   bytes  0..9   signature "KORVANEZRN"
//   bytes 10..13  device ID (FF FF FF FF: every interface)
//   byte  14      opcode
//   bytes 15..16  payload length, big-endian
//   bytes 17..    payload

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/udpEndpoint.h"

inline constexpr std::array<std::uint8_t, 10> kSignature = {'K', 'O', 'R', 'V', 'A', 'N', 'E', 'Z', 'R', 'N'};
inline constexpr std::size_t kIDOffset = 10;
inline constexpr std::size_t kIDLength = 4;
inline constexpr std::size_t kOpcodeOffset = 14;
inline constexpr std::size_t kPayloadLengthOffset = 15;
inline constexpr std::size_t kHeaderLength = 17;

// A device's send buffer, and so the longest datagram the host sends; a
// firmware line may have at most 483 bytes.
inline constexpr std::size_t kSendBufferSize = 500;
inline constexpr std::size_t kMaxLineLength = kSendBufferSize - kHeaderLength;

// Length of the progress text of opLCDStatus.
inline constexpr std::size_t kLCDStatusLength = 20;

// Line status of an opFirmwareLineReply that refuses the line.
inline constexpr std::uint8_t kLineRefused = 0xFF;

// Value of the IP reset flag (byte 17 of opPing) while it is set.
inline constexpr std::uint8_t kResetIPFlag = 0xFF;

// The opcodes (byte 14), with the direction of each.
enum TOpcode : std::uint8_t {
    opPing = 0,              // host -> every interface (broadcast); payload: IP reset flag
    opPingReply = 1,         // interface -> host; payload: model, two version digits, one unread byte
    opLock = 2,              // host -> interface; no payload
    opLockReply = 3,         // interface -> host; no payload
    opFirmwareLine = 4,      // host -> interface; payload: one line of the firmware file
    opFirmwareLineReply = 5, // interface -> host; payload: line status (0xFF: refused)
    opDoneAndUnlock = 6,     // host -> interface; payload: two version characters, firmware type
    opUnlock = 7,            // host -> interface; no payload
    opLCDStatus = 8,         // host -> interface; payload: 20 progress characters
};

// Writes the signature "KORVANEZRN" into bytes 0..9 and the broadcast ID
// FF FF FF FF into bytes 10..13; later bytes stay as they are.
// Throws std::out_of_range for a buffer shorter than 14 bytes.
void PutHeader(TIdBytes& buffer);

// Writes the header of a datagram with a payload of fixed size: signature,
// ID, opcode and a payload length below 256 (the high byte is 0). The payload
// itself is the caller's. Throws std::out_of_range when ID has fewer than 4
// bytes or the buffer cannot hold the header and the payload.
void PutCommand(TIdBytes& buffer, const TIdBytes& ID, TOpcode opcode, std::uint8_t payloadLength);
// The 17 bytes of an opUnlock to the interface with ID (4 bytes), for those
// who release an interface without its record (PutCommand's rules).
TIdBytes UnlockDatagram(const TIdBytes& ID);

// Builds a complete opFirmwareLine carrying data (raw bytes, unchanged) for
// the interface ID. Throws std::out_of_range when ID has fewer than 4 bytes
// or the datagram would not fit in buffer (483 data bytes in 500).
void FillWithHEXData(TIdBytes& buffer, const std::string& data, const TIdBytes& ID);

// 17 + the payload length written in bytes 15 and 16 of buffer: the size of
// the datagram built in it. Throws std::out_of_range when that is more than
// the buffer holds.
std::size_t DatagramSize(const TIdBytes& buffer);

// The header of a received datagram.
struct TDatagramHeader {
    TIdBytes ID;                     // bytes 10..13
    std::uint8_t Opcode = 0;         // byte 14
    std::uint16_t PayloadLength = 0; // bytes 15..16
};

// The first acceptance tests of a received datagram: at least 17 bytes and
// the signature, byte for byte. Fills header and gives true when both hold;
// gives false (header unchanged) otherwise.
bool ReadHeader(const TIdBytes& data, TDatagramHeader& header);

// An ID as 8 upper-case hexadecimal digits (two per byte, in order).
std::string IDText(const TIdBytes& ID);

// An ID text typed or stored in any case, in the case IDText writes: the
// letters a..f in upper case, everything else as it is.
std::string UpperHex(std::string text);
