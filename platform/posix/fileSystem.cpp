// The file operations of platform/fileSystem.h on POSIX systems.

#include "platform/fileSystem.h"

#include <unistd.h>

std::FILE* CreateNewFile(const std::filesystem::path& path)
{
    // "x": the open fails when the file exists (C11, glibc, musl, BSD).
    return std::fopen(path.c_str(), "wbx");
}

bool SyncToDisk(std::FILE* file)
{
    return ::fsync(::fileno(file)) == 0;
}
