// TEndRequest: an end asked on another thread, seen by the run's poll, and
// the wait of the asking thread until the run has released what it held (or
// its time is up).

#include <chrono>
#include <future>
#include <thread>

#include <QtTest>

#include "app/endRequest.h"

using namespace std::chrono_literals;

class TestEndRequest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nothingAskedAtFirst()
    {
        const TEndRequest request;
        QVERIFY(!request.Requested());
    }

    // Ctrl+C: asked, not waited for.
    void requestWithoutWaitReturnsAtOnce()
    {
        TEndRequest request;
        const auto start = std::chrono::steady_clock::now();
        QVERIFY(!request.Request());
        QVERIFY(std::chrono::steady_clock::now() - start < 100ms);
        QVERIFY(request.Requested());
    }

    // The console closing: the asking thread waits until the run (here the
    // test's thread, after it has seen the request) has released; or, when
    // the run never says so, until its time is up.
    void waitEndsWithTheRelease_data()
    {
        QTest::addColumn<bool>("release");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<bool>("released");
        QTest::newRow("released in time") << true << 5000 << true;
        QTest::newRow("never released: the time is up") << false << 300 << false;
    }

    void waitEndsWithTheRelease()
    {
        QFETCH(bool, release);
        QFETCH(int, waitMs);
        QFETCH(bool, released);
        TEndRequest request;
        const auto start = std::chrono::steady_clock::now();
        auto asked = std::async(std::launch::async,
                                [&request, waitMs] { return request.Request(std::chrono::milliseconds(waitMs)); });
        // The run's poll sees the request while the other thread waits.
        QTRY_VERIFY_WITH_TIMEOUT(request.Requested(), 2000);
        QCOMPARE(asked.wait_for(100ms), std::future_status::timeout);
        if (release) {
            request.Released();
        }
        QCOMPARE(asked.get(), released);
        const auto waited = std::chrono::steady_clock::now() - start;
        if (release) {
            QVERIFY(waited < std::chrono::milliseconds(waitMs));
        } else {
            QVERIFY(waited >= std::chrono::milliseconds(waitMs));
        }
    }

    void releaseBeforeTheRequestIsNoWait()
    {
        // The run ended on its own just before the console closed.
        TEndRequest request;
        request.Released();
        const auto start = std::chrono::steady_clock::now();
        QVERIFY(request.Request(5000ms));
        QVERIFY(std::chrono::steady_clock::now() - start < 1000ms);
    }
};

QTEST_GUILESS_MAIN(TestEndRequest)
#include "tst_endRequest.moc"
