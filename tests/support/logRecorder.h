#pragma once
// Records every line written with LogMain while it lives, and puts the
// previous sink back when it goes. Tests that use it link zrn_link.

#include <string>
#include <utility>
#include <vector>

#include "link/logMain.h"

class TLogRecorder {
public:
    TLogRecorder()
    {
        FPrevious = SetLogMainSink([this](const std::string& line) { lines.push_back(line); });
    }
    ~TLogRecorder() { SetLogMainSink(std::move(FPrevious)); }
    TLogRecorder(const TLogRecorder&) = delete;
    TLogRecorder& operator=(const TLogRecorder&) = delete;

    std::vector<std::string> lines;

private:
    TLogSink FPrevious;
};
