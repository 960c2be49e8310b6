#include "store/safeFile.h"

#include <cerrno>
#include <cstdint>
#include <random>
#include <system_error>

#include "platform/fileSystem.h"
#include "texts/utf8.h"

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

TSafeFileWriter::~TSafeFileWriter()
{
    Abort();
}

bool TSafeFileWriter::Open(const fs::path& target)
{
    Abort();
    std::error_code ec;
    const fs::file_status existing = fs::symlink_status(target, ec);
    if (fs::exists(existing)) {
        // A read-only firmware file is not replaced.
        const fs::perms writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        if (fs::is_regular_file(existing) && (existing.permissions() & writable) == fs::perms::none) {
            Failed(std::make_error_code(std::errc::permission_denied));
            return false;
        }
    }

    const fs::path folder = target.parent_path();
    const std::string leaf = "." + Utf8FromPath(target.filename()) + ".part-";
    for (int attempt = 0; attempt < 8 && FFile == nullptr; ++attempt) {
        FTemporary = folder / PathFromUtf8(leaf + RandomSuffix());
        errno = 0;
        FFile = CreateNewFile(FTemporary);
    }
    if (FFile == nullptr) {
        Failed(std::error_code(errno, std::generic_category()));
        FTemporary.clear();
        return false;
    }
    FTarget = target;
    return true;
}

bool TSafeFileWriter::Write(std::string_view data)
{
    if (FFile == nullptr) {
        return false;
    }
    errno = 0;
    if (!data.empty() && std::fwrite(data.data(), 1, data.size(), FFile) != data.size()) {
        // The error is kept before Abort, whose fclose may change errno.
        Failed(std::error_code(errno, std::generic_category()));
        Abort();
        return false;
    }
    return true;
}

bool TSafeFileWriter::Commit()
{
    if (FFile == nullptr) {
        return false;
    }
    errno = 0;
    // fflush comes first, since a disk sync cannot cover bytes still in the stdio buffer.
    bool ok = std::fflush(FFile) == 0;
    ok = ok && SyncToDisk(FFile);
    if (!ok) {
        Failed(std::error_code(errno, std::generic_category()));
    }
    errno = 0;
    // The stream is closed even after a failure; "&& ok" then keeps the first error from being
    // overwritten.
    if (std::fclose(FFile) != 0 && ok) {
        ok = false;
        Failed(std::error_code(errno, std::generic_category()));
    }
    FFile = nullptr;
    if (ok) {
        std::error_code ec;
        fs::rename(FTemporary, FTarget, ec);
        ok = !ec;
        if (ec) {
            Failed(ec);
        }
    }
    if (!ok) {
        std::error_code ec;
        fs::remove(FTemporary, ec);
    }
    FTemporary.clear();
    FTarget.clear();
    return ok;
}

void TSafeFileWriter::Failed(std::error_code error)
{
    // A step that failed without saying why still failed.
    FError = error ? error : std::make_error_code(std::errc::io_error);
}

void TSafeFileWriter::Abort()
{
    if (FFile != nullptr) {
        std::fclose(FFile);
        FFile = nullptr;
    }
    if (!FTemporary.empty()) {
        std::error_code ec;
        fs::remove(FTemporary, ec);
        FTemporary.clear();
    }
    FTarget.clear();
}

bool ReplaceFile(const fs::path& target, const std::string& data)
{
    TSafeFileWriter writer;
    return writer.Open(target) && writer.Write(data) && writer.Commit();
}
