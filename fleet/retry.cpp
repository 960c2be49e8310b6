#include "fleet/retry.h"

bool IsRetryable(TBatchResult result, TUploadFailure cause)
{
    switch (result) {
    case TBatchResult::Timeout:
    case TBatchResult::NotSeen:
        return true;
    case TBatchResult::Failed:
        return IsNetworkEvidence(cause);
    case TBatchResult::Verified:
    case TBatchResult::Mismatch:
    case TBatchResult::Cancelled:
    case TBatchResult::Refused:
    case TBatchResult::NotFound:
    case TBatchResult::NoFirmware:
    case TBatchResult::Current:
    case TBatchResult::Newer:
        return false;
    }
    return false;
}

std::chrono::milliseconds RetryPause(int retry)
{
    if (retry < 1) {
        retry = 1;
    }
    if (retry > 4) {
        return std::chrono::seconds(30);
    }
    return std::chrono::seconds(2) * (1 << (retry - 1));
}
