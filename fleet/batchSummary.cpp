/*
 * Counts upload results in one slot per TUploadResult value and fills the log's summary text from
 * all slots in order.
 */
#include "fleet/batchSummary.h"

#include <cstddef>
#include <numeric>
#include <string>
#include <vector>

#include "link/logMain.h"
#include "texts/language.h"

void TBatchSummary::Add(TUploadResult result)
{
    ++FCounts.at(static_cast<std::size_t>(result));
}

int TBatchSummary::Count(TUploadResult result) const
{
    return FCounts.at(static_cast<std::size_t>(result));
}

int TBatchSummary::Total() const
{
    return std::accumulate(FCounts.begin(), FCounts.end(), 0);
}

std::string TBatchSummary::Text() const
{
    std::vector<std::string> counts;
    for (const int count : FCounts) {
        // Zeros go in too, so that each count keeps its place in the text.
        counts.push_back(std::to_string(count));
    }
    return FillText(lBatchSummary, counts);
}

void TBatchSummary::Log() const
{
    LogMain(Text());
}
