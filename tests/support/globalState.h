#pragma once
// One fixture step for the program's global state: the language texts, the
// IP reset flag and the firmware folder. Constructed first in a fixture (or
// at the top of a test), it starts the test from English, the flag off and
// no firmware folder, and leaves the same behind, whatever the test did.

#include "link/defines.h"
#include "store/firmwareManager.h"
#include "texts/language.h"

class TGlobalStateReset {
public:
    TGlobalStateReset() { Reset(); }
    ~TGlobalStateReset() { Reset(); }
    TGlobalStateReset(const TGlobalStateReset&) = delete;
    TGlobalStateReset& operator=(const TGlobalStateReset&) = delete;

    static void Reset()
    {
        SetEnglish();
        wpResetIPTo30 = false;
        FirmwarePath.clear();
    }
};
