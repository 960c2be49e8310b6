#pragma once
// zornflash-cli on Windows: the console's control events end the run as
// SIGINT, SIGTERM and SIGHUP do on Linux (every interface being updated
// unlocked, the journal's rows written, exit code 130). Windows calls the
// handler on a thread of its own; it hands the event to the run through a
// TEndRequest, which the run's task cycle polls.
//
// Ctrl+C and Ctrl+Break: the request, and the handler returns at once.
// The console closed, a log-off, a shut-down: Windows ends the process when
// the handler returns (and after about 5 s in any case), so the handler
// waits until the run has released what it locked (TEndRequest::Released),
// kConsoleEndWait at the most. A log-off or a shut-down reaches a program
// that uses user32 (Qt does) as WM_ENDSESSION to its top-level windows
// instead: a hidden window (class kSessionWindowClass) on a thread of its
// own takes it the same way.

#include <chrono>
#include <optional>

#include "app/endRequest.h"

inline constexpr std::chrono::milliseconds kConsoleEndWait{4500};
inline constexpr wchar_t kSessionWindowClass[] = L"ZornflashCliSession";

// How long the handler of a console control event (CTRL_C_EVENT, ...) waits
// for the release after asking the run to end: zero for Ctrl+C and
// Ctrl+Break, kConsoleEndWait for the ends of the console; nothing for an
// event that is not ours (left to the next handler).
std::optional<std::chrono::milliseconds> ConsoleEndWait(unsigned long controlType);

// What the handler does with a console control event: asks the request
// installed to end the run, waiting ConsoleEndWait; true when it took the
// event (false: not ours, or nothing installed).
bool OnConsoleControlEvent(unsigned long controlType);

// Installs the handler and starts the hidden window (Windows only). request
// must live as long as the process; a later call hands the events to
// another request. False when the handler could not be installed.
bool InstallConsoleControl(TEndRequest& request);
