#pragma once
// A file read and replaced whole, in memory. It keeps every content written
// (history), and can be told to fail its replacements the way a crash or a
// full disk in the middle of one leaves the real file: the previous content
// stays as it was.

#include <optional>
#include <string>
#include <vector>

#include "platform/wholeFile.h"

class TFakeWholeFile : public TWholeFile {
public:
    std::optional<std::string> content; // nullopt: no file
    std::vector<std::string> history;   // every content written, in order
    bool failReplace = false;
    std::string readError; // set: the file exists but cannot be read
    int replaces = 0;      // calls, failed ones included

    std::string Path() const override { return "/data/journal.locks"; }

    bool Read(std::string& out, std::string& error) const override
    {
        out.clear();
        error.clear();
        if (!readError.empty()) {
            error = readError;
            return false;
        }
        if (!content) {
            return false;
        }
        out = *content;
        return true;
    }

    bool Replace(const std::string& bytes, std::string& error) override
    {
        ++replaces;
        if (failReplace) {
            // Stopped half-way through the temporary file: the target keeps
            // what it held.
            error = "No space left on device";
            return false;
        }
        content = bytes;
        history.push_back(bytes);
        return true;
    }
};
