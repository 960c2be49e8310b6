// The options both programs share (--firmware-dir, --firmware-server,
// --log-file, --journal, --verify-seconds, --max-interfaces, --bench-stats):
// each case of tests/unit/commonOptionCases.h through the window's parser
// and through zornflash-cli's, with every command, their values and
// defaults, and the values refused with each program's reason.

#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QtTest>

#include "store/serverAddress.h"
#include "tests/unit/commonOptionCases.h"

using namespace commonoptions;

namespace {

QString Joined(const std::vector<std::string>& line)
{
    QStringList words;
    for (const std::string& word : line) {
        words << QString::fromStdString(word);
    }
    return words.join(QLatin1Char(' '));
}

// The case's verdict on what one parser read from line.
void Check(const TCase& c, const TRead& read, bool cli, const QString& line)
{
    const QByteArray where = line.toUtf8();
    if (!c.WindowError.empty()) {
        QVERIFY2(!read.Accepted, where.constData());
        if (cli) {
            const std::string start = "zornflash-cli: " + c.CliError;
            QVERIFY2(read.Error.starts_with(start), (where + ": " + read.Error.c_str()).constData());
            QVERIFY2(read.Error.find('\n') == std::string::npos, "one line");
        } else {
            QCOMPARE(QString::fromStdString(read.Error), QString::fromStdString(c.WindowError));
        }
        return;
    }
    QVERIFY2(read.Accepted, (where + ": " + read.Error.c_str()).constData());
    QVERIFY2(read.Error.empty(), where.constData());
    const TAppOptions& o = read.Options;
    QCOMPARE(o.VerifySeconds, c.VerifySeconds);
    QCOMPARE(o.MaxInterfaces, c.MaxInterfaces);
    QCOMPARE(o.BenchStats, c.BenchStats);
    // This test program runs from its build tree: its default folder is
    // beside it, not the user's.
    const QString folder = c.FirmwareDir.empty()
                               ? QCoreApplication::applicationDirPath() + QStringLiteral("/firmware/")
                               : QDir::currentPath() + QLatin1Char('/') + QString::fromStdString(c.FirmwareDir);
    QCOMPARE(QString::fromStdString(o.FirmwarePath), folder);
    QVERIFY(!o.FirmwarePathOfUser);
    QCOMPARE(FirmwarePathLogLine(o), std::string());
    const TFirmwareServer server = c.FirmwareServer.empty() ? TFirmwareServer() : TFirmwareServer(c.FirmwareServer);
    QCOMPARE(o.FirmwareServer.ServerAddress(0), server.ServerAddress(0));
    QCOMPARE(o.JournalPath, c.Journal.empty() ? DefaultJournalPath() : QString::fromStdString(c.Journal));
    QCOMPARE(o.LogFile, QString::fromStdString(c.LogFile));
}

} // namespace

class TestCommonOptions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("zornflash"));
        QStandardPaths::setTestModeEnabled(true);
    }

    void cases_data()
    {
        QTest::addColumn<bool>("cli");
        QTest::addColumn<int>("index");
        for (const bool cli : {false, true}) {
            for (std::size_t i = 0; i < Cases().size(); ++i) {
                QTest::addRow("%s: %s", cli ? "zornflash-cli" : "zornflash", Cases()[i].Name) << cli << int(i);
            }
        }
    }

    void cases()
    {
        QFETCH(bool, cli);
        QFETCH(int, index);
        const TCase& c = Cases().at(std::size_t(index));
        if (!cli) {
            Check(c, ReadAsWindow(c.Arguments), false, Joined(c.Arguments));
            return;
        }
        for (const std::vector<std::string>& line : CliLines(c.Arguments)) {
            Check(c, ReadAsCli(line), true, Joined(line));
            if (QTest::currentTestFailed()) {
                return;
            }
        }
    }

    // The journal's default: in the window program's application data
    // folder, the same for the command-line program.
    void defaultJournalPath()
    {
        const QString path = DefaultJournalPath();
#ifdef _WIN32
        // Where an installed program keeps its firmware: %LOCALAPPDATA%\zornflash.
        QCOMPARE(path, QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                           QStringLiteral("/journal.csv"));
#else
        QCOMPARE(path,
                 QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/journal.csv"));
#endif
        QVERIFY(path.endsWith(QStringLiteral("/zornflash/journal.csv")));
        QCoreApplication::setApplicationName(QStringLiteral("zornflash-cli"));
        QCOMPARE(DefaultJournalPath(), path);
        QCoreApplication::setApplicationName(QStringLiteral("zornflash"));
    }
};

QTEST_GUILESS_MAIN(TestCommonOptions)
#include "tst_commonOptions.moc"
