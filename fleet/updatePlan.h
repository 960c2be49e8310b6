#pragma once
// Which discovered interfaces a batch updates, to which version and file, and
// which it leaves out and why. Built from the device list and the local
// firmware catalogue (FirmwarePath) at one moment; the window's "update all
// outdated" and the command-line program's update both start from it, so that
// they offer the same version a panel preselects (OfferedFirmwareVersion).
//
// A device is left out, in this order of reasons, when it is not chosen (by
// its address, its ID or its model), when its model has no firmware file (of
// the forced version, if one is given), when it already runs the version
// offered, when it runs a newer version than the one offered (unless older
// versions are allowed), or when it is busy (not locked and waiting for a
// start, ldIsLockedUserMusTtart).
//
// Newer and older are the order of the panel's list (VersionLess). A reported
// version that is no version text (two ASCII digits; "XX") is older than any
// offered one, unless it is the very text offered.
//
// A batch chooses only versions an interface can report (two ASCII digits):
// a local file whose two version characters are anything else (a panel
// still lists it) is never chosen, and the plan lists it as not a version.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/classKorvaneDevices.h"

// Why a device is left out of a batch.
enum class TPlanSkip {
    NotChosen,      // not among the IPs or IDs chosen
    NoFirmware,     // no local file for the model (or for the forced version)
    AlreadyCurrent, // it runs the version offered
    Busy,           // not ldIsLockedUserMusTtart: still locking, uploading, or finishing
    Newer,          // it runs a version newer than the one offered
};

// not-chosen, no-firmware, already-current, busy, newer.
std::string_view PlanSkipWord(TPlanSkip skip);

// True when an interface that reports current runs a version newer than
// offered: two digits at or after it in the panel's order (VersionLess),
// and not the very text offered. The plan leaves such an interface out;
// the fleet shows it as newer.
bool RunsNewer(const std::string& current, const std::string& offered);

// What to choose.
struct TPlanChoice {
    enum class TMode {
        AllOutdated, // every device
        ByIP,        // the devices whose IP text is one of Targets
        ByID,        // the devices whose ID is one of Targets (8 hexadecimal digits, either case)
        ByPair,      // the devices whose "IP ID" (IP text, one space, ID in either case) is one of Targets
    };
    TMode Mode = TMode::AllOutdated;
    std::vector<std::string> Targets;
    // Only devices of these models (model bytes) are chosen; empty: every
    // model. The others are left out as NotChosen.
    std::vector<std::uint8_t> Models;
    // The version to send; "" sends the highest local one of each model.
    std::string Version;
    // Only devices waiting for a start (ldIsLockedUserMusTtart) are updated;
    // false leaves the state out (for a caller that locks the chosen devices
    // itself after planning).
    bool RequireReady = true;
    // A device on a newer version than the one offered is updated too (to
    // the older one) instead of being left out as Newer.
    bool AllowOlder = false;
    // With RequireReady, a device still waiting for its lock (ldSendLock,
    // ldWaitLocked) is planned too, as WaitingLock, instead of being left
    // out as Busy.
    bool JoinWaiting = false;
};

// One device of the plan.
struct TPlanEntry {
    TKorvaneDevice* Device = nullptr; // valid while the device list is unchanged
    std::string IP;
    std::string ID; // 8 upper-case hexadecimal digits
    std::uint8_t Model = 0;
    std::string CurrentVersion;
    std::string Version;           // the version offered; "" when the model has none
    std::string File;              // its file's full path; "" when none
    std::optional<TPlanSkip> Skip; // why it is left out; nullopt for an update
    bool WaitingLock = false;      // an update whose device still waits for its lock (JoinWaiting)
};

// A local firmware file the plan does not choose: its version characters
// are no version (not two ASCII digits).
struct TPlanNotVersion {
    std::uint8_t Model = 0;
    std::string Version; // the two characters its name carries
};

class TUpdatePlan {
public:
    // Reads the catalogue once per model. Throws only what the catalogue
    // throws (std::bad_alloc).
    TUpdatePlan(TKorvaneDevices& devices, const TPlanChoice& choice);

    // The devices to update, in list order.
    const std::vector<TPlanEntry>& Updates() const { return FUpdates; }
    // The devices left out, in list order, each with its reason.
    const std::vector<TPlanEntry>& Skipped() const { return FSkipped; }
    // How many were left out for reason.
    std::size_t SkippedFor(TPlanSkip reason) const;
    // Targets (ByIP, ByID, ByPair) that matched no device, in the order given, each
    // once.
    const std::vector<std::string>& NotFound() const { return FNotFound; }
    // Keeps of the updates only those of entries (by IP and ID), in their
    // order; the others are dropped from the plan.
    void KeepUpdates(const std::vector<TPlanEntry>& entries);
    // The local versions that are no version, of the models of the devices
    // looked at, by model and then in the panel's order; each once.
    const std::vector<TPlanNotVersion>& NotVersions() const { return FNotVersions; }

private:
    std::vector<TPlanEntry> FUpdates;
    std::vector<TPlanEntry> FSkipped;
    std::vector<std::string> FNotFound;
    std::vector<TPlanNotVersion> FNotVersions;
};
