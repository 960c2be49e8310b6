// The options both programs share: --max-interfaces and its bound; and the
// soft limit of open files raised at start.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QtTest>

#include "app/processLimits.h"
#include "app/programOptions.h"

#if __has_include(<sys/resource.h>)
#include <sys/resource.h>
#define ZRN_TEST_RLIMIT 1
#endif

class TestProgramOptions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void maxInterfaces_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qulonglong>("bound");
        QTest::newRow("default") << QStringList() << true << qulonglong(1000);
        QTest::newRow("5000") << QStringList{QStringLiteral("--max-interfaces"), QStringLiteral("5000")} << true
                              << qulonglong(5000);
        QTest::newRow("1") << QStringList{QStringLiteral("--max-interfaces=1")} << true << qulonglong(1);
        QTest::newRow("1000000") << QStringList{QStringLiteral("--max-interfaces=1000000")} << true
                                 << qulonglong(1000000);
        QTest::newRow("0") << QStringList{QStringLiteral("--max-interfaces=0")} << false << qulonglong(0);
        QTest::newRow("1000001") << QStringList{QStringLiteral("--max-interfaces=1000001")} << false << qulonglong(0);
        QTest::newRow("negative") << QStringList{QStringLiteral("--max-interfaces=-5")} << false << qulonglong(0);
        QTest::newRow("not a number") << QStringList{QStringLiteral("--max-interfaces=many")} << false << qulonglong(0);
        QTest::newRow("empty") << QStringList{QStringLiteral("--max-interfaces=")} << false << qulonglong(0);
    }

    void maxInterfaces()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, valid);
        QFETCH(qulonglong, bound);
        QCommandLineParser parser;
        const TCommonOptions common;
        common.AddTo(parser);
        QVERIFY(parser.parse(QStringList{QStringLiteral("zornflash")} + arguments));
        TAppOptions options;
        QString error;
        QCOMPARE(common.Read(parser, options, &error), valid);
        if (valid) {
            QCOMPARE(qulonglong(options.MaxInterfaces), bound);
            QVERIFY(error.isEmpty());
        } else {
            QVERIFY(error.startsWith(QStringLiteral("--max-interfaces: ")));
        }
    }

    void openFileLimitRaised()
    {
#ifdef ZRN_TEST_RLIMIT
        rlimit limit{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &limit), 0);
        const rlimit before = limit;
        // Start from a lower soft limit, as many systems do (1,024).
        if (limit.rlim_max > 64) {
            limit.rlim_cur = 64;
            QCOMPARE(setrlimit(RLIMIT_NOFILE, &limit), 0);
        }
        QVERIFY(RaiseOpenFileLimit());
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &limit), 0);
        QCOMPARE(limit.rlim_cur, before.rlim_max);
        QVERIFY(RaiseOpenFileLimit()); // already there
#else
        QVERIFY(RaiseOpenFileLimit());
#endif
    }
};

QTEST_GUILESS_MAIN(TestProgramOptions)
#include "tst_programOptions.moc"
