// The file operations of platform/fileSystem.h on Windows (MinGW-w64 and
// MSVC). Paths are handed to the system as UTF-16, so that any file name
// works whatever the code page.

#include "platform/fileSystem.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

std::FILE* CreateNewFile(const std::filesystem::path& path)
{
    // _O_EXCL: the open fails when the file exists; the "x" mode of fopen is
    // missing from older C runtimes, so the file is opened first, then wrapped.
    const int fd = ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* file = ::_fdopen(fd, "wb");
    if (file == nullptr) {
        ::_close(fd);
    }
    return file;
}

bool SyncToDisk(std::FILE* file)
{
    // _commit flushes the system's buffers of the file to the disk
    // (FlushFileBuffers).
    return ::_commit(::_fileno(file)) == 0;
}
