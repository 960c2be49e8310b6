#include "store/catalogueCache.h"

#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "store/firmwareManager.h"
#include "texts/utf8.h"

namespace {

// The newest version of a model in the catalogue, in the panels' order.
std::string NewestOf(std::uint8_t model)
{
    try {
        const std::vector<std::string> versions = SortedVersions(GetFirmwareCommaList(model));
        return versions.empty() ? std::string() : versions.back();
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

const std::string& TCatalogueCache::Newest(std::uint8_t model)
{
    auto it = FQuiet.find(model);
    if (it == FQuiet.end()) {
        std::error_code error;
        // A missing folder is the catalogue's to report (when a panel or a
        // plan asks); a quiet read only reads.
        const bool folder = std::filesystem::is_directory(PathFromUtf8(FirmwarePath), error);
        it = FQuiet.emplace(model, folder ? NewestOf(model) : std::string()).first;
    }
    return it->second;
}

const std::string& TCatalogueCache::NewestChecked(std::uint8_t model)
{
    auto it = FChecked.find(model);
    if (it == FChecked.end()) {
        // As a panel's ready look reads it (a missing folder is logged).
        it = FChecked.emplace(model, NewestOf(model)).first;
        FQuiet[model] = it->second;
    } else if (it->second.empty()) {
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
