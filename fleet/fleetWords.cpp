// The words and texts of the fleet's categories and reasons (declared in
// fleet/fleet.h).

#include <string>
#include <string_view>

#include "fleet/fleet.h"
#include "texts/language.h"

// The switch has no default: a value outside the enumerators leaves it and gets "failed" at the
// end. The returned views point at string literals, so they stay valid after the call.
std::string_view FleetCategoryWord(TFleetCategory category)
{
    switch (category) {
    case TFleetCategory::Outdated:
        return "outdated";
    case TFleetCategory::Current:
        return "current";
    case TFleetCategory::Newer:
        return "newer";
    case TFleetCategory::NoFirmware:
        return "no-firmware";
    case TFleetCategory::Uploading:
        return "uploading";
    case TFleetCategory::Verified:
        return "verified";
    case TFleetCategory::Mismatch:
        return "mismatch";
    case TFleetCategory::NotSeen:
        return "not-seen";
    case TFleetCategory::TimedOut:
        return "timed-out";
    case TFleetCategory::Refused:
        return "refused";
    case TFleetCategory::Cancelled:
        return "cancelled";
    case TFleetCategory::Failed:
        return "failed";
    }
    return "failed";
}

namespace {
// Declared ahead because FleetReasonText calls it above its definition; both unnamed namespace
// blocks are one namespace within this source file.
std::string ReasonText(const TFleetResult& r);
}

// Builds the reason first, then appends the note on an unconfirmed release, so a result can carry
// both. The "; " goes in only between two texts: with no reason text the note stands alone.
std::string FleetReasonText(const TFleetResult& r)
{
    std::string text = ReasonText(r);
    if (r.ReleaseUnconfirmed) {
        text += (text.empty() ? "" : "; ") + lDetailReleaseUnconfirmed;
    }
    return text;
}

namespace {
std::string ReasonText(const TFleetResult& r)
{
    const std::string line = std::to_string(r.Line);
    const std::string lines = std::to_string(r.Lines);
    switch (r.Reason) {
    case TFleetReason::Reported:
        // Reported covers two results. A mismatch names the version reported first and the version
        // sent second; another result with this reason names just the reported one.
        if (r.Result == TBatchResult::Mismatch) {
            return FillText(lFleetReasonMismatch, {r.VersionReported, r.VersionSent});
        }
        return FillText(lFleetReasonReported, {r.VersionReported});
    case TFleetReason::NotSeenInTime:
        return FillText(lFleetReasonNotSeen, {std::to_string(r.VerifySeconds)});
    case TFleetReason::LineTimeout:
        return FillText(lFleetReasonLineTimeout, {line, lines});
    case TFleetReason::LockNotGranted:
        return lFleetReasonLockNotGranted;
    case TFleetReason::LineRefused:
        return FillText(lFleetReasonRefused, {line, lines});
    case TFleetReason::Cancelled:
        return FillText(lFleetReasonCancelled, {line, lines});
    case TFleetReason::Stopped:
        return FillText(lFleetReasonStopped, {line, lines});
    case TFleetReason::NotStarted:
        return lFleetReasonNotStarted;
    }
    // Reached only by a value outside the enumerators; the empty text makes FleetReasonText leave
    // out its separator.
    return {};
}
} // namespace
