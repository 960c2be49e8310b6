#pragma once
// The newest local firmware version of each model, read from the firmware
// folder at most once per model until Forget (the fleet forgets at the end
// of every task cycle, so that files added or removed show in the next).
// Two ways to ask: quietly (a missing folder gives "" and logs nothing) and
// as a panel's ready look reads it (a missing folder is logged, every time
// the answer is empty).

#include <cstdint>
#include <map>
#include <string>

class TCatalogueCache {
public:
    // The newest version of model in the panels' order; "" when there is
    // none or the folder is missing (nothing logged).
    const std::string& Newest(std::uint8_t model);
    // The same, read through the catalogue's logging path: a missing folder
    // is logged (lNoFirmwareDirectory) at the first read of the model and
    // at every later call that finds no version.
    const std::string& NewestChecked(std::uint8_t model);
    // Everything read is read again at the next call.
    void Forget();

private:
    std::map<std::uint8_t, std::string> FQuiet;
    std::map<std::uint8_t, std::string> FChecked;
};
