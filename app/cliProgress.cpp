#include "app/cliProgress.h"

#include <algorithm>
#include <exception>

#include "link/firmwareFile.h"

std::int32_t TCliBatchProgress::LinesOf(const std::string& file)
{
    const auto known = FFileLines.find(file);
    if (known != FFileLines.end()) {
        return known->second;
    }
    std::int32_t lines = 0;
    try {
        TFirmwareFile counted;
        counted.Open(file);
        lines = counted.LineCount();
    } catch (const std::exception&) {
        lines = 0; // its upload says why when it starts
    }
    FFileLines.emplace(file, lines);
    return lines;
}

void TCliBatchProgress::Taken(const std::string& key, const std::string& file, TClock::time_point now)
{
    if (FOpen.empty()) {
        // A new stretch: what ended before is no longer this one's.
        FDone = 0;
        FDoneLines = 0;
        FStart = now;
    }
    TItem& item = FOpen[key];
    item = TItem{};
    item.FileLines = LinesOf(file);
}

void TCliBatchProgress::Opened(const std::string& key, std::int32_t lines)
{
    const auto it = FOpen.find(key);
    if (it != FOpen.end()) {
        it->second.FileLines = lines;
        it->second.Sent = 0;
    }
}

void TCliBatchProgress::Sent(const std::string& key, std::int32_t line)
{
    const auto it = FOpen.find(key);
    if (it != FOpen.end()) {
        it->second.Sent = line;
    }
}

void TCliBatchProgress::Retried(const std::string& key)
{
    const auto it = FOpen.find(key);
    if (it != FOpen.end()) {
        it->second.SentBefore += it->second.Sent;
        it->second.Sent = 0;
    }
}

void TCliBatchProgress::Ended(const std::string& key)
{
    const auto it = FOpen.find(key);
    if (it == FOpen.end()) {
        return;
    }
    ++FDone;
    FDoneLines += it->second.SentBefore + it->second.Sent;
    FOpen.erase(it);
}

TBatchProgress TCliBatchProgress::At(TClock::time_point now) const
{
    TBatchProgress p;
    p.Planned = FDone + FOpen.size();
    p.Done = FDone;
    p.LinesSent = FDoneLines;
    p.LinesTotal = FDoneLines;
    for (const auto& [key, item] : FOpen) {
        (void)key;
        p.LinesSent += item.SentBefore + item.Sent;
        p.LinesTotal += item.SentBefore + std::max(item.FileLines, item.Sent);
    }
    p.Seconds = std::chrono::duration<double>(now - FStart).count();
    return p;
}
