/*
 * Sums up the recorded cycle lengths by nearest rank. Line sorts one copy and reads its four
 * figures from that, so FDurations keeps the order the cycles ran in.
 */
#include "app/cycleStats.h"

#include <algorithm>
#include <cstdio>

namespace {

// Nanoseconds as microseconds with one decimal.
std::string Micro(std::int64_t ns)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(ns) / 1000.0);
    return text;
}

} // namespace

std::int64_t TCycleStats::PercentileOfSorted(const std::vector<std::int64_t>& sorted, int percent)
{
    if (sorted.empty()) {
        return 0;
    }
    const std::size_t n = sorted.size();
    const std::size_t p = static_cast<std::size_t>(std::clamp(percent, 0, 100));
    // The rank ceil(p / 100 * n), in whole numbers, at least 1.
    const std::size_t rank = std::max<std::size_t>(1, (p * n + 99) / 100);
    // For 5 values and percent 50 the rank is (250 + 99) / 100 = 3, the third smallest. Percent 0
    // gives 99 / 100 = 0, raised to 1 so that rank - 1 stays inside the vector.
    return sorted[rank - 1];
}

std::int64_t TCycleStats::Percentile(std::vector<std::int64_t> values, int percent)
{
    std::sort(values.begin(), values.end());
    return PercentileOfSorted(values, percent);
}

std::string TCycleStats::Line() const
{
    std::vector<std::int64_t> sorted = FDurations;
    std::sort(sorted.begin(), sorted.end());
    return "bench-stats: cycles=" + std::to_string(sorted.size()) + " p50_us=" + Micro(PercentileOfSorted(sorted, 50)) +
           " p90_us=" + Micro(PercentileOfSorted(sorted, 90)) + " p99_us=" + Micro(PercentileOfSorted(sorted, 99)) +
           " max_us=" + Micro(PercentileOfSorted(sorted, 100));
}
