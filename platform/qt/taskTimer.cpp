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

void TTaskTimer::Start()
{
    FTimer.start();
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
    std::string error;
    bool failed = false;
    try {
        FTask();
    } catch (const std::exception& e) {
        failed = true;
        error = e.what();
    } catch (...) {
        failed = true;
        error = "unknown error";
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
