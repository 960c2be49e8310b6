#pragma once
// The results of a batch of uploads, counted, and its one summary line for
// the log (lBatchSummary, in the language loaded when it is written).

#include <array>
#include <string>

#include "link/uploadObserver.h"

class TBatchSummary {
public:
    void Add(TUploadResult result);
    void Clear() { FCounts = {}; }
    int Count(TUploadResult result) const;
    // Results added so far.
    int Total() const;
    // "Batch finished: 7 verified, 1 mismatched, 0 not seen, 1 timed out,
    // 0 cancelled, 1 refused, 0 failed" (every count, in TUploadResult order).
    std::string Text() const;
    // Writes Text() to the main log.
    void Log() const;

private:
    std::array<int, kUploadResultCount> FCounts{};
};
