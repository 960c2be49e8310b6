#pragma once
// How far zornflash-cli's batch is, for the terminal's overall line
// (fleet/batchProgress.h): fed with the batch runner's events, one
// interface by its IP and ID. Its lines count from its file once it is
// opened; before that from the plan's file, read once per distinct file
// (TFirmwareFile). A retry adds the file's lines again; an interface that
// ends early counts only what it was sent. An interface taken while none is
// under way begins a new stretch (watch: each wave of interfaces plugged
// in), whose time the rate is measured over. Standard C++.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "fleet/batchProgress.h"

class TCliBatchProgress {
public:
    using TClock = std::chrono::steady_clock;

    // The interface key is taken into the batch with its file.
    void Taken(const std::string& key, const std::string& file, TClock::time_point now);
    bool Knows(const std::string& key) const { return FOpen.count(key) != 0; }
    // Its upload opened its file of lines lines; it has sent line lines.
    void Opened(const std::string& key, std::int32_t lines);
    void Sent(const std::string& key, std::int32_t line);
    // Its attempt ended and it is tried again: what was sent stays sent.
    void Retried(const std::string& key);
    // It has its result.
    void Ended(const std::string& key);

    TBatchProgress At(TClock::time_point now) const;

private:
    struct TItem {
        std::int32_t FileLines = 0;  // of the attempt under way
        std::int64_t SentBefore = 0; // by the attempts before
        std::int32_t Sent = 0;       // by the attempt under way
    };
    std::int32_t LinesOf(const std::string& file);

    std::map<std::string, TItem> FOpen; // the interfaces without a result
    std::map<std::string, std::int32_t> FFileLines;
    std::size_t FDone = 0;
    std::int64_t FDoneLines = 0; // sent to those with a result
    TClock::time_point FStart{};
};
