// The options both programs share: the update journal's path and the verify
// time, with their default values and the values refused.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStandardPaths>
#include <QtTest>

#include "app/programOptions.h"

// Runs one data-driven test over the options that both programs share. Each row holds a command
// line and the outcome expected of it; the test body parses that line with a fresh parser, lets
// TCommonOptions read the result and compares verdict, error text and values. The application name
// is shared state: the expected default path is built from it, so it must be set before the first
// row and put back after any change.
class TestJournalOptions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("zornflash")); }
    void journalAndVerifyTime_data();
    void journalAndVerifyTime();
};

void TestJournalOptions::journalAndVerifyTime_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("journal"); // "default": DefaultJournalPath()
    QTest::addColumn<QString>("error");

    const QString fallback = QStringLiteral("default");
    const auto args = [](std::initializer_list<const char*> items) {
        // The parser takes the first argument as the program name, so without this entry the first
        // option of a row would be skipped.
        QStringList out{QStringLiteral("zornflash")};
        for (const char* item : items) {
            out.append(QString::fromUtf8(item));
        }
        return out;
    };
    // The message quotes the value as it was typed: refused("1.5") starts with --verify-seconds:
    // "1.5".
    const auto refused = [](const char* value) {
        return QStringLiteral("--verify-seconds: \"%1\" is not a whole number from 1 to 3600")
            .arg(QString::fromUtf8(value));
    };
    QTest::newRow("nothing given") << args({}) << true << 60 << fallback << QString();
    QTest::newRow("1 s") << args({"--verify-seconds", "1"}) << true << 1 << fallback << QString();
    QTest::newRow("3600 s") << args({"--verify-seconds=3600"}) << true << 3600 << fallback << QString();
    QTest::newRow("0 s") << args({"--verify-seconds", "0"}) << false << 60 << QString() << refused("0");
    QTest::newRow("3601 s") << args({"--verify-seconds", "3601"}) << false << 60 << QString() << refused("3601");
    QTest::newRow("negative") << args({"--verify-seconds=-5"}) << false << 60 << QString() << refused("-5");
    QTest::newRow("not a number") << args({"--verify-seconds", "ten"}) << false << 60 << QString() << refused("ten");
    QTest::newRow("a fraction") << args({"--verify-seconds", "1.5"}) << false << 60 << QString() << refused("1.5");
    QTest::newRow("journal given") << args({"--journal", "/srv/logs/updates.csv"}) << true << 60
                                   << QStringLiteral("/srv/logs/updates.csv") << QString();
    // An option given with an empty value is an error, unlike an option left out, which gets the
    // default path.
    QTest::newRow("empty journal path") << args({"--journal", ""}) << false << 60 << QString()
                                        << QStringLiteral("--journal: the path is empty");
}

void TestJournalOptions::journalAndVerifyTime()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, accepted);
    QFETCH(int, seconds);
    QFETCH(QString, journal);
    QFETCH(QString, error);

    QCommandLineParser parser;
    const TCommonOptions common;
    common.AddTo(parser);
    // A value out of range still parses here; it is Read below that refuses it.
    QVERIFY(parser.parse(arguments));
    TAppOptions options;
    QString why;
    QCOMPARE(common.Read(parser, options, &why), accepted);
    QCOMPARE(why, error);
    // The seconds and journal columns of refused rows are never compared; their 60 and empty path
    // are fillers.
    if (!accepted) {
        return;
    }
    QCOMPARE(options.VerifySeconds, seconds);
    if (journal == QStringLiteral("default")) {
#ifdef _WIN32
        // Where an installed program keeps its firmware: %LOCALAPPDATA%\zornflash.
        QCOMPARE(options.JournalPath, QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                                          QStringLiteral("/journal.csv"));
#else
        QCOMPARE(options.JournalPath,
                 QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/journal.csv"));
#endif
        // The expected path above comes from Qt too, so this pins its ending independently.
        QVERIFY(options.JournalPath.endsWith(QStringLiteral("/zornflash/journal.csv")));
        // The same for the command-line program.
        QCoreApplication::setApplicationName(QStringLiteral("zornflash-cli"));
        QCOMPARE(DefaultJournalPath(), options.JournalPath);
        // Later rows build their expected path from this name.
        QCoreApplication::setApplicationName(QStringLiteral("zornflash"));
    } else {
        QCOMPARE(options.JournalPath, journal);
    }
}

QTEST_GUILESS_MAIN(TestJournalOptions)
#include "tst_journalOptions.moc"
