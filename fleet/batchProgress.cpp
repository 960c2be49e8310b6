/*
 * Turns a batch's counters into one status line: SecondsLeft estimates from the average rate so
 * far, DurationText words it, and BatchProgressText fills both into the translated text.
 */
#include "fleet/batchProgress.h"

#include <cmath>

#include "texts/language.h"

std::optional<double> SecondsLeft(const TBatchProgress& p)
{
    if (p.LinesTotal <= 0) {
        return std::nullopt;
    }
    // Tested before the rate, so a batch sent whole within kMinProgressSeconds gives 0, not
    // unknown.
    if (p.LinesSent >= p.LinesTotal) {
        return 0.0;
    }
    // The negated comparison also turns away a NaN.
    if (p.LinesSent <= 0 || !(p.Seconds >= kMinProgressSeconds)) {
        return std::nullopt;
    }
    const double rate = static_cast<double>(p.LinesSent) / p.Seconds;
    return static_cast<double>(p.LinesTotal - p.LinesSent) / rate;
}

std::string DurationText(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0) {
        seconds = 0;
    }
    // From 59.5 lround would give "60 s"; such a value goes on as "1 min".
    if (seconds < 59.5) {
        return std::to_string(static_cast<long long>(std::lround(seconds))) + " s";
    }
    // Rounded up before the hour is split off: 3541 s gives 60 minutes, so "1 h 00 min".
    const auto minutes = static_cast<long long>(std::ceil(seconds / 60.0));
    if (minutes < 60) {
        return std::to_string(minutes) + " min";
    }
    const long long rest = minutes % 60;
    return std::to_string(minutes / 60) + " h " + (rest < 10 ? "0" : "") + std::to_string(rest) + " min";
}

std::string BatchProgressText(const TBatchProgress& p)
{
    const std::optional<double> left = SecondsLeft(p);
    // Every line sent, results still to come: the interfaces are to be seen
    // again (or retried), which no rate of lines tells.
    const bool waiting = left && *left == 0 && p.Done < p.Planned;
    const std::string time = waiting ? lBatchTimeLeftWaiting
                             : left  ? FillText(lBatchTimeLeft, {DurationText(*left)})
                                     : lBatchTimeLeftUnknown;
    return FillText(lBatchProgress, {std::to_string(p.Done), std::to_string(p.Planned), std::to_string(p.LinesSent),
                                     std::to_string(p.LinesTotal), time});
}
