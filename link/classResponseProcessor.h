#pragma once
// Tests every received datagram and hands accepted replies to the device list:
// a ping reply registers (or resets) a device, a lock reply marks a device
// that waits for its lock locked, a line acknowledgement makes a device that
// waits for one send its next line (a refused line is reported to the
// device's observer, and nothing is sent); an acknowledgement that cannot
// belong to the line outstanding ends the upload instead (evidence of a
// duplicated datagram). Replies that come in any other state change nothing.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>

#include "link/classKorvaneDevices.h"

class TResponseProcessor {
public:
    // maxUnsupported: the most unsupported-model replies remembered (and
    // logged); at least 1.
    explicit TResponseProcessor(TKorvaneDevices& KorvaneDevices, std::size_t maxUnsupported = kDefaultMaxInterfaces);
    // Handles one datagram from peerIP. A datagram that fails the acceptance
    // rules is dropped without effect and without reading past its end. A
    // ping reply naming no row of the model table registers nothing; it is
    // logged once per (IP, ID, model byte) for the run, for at most
    // maxUnsupported of them: past that one line (lUnsupportedModelLimitReached)
    // says so and further ones are dropped without a line.
    //
    // Exceptions that can escape (all from the device's SendNextFirmwareData
    // for an accepted line acknowledgement, or from the log sink):
    //  - EUdpError: the endpoint could not send the line or the progress text;
    //  - std::out_of_range: the next line no longer fits in one datagram (the
    //    file was changed on disk after it was opened);
    //  - std::runtime_error / std::overflow_error: the file could not be read;
    //  - std::bad_alloc.
    // The read handler drops them with the datagram.
    //
    // info (how the datagram came in, from the endpoint) lets a device tell
    // a line acknowledgement that cannot belong to its line outstanding
    // (TKorvaneDevice::LineAcknowledged); without it only the state decides.
    void GotResponse(const TIdBytes& AData, const std::string& peerIP, const TReceiveInfo& info = {});

private:
    TKorvaneDevices& FKorvaneDevices;
    // (IP, ID, model byte) of unsupported-model replies already logged.
    std::set<std::tuple<std::string, TIdBytes, std::uint8_t>> FUnsupportedLogged;
    std::size_t FMaxUnsupported;
    bool FUnsupportedLimitLogged = false;
};
