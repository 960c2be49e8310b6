#pragma once
// Runs a function on the Qt event loop when a POSIX signal comes, instead of
// the signal's default action: the handler only writes the signal's number
// to a pipe, and a socket notifier on the event loop reads it and calls the
// function. The window program ends its run with it at SIGTERM, SIGINT and
// SIGHUP (every interface it locked released, then its event loop ended);
// with --bench-stats both programs use it for SIGUSR1 (the cycle figures so
// far printed, and counted afresh).
// Where there are no POSIX signals it does nothing and returns false.

#include <functional>

// action runs (on the thread of the event loop) each time signal comes.
// Needs a QCoreApplication; the functions stay for the rest of the process.
bool OnSignal(int signal, std::function<void()> action);
