#include "link/defines.h"

const std::string KorvaneServerHost = "http://firmware.korvane.example";

// Built from the literal rather than from KorvaneServerHost so that the table
// does not depend on the order in which globals are initialised.
const std::array<TKorvaneDeviceTypeRec, 2> KorvaneDeviceArray = {{
    {1, "MIRAVO ONE", std::string("http://firmware.korvane.example") + "/firmware/interface-korvane-miravo-one/",
     "miravoone", 0, "MIRAVO ONE"},
    {2, "MIRAVO TWO", std::string("http://firmware.korvane.example") + "/firmware/interface-korvane-miravo-two/",
     "miravotwo", 0, "MIRAVO TWO"},
}};

bool IsKnownModel(std::uint8_t modelIdentifier)
{
    return modelIdentifier < KorvaneDeviceArray.size();
}

bool wpResetIPTo30 = false;
