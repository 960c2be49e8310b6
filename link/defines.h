#pragma once
// The device model table, the device state enumeration and the IP reset flag.

#include <array>
#include <cstdint>
#include <string>

// One supported interface model. Rows are addressed by the model identifier
// byte an interface reports (0 = MIRAVO ONE, 1 = MIRAVO TWO); the row's own
// ModelIdentifier field plays no part in that lookup.
struct TKorvaneDeviceTypeRec {
    std::uint8_t ModelIdentifier;    // model number of the row (1, 2)
    std::string Description;         // display name
    std::string Server;              // firmware folder on the maker's web server, ends in "/"
    std::string Filename;            // firmware file-name prefix
    std::uint8_t FirmwareType;       // firmware type; not read
    std::string FirmwareDescription; // equal to Description; not read
};

// Scheme and host of the maker's web server; each row's Server is this
// followed by the model's folder path.
extern const std::string KorvaneServerHost;

extern const std::array<TKorvaneDeviceTypeRec, 2> KorvaneDeviceArray;

// True when modelIdentifier names a row of KorvaneDeviceArray.
bool IsKnownModel(std::uint8_t modelIdentifier);

// State of a device record's upload; one byte, values 0..8.
enum TKorvaneDeviceSM : std::uint8_t {
    ldInvalid = 0,                     // no state; only the panel uses it ("nothing drawn yet")
    ldNoFirmwareFileForThisDevice = 1, // locked, but no local firmware for the model
    ldSendLock = 2,                    // the lock request is to be sent
    ldWaitLocked = 3,                  // lock request sent; waiting for the lock reply
    ldIsLockedUserMusTtart = 4,        // locked; waiting for the operator's start
    ldWaitNext = 5,                    // a line was sent; waiting for its acknowledgement
    ldSendDoneAndUnlock = 6,           // file through; the final datagram is to be sent
    ldSendUnlock = 7,                  // never entered
    ldRemoveFromList = 8,              // finished; the task cycle frees the record
};

// While set, every discovery broadcast asks the interfaces to take the
// address 192.168.0.30 / 255.255.255.0. Written only by the IP reset dialog.
extern bool wpResetIPTo30;
