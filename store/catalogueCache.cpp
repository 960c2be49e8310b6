#include "store/catalogueCache.h"

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "link/version.h"
#include "store/firmwareManager.h"
#include "texts/utf8.h"

namespace {

// The versions of a model in the catalogue, in the panels' order.
TLocalVersions VersionsOf(std::uint8_t model)
{
    TLocalVersions read;
    try {
        const std::vector<std::string> versions = SortedVersions(GetFirmwareCommaList(model));
        read.Any = !versions.empty();
        for (auto it = versions.rbegin(); it != versions.rend(); ++it) {
            if (TVersion::IsReported(*it)) {
                read.Newest = *it;
                break;
            }
        }
    } catch (const std::exception&) {
        return {};
    }
    return read;
}

} // namespace

const TLocalVersions& TCatalogueCache::Versions(std::uint8_t model)
{
    auto it = FQuiet.find(model);
    if (it == FQuiet.end()) {
        std::error_code error;
        // A missing folder is the catalogue's to report (when a panel or a
        // plan asks); a quiet read only reads.
        const bool folder = std::filesystem::is_directory(PathFromUtf8(FirmwarePath), error);
        it = FQuiet.emplace(model, folder ? VersionsOf(model) : TLocalVersions()).first;
    }
    return it->second;
}

const TLocalVersions& TCatalogueCache::VersionsChecked(std::uint8_t model)
{
    auto it = FChecked.find(model);
    if (it == FChecked.end()) {
        // As a panel's ready look reads it (a missing folder is logged).
        it = FChecked.emplace(model, VersionsOf(model)).first;
        FQuiet[model] = it->second;
    } else if (!it->second.Any) {
        // Read once per model, but a missing folder is said at every call
        // that finds nothing, as every panel's look would say it.
        TestDirectory();
    }
    return it->second;
}

void TCatalogueCache::Forget()
{
    FQuiet.clear();
    FChecked.clear();
}

bool TCatalogueWatch::Changed()
{
    std::optional<std::vector<std::string>> names = FirmwareFileNames();
    const bool changed = FLooked && (FPath != FirmwarePath || FNames != names);
    FLooked = true;
    FPath = FirmwarePath;
    FNames = std::move(names);
    return changed;
}
