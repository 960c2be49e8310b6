#pragma once
// A journal file in memory: keeps what was appended, and can be told to fail
// its appends (nothing is kept then, as the real file promises).

#include <string>

#include "platform/journalFile.h"

class TFakeAppendFile : public TAppendFile {
public:
    std::string content;
    bool fail = false;
    std::string failReason = "No space left on device";
    int appends = 0; // calls, failed ones included

    std::string Path() const override { return "/journal/journal.csv"; }

    bool Append(const std::string& header, const std::string& bytes, std::string& error) override
    {
        ++appends;
        if (fail) {
            error = failReason;
            return false;
        }
        if (content.empty()) {
            content += header;
        }
        content += bytes;
        return true;
    }

    std::string FirstLine() const override
    {
        const std::size_t end = content.find('\n');
        return end == std::string::npos ? content : content.substr(0, end + 1);
    }
};
