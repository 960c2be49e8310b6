#pragma once
// A repeating timer on the Qt event loop that runs one task per period (the
// program's task cycle, 50 ms). An exception thrown by the task ends that run
// only: its message goes to the error callback and the timer keeps going.
// A run never starts while the previous one is still running (for example
// when the task shows a modal dialog); that tick is skipped.

#include <functional>
#include <string>

#include <QObject>
#include <QTimer>

class TTaskTimer : public QObject {
    Q_OBJECT

public:
    using TTask = std::function<void()>;
    using TErrorHandler = std::function<void(const std::string& message)>;

    explicit TTaskTimer(TTask task = {}, TErrorHandler onError = {}, int periodMs = 50, QObject* parent = nullptr);

    // Replaces the task and the error callback (for a timer built before
    // the one who drives it).
    void SetTask(TTask task, TErrorHandler onError = {});

    void Start();
    void Stop();
    bool IsActive() const;
    int PeriodMs() const;

private:
    void Tick();

    TTask FTask;
    TErrorHandler FOnError;
    QTimer FTimer;
    bool FRunning = false;
};
