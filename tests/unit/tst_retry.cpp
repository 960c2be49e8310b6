// Which ends of an attempt a batch retries, and the pauses between attempts.
#include <chrono>

#include <QtTest>

#include "fleet/retry.h"

Q_DECLARE_METATYPE(TBatchResult)
Q_DECLARE_METATYPE(TUploadFailure)

class TestRetry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void retryable_data();
    void retryable();
    void pauses();
};

void TestRetry::retryable_data()
{
    QTest::addColumn<TBatchResult>("result");
    QTest::addColumn<TUploadFailure>("cause");
    QTest::addColumn<bool>("retried");
    const TUploadFailure none = TUploadFailure::Unknown;
    QTest::newRow("timeout (a line or the lock)") << TBatchResult::Timeout << none << true;
    QTest::newRow("not seen again") << TBatchResult::NotSeen << none << true;
    QTest::newRow("failed: acknowledgement received early")
        << TBatchResult::Failed << TUploadFailure::AckReceivedEarly << true;
    QTest::newRow("failed: acknowledgement read early") << TBatchResult::Failed << TUploadFailure::AckReadEarly << true;
    QTest::newRow("failed: acknowledgement after the last line")
        << TBatchResult::Failed << TUploadFailure::AckAfterLastLine << true;
    QTest::newRow("failed: answered discovery") << TBatchResult::Failed << TUploadFailure::AnsweredPing << true;
    QTest::newRow("failed: a line not sent") << TBatchResult::Failed << TUploadFailure::LineNotSent << true;
    QTest::newRow("failed: the file changed") << TBatchResult::Failed << TUploadFailure::FileChanged << false;
    QTest::newRow("failed: no file open") << TBatchResult::Failed << TUploadFailure::FileProblem << false;
    QTest::newRow("failed: a line too long") << TBatchResult::Failed << TUploadFailure::LineTooLong << false;
    QTest::newRow("failed: cause unknown") << TBatchResult::Failed << none << false;
    QTest::newRow("verified") << TBatchResult::Verified << none << false;
    QTest::newRow("mismatch") << TBatchResult::Mismatch << none << false;
    QTest::newRow("cancelled") << TBatchResult::Cancelled << none << false;
    QTest::newRow("refused") << TBatchResult::Refused << none << false;
    QTest::newRow("not found") << TBatchResult::NotFound << none << false;
    QTest::newRow("no firmware") << TBatchResult::NoFirmware << none << false;
    QTest::newRow("current") << TBatchResult::Current << none << false;
    QTest::newRow("newer") << TBatchResult::Newer << none << false;
}

void TestRetry::retryable()
{
    QFETCH(TBatchResult, result);
    QFETCH(TUploadFailure, cause);
    QFETCH(bool, retried);
    QCOMPARE(IsRetryable(result, cause), retried);
}

void TestRetry::pauses()
{
    using std::chrono::seconds;
    QCOMPARE(RetryPause(1), seconds(2));
    QCOMPARE(RetryPause(2), seconds(4));
    QCOMPARE(RetryPause(3), seconds(8));
    QCOMPARE(RetryPause(4), seconds(16));
    QCOMPARE(RetryPause(5), seconds(30));
    QCOMPARE(RetryPause(kMaxRetries), seconds(30));
    QCOMPARE(RetryPause(0), seconds(2));
}

QTEST_GUILESS_MAIN(TestRetry)
#include "tst_retry.moc"
