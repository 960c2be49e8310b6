#pragma once
// A repeating timer on the Qt event loop that runs one task per period (the
// program's task cycle, 50 ms). An exception thrown by the task ends that run
// only: its message goes to the error callback and the timer keeps going.
// A run never starts while the previous one is still running (for example
// when the task shows a modal dialog); that tick is skipped. With a duration
// callback set, each run is timed on the steady clock and the callback gets
// its length; without one, nothing is timed.

#include <chrono>
#include <functional>
#include <string>

#include <QObject>
#include <QTimer>

#include "platform/taskPeriod.h"

class TTaskTimer : public QObject {
    Q_OBJECT

public:
    using TTask = std::function<void()>;
    using TErrorHandler = std::function<void(const std::string& message)>;
    using TDurationHandler = std::function<void(std::chrono::nanoseconds duration)>;

    explicit TTaskTimer(TTask task = {}, TErrorHandler onError = {},
                        int periodMs = static_cast<int>(kTaskPeriod.count()), QObject* parent = nullptr);

    // Replaces the task and the error callback (for a timer built before
    // the one who drives it).
    void SetTask(TTask task, TErrorHandler onError = {});
    // Called after every run (also one that threw) with the time the task
    // took; empty (the default): runs are not timed.
    void SetDurationHandler(TDurationHandler onDuration);

    void Start();
    void Stop();
    // Runs the task now when the timer is active and its last run (or its
    // start) lies two periods or more back: where the system delivers a
    // timer's tick only once no other event waits (Windows, while replies
    // keep coming), whoever handles those events calls this so that the
    // task cycle still runs about once per period.
    void RunIfOverdue();
    bool IsActive() const;
    int PeriodMs() const;

private:
    void Tick();

    TTask FTask;
    TErrorHandler FOnError;
    TDurationHandler FOnDuration;
    QTimer FTimer;
    bool FRunning = false;
    std::chrono::steady_clock::time_point FLastRun{};
};
