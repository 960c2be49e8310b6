#include "fleet/updatePlan.h"

#include <algorithm>
#include <map>
#include <utility>

#include "link/bufferHelper.h"
#include "link/defines.h"
#include "link/version.h"
#include "store/firmwareManager.h"

namespace {

// What the catalogue holds for one model, read once per plan.
struct TModelFiles {
    std::vector<std::string> Versions;        // sorted as a panel lists them
    std::map<std::string, std::string> Files; // version -> full path, as looked up
};

} // namespace

std::string_view PlanSkipWord(TPlanSkip skip)
{
    switch (skip) {
    case TPlanSkip::NotChosen:
        return "not-chosen";
    case TPlanSkip::NoFirmware:
        return "no-firmware";
    case TPlanSkip::AlreadyCurrent:
        return "already-current";
    case TPlanSkip::Busy:
        return "busy";
    case TPlanSkip::Newer:
        return "newer";
    }
    return "busy";
}

bool RunsNewer(const std::string& current, const std::string& offered)
{
    return current != offered && IsVersionText(current) && !VersionLess(current, offered);
}

TUpdatePlan::TUpdatePlan(TKorvaneDevices& devices, const TPlanChoice& choice)
{
    std::vector<std::string> targets = choice.Targets;
    if (choice.Mode == TPlanChoice::TMode::ByID) {
        std::transform(targets.begin(), targets.end(), targets.begin(), UpperHex);
    } else if (choice.Mode == TPlanChoice::TMode::ByPair) {
        // The ID after the last space in upper case; the IP text as it is.
        for (std::string& target : targets) {
            const std::size_t space = target.rfind(' ');
            if (space != std::string::npos) {
                target = target.substr(0, space + 1) + UpperHex(target.substr(space + 1));
            }
        }
    }
    std::vector<bool> matched(targets.size(), false);
    std::map<std::uint8_t, TModelFiles> catalogue;

    for (std::size_t i = 0; i < devices.Count(); ++i) {
        TKorvaneDevice& device = devices.Items(i);
        TPlanEntry entry;
        entry.Device = &device;
        entry.IP = device.IP();
        entry.ID = device.GetIDAsText();
        entry.Model = device.ModelIdentifier();
        entry.CurrentVersion = device.CurrentVersion();

        bool chosen = choice.Mode == TPlanChoice::TMode::AllOutdated;
        const std::string own = choice.Mode == TPlanChoice::TMode::ByIP     ? entry.IP
                                : choice.Mode == TPlanChoice::TMode::ByPair ? entry.IP + " " + entry.ID
                                                                            : entry.ID;
        for (std::size_t t = 0; t < targets.size() && choice.Mode != TPlanChoice::TMode::AllOutdated; ++t) {
            if (targets[t] == own) {
                chosen = true;
                matched[t] = true;
            }
        }

        if (IsKnownModel(entry.Model)) {
            auto files = catalogue.find(entry.Model);
            if (files == catalogue.end()) {
                // Only versions an interface can report are chosen.
                TModelFiles read;
                for (std::string& version : SortedVersions(GetFirmwareCommaList(entry.Model))) {
                    if (TVersion::IsReported(version)) {
                        read.Versions.push_back(std::move(version));
                    } else {
                        FNotVersions.push_back(TPlanNotVersion{entry.Model, std::move(version)});
                    }
                }
                files = catalogue.emplace(entry.Model, std::move(read)).first;
            }
            TModelFiles& model = files->second;
            if (!model.Versions.empty()) {
                if (choice.Version.empty()) {
                    entry.Version = model.Versions.back();
                } else if (std::find(model.Versions.begin(), model.Versions.end(), choice.Version) !=
                           model.Versions.end()) {
                    entry.Version = choice.Version;
                }
            }
            if (!entry.Version.empty()) {
                auto file = model.Files.find(entry.Version);
                if (file == model.Files.end()) {
                    file = model.Files.emplace(entry.Version, GetFirmwareFilename(entry.Model, entry.Version)).first;
                }
                entry.File = file->second;
                if (entry.File.empty()) {
                    entry.Version.clear(); // gone since the listing
                }
            }
        }

        if (!choice.Models.empty() &&
            std::find(choice.Models.begin(), choice.Models.end(), entry.Model) == choice.Models.end()) {
            chosen = false;
        }
        if (!chosen) {
            entry.Skip = TPlanSkip::NotChosen;
        } else if (entry.Version.empty()) {
            entry.Skip = TPlanSkip::NoFirmware;
        } else if (entry.Version == entry.CurrentVersion) {
            entry.Skip = TPlanSkip::AlreadyCurrent;
        } else if (!choice.AllowOlder && RunsNewer(entry.CurrentVersion, entry.Version)) {
            // Two digits after the version offered in the panel's order: it
            // is not brought down to it.
            entry.Skip = TPlanSkip::Newer;
        } else if (choice.RequireReady && device.State() != ldIsLockedUserMusTtart) {
            if (choice.JoinWaiting && (device.State() == ldSendLock || device.State() == ldWaitLocked)) {
                entry.WaitingLock = true;
            } else {
                entry.Skip = TPlanSkip::Busy;
            }
        }
        (entry.Skip ? FSkipped : FUpdates).push_back(std::move(entry));
    }

    for (std::size_t t = 0; t < targets.size(); ++t) {
        if (!matched[t] && std::find(FNotFound.begin(), FNotFound.end(), choice.Targets[t]) == FNotFound.end()) {
            FNotFound.push_back(choice.Targets[t]);
        }
    }
}

std::size_t TUpdatePlan::SkippedFor(TPlanSkip reason) const
{
    return static_cast<std::size_t>(std::count_if(FSkipped.begin(), FSkipped.end(),
                                                  [reason](const TPlanEntry& entry) { return entry.Skip == reason; }));
}

void TUpdatePlan::KeepUpdates(const std::vector<TPlanEntry>& entries)
{
    std::vector<TPlanEntry> kept;
    for (TPlanEntry& update : FUpdates) {
        const bool wanted = std::any_of(entries.begin(), entries.end(), [&update](const TPlanEntry& e) {
            return e.IP == update.IP && e.ID == update.ID;
        });
        if (wanted) {
            kept.push_back(std::move(update));
        }
    }
    FUpdates = std::move(kept);
}
