// The window program on Windows: the end of the run comes when Windows ends
// the session (WM_ENDSESSION to the program's windows, which Qt turns into
// aboutToQuit), not when it only asks (WM_QUERYENDSESSION: another program
// may still cancel). Needs a display (under wine: xvfb-run); nothing sent.

#include <windows.h>

#include <QGuiApplication>
#include <QWindow>
#include <QtTest>

#include "app/sessionEnd.h"

class TestSessionEndWin32 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runEndsWithTheSessionOnly()
    {
        int ended = 0;
        OnSessionEnd(*QCoreApplication::instance(), [&ended] { ++ended; });
        QWindow window;
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const HWND handle = reinterpret_cast<HWND>(window.winId());
        QVERIFY(handle != nullptr);

        // Asked: the session may end (nothing in the way), the run goes on.
        QCOMPARE(SendMessageW(handle, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), LRESULT(TRUE));
        QCOMPARE(ended, 0);
        // Cancelled by another program: the run goes on.
        SendMessageW(handle, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
        QCOMPARE(ended, 0);
        // Ended: the run ends before the message returns, once.
        QCOMPARE(SendMessageW(handle, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), LRESULT(TRUE));
        SendMessageW(handle, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        QCOMPARE(ended, 1);
        SendMessageW(handle, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        QCOMPARE(ended, 1);
    }
};

QTEST_MAIN(TestSessionEndWin32)
#include "tst_sessionEndWin32.moc"
