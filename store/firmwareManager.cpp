#include "store/firmwareManager.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include "link/defines.h"
#include "link/logMain.h"
#include "link/version.h"
#include "texts/language.h"
#include "texts/utf8.h"

std::string FirmwarePath;

namespace {

namespace fs = std::filesystem;

// True when name matches "*.zrn" with ASCII letters compared without case.
bool HasFirmwareExtension(std::string_view name)
{
    constexpr std::string_view ext = ".zrn";
    if (name.size() < ext.size()) {
        return false;
    }
    const std::string_view tail = name.substr(name.size() - ext.size());
    for (std::size_t i = 0; i < ext.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != ext[i]) {
            return false;
        }
    }
    return true;
}

// The file names (without folder) of the firmware files directly in the
// folder, in the order the file system lists them; nullopt when the folder
// cannot be listed or the listing fails part of the way.
std::optional<std::vector<std::string>> ReadFirmwareFiles()
{
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(PathFromUtf8(FirmwarePath), ec);
    if (ec) {
        return std::nullopt;
    }
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            return std::nullopt;
        }
        std::error_code statusError;
        if (!it->is_regular_file(statusError)) {
            continue;
        }
        std::string name;
        try {
            name = Utf8FromPath(it->path().filename());
        } catch (const std::exception&) {
            continue; // a Windows name that is not UTF-16 has no UTF-8 text
        }
        if (HasFirmwareExtension(name)) {
            names.push_back(std::move(name));
        }
    }
    if (ec) {
        return std::nullopt;
    }
    return names;
}

// The same; nothing when the listing fails: the caller then sees an empty
// folder.
std::vector<std::string> ListFirmwareFiles()
{
    return ReadFirmwareFiles().value_or(std::vector<std::string>());
}

const std::string& ModelPrefix(std::uint8_t ModelIdentifier)
{
    if (ModelIdentifier >= KorvaneDeviceArray.size()) {
        throw std::out_of_range("model identifier " + std::to_string(ModelIdentifier) + " names no model");
    }
    return KorvaneDeviceArray[ModelIdentifier].Filename;
}

// The two version characters of name when it follows the model's naming
// rule: the prefix (case counts), one free character, the version and the
// extension, P + 7 characters in all.
std::optional<std::string> VersionOf(const std::string& name, const std::string& prefix)
{
    // The prefix is ASCII, so comparing its bytes compares its characters.
    if (name.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    const std::vector<std::string_view> chars = Utf8Characters(name);
    const std::size_t p = Utf8Characters(prefix).size();
    if (chars.size() != p + 7) {
        return std::nullopt;
    }
    std::string version(chars[p + 1]);
    version += chars[p + 2];
    return version;
}

} // namespace

bool TestDirectory()
{
    std::error_code ec;
    if (fs::is_directory(PathFromUtf8(FirmwarePath), ec)) {
        return true;
    }
    LogMain(lNoFirmwareDirectory);
    return false;
}

bool MakeFirmwareFolder()
{
    if (FirmwarePath.empty()) {
        return false;
    }
    std::error_code ec;
    fs::create_directories(PathFromUtf8(FirmwarePath), ec);
    return fs::is_directory(PathFromUtf8(FirmwarePath), ec);
}

int GetFirmwareFilesCount()
{
    if (!TestDirectory()) {
        return 0;
    }
    return static_cast<int>(ListFirmwareFiles().size());
}

std::optional<std::vector<std::string>> FirmwareFileNames()
{
    std::optional<std::vector<std::string>> names = ReadFirmwareFiles();
    if (names) {
        std::sort(names->begin(), names->end());
    }
    return names;
}

std::string GetFirmwareCommaList(std::uint8_t ModelIdentifier)
{
    const std::string& prefix = ModelPrefix(ModelIdentifier);
    std::string result;
    if (!TestDirectory()) {
        return result;
    }
    for (const std::string& name : ListFirmwareFiles()) {
        const std::optional<std::string> version = VersionOf(name, prefix);
        // A version holding a comma could not be told apart in the list,
        // nor looked up again: it is not offered.
        if (!version || version->find(',') != std::string::npos) {
            continue;
        }
        if (!result.empty()) {
            result += ',';
        }
        result += *version;
    }
    return result;
}

std::string GetFirmwareFilename(std::uint8_t ModelIdentifier, const std::string& Version)
{
    const std::string& prefix = ModelPrefix(ModelIdentifier);
    if (!TestDirectory()) {
        return {};
    }
    for (const std::string& name : ListFirmwareFiles()) {
        const std::optional<std::string> version = VersionOf(name, prefix);
        if (version && *version == Version) {
            return FirmwarePath + name;
        }
    }
    return {};
}

std::vector<std::string> SortedVersions(const std::string& commaList)
{
    std::vector<std::string> versions;
    std::size_t start = 0;
    while (start <= commaList.size()) {
        std::size_t end = commaList.find(',', start);
        if (end == std::string::npos) {
            end = commaList.size();
        }
        if (end > start) {
            versions.push_back(commaList.substr(start, end - start));
        }
        start = end + 1;
    }
    std::stable_sort(versions.begin(), versions.end(), VersionLess);
    return versions;
}

bool VersionLess(const std::string& a, const std::string& b)
{
    return TVersion::Less(a, b);
}

bool IsVersionText(const std::string& version)
{
    return TVersion::IsReported(version);
}

std::string OfferedFirmwareVersion(std::uint8_t ModelIdentifier)
{
    const std::vector<std::string> versions = SortedVersions(GetFirmwareCommaList(ModelIdentifier));
    return versions.empty() ? std::string() : versions.back();
}
