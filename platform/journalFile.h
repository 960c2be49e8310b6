#pragma once
// A file that only ever grows by whole appends: the update journal. The
// program's implementation is TQtJournalFile (platform/qt); tests use fakes.

#include <string>

class TAppendFile {
public:
    virtual ~TAppendFile() = default;

    // The file's path, for messages.
    virtual std::string Path() const = 0;

    // Appends bytes at the end of the file in one write, preceded by header
    // when the file is new or empty, and flushes it to the disk (its folder
    // is created when missing). Afterwards either all of it is in the file,
    // or none of it: a write that stopped part of the way is cut off again.
    // False, with a one-line reason in error, when it is not in the file.
    // Never throws.
    virtual bool Append(const std::string& header, const std::string& bytes, std::string& error) = 0;

    // The file's first line with its line end (at most 4 KiB of it); empty
    // when the file is new, empty or cannot be read. Never throws.
    virtual std::string FirstLine() const { return {}; }
};
