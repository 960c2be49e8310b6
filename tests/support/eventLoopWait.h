#pragma once
// Waiting for something that the event loop brings about (a datagram read, a
// timer), for tests with real sockets.

#include <functional>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

// Runs the event loop until done() holds or timeoutMs has passed, checking
// every pollMs. Unlike QTest::qWait, which sleeps between its rounds of
// events, the loop serves sockets and timers the moment they are ready, as
// the program's own does. The last done().
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs, int pollMs = 5)
{
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QElapsedTimer waited;
    waited.start();
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || waited.elapsed() > timeoutMs) {
            loop.quit();
        }
    });
    check.start(pollMs);
    loop.exec();
    return done();
}
