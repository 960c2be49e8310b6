/*
 * Maps batch results to upload results and words, and plan skips to batch results. Upload outcomes
 * are told apart by value alone, and words are read back by trying BatchResultWord on each result.
 */
#include "fleet/batchResult.h"

namespace {

static_assert(static_cast<std::size_t>(TBatchResult::Failed) + 1 == kUploadResultCount,
              "the upload results come first, in their own order");

} // namespace

std::optional<TUploadResult> UploadResultOf(TBatchResult result)
{
    const auto value = static_cast<std::size_t>(result);
    // Failed is 6 and the count 7, so Failed still indexes the array while NotFound, at 7, gives
    // nullopt.
    if (value >= kUploadResultCount) {
        return std::nullopt;
    }
    return kUploadResults[value];
}

std::string_view BatchResultWord(TBatchResult result)
{
    if (const std::optional<TUploadResult> upload = UploadResultOf(result)) {
        return UploadResultWord(*upload);
    }
    switch (result) {
    case TBatchResult::NotFound:
        return "not-found";
    case TBatchResult::NoFirmware:
        return "no-firmware";
    case TBatchResult::Current:
        return "current";
    case TBatchResult::Newer:
        return "newer";
    default:
        break;
    }
    // Only a value outside the enum gets here; Failed itself returned through UploadResultWord.
    return "failed";
}

std::optional<TBatchResult> BatchResultFromWord(std::string_view word)
{
    for (const TBatchResult result : kBatchResults) {
        // The match is exact and case-sensitive; if two results shared a word, the earlier would
        // win.
        if (BatchResultWord(result) == word) {
            return result;
        }
    }
    return std::nullopt;
}

TBatchResult BatchResultOf(TPlanSkip skip)
{
    switch (skip) {
    case TPlanSkip::NoFirmware:
        return TBatchResult::NoFirmware;
    case TPlanSkip::Newer:
        return TBatchResult::Newer;
    case TPlanSkip::AlreadyCurrent:
    case TPlanSkip::NotChosen:
    case TPlanSkip::Busy:
        break;
    }
    // Also the answer for a skip value outside the enum.
    return TBatchResult::Current;
}
