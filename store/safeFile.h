#pragma once
// Replacing a file as a whole or not at all: the new content goes into a
// fresh temporary file beside it, which replaces the file only once complete
// and flushed to the disk. A reader that holds the old file open keeps its
// old content.

#include <filesystem>
#include <string>

// Writes data to target that way. False (with nothing left behind and the
// earlier file untouched) when any step fails, or when target is a
// read-only file.
bool ReplaceFile(const std::filesystem::path& target, const std::string& data);
