// zornflash-cli on Windows: what its console control handler does with each
// event (Ctrl+C and Ctrl+Break ask the run to end; the console closing, a
// log-off and a shut-down also wait until the run has released what it
// locked), and the hidden window that hears the end of the session. Run
// under wine with a prefix of its own; nothing is sent.

#include <chrono>
#include <future>
#include <optional>

#include <windows.h>

#include <QtTest>

#include "app/consoleControl.h"

using namespace std::chrono_literals;

namespace {
// Made once and never freed, as zornflash-cli's own: a handler may wait on
// them until the process ends.
TEndRequest& SessionRequest()
{
    static TEndRequest* const request = new TEndRequest;
    return *request;
}
} // namespace

class TestConsoleControlWin32 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void waitOfEachEvent_data()
    {
        QTest::addColumn<int>("event");
        QTest::addColumn<int>("waitMs"); // -1: not the program's event
        QTest::newRow("Ctrl+C") << int(CTRL_C_EVENT) << 0;
        QTest::newRow("Ctrl+Break") << int(CTRL_BREAK_EVENT) << 0;
        QTest::newRow("console closed") << int(CTRL_CLOSE_EVENT) << int(kConsoleEndWait.count());
        QTest::newRow("log-off") << int(CTRL_LOGOFF_EVENT) << int(kConsoleEndWait.count());
        QTest::newRow("shut-down") << int(CTRL_SHUTDOWN_EVENT) << int(kConsoleEndWait.count());
        QTest::newRow("unknown event") << 3 << -1;
    }

    void waitOfEachEvent()
    {
        QFETCH(int, event);
        QFETCH(int, waitMs);
        const std::optional<std::chrono::milliseconds> wait = ConsoleEndWait(static_cast<unsigned long>(event));
        QCOMPARE(wait.has_value(), waitMs >= 0);
        if (wait) {
            QCOMPARE(int(wait->count()), waitMs);
        }
        // Windows gives a console about 5 s before it ends the process.
        QVERIFY(kConsoleEndWait < 5s);
    }

    // The hidden window hears the session end: a cancelled end asks
    // nothing; a real one asks the run to end and holds Windows until the
    // run has released.
    void sessionEndWaitsForTheRelease()
    {
        QVERIFY(InstallConsoleControl(SessionRequest()));
        HWND window = nullptr;
        QTRY_VERIFY((window = FindWindowW(kSessionWindowClass, nullptr)) != nullptr);
        QCOMPARE(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), LRESULT(TRUE));
        SendMessageW(window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
        QVERIFY(!SessionRequest().Requested());

        auto ended = std::async(std::launch::async,
                                [window] { return SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF); });
        QTRY_VERIFY(SessionRequest().Requested());
        QCOMPARE(ended.wait_for(200ms), std::future_status::timeout);
        const auto releasedAt = std::chrono::steady_clock::now();
        SessionRequest().Released();
        QCOMPARE(ended.wait_for(2s), std::future_status::ready);
        QVERIFY(std::chrono::steady_clock::now() - releasedAt < 2s);
    }

    // The handler, with a request of each row's own.
    void handlerAsksAndWaits_data()
    {
        QTest::addColumn<int>("event");
        QTest::addColumn<bool>("waits");
        QTest::newRow("Ctrl+C") << int(CTRL_C_EVENT) << false;
        QTest::newRow("Ctrl+Break") << int(CTRL_BREAK_EVENT) << false;
        QTest::newRow("console closed") << int(CTRL_CLOSE_EVENT) << true;
    }

    void handlerAsksAndWaits()
    {
        QFETCH(int, event);
        QFETCH(bool, waits);
        auto* request = new TEndRequest; // never freed, as above
        QVERIFY(InstallConsoleControl(*request));
        auto handled = std::async(std::launch::async,
                                  [event] { return OnConsoleControlEvent(static_cast<unsigned long>(event)); });
        QTRY_VERIFY(request->Requested());
        if (waits) {
            QCOMPARE(handled.wait_for(200ms), std::future_status::timeout);
            request->Released();
        }
        QCOMPARE(handled.wait_for(2s), std::future_status::ready);
        QVERIFY(handled.get());
    }

    void eventNotOursIsLeftToTheNextHandler()
    {
        auto* request = new TEndRequest;
        QVERIFY(InstallConsoleControl(*request));
        QVERIFY(!OnConsoleControlEvent(3));
        QVERIFY(!request->Requested());
    }
};

QTEST_GUILESS_MAIN(TestConsoleControlWin32)
#include "tst_consoleControlWin32.moc"
