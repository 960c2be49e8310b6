#include "store/firmwareDownload.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>

#if __has_include(<unistd.h>)
#include <unistd.h>
#define ZRN_HAVE_FSYNC 1
#endif

#include "link/defines.h"
#include "link/logMain.h"
#include "store/firmwareManager.h"
#include "texts/language.h"

namespace {

namespace fs = std::filesystem;

// Scheme, host and port that replace the built-in ones; empty: built-in.
std::string& ServerOverride()
{
    static std::string value;
    return value;
}

bool IsSeparator(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

// The path part of an absolute http address ("/firmware/.../"); the whole
// text when it holds no scheme and host.
std::string PathOf(const std::string& address)
{
    const std::size_t scheme = address.find("://");
    if (scheme == std::string::npos) {
        return address;
    }
    const std::size_t slash = address.find('/', scheme + 3);
    return slash == std::string::npos ? std::string("/") : address.substr(slash);
}

bool IsHostCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
}

// Percent-encodes every byte except the unreserved characters of URIs
// (letters, digits, "-", ".", "_", "~"). UTF-8 names go out as their bytes.
std::string PercentEncode(const std::string& name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 0x0F];
        }
    }
    return out;
}

// A listed name that may become a file name in the firmware folder: not
// empty, not "." or "..", no path separator or drive colon, no control
// character.
bool IsSafeName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return c == '\\' || c == '/' || c == ':' || u < 0x20 || u == 0x7F;
    });
}

bool BelongsToModel(const std::string& name, const std::string& prefix)
{
    return name.compare(0, prefix.size(), prefix) == 0 && IsSafeName(name);
}

// The local path for name when it lies directly in the firmware folder.
std::optional<fs::path> LocalPathOf(const std::string& name)
{
    if (!IsSafeName(name)) {
        return std::nullopt;
    }
    fs::path folder(FirmwarePath);
    const fs::path target = folder / fs::path(name);
    if (!folder.has_filename()) {
        folder = folder.parent_path();
    }
    if (target.parent_path() != folder || target.filename() != fs::path(name)) {
        return std::nullopt;
    }
    return target;
}

std::string RandomSuffix()
{
    static std::mt19937_64 generator{std::random_device{}()};
    static const char hex[] = "0123456789abcdef";
    std::uint64_t value = generator();
    std::string suffix;
    for (int i = 0; i < 12; ++i) {
        suffix += hex[value & 0x0F];
        value >>= 4;
    }
    return suffix;
}

// Writes data to target as a whole or not at all: into a fresh temporary
// file beside it first, which replaces target only once complete and
// flushed. A file an upload holds open keeps its old content for that
// reader. False (with nothing left behind) when any step fails.
bool ReplaceFile(const fs::path& target, const std::string& data)
{
    std::error_code ec;
    const fs::file_status existing = fs::symlink_status(target, ec);
    if (fs::exists(existing)) {
        // A read-only firmware file is not replaced.
        const fs::perms writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        if (fs::is_regular_file(existing) && (existing.permissions() & writable) == fs::perms::none) {
            return false;
        }
    }

    const fs::path folder = target.parent_path();
    const std::string leaf = "." + target.filename().string() + ".part-";
    fs::path temporary;
    std::FILE* file = nullptr;
    for (int attempt = 0; attempt < 8 && file == nullptr; ++attempt) {
        temporary = folder / (leaf + RandomSuffix());
        file = std::fopen(temporary.c_str(), "wbx");
    }
    if (file == nullptr) {
        return false;
    }
    bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), file) == data.size();
    ok = std::fflush(file) == 0 && ok;
#ifdef ZRN_HAVE_FSYNC
    ok = ok && ::fsync(::fileno(file)) == 0;
#endif
    ok = std::fclose(file) == 0 && ok;
    if (ok) {
        fs::rename(temporary, target, ec);
        ok = !ec;
    }
    if (!ok) {
        fs::remove(temporary, ec);
    }
    return ok;
}

} // namespace

