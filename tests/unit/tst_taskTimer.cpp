// TTaskTimer: runs its task every period, an exception ends one run only,
// and a run never starts inside another.

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include "platform/qt/taskTimer.h"

class TestTaskTimer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaultPeriodIs50ms()
    {
        TTaskTimer timer([] {});
        QCOMPARE(timer.PeriodMs(), 50);
        // Creating the timer doesn't start it; that takes a call to Start().
        QVERIFY(!timer.IsActive());
    }

    void runsUntilStopped()
    {
        int runs = 0;
        TTaskTimer timer([&] { ++runs; }, {}, 5);
        timer.Start();
        QVERIFY(timer.IsActive());
        // The macro keeps processing events while it waits, which lets the timer fire. The 10
        // seconds are only an upper bound for a slow machine; at 5 ms a run, five runs normally
        // take far less.
        QTRY_VERIFY_WITH_TIMEOUT(runs >= 5, 10000);
        timer.Stop();
        QVERIFY(!timer.IsActive());
        const int stoppedAt = runs;
        // About 20 periods long, so a timer that was still going would be noticed.
        QTest::qWait(100);
        QCOMPARE(runs, stoppedAt);
    }

    void overdueRunWhenTheTickIsHeldBack()
    {
        // The event loop kept busy (no timer event delivered): the run
        // comes from RunIfOverdue once two periods have passed since the
        // last, and not before; a stopped timer runs nothing.
        int runs = 0;
        TTaskTimer timer([&] { ++runs; }, {}, 200);
        timer.Start();
        timer.RunIfOverdue();
        QCOMPARE(runs, 0); // just started
        QThread::msleep(220);
        timer.RunIfOverdue();
        QCOMPARE(runs, 0); // one period: the timer's own tick is still due
        QThread::msleep(200);
        timer.RunIfOverdue();
        QCOMPARE(runs, 1); // two periods without a run
        timer.RunIfOverdue();
        QCOMPARE(runs, 1); // it just ran
        timer.Stop();
        QThread::msleep(410);
        timer.RunIfOverdue();
        QCOMPARE(runs, 1);
    }

    void exceptionEndsOneRunOnly_data()
    {
        QTest::addColumn<bool>("standard");
        QTest::addColumn<QString>("message");
        QTest::newRow("std::exception") << true << QStringLiteral("send failed");
        QTest::newRow("anything else") << false << QStringLiteral("unknown error");
    }

    void exceptionEndsOneRunOnly()
    {
        QFETCH(bool, standard);
        QFETCH(QString, message);
        int runs = 0;
        int finished = 0;
        std::vector<std::string> errors;
        TTaskTimer timer(
            [&] {
                ++runs;
                if (runs == 2) {
                    if (standard) {
                        throw std::runtime_error("send failed");
                    }
                    // An int has no what(), so the handler can only be given the fixed text
                    // "unknown error".
                    throw 42;
                }
                ++finished;
            },
            [&](const std::string& error) { errors.push_back(error); }, 5);
        timer.Start();
        // Waits for two runs beyond the one that threw, which proves that the timer went on.
        QTRY_VERIFY_WITH_TIMEOUT(runs >= 4, 10000);
        timer.Stop();
        QCOMPARE(errors.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(errors.front()), message);
        // The run that threw is counted in runs but never reaches the last line of the task, so
        // the two differ by exactly one.
        QCOMPARE(finished, runs - 1);
        QVERIFY(timer.IsActive() == false);
    }

    void durationOfEveryRunWhenAsked()
    {
        // Not timed without a handler; with one, every run is, also one that
        // threw, and the handler sees at least the time the task took.
        int runs = 0;
        std::vector<std::chrono::nanoseconds> durations;
        TTaskTimer timer(
            [&] {
                ++runs;
                QThread::msleep(3);
                if (runs == 2) {
                    throw std::runtime_error("send failed");
                }
            },
            {}, 5);
        // The error handler is empty here, so the exception of the second run has nobody to go to;
        // later runs must still come.
        timer.Start();
        QTRY_VERIFY_WITH_TIMEOUT(runs >= 2, 10000);
        QVERIFY(durations.empty());
        timer.SetDurationHandler([&](std::chrono::nanoseconds d) { durations.push_back(d); });
        // No events are processed between setting the handler and reading the counter, so no run
        // can slip in between. The number of durations must therefore equal the runs after this
        // point exactly.
        const int before = runs;
        QTRY_VERIFY_WITH_TIMEOUT(runs >= before + 3, 10000);
        timer.Stop();
        QCOMPARE(durations.size(), std::size_t(runs - before));
        for (const auto d : durations) {
            QVERIFY(d >= std::chrono::milliseconds(3));
            // A generous upper bound that still catches a duration measured from a wrong starting
            // point or in a wrong unit.
            QVERIFY(d < std::chrono::seconds(10));
        }
    }

    void runNeverStartsInsideAnother()
    {
        // The first run spins an event loop of its own for several periods,
        // as a modal dialog shown from a task cycle would.
        int runs = 0;
        int depth = 0;
        int deepest = 0;
        TTaskTimer timer(
            [&] {
                ++runs;
                ++depth;
                // depth is the number of runs in progress. If a tick started a second run inside
                // the first one's event loop, it would see depth 2 and deepest would keep that
                // value after both had ended.
                deepest = std::max(deepest, depth);
                if (runs == 1) {
                    QEventLoop loop;
                    // 60 ms cover about 12 periods of 5 ms, so there are plenty of chances for a
                    // nested run.
                    QTimer::singleShot(60, &loop, &QEventLoop::quit);
                    loop.exec();
                }
                --depth;
            },
            {}, 5);
        timer.Start();
        // Needs two more runs after the long one, so a timer that stayed blocked once its first
        // run returned would fail here.
        QTRY_VERIFY_WITH_TIMEOUT(runs >= 3, 10000);
        timer.Stop();
        QCOMPARE(deepest, 1);
    }
};

QTEST_GUILESS_MAIN(TestTaskTimer)
#include "tst_taskTimer.moc"
