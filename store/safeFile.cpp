#include "store/safeFile.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <system_error>

#include "platform/fileSystem.h"

namespace fs = std::filesystem;

namespace {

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

} // namespace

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
        file = CreateNewFile(temporary);
    }
    if (file == nullptr) {
        return false;
    }
    bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), file) == data.size();
    ok = std::fflush(file) == 0 && ok;
    ok = ok && SyncToDisk(file);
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
