#pragma once
// Replacing a file as a whole or not at all: the new content goes into a
// fresh temporary file beside it, which replaces the file only once complete
// and flushed to the disk. A reader that holds the old file open keeps its
// old content.

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

// The longest name, in bytes, of a file written this way: its temporary file
// beside it is named "." + name + ".part-" + 12 characters, and that name
// must stay within the 255 bytes a file name may have.
constexpr std::size_t kMaxSafeFileNameLength = 255 - 1 - std::string_view(".part-").size() - 12;

// Writes one file that way, piece by piece as its content arrives: Open
// creates the temporary file, Write appends to it, Commit puts it in place of
// the target. Whatever does not end in a successful Commit (a failed step,
// Abort, or the writer going away) removes the temporary file and leaves the
// target as it was.
class TSafeFileWriter {
public:
    TSafeFileWriter() = default;
    ~TSafeFileWriter();
    TSafeFileWriter(const TSafeFileWriter&) = delete;
    TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;

    // Creates the temporary file beside target. False, with nothing
    // created, when target is a read-only file or the temporary file cannot
    // be made (missing folder, no right to write, name too long).
    bool Open(const std::filesystem::path& target);
    // Appends data. False when nothing is open or the write fails; the
    // writer is aborted then.
    bool Write(std::string_view data);
    // Flushes the file to the disk and renames it to the target. False (the
    // writer aborted) when nothing is open or a step fails.
    bool Commit();
    // Closes and removes the temporary file, if any.
    void Abort();

    bool IsOpen() const { return FFile != nullptr; }
    // Why the last step that failed (Open, Write or Commit) failed, as the
    // system said it (a read-only target: permission denied); empty when
    // none failed since the writer was made.
    std::error_code Error() const { return FError; }

private:
    // Keeps the system's error of a failed step (from errno, or ec).
    void Failed(std::error_code error);

    std::filesystem::path FTarget;
    std::filesystem::path FTemporary;
    std::FILE* FFile = nullptr;
    std::error_code FError;
};

// Writes data to target that way. False (with nothing left behind and the
// earlier file untouched) when any step fails, or when target is a
// read-only file.
bool ReplaceFile(const std::filesystem::path& target, const std::string& data);
