/*
 * Two separate process-wide slots each hold one sink, and a line runs through its slot's sink on
 * the calling thread or is dropped while that is empty.
 */
#include "link/logMain.h"

#include <utility>

namespace {
TLogSink& MainSink()
{
    // Built on first use, so a global's constructor elsewhere can already log or install a sink.
    static TLogSink sink;
    return sink;
}

TLogSink& CopySink()
{
    static TLogSink sink;
    return sink;
}
} // namespace

void LogMain(const std::string& s)
{
    if (MainSink()) {
        MainSink()(s);
    }
}

TLogSink SetLogMainSink(TLogSink sink)
{
    return std::exchange(MainSink(), std::move(sink));
}

void LogCopy(const std::string& s)
{
    if (CopySink()) {
        CopySink()(s);
    }
}

TLogSink SetLogCopySink(TLogSink sink)
{
    return std::exchange(CopySink(), std::move(sink));
}
