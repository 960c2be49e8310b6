/*
 * Carries a signal from its handler, where very few calls are allowed, to the event loop, where
 * quit can be called. The pipe and notifier are set up before the handlers, so a signal caught by
 * them finds a pipe to write to.
 */
#include "app/quitOnSignal.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>

#if __has_include(<unistd.h>) && __has_include(<signal.h>)
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#define ZRN_QUIT_ON_SIGNAL 1
#endif

#ifdef ZRN_QUIT_ON_SIGNAL
namespace {

int gSignalPipe[2] = {-1, -1};

extern "C" void OnQuitSignal(int)
{
    const char byte = 1;
    // Nothing to do when the pipe is full: a quit is on its way already.
    [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1], &byte, 1);
}

} // namespace

bool QuitOnSignals(QObject* parent)
{
    // A second call finds the pipe open and returns false, leaving the first setup in place.
    if (gSignalPipe[0] >= 0 || ::pipe(gSignalPipe) != 0) {
        return false;
    }
    for (const int fd : gSignalPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        // Empties the pipe, so several signals make one quit. The loop ends because the read end
        // is non-blocking; otherwise read would wait here.
        while (::read(gSignalPipe[0], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    return true;
}
#else
bool QuitOnSignals(QObject*)
{
    return false;
}
#endif
