// TCycleStats: the nearest-rank percentiles of --bench-stats and the line
// that sums a run up; the composition root's line with the option (and none
// without).

#include <chrono>
#include <cstdint>
#include <vector>

#include <QtTest>

#include "app/appRoot.h"
#include "app/cycleStats.h"
#include "tests/support/globalState.h"

// Makes the vector known to Qt's metatype system, through which the data columns and QFETCH pass
// it. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::vector<std::int64_t>)

namespace {

// Both ends belong to the result, so Range(1, 10) has ten values. It is empty when first is
// greater than last.
std::vector<std::int64_t> Range(std::int64_t first, std::int64_t last)
{
    std::vector<std::int64_t> values;
    for (std::int64_t v = first; v <= last; ++v) {
        values.push_back(v);
    }
    return values;
}

} // namespace

class TestCycleStats : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void percentile_data()
    {
        QTest::addColumn<std::vector<std::int64_t>>("values");
        QTest::addColumn<int>("percent");
        // The expected value is a qint64, which is long long, while std::int64_t may be long. Qt
        // Test wants the exact type of a column, hence the explicit conversions here and in
        // percentile().
        QTest::addColumn<qint64>("expected");
        // Without values the percentile is 0 and not an error, so a run without cycles can still
        // be summed up.
        QTest::newRow("none") << std::vector<std::int64_t>{} << 50 << qint64(0);
        QTest::newRow("one value, p0") << std::vector<std::int64_t>{7} << 0 << qint64(7);
        QTest::newRow("one value, p50") << std::vector<std::int64_t>{7} << 50 << qint64(7);
        QTest::newRow("one value, p100") << std::vector<std::int64_t>{7} << 100 << qint64(7);
        QTest::newRow("two, p50: the lower") << std::vector<std::int64_t>{10, 20} << 50 << qint64(10);
        // Nearest rank takes the value at rank percent * count / 100, rounded up, counting from 1
        // in sorted order. Here 51 * 2 / 100 is 1.02, so rank 2. At 50 it is exactly 1, so the
        // lower value; nothing is interpolated.
        QTest::newRow("two, p51: the upper") << std::vector<std::int64_t>{10, 20} << 51 << qint64(20);
        // Rank 0 doesn't exist, so 0 % gives the smallest value.
        QTest::newRow("1..10, p0") << Range(1, 10) << 0 << qint64(1);
        QTest::newRow("1..10, p50") << Range(1, 10) << 50 << qint64(5);
        QTest::newRow("1..10, p90") << Range(1, 10) << 90 << qint64(9);
        QTest::newRow("1..10, p91") << Range(1, 10) << 91 << qint64(10);
        QTest::newRow("1..10, p99") << Range(1, 10) << 99 << qint64(10);
        QTest::newRow("1..100, p99") << Range(1, 100) << 99 << qint64(99);
        QTest::newRow("1..1000, p99") << Range(1, 1000) << 99 << qint64(990);
        QTest::newRow("1..1000, p100") << Range(1, 1000) << 100 << qint64(1000);
        QTest::newRow("unsorted") << std::vector<std::int64_t>{30, 10, 50, 20, 40} << 50 << qint64(30);
        QTest::newRow("repeated values") << std::vector<std::int64_t>{5, 5, 5, 9} << 75 << qint64(5);
        QTest::newRow("one outlier in a hundred, p99") << [] {
            // Round brackets give 99 copies of 100; braces would make a list of the two numbers 99
            // and 100. The outlier then holds rank 100, which p99 doesn't reach and p100 does.
            std::vector<std::int64_t> v(99, 100);
            v.push_back(900000);
            return v;
        }() << 99 << qint64(100);
        QTest::newRow("one outlier in a hundred, p100") << [] {
            std::vector<std::int64_t> v(99, 100);
            v.push_back(900000);
            return v;
        }() << 100 << qint64(900000);
        QTest::newRow("percent above 100 is 100") << Range(1, 10) << 150 << qint64(10);
        QTest::newRow("percent below 0 is 0") << Range(1, 10) << -5 << qint64(1);
    }

    void percentile()
    {
        QFETCH(std::vector<std::int64_t>, values);
        QFETCH(int, percent);
        QFETCH(qint64, expected);
        QCOMPARE(qint64(TCycleStats::Percentile(values, percent)), expected);
    }

    void line_data()
    {
        QTest::addColumn<std::vector<std::int64_t>>("nanoseconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no cycles") << std::vector<std::int64_t>{}
                                   << "bench-stats: cycles=0 p50_us=0.0 p90_us=0.0 p99_us=0.0 max_us=0.0";
        QTest::newRow("three") << std::vector<std::int64_t>{30000, 10000, 20000}
                               << "bench-stats: cycles=3 p50_us=20.0 p90_us=30.0 p99_us=30.0 max_us=30.0";
        // Sorted, these are 150, 999, 1249 and 1250 ns. p50 is rank 2, and 0.999 µs prints as 1.0,
        // so the value is rounded and not cut. p90 is 3.6, so rank 4, and 1.25 µs, exactly
        // halfway, prints as 1.2.
        QTest::newRow("tenths of a microsecond") << std::vector<std::int64_t>{1250, 1249, 999, 150}
                                                 << "bench-stats: cycles=4 p50_us=1.0 p90_us=1.2 p99_us=1.2 max_us=1.2";
        // p99 of 1000 cycles is rank 990, still 40 µs. A single slow cycle shows up in max_us
        // alone.
        QTest::newRow("a slow one in a thousand") << [] {
            std::vector<std::int64_t> v(999, 40000);
            v.push_back(2500000);
            return v;
        }() << "bench-stats: cycles=1000 p50_us=40.0 p90_us=40.0 p99_us=40.0 max_us=2500.0";
    }

    void line()
    {
        QFETCH(std::vector<std::int64_t>, nanoseconds);
        QFETCH(QString, expected);
        TCycleStats stats;
        for (const std::int64_t ns : nanoseconds) {
            stats.Add(std::chrono::nanoseconds(ns));
        }
        QCOMPARE(stats.Count(), nanoseconds.size());
        QCOMPARE(QString::fromStdString(stats.Line()), expected);
    }

    void rootLine_data()
    {
        QTest::addColumn<bool>("option");
        QTest::newRow("with --bench-stats") << true;
        QTest::newRow("without") << false;
    }

    void rootLine()
    {
        QFETCH(bool, option);
        const TGlobalStateReset reset;
        // Declared before the root, so the folder is removed after the root has been destroyed.
        QTemporaryDir dir;
        TAppOptions options;
        options.FirmwarePath = (dir.path() + QStringLiteral("/firmware/")).toStdString();
        options.BenchStats = option;
        TAppRoot root(options);
        int runs = 0;
        root.TaskTimer().SetTask([&runs] { ++runs; });
        root.TaskTimer().Start();
        // Keeps the event loop running until the timer has called the task three times, and fails
        // after 10 seconds. The task only counts, so runs is the number of cycles expected in the
        // line.
        QTRY_VERIFY_WITH_TIMEOUT(runs >= 3, 10000);
        // The timer is stopped before the line is read, so no further cycle can come between runs
        // and the count compared with it.
        root.TaskTimer().Stop();
        // true restarts the statistics once the line is made, which the second call at the end of
        // the test relies on.
        const QString line = QString::fromStdString(root.BenchStatsLine(true));
        if (!option) {
            QVERIFY(line.isEmpty());
            return;
        }
        QVERIFY2(line.startsWith(QStringLiteral("bench-stats: cycles=%1 p50_us=").arg(runs)), qPrintable(line));
        QVERIFY2(line.endsWith(QStringLiteral(" interfaces=0 waiting=0")), qPrintable(line));
        // Restarted: the next line counts from there.
        QCOMPARE(QString::fromStdString(root.BenchStatsLine()),
                 QStringLiteral("bench-stats: cycles=0 p50_us=0.0 p90_us=0.0 p99_us=0.0 max_us=0.0 "
                                "interfaces=0 waiting=0"));
    }

    void clearStartsAfresh()
    {
        TCycleStats stats;
        // If Clear left this value behind, max_us would read 900000.0 in the line below.
        stats.Add(std::chrono::milliseconds(900));
        stats.Add(std::chrono::microseconds(40));
        stats.Clear();
        QCOMPARE(stats.Count(), std::size_t(0));
        stats.Add(std::chrono::microseconds(50));
        QCOMPARE(QString::fromStdString(stats.Line()),
                 QStringLiteral("bench-stats: cycles=1 p50_us=50.0 p90_us=50.0 p99_us=50.0 max_us=50.0"));
    }
};

// The QCoreApplication set up here provides the event loop that the task timer in rootLine()
// needs.
QTEST_GUILESS_MAIN(TestCycleStats)
#include "tst_cycleStats.moc"
