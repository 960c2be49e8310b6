// libFuzzer target: file names into the local firmware catalogue, in a real
// temporary firmware folder.
//
// Besides the sanitizers, it checks that every version the catalogue lists
// for a model looks up a file of that model that exists, and that the folder
// count is that of the "*.zrn" files made.
//
// Input: names separated by NUL bytes (at most 24; names the file system
// cannot hold are skipped).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "store/firmwareManager.h"
#include "tests/fuzz/fuzzSupport.h"
#include "texts/language.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Violated(const std::string& what)
{
    fuzz::Violated("fuzz_catalogue", what);
}

bool IsZrn(std::string_view name)
{
    if (name.size() < 4) {
        return false;
    }
    std::string tail(name.substr(name.size() - 4));
    for (char& c : tail) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return tail == ".zrn";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool once = [] {
        SetEnglish();
        return true;
    }();
    (void)once;
    static const fuzz::TFuzzFolder folder("catalogue");
    const fs::path root = folder.Path();
    FirmwarePath = root.string() + "/";

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    int made = 0;
    int names = 0;
    std::size_t start = 0;
    while (start <= input.size() && names < 24) {
        std::size_t end = input.find('\0', start);
        if (end == std::string_view::npos) {
            end = input.size();
        }
        const std::string name(input.substr(start, end - start));
        start = end + 1;
        ++names;
        if (name.empty() || name == "." || name == ".." || name.size() > 255 || name.find('/') != std::string::npos) {
            continue;
        }
        std::error_code ec;
        if (fs::exists(root / name, ec)) {
            continue;
        }
        std::ofstream out(root / name, std::ios::binary);
        if (!out) {
            continue;
        }
        out << "L1\n";
        out.close();
        if (IsZrn(name)) {
            ++made;
        }
    }

    if (GetFirmwareFilesCount() != made) {
        Violated("the folder count differs from the firmware files made");
    }
    for (std::uint8_t model = 0; model < 2; ++model) {
        const std::string list = GetFirmwareCommaList(model);
        if (list.empty()) {
            continue;
        }
        std::size_t from = 0;
        while (true) {
            const std::size_t comma = list.find(',', from);
            const std::string version =
                list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            const std::string path = GetFirmwareFilename(model, version);
            std::error_code ec;
            if (path.empty() || !fs::is_regular_file(path, ec)) {
                Violated("a listed version looks up no file: \"" + version + "\"");
            }
            if (comma == std::string::npos) {
                break;
            }
            from = comma + 1;
        }
    }

    for (const auto& entry : fs::directory_iterator(root)) {
        std::error_code ec;
        fs::remove_all(entry.path(), ec);
    }
    return 0;
}
