#pragma once
// When a batch updates an interface again: after an end the network may have
// caused (no answer in time, not seen again, a datagram duplicated or lost on
// the way), from a fresh lock and the file's first line, after a pause that
// doubles with each retry, at most a given number of times. Never after an
// end that another try cannot change (refused, mismatch, newer, no firmware,
// a file that changed or cannot be sent) or one the operator asked for
// (cancelled).

#include <chrono>
#include <cstdint>

#include "fleet/batchResult.h"
#include "link/uploadObserver.h"

// zornflash-cli's default: two retries, three attempts in all. A datagram
// lost now and then is over by the second attempt; an interface that is
// gone costs three line time-outs, not more.
inline constexpr int kDefaultRetries = 2;
inline constexpr int kMaxRetries = 10;

// True when an interface whose attempt ended so is updated again (while it
// has retries left). cause: the upload's TUploadFailure (for Failed).
bool IsRetryable(TBatchResult result, TUploadFailure cause);

// The pause before retry n (1, 2, ...): 2 s, 4 s, 8 s, 16 s, then 30 s:
// time for the interface to settle after its release, and for a lossy
// moment of the network to pass.
std::chrono::milliseconds RetryPause(int retry);
