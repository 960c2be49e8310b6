#pragma once
// Replacing a file as a whole or not at all: the new content goes into a
// fresh temporary file beside it, which replaces the file only once complete
// and flushed to the disk. A reader that holds the old file open keeps its
// old content.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// The longest name, in bytes, of a file written this way: its temporary file
// beside it is named "." + name + ".part-" + 12 characters, and that name
// must stay within the 255 bytes a file name may have.
constexpr std::size_t kMaxSafeFileNameLength = 255 - 1 - std::string_view(".part-").size() - 12;

// Writes data to target that way. False (with nothing left behind and the
// earlier file untouched) when any step fails, or when target is a
// read-only file.
bool ReplaceFile(const std::filesystem::path& target, const std::string& data);
