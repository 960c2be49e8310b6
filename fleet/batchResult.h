#pragma once
// What one chosen interface of a batch came to, as every front end reports
// it: the seven results of an upload (TUploadResult, with the same values
// first) and the four ends of an interface that was sent nothing. Each
// result has one word, the journal's and the machine-readable output's.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "link/uploadObserver.h"
#include "fleet/updatePlan.h"

enum class TBatchResult : std::uint8_t {
    Verified,   // sent whole, and the interface came back with the version sent
    Mismatch,   // sent whole, but the interface came back with another version
    NotSeen,    // sent whole, and the interface did not come back in time
    Timeout,    // a line, or the lock, not answered in time
    Cancelled,  // cancelled by the operator (or the program) during the upload
    Refused,    // the interface refused a line
    Failed,     // the upload could not start or go on
    NotFound,   // an address or ID chosen by name that no interface answered for
    NoFirmware, // no local firmware file for its model (of the version asked for)
    Current,    // it already runs the version offered
    Newer,      // it runs a version newer than the one offered
};

inline constexpr std::size_t kBatchResultCount = 11;

// Every result, in declaration order.
inline constexpr std::array<TBatchResult, kBatchResultCount> kBatchResults = {
    TBatchResult::Verified,   TBatchResult::Mismatch, TBatchResult::NotSeen, TBatchResult::Timeout,
    TBatchResult::Cancelled,  TBatchResult::Refused,  TBatchResult::Failed,  TBatchResult::NotFound,
    TBatchResult::NoFirmware, TBatchResult::Current,  TBatchResult::Newer,
};

// The batch result of an upload result (the same name).
constexpr TBatchResult BatchResultOf(TUploadResult result)
{
    return static_cast<TBatchResult>(static_cast<std::uint8_t>(result));
}

// What a chosen interface left out of a plan comes to: no-firmware, newer,
// and current for the others (it already runs the version offered, or is
// busy: nothing is sent to it).
TBatchResult BatchResultOf(TPlanSkip skip);

// The upload result of a batch result, for the seven an upload can have.
std::optional<TUploadResult> UploadResultOf(TBatchResult result);

// verified, mismatch, not-seen, timeout, cancelled, refused, failed (the
// journal's words, UploadResultWord), not-found, no-firmware, current, newer.
std::string_view BatchResultWord(TBatchResult result);
// The result of a word (as BatchResultWord writes it); nullopt for any other text.
std::optional<TBatchResult> BatchResultFromWord(std::string_view word);
