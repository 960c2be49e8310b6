#include "platform/qt/taskTimer.h"

#include <exception>
#include <utility>

TTaskTimer::TTaskTimer(TTask task, TErrorHandler onError, int periodMs, QObject* parent)
    : QObject(parent)
    , FTask(std::move(task))
    , FOnError(std::move(onError))
{
    FTimer.setInterval(periodMs);
    FTimer.setTimerType(Qt::PreciseTimer);
    connect(&FTimer, &QTimer::timeout, this, &TTaskTimer::Tick);
}

void TTaskTimer::SetTask(TTask task, TErrorHandler onError)
{
    FTask = std::move(task);
    FOnError = std::move(onError);
}

void TTaskTimer::SetDurationHandler(TDurationHandler onDuration)
{
    FOnDuration = std::move(onDuration);
}

void TTaskTimer::Start()
{
    FLastRun = std::chrono::steady_clock::now();
    FTimer.start();
}

void TTaskTimer::RunIfOverdue()
{
    if (!FTimer.isActive() || FRunning) {
        return;
    }
    if (std::chrono::steady_clock::now() - FLastRun >= 2 * std::chrono::milliseconds(FTimer.interval())) {
        Tick();
    }
}

void TTaskTimer::Stop()
{
    FTimer.stop();
}

bool TTaskTimer::IsActive() const
{
    return FTimer.isActive();
}

int TTaskTimer::PeriodMs() const
{
    return FTimer.interval();
}

void TTaskTimer::Tick()
{
    if (FRunning || !FTask) {
        return;
    }
    FRunning = true;
    FLastRun = std::chrono::steady_clock::now();
    std::string error;
    bool failed = false;
    const bool timed = static_cast<bool>(FOnDuration);
    std::chrono::steady_clock::time_point start;
    if (timed) {
        start = std::chrono::steady_clock::now();
    }
    try {
        FTask();
    } catch (const std::exception& e) {
        failed = true;
        error = e.what();
    } catch (...) {
        failed = true;
        error = "unknown error";
    }
    if (timed) {
        const auto took = std::chrono::steady_clock::now() - start;
        try {
            FOnDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(took));
        } catch (...) {
            // A figure lost; the run itself went as it did.
        }
    }
    FRunning = false;
    if (failed && FOnError) {
        try {
            FOnError(error);
        } catch (...) {
            // Nothing may leave a timer event; the next run goes on.
        }
    }
}
