#pragma once
// A small file that is only ever read whole and replaced whole: the file of
// held locks beside the update journal. The program's implementation is
// TQtWholeFile (platform/qt); tests use a fake in memory.

#include <string>

class TWholeFile {
public:
    virtual ~TWholeFile() = default;

    // The file's path, for messages.
    virtual std::string Path() const = 0;

    // The file's content into content. False when there is none to read:
    // error is empty when the file does not exist, and says why when it
    // exists but cannot be read. Never throws.
    virtual bool Read(std::string& content, std::string& error) const = 0;

    // Puts content in place of the file (its folder is created when
    // missing): it goes into a temporary file beside it, flushed to the disk,
    // which is then renamed over the file, so that a crash or a power loss
    // at any moment leaves either the previous content or the new one.
    // False, with a one-line reason in error, when the file still holds the
    // previous content. Never throws.
    virtual bool Replace(const std::string& content, std::string& error) = 0;
};
