// The console's control handler of zornflash-cli and its watch of the end of
// the session (consoleControl.h).
#include "app/consoleControl.h"

#include <atomic>
#include <thread>

#include <windows.h>

namespace {

std::atomic<TEndRequest*> gRequest{nullptr};

BOOL WINAPI OnConsoleControl(DWORD controlType)
{
    return OnConsoleControlEvent(controlType) ? TRUE : FALSE;
}

// A program that uses user32 (Qt does) is told of a log-off or a shut-down
// through its top-level windows, not through the console's handler: a hidden
// window of its own thread hears it, so that the run is not waited for on
// the thread that runs it.
LRESULT CALLBACK OnSessionMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_QUERYENDSESSION:
        return TRUE; // never in the way of the end of the session
    case WM_ENDSESSION:
        if (wParam != FALSE) {
            if (TEndRequest* request = gRequest.load()) {
                request->Request(kConsoleEndWait);
            }
        }
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

void WatchSession()
{
    std::thread([] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = OnSessionMessage;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kSessionWindowClass;
        if (RegisterClassW(&windowClass) == 0) {
            return;
        }
        // Top-level (not message-only, which hears no end of session), never
        // shown.
        const HWND window = CreateWindowExW(0, kSessionWindowClass, L"zornflash-cli", WS_OVERLAPPED, 0, 0, 0, 0,
                                            nullptr, nullptr, windowClass.hInstance, nullptr);
        if (window == nullptr) {
            return;
        }
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            DispatchMessageW(&message);
        }
    }).detach();
}

} // namespace

std::optional<std::chrono::milliseconds> ConsoleEndWait(unsigned long controlType)
{
    switch (controlType) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return std::chrono::milliseconds(0);
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        return kConsoleEndWait;
    default:
        return std::nullopt;
    }
}

bool OnConsoleControlEvent(unsigned long controlType)
{
    TEndRequest* request = gRequest.load();
    const std::optional<std::chrono::milliseconds> wait = ConsoleEndWait(controlType);
    if (request == nullptr || !wait) {
        return false;
    }
    request->Request(*wait);
    // Handled: Windows' own handler would end the process at once.
    return true;
}

bool InstallConsoleControl(TEndRequest& request)
{
    const bool first = gRequest.exchange(&request) == nullptr;
    if (first) {
        WatchSession();
    }
    return SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
}
