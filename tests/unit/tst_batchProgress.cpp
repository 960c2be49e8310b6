// The batch's progress line: the time left from the rate so far, and its
// words in both languages.
#include <optional>

#include <QtTest>

#include "fleet/batchProgress.h"
#include "tests/support/globalState.h"
#include "texts/language.h"

Q_DECLARE_METATYPE(std::optional<double>)

class TestBatchProgress : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondsLeft_data();
    void secondsLeft();
    void durationText_data();
    void durationText();
    void line_data();
    void line();
};

void TestBatchProgress::secondsLeft_data()
{
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("left"); // -1: not known
    // With no line sent there is no rate to divide by, so the time is unknown rather than endless.
    QTest::newRow("nothing sent yet") << qint64(0) << qint64(4000) << 10.0 << -1.0;
    // 100 lines have gone, but one second is too short to take a rate from.
    QTest::newRow("too soon for a rate") << qint64(100) << qint64(4000) << 1.0 << -1.0;
    // 1000 lines in 30 s leave 3000 lines at the same rate: 3000 * 30 / 1000 = 90 s.
    QTest::newRow("a quarter in 30 s") << qint64(1000) << qint64(4000) << 30.0 << 90.0;
    QTest::newRow("half in 10 s") << qint64(2000) << qint64(4000) << 10.0 << 10.0;
    // Zero is a known value here and differs from the unknown result; the progress line words the
    // two differently.
    QTest::newRow("every line sent") << qint64(4000) << qint64(4000) << 50.0 << 0.0;
    QTest::newRow("nothing to send") << qint64(0) << qint64(0) << 5.0 << -1.0;
    // A retry adds its lines to the total after they were counted as sent.
    QTest::newRow("retry lines added") << qint64(4000) << qint64(4300) << 40.0 << 3.0;
}

void TestBatchProgress::secondsLeft()
{
    QFETCH(qint64, sent);
    QFETCH(qint64, total);
    QFETCH(double, seconds);
    QFETCH(double, left);
    TBatchProgress p;
    p.LinesSent = sent;
    p.LinesTotal = total;
    p.Seconds = seconds;
    const std::optional<double> got = SecondsLeft(p);
    // The negative value in the row stands for an empty optional.
    if (left < 0) {
        QVERIFY(!got);
    } else {
        QVERIFY(got);
        QCOMPARE(*got, left);
    }
}

void TestBatchProgress::durationText_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0 s";
    // Below a minute the value is rounded to whole seconds, 45.2 to 45.
    QTest::newRow("45 s") << 45.2 << "45 s";
    QTest::newRow("just under a minute") << 59.4 << "59 s";
    QTest::newRow("a minute") << 60.0 << "1 min";
    // From a minute on it is rounded up to whole minutes, so 61 s is already 2 min and the
    // estimate does not promise too little.
    QTest::newRow("rounded up") << 61.0 << "2 min";
    QTest::newRow("59 min") << 3540.0 << "59 min";
    QTest::newRow("an hour") << 3600.0 << "1 h 00 min";
    // 3900 s are 65 minutes. The minutes after an hour keep two digits, "05".
    QTest::newRow("1 h 05 min") << 3900.0 << "1 h 05 min";
    // A negative time is held at zero.
    QTest::newRow("negative") << -5.0 << "0 s";
}

void TestBatchProgress::durationText()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(DurationText(seconds)), text);
}

void TestBatchProgress::line_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<QString>("text");
    // 3000 lines left at 1000 in 30 s make 90 s, which rounds up to 2 min.
    QTest::newRow("en") << true << 30.0 << qint64(1000)
                        << "12 of 40 interfaces done, 1000 of 4000 lines sent, about 2 min left";
    // Once all lines are sent the time left would be 0 s, yet the batch is not over, so the text
    // names the wait instead.
    QTest::newRow("en, every line sent") << true << 30.0 << qint64(4000)
                                         << "12 of 40 interfaces done, 4000 of 4000 lines sent, waiting for the "
                                            "interfaces to answer again";
    QTest::newRow("pt-br, every line sent")
        << false << 30.0 << qint64(4000)
        << QString::fromUtf8("12 de 40 interfaces concluídas, 4000 de 4000 linhas enviadas, aguardando as "
                             "interfaces responderem de novo");
    // The same counts after one second: too early for a rate, so the line says so and shows no
    // number.
    QTest::newRow("en, not known yet") << true << 1.0 << qint64(1000)
                                       << "12 of 40 interfaces done, 1000 of 4000 lines sent, time left not known yet";
    QTest::newRow("pt-br") << false << 30.0 << qint64(1000)
                           << QString::fromUtf8(
                                  "12 de 40 interfaces concluídas, 1000 de 4000 linhas enviadas, faltam cerca de 2 min");
    QTest::newRow("pt-br, not known yet")
        << false << 1.0 << qint64(1000)
        << QString::fromUtf8(
               "12 de 40 interfaces concluídas, 1000 de 4000 linhas enviadas, tempo restante ainda desconhecido");
}

void TestBatchProgress::line()
{
    QFETCH(bool, english);
    QFETCH(double, seconds);
    QFETCH(qint64, sent);
    QFETCH(QString, text);
    TGlobalStateReset globals;
    english ? SetEnglish() : SetPortugues();
    TBatchProgress p;
    // Interfaces done and lines sent are counted apart: 12 of 40 stays in each row while the lines
    // vary, and the time left follows the lines.
    p.Planned = 40;
    p.Done = 12;
    p.LinesSent = sent;
    p.LinesTotal = 4000;
    p.Seconds = seconds;
    QCOMPARE(QString::fromStdString(BatchProgressText(p)), text);
}

QTEST_GUILESS_MAIN(TestBatchProgress)
#include "tst_batchProgress.moc"
