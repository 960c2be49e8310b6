#pragma once
// The main log. The program installs a sink that appends to the main window's
// log (and to the log file, when one is asked for); tests install one that
// records the lines.

#include <functional>
#include <string>

using TLogSink = std::function<void(const std::string& line)>;

// Appends s as the newest line of the main log (no-op without a sink).
void LogMain(const std::string& s);

// Installs the main log's sink; returns the one it replaces.
TLogSink SetLogMainSink(TLogSink sink);

// A line written to another log of the program (the download dialog's),
// handed to the copy sink so that the log file holds it too.
void LogCopy(const std::string& s);

// Installs the copy sink; returns the one it replaces.
TLogSink SetLogCopySink(TLogSink sink);
