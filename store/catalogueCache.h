#pragma once
// The local firmware versions of each model as the fleet reads them, at most
// once per model until Forget (the fleet forgets at the end of every task
// cycle), and the watch that tells when the firmware folder's files have
// changed while the program runs.
//
// Two ways to ask: quietly (a missing folder gives nothing and logs nothing)
// and as a panel's ready look reads it (a missing folder is logged, every
// time the answer holds no version).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What the folder holds for one model.
struct TLocalVersions {
    // The newest version a batch would send (two ASCII digits, as an
    // interface reports them; TUpdatePlan) in the panels' order; "" when
    // there is none.
    std::string Newest;
    // The folder holds a file of the model with some version (two
    // characters) that a panel lists, a batch's or not.
    bool Any = false;
};

class TCatalogueCache {
public:
    // The versions of model; none when the folder is missing (nothing logged).
    const TLocalVersions& Versions(std::uint8_t model);
    // The same, read through the catalogue's logging path: a missing folder
    // is logged (lNoFirmwareDirectory) at the first read of the model and
    // at every later call that finds no version.
    const TLocalVersions& VersionsChecked(std::uint8_t model);
    // Everything read is read again at the next call.
    void Forget();

private:
    std::map<std::uint8_t, TLocalVersions> FQuiet;
    std::map<std::uint8_t, TLocalVersions> FChecked;
};

// Tells whether the firmware folder's firmware files have changed between
// two looks: a file added, removed or renamed, the folder made, gone or moved
// (FirmwarePath set to another). A look lists the folder's names and opens
// no file; nothing is logged.
class TCatalogueWatch {
public:
    // True when the folder (its path, whether it is there, the names of its
    // firmware files) differs from what the last look found. The first look
    // only notes what it finds and gives false.
    bool Changed();

private:
    bool FLooked = false;
    std::string FPath;
    std::optional<std::vector<std::string>> FNames;
};
