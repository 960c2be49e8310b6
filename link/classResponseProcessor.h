#pragma once
// Tests every received datagram and hands accepted replies to the device list.

#include <string>

#include "link/classKorvaneDevices.h"

class TResponseProcessor {
public:
    explicit TResponseProcessor(TKorvaneDevices& KorvaneDevices);
    // Handles one datagram from peerIP; a datagram that fails the acceptance
    // rules is dropped without effect and without reading past its end.
    void GotResponse(const TIdBytes& AData, const std::string& peerIP);

private:
    TKorvaneDevices& FKorvaneDevices;
};
