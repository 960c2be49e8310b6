#pragma once
// Builders of outgoing datagrams.

#include <string>

#include "platform/udpEndpoint.h"

// Writes the signature "KORVANEZRN" into bytes 0..9 and the broadcast ID
// FF FF FF FF into bytes 10..13; later bytes stay as they are.
// Throws std::out_of_range for a buffer shorter than 14 bytes.
void PutHeader(TIdBytes& buffer);

// Builds a complete opFirmwareLine carrying data (raw bytes, unchanged) for
// the interface ID. Throws std::out_of_range when ID has fewer than 4 bytes
// or the datagram would not fit in buffer (483 data bytes in 500).
void FillWithHEXData(TIdBytes& buffer, const std::string& data, const TIdBytes& ID);
