#pragma once
// How far a batch is, for one line of the Fleet window's status and of the
// command line's terminal: interfaces done of planned, lines sent of all
// lines (a retry adds its file's lines again), and the time left from the
// rate of lines so far.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct TBatchProgress {
    std::size_t Planned = 0; // interfaces of the batch
    std::size_t Done = 0;    // of them, with their result
    std::int64_t LinesSent = 0;
    std::int64_t LinesTotal = 0; // every line the batch sends, as far as known
    double Seconds = 0;          // since the batch began
};

// Seconds left at the rate of lines sent so far; nullopt while there is no
// rate (no line sent, or less than kMinSeconds gone) or nothing to measure.
// 0 once every line is sent.
std::optional<double> SecondsLeft(const TBatchProgress& progress);
inline constexpr double kMinProgressSeconds = 2.0;

// A time left as an operator reads it: "45 s" under a minute, "3 min"
// (rounded up) under an hour, "1 h 05 min" beyond.
std::string DurationText(double seconds);

// The line, in the language of the moment (lBatchProgress, with "about ...
// left", "time left not known yet", or, once every line is sent and results
// are still to come, "waiting for the interfaces to answer again").
std::string BatchProgressText(const TBatchProgress& progress);
