#include "app/signalActions.h"

#include <map>
#include <utility>

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>

// MinGW has <unistd.h> and <signal.h> too, but no pipe, fcntl or sigaction:
// Windows tells a console program of Ctrl-C and its end in other ways.
#if !defined(_WIN32) && __has_include(<unistd.h>) && __has_include(<signal.h>)
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#define ZRN_SIGNAL_ACTIONS 1
#endif

#ifdef ZRN_SIGNAL_ACTIONS
namespace {

int gSignalPipe[2] = {-1, -1};

std::map<int, std::function<void()>>& Actions()
{
    static std::map<int, std::function<void()>> actions;
    return actions;
}

extern "C" void OnActionSignal(int signal)
{
    const unsigned char number = static_cast<unsigned char>(signal);
    // Nothing to do when the pipe is full: that many signals wait already.
    [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1], &number, 1);
}

bool OpenPipe()
{
    if (gSignalPipe[0] >= 0) {
        return true;
    }
    if (::pipe(gSignalPipe) != 0) {
        return false;
    }
    for (const int fd : gSignalPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        unsigned char numbers[16];
        ssize_t count = 0;
        while ((count = ::read(gSignalPipe[0], numbers, sizeof numbers)) > 0) {
            for (ssize_t i = 0; i < count; ++i) {
                const auto it = Actions().find(numbers[i]);
                // An empty action is skipped while the handler stays installed, so the signal is
                // then caught without effect; main clears its actions this way.
                if (it != Actions().end() && it->second) {
                    it->second();
                }
            }
        }
    });
    return true;
}

} // namespace

bool OnSignal(int signal, std::function<void()> action)
{
    // The number must fit in the one byte sent through the pipe. The application is tested before
    // OpenPipe because it becomes the notifier's parent.
    if (!QCoreApplication::instance() || signal <= 0 || signal > 255 || !OpenPipe()) {
        return false;
    }
    // Stored before the handler is installed, so the first signal already finds its action.
    Actions()[signal] = std::move(action);
    struct sigaction handler = {};
    handler.sa_handler = OnActionSignal;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_RESTART;
    return ::sigaction(signal, &handler, nullptr) == 0;
}
#else
// No POSIX signals here: nothing is caught. On Windows zornflash-cli takes
// the console's events (app/consoleControl.h) and the window the end of the
// session (app/sessionEnd.h) instead.
bool OnSignal(int, std::function<void()>)
{
    return false;
}
#endif
