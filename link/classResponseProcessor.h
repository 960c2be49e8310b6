#pragma once
// Tests every received datagram and hands accepted replies to the device list:
// a ping reply registers (or resets) a device, a lock reply marks its
// interface locked, a line acknowledgement makes it send its next line (a
// refused line is reported to the device's observer, and nothing is sent).

#include <cstdint>
#include <set>
#include <string>
#include <tuple>

#include "link/classKorvaneDevices.h"

class TResponseProcessor {
public:
    explicit TResponseProcessor(TKorvaneDevices& KorvaneDevices);
    // Handles one datagram from peerIP. A datagram that fails the acceptance
    // rules is dropped without effect and without reading past its end. A
    // ping reply naming no row of the model table registers nothing; it is
    // logged once per (IP, ID, model byte) for the run.
    //
    // Exceptions that can escape (all from the device's SendNextFirmwareData
    // for an accepted line acknowledgement, or from the log sink):
    //  - EUdpError: the endpoint could not send the line or the progress text;
    //  - std::out_of_range: the next line no longer fits in one datagram (the
    //    file was changed on disk after it was opened);
    //  - std::runtime_error / std::overflow_error: the file could not be read;
    //  - std::bad_alloc.
    // The read handler drops them with the datagram.
    void GotResponse(const TIdBytes& AData, const std::string& peerIP);

private:
    TKorvaneDevices& FKorvaneDevices;
    // (IP, ID, model byte) of unsupported-model replies already logged.
    std::set<std::tuple<std::string, TIdBytes, std::uint8_t>> FUnsupportedLogged;
};
