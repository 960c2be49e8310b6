#pragma once
// The main log. The program installs a sink that appends to the main window's
// log; tests install one that records the lines.

#include <functional>
#include <string>

using TLogSink = std::function<void(const std::string& line)>;

// Appends s as the newest line of the main log (no-op without a sink).
void LogMain(const std::string& s);

// Installs the sink; returns the one it replaces.
TLogSink SetLogMainSink(TLogSink sink);
