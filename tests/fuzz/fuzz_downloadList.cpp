// libFuzzer target: list bodies into the whole download, with an HTTP client
// that answers from memory (every listed file has a body made from its name;
// some fail part of the way, as a cut or late transfer would), into a real
// temporary firmware folder.
//
// Besides the sanitizers, it checks after every download:
//  - nothing was written outside the firmware folder, and nothing but plain
//    files inside it;
//  - no temporary file stayed;
//  - every file there is a listed name of its model, with the body served
//    for it, whole.
//
// Input: byte 0 chooses which files fail and how (see TMemoryHttp), bytes 1
// and 2 the length of the first model's list; the rest are the two list
// bodies.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "link/defines.h"
#include "store/firmwareDownload.h"
#include "store/firmwareManager.h"
#include "store/nameList.h"
#include "store/serverAddress.h"
#include "tests/fuzz/fuzzSupport.h"
#include "texts/language.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Violated(const std::string& what)
{
    fuzz::Violated("fuzz_downloadList", what);
}

// The body served for a file address.
std::string BodyOf(const std::string& url)
{
    return "firmware of " + url + "\n";
}

class TMemoryHttp : public THttpClient {
public:
    std::map<std::string, std::string> lists; // by address
    std::uint8_t failures = 0;                // bit pattern: which files fail, and how

    int Get(const std::string& url, const THttpBounds& bounds, const THttpSink& sink) override
    {
        const auto list = lists.find(url);
        if (list != lists.end()) {
            if (list->second.size() > bounds.MaxBody) {
                throw EHttpError("too large", THttpFailure::TooLarge, 200);
            }
            if (!list->second.empty() && !sink(list->second)) {
                throw EHttpError("refused", THttpFailure::Refused, 200);
            }
            return 200;
        }
        const std::string body = BodyOf(url);
        const std::size_t hash = std::hash<std::string>()(url);
        const int mode = (failures >> (hash % 7)) & 0x3;
        switch (mode) {
        case 1: // part of the body, then the transfer breaks
            if (!sink(std::string_view(body).substr(0, body.size() / 2))) {
                throw EHttpError("refused", THttpFailure::Refused, 200);
            }
            throw EHttpError("cut", THttpFailure::CutOff, 200);
        case 2:
            throw EHttpError("status", THttpFailure::Status, 404);
        case 3:
            return 204; // completes without a body: not written
        default:
            for (std::size_t at = 0; at < body.size(); at += 5) {
                if (!sink(std::string_view(body).substr(at, 5))) {
                    throw EHttpError("refused", THttpFailure::Refused, 200);
                }
            }
            return 200;
        }
    }
};

struct TFolder {
    fuzz::TFuzzFolder folder{"download"};
    fs::path root = folder.Path();
    fs::path firmware = root / "firmware";
    TFolder() { fs::create_directory(firmware); }
};

TFolder& Folder()
{
    static TFolder folder;
    return folder;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool once = [] {
        SetEnglish();
        return true;
    }();
    (void)once;
    if (size < 3) {
        return 0;
    }
    const TFolder& folder = Folder();
    FirmwarePath = folder.firmware.string() + "/";

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = std::min<std::size_t>(size - 3, (std::size_t(data[1]) << 8) | data[2]);
    const std::string bodies[2] = {std::string(input.substr(3, split)), std::string(input.substr(3 + split))};

    const TFirmwareServer server("http://198.51.100.20:8080");
    TMemoryHttp http;
    http.failures = data[0];
    for (int row = 0; row < 2; ++row) {
        http.lists[server.ServerAddress(row) + "files.php"] = bodies[row];
    }
    TFirmwareDownload download(http, server, [](const std::string&) {});
    const int written = download.DownloadProcess();

    // Only the firmware folder in its parent, only plain files in it.
    for (const auto& entry : fs::directory_iterator(folder.root)) {
        if (entry.path() != folder.firmware) {
            Violated("written outside the firmware folder: " + entry.path().string());
        }
    }
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder.firmware)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || entry.is_symlink()) {
            Violated("not a plain file in the firmware folder: " + name);
        }
        if (name.find(".part-") != std::string::npos && name.front() == '.') {
            Violated("a temporary file stayed: " + name);
        }
        bool listed = false;
        for (int row = 0; row < 2 && !listed; ++row) {
            const std::vector<std::string> names = ReadNameList(bodies[row]);
            for (const std::string& n : names) {
                if (n == name && BelongsToModel(n, KorvaneDeviceArray[static_cast<std::size_t>(row)].Filename)) {
                    listed = true;
                    if (ReadAll(entry.path()) != BodyOf(server.FileAddress(row, name))) {
                        Violated("a file does not hold the body served for it: " + name);
                    }
                }
            }
        }
        if (!listed) {
            Violated("a file that no list named: " + name);
        }
        ++files;
    }
    if (files > written) {
        Violated("more files than the download counted");
    }
    // The next input starts from an empty folder.
    for (const auto& entry : fs::directory_iterator(folder.firmware)) {
        std::error_code ec;
        fs::remove_all(entry.path(), ec);
    }
    return 0;
}
