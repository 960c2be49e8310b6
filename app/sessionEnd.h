#pragma once
// The window program on Windows: when Windows ends the session (log-off,
// shut-down, restart), Qt emits aboutToQuit while it handles WM_ENDSESSION,
// and Windows ends the process once that returns. action runs then, on the
// thread of the event loop, so that the run is ended (everything released)
// before the session ends. A session end that is cancelled
// (WM_QUERYENDSESSION without WM_ENDSESSION) runs nothing. Elsewhere it does
// nothing: the POSIX signals end the run there (app/signalActions.h).

#include <functional>

class QCoreApplication;

void OnSessionEnd(QCoreApplication& app, std::function<void()> action);
