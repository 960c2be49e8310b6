#include "app/sessionEnd.h"

#include <utility>

#include <QCoreApplication>
#include <QObject>

void OnSessionEnd([[maybe_unused]] QCoreApplication& app, [[maybe_unused]] std::function<void()> action)
{
#ifdef _WIN32
    // aboutToQuit comes at the end of every run too; the action is the end
    // of the run, which runs once.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [action = std::move(action)] {
        if (action) {
            action();
        }
    });
#endif
}
