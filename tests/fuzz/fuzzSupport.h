#pragma once
// What the fuzz targets share: a private temporary folder, and the stop of a
// run when a checked property does not hold.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdlib.h>
#include <string>
#include <system_error>

namespace fuzz {

// Ends the run with a message: libFuzzer keeps the input as a crash.
[[noreturn]] inline void Violated(const char* target, const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n", target, what.c_str());
    std::abort();
}

// A fresh folder for one target's files, removed when the value goes. It is
// made on a memory file system where there is one (/dev/shm), so that the
// flush to the disk that every firmware file gets costs nothing; TMPDIR
// otherwise.
class TFuzzFolder {
public:
    explicit TFuzzFolder(const char* name)
    {
        std::error_code ec;
        std::string base = "/dev/shm";
        if (!std::filesystem::is_directory(base, ec)) {
            const char* tmp = std::getenv("TMPDIR");
            base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
        }
        std::string pattern = base + "/zrn-fuzz-" + name + ".XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            Violated(name, "no temporary folder in " + base);
        }
        FPath = pattern;
    }
    ~TFuzzFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(FPath, ec);
    }
    TFuzzFolder(const TFuzzFolder&) = delete;
    TFuzzFolder& operator=(const TFuzzFolder&) = delete;

    const std::filesystem::path& Path() const { return FPath; }

private:
    std::filesystem::path FPath;
};

} // namespace fuzz
