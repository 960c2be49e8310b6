#pragma once
// --bench-stats: the length of every task cycle of a run (the link's cycle,
// and in the window the panels' work too), timed by the task timer on the
// steady clock, and the one line that sums them up at the end of the run:
//
//   bench-stats: cycles=N p50_us=.. p90_us=.. p99_us=.. max_us=..
//
// Every length is kept (8 bytes a cycle: 14 MB a day at 20 cycles a
// second), so that the percentiles are exact. Nothing of this exists in a
// run without the option.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TCycleStats {
public:
    void Add(std::chrono::nanoseconds duration) { FDurations.push_back(duration.count()); }
    std::size_t Count() const { return FDurations.size(); }
    // Forgets every length so far: the next line sums up what comes after.
    void Clear() { FDurations.clear(); }

    // The summary line (without a line break); every figure 0 without cycles.
    std::string Line() const;

    // The percent-th percentile of values by nearest rank: the smallest
    // value that at least percent % of the values do not exceed (percent 0:
    // the smallest value, 100: the largest). 0 for no values. values need
    // not be sorted.
    static std::int64_t Percentile(std::vector<std::int64_t> values, int percent);
    // The same over values sorted in ascending order.
    static std::int64_t PercentileOfSorted(const std::vector<std::int64_t>& sorted, int percent);

private:
    std::vector<std::int64_t> FDurations; // nanoseconds, in the order run
};