std::vector<std::string> ReadNameList(std::string_view body)
{
    const std::size_t nul = body.find('\0');
    if (nul != std::string_view::npos) {
        body = body.substr(0, nul);
    }
    std::vector<std::string> names;
    std::size_t p = 0;
    const std::size_t n = body.size();
    auto skipSeparators = [&] {
        while (p < n && IsSeparator(body[p])) {
            ++p;
        }
    };

    skipSeparators();
    while (p < n) {
        std::string name;
        if (body[p] == '"') {
            // Runs to the next lone quote; a doubled quote stands for one.
            ++p;
            while (p < n) {
                if (body[p] == '"') {
                    if (p + 1 < n && body[p + 1] == '"') {
                        name += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                name += body[p++];
            }
        } else {
            const std::size_t start = p;
            while (p < n && !IsSeparator(body[p]) && body[p] != ',') {
                ++p;
            }
            name.assign(body.substr(start, p - start));
        }
        names.push_back(std::move(name));
        skipSeparators();
        if (p < n && body[p] == ',') {
            if (p + 1 == n) {
                names.emplace_back(); // a comma at the very end
            }
            ++p;
            skipSeparators();
        }
    }
    return names;
}

void SetFirmwareServer(const std::string& url)
{
    if (url.empty()) {
        ServerOverride().clear();
        return;
    }
    const std::string scheme = "http://";
    std::string lowered = url.substr(0, std::min(url.size(), scheme.size()));
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lowered != scheme) {
        throw std::invalid_argument("not an http://host[:port] address: " + url);
    }
    std::string rest = url.substr(scheme.size());
    if (!rest.empty() && rest.back() == '/') {
        rest.pop_back();
    }
    std::string host = rest;
    std::string port;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos || close < 2) {
            throw std::invalid_argument("not an http://host[:port] address: " + url);
        }
        host = rest.substr(0, close + 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                throw std::invalid_argument("not an http://host[:port] address: " + url);
            }
            port = after.substr(1);
            if (port.empty()) {
                throw std::invalid_argument("not an http://host[:port] address: " + url);
            }
        }
        const std::string inner = host.substr(1, host.size() - 2);
        if (!std::all_of(inner.begin(), inner.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
            })) {
            throw std::invalid_argument("not an http://host[:port] address: " + url);
        }
    } else {
        const std::size_t colon = rest.find(':');
        if (colon != std::string::npos) {
            host = rest.substr(0, colon);
            port = rest.substr(colon + 1);
            if (port.empty()) {
                throw std::invalid_argument("not an http://host[:port] address: " + url);
            }
        }
        if (host.empty() || !std::all_of(host.begin(), host.end(), IsHostCharacter)) {
            throw std::invalid_argument("not an http://host[:port] address: " + url);
        }
    }
    if (!port.empty()) {
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            throw std::invalid_argument("not an http://host[:port] address: " + url);
        }
        const int value = std::stoi(port);
        if (value < 1 || value > 65535) {
            throw std::invalid_argument("port out of range: " + url);
        }
    }
    ServerOverride() = scheme + host + (port.empty() ? std::string() : ":" + port);
}

std::string ServerAddress(int id)
{
    if (id < 0 || static_cast<std::size_t>(id) >= KorvaneDeviceArray.size()) {
        throw std::out_of_range("model row " + std::to_string(id) + " does not exist");
    }
    const std::string& server = KorvaneDeviceArray[static_cast<std::size_t>(id)].Server;
    if (ServerOverride().empty()) {
        return server;
    }
    return ServerOverride() + PathOf(server);
}

TFirmwareDownload::TFirmwareDownload(THttpClient& http, TLog log) : FHttp(http), FLog(std::move(log)) {}

int TFirmwareDownload::DownloadProcess()
{
    FTotalDownloadedFiles = 0;
    std::vector<std::string> sl;
    for (std::size_t id = 0; id < KorvaneDeviceArray.size(); ++id) {
        const int row = static_cast<int>(id);
        try {
            DownloadList(row, sl);
            DownloadFiles(row, sl);
        } catch (...) {
            FLog(lErrorAcessingHTTPResponse + " " + ServerAddress(row));
        }
    }
    sl.clear();
    FLog(lDownloadEnded + " " + std::to_string(FTotalDownloadedFiles));
    return FTotalDownloadedFiles;
}

void TFirmwareDownload::DownloadList(int id, std::vector<std::string>& sl)
{
    const std::string server = ServerAddress(id);
    const TKorvaneDeviceTypeRec& model = KorvaneDeviceArray[static_cast<std::size_t>(id)];
    const std::string address = server + "files.php";
    FLog(lSearchingFilesFor + model.Description + "...");
    const THttpReply reply = FHttp.Get(address);
    if (reply.Status == 200) {
        sl = ReadNameList(reply.Body);
        std::erase_if(sl, [&](const std::string& name) { return !BelongsToModel(name, model.Filename); });
        FLog(std::to_string(sl.size()) + " " + lFilesFound);
    } else {
        sl.clear();
        FLog(lErrorAcessingHTTPResponse + " " + address + " " + std::to_string(reply.Status));
    }
}

void TFirmwareDownload::DownloadFiles(int id, const std::vector<std::string>& sl)
{
    const std::string server = ServerAddress(id);
    for (const std::string& name : sl) {
        const std::optional<fs::path> local = LocalPathOf(name);
        if (!local) {
            // Never fetched: it could not be written inside the firmware folder.
            LogMain(lErrorFileInUse + " " + name);
            continue;
        }
        const std::string address = server + PercentEncode(name);
        FLog(lDoingDownload + " " + name);
        const THttpReply reply = FHttp.Get(address);
        if (reply.Status == 200) {
            if (ReplaceFile(*local, reply.Body)) {
                ++FTotalDownloadedFiles;
            } else {
                LogMain(lErrorFileInUse + " " + name);
            }
        } else {
            FLog(lErrorAcessingHTTPResponse + " " + address + " " + std::to_string(reply.Status));
        }
    }
}
