#pragma once
// The few file operations the standard library leaves to the operating
// system, for the standard C++ core (store/). One implementation per system,
// chosen by CMake: platform/posix/fileSystem.cpp and
// platform/win32/fileSystem.cpp.

#include <cstdio>
#include <filesystem>

// Opens path as a new, empty file for writing in binary mode. Nullptr when
// the file exists already (nothing is opened or changed then) or cannot be
// created (errno then says why). Close it with std::fclose.
std::FILE* CreateNewFile(const std::filesystem::path& path);

// Writes what the system still holds of file's content to the disk (after
// std::fflush). False when the system reports an error (errno says which).
bool SyncToDisk(std::FILE* file);
