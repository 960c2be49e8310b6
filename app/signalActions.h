#pragma once
// Runs a function on the Qt event loop when a POSIX signal comes, instead of
// the signal's default action: the handler only writes the signal's number
// to a pipe, and a socket notifier on the event loop reads it and calls the
// function. With --bench-stats both programs use it (SIGUSR1 prints the
// cycle figures so far and starts counting afresh), and the window program
// ends its event loop at SIGINT and SIGTERM so that its line is printed.
// Where there are no POSIX signals it does nothing and returns false.

#include <functional>

// action runs (on the thread of the event loop) each time signal comes.
// Needs a QCoreApplication; the functions stay for the rest of the process.
bool OnSignal(int signal, std::function<void()> action);
