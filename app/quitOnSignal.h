#pragma once
// Makes SIGINT and SIGTERM end the Qt event loop (QCoreApplication::quit)
// instead of the process, so that what a program does after exec() still
// happens (the window program's --bench-stats line). The signal handler only
// writes a byte to a pipe; a socket notifier on the event loop reads it and
// quits. POSIX only: elsewhere it does nothing and returns false.

class QObject;

// parent owns the notifier. Call once, with a QCoreApplication.
bool QuitOnSignals(QObject* parent);
