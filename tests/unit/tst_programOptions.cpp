// Where the program keeps its firmware folder: beside itself when it runs
// from its build tree or a folder it was unpacked into, in the user's data
// folder when it is installed in a prefix; the log line that says where the
// user's one is; the soft limit of open files raised at start. The shared
// options (--firmware-dir over both, --max-interfaces and its bound, ...):
// tst_commonOptions.

#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include "app/processLimits.h"
#include "app/programOptions.h"
#include "app/windowsConsole.h"
#include "tests/support/globalState.h"

#if __has_include(<sys/resource.h>)
#include <sys/resource.h>
// openFileLimitRaised() tests this macro: with it the limit is read and changed for real, without
// it only the return value is checked.
#define ZRN_TEST_RLIMIT 1
#endif

namespace {
QString S(const char* text)
{
    return QString::fromUtf8(text);
}

// Lets a data row spell its folders or arguments inline; an empty list is a valid result.
QStringList L(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts) {
        list << S(text);
    }
    return list;
}
} // namespace

// Qt Test pairs each slot with the one of the same name plus _data and runs it once per row. The
// path tests build a small folder tree with Make(), then hand absolute paths from At() to the
// function under test.
class TestProgramOptions : public QObject {
    Q_OBJECT

private:
    // Shared by all the tests of the object, so whatever one leaves here is there for the next
    // until init() empties it.
    QTemporaryDir FDir;

    // Makes each folder (relative to the temporary folder; "file:NAME" makes
    // an empty file instead); the temporary folder, or nothing on failure.
    QString Make(const QStringList& entries)
    {
        // Entries are made in order, and opening a file does not create its parent. A "file:"
        // entry therefore needs an earlier one that makes its folder: in {"q/bin", "file:q/share"}
        // the first creates q.
        for (const QString& entry : entries) {
            if (entry.startsWith(S("file:"))) {
                // Drops the five characters of "file:", so "file:q/share" becomes q/share under
                // the temporary folder.
                QFile file(At(entry.mid(5)));
                if (!file.open(QIODevice::WriteOnly)) {
                    return {};
                }
            } else if (!QDir(FDir.path()).mkpath(entry)) {
                return {};
            }
        }
        // This path is not empty, which is how callers tell success from the empty string of a
        // failure.
        return FDir.path();
    }

    // Only joins the names: the result need not exist, and a trailing separator is kept, which one
    // row of installedProgramFolder relies on. The argument must be a relative path.
    QString At(const QString& folder) const { return FDir.filePath(folder); }

private Q_SLOTS:
    // Runs once before the first test and turns QStandardPaths to test locations, away from the
    // user's real folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Runs before every test function and every data row. Rows reuse names: the marker left in p
    // by the first row of installMarker would make its "no marker" row fail.
    void init()
    {
        QVERIFY(FDir.isValid());
        // This deletes the folder itself as well as its contents, so the next line has to create
        // it again.
        QVERIFY(QDir(FDir.path()).removeRecursively());
        QVERIFY(QDir().mkpath(FDir.path()));
    }

    void installedProgramFolder_data()
    {
        // Each row must stream its values in the order and with the types of these columns;
        // installedProgramFolder() fetches them by name.
        QTest::addColumn<QStringList>("layout");
        QTest::addColumn<QString>("programDir");
        QTest::addColumn<QString>("binDir");
        QTest::addColumn<QString>("dataDir");
        QTest::addColumn<bool>("installed");
        const QString bin = QStringLiteral("bin");
        const QString share = S("share");
        // Installed: the prefix's bin/ beside its share/, whatever the prefix.
        QTest::newRow("prefix /usr") << L({"usr/bin", "usr/share"}) << S("usr/bin") << bin << share << true;
        QTest::newRow("prefix ~/.local") << L({"home/u/.local/bin", "home/u/.local/share"}) << S("home/u/.local/bin")
                                         << bin << share << true;
        QTest::newRow("folder with a trailing separator")
            << L({"opt/zrn/bin", "opt/zrn/share"}) << S("opt/zrn/bin/") << bin << share << true;
        // The prefix is as many levels up as the bin folder is deep: p/lib/zornflash/bin without
        // lib/zornflash/bin leaves p, and p/share exists.
        QTest::newRow("bin folder two levels deep") << L({"p/lib/zornflash/bin", "p/share"}) << S("p/lib/zornflash/bin")
                                                    << S("lib/zornflash/bin") << share << true;
        // Not installed.
        QTest::newRow("build tree") << L({"build/app", "build/share"}) << S("build/app") << bin << share << false;
        QTest::newRow("unpacked folder") << L({"Downloads/zornflash-1.1"}) << S("Downloads/zornflash-1.1") << bin
                                         << share << false;
        QTest::newRow("bin without share beside it") << L({"tools/bin"}) << S("tools/bin") << bin << share << false;
        // A share that exists but is a plain file does not count, so a bare existence check would
        // fail this row.
        QTest::newRow("share is a file") << L({"q/bin", "file:q/share"}) << S("q/bin") << bin << share << false;
        // Folder names must match whole: sbin ends in the letters of bin, and a share is beside
        // it, yet the answer is no.
        QTest::newRow("name that only ends in bin") << L({"r/sbin", "r/share"}) << S("r/sbin") << bin << share << false;
        // The last name, bin, matches and s/share exists, but the levels above it are not
        // lib/zornflash.
        QTest::newRow("deeper bin folder asked for")
            << L({"s/bin", "s/share"}) << S("s/bin") << S("lib/zornflash/bin") << share << false;
    }

    void installedProgramFolder()
    {
        QFETCH(QStringList, layout);
        QFETCH(QString, programDir);
        QFETCH(QString, binDir);
        QFETCH(QString, dataDir);
        QFETCH(bool, installed);
        QVERIFY(!Make(layout).isEmpty());
        // Only the program folder is made absolute here; the bin and data folders stay relative to
        // a prefix, as the rows give them.
        QCOMPARE(IsInstalledProgramFolder(At(programDir), binDir, dataDir), installed);
    }

    void absoluteBinFolderMustBeTheProgramFolder()
    {
        // No share folder is made, so with an absolute bin folder the answers below depend on
        // comparing the two paths alone.
        QVERIFY(!Make({QStringLiteral("a/bin"), QStringLiteral("b/bin")}).isEmpty());
        QVERIFY(IsInstalledProgramFolder(At(S("a/bin")), At(S("a/bin")), S("share")));
        QVERIFY(!IsInstalledProgramFolder(At(S("b/bin")), At(S("a/bin")), S("share")));
    }

    // The default folder: the user's one for an installed program, the one
    // beside it otherwise (with this build's bin/ and share/).
    void defaultFirmwarePath_data()
    {
        QTest::addColumn<QStringList>("layout");
        QTest::addColumn<QString>("programDir");
        QTest::addColumn<bool>("ofUser");
        QTest::addColumn<QString>("expected");
#ifdef _WIN32
        // Installed by the setup program: its marker beside the programs,
        // wherever they are (per user, for all users, /D=...).
        QTest::newRow("installed per user")
            << L({"AppData/Local/Programs/Zornflash", "file:AppData/Local/Programs/Zornflash/zornflash.installed"})
            << S("AppData/Local/Programs/Zornflash") << true << S("home/.local/share/zornflash/firmware/");
        QTest::newRow("installed for all users")
            << L({"Program Files/Zornflash", "file:Program Files/Zornflash/zornflash.installed"})
            << S("Program Files/Zornflash") << true << S("home/.local/share/zornflash/firmware/");
        // Being under Program Files is not enough: without the marker the firmware folder stays
        // beside the program.
        QTest::newRow("portable zip under Program Files")
            << L({"Program Files/zornflash-1.1-windows-x64"}) << S("Program Files/zornflash-1.1-windows-x64") << false
            << S("Program Files/zornflash-1.1-windows-x64/firmware/");
        // The same layout counts as installed in the other branch; here only the marker decides.
        QTest::newRow("a prefix layout is no install here")
            << L({"usr/bin", "usr/share"}) << S("usr/bin") << false << S("usr/bin/firmware/");
#else
        QTest::newRow("installed") << L({"usr/bin", "usr/share"}) << S("usr/bin") << true
                                   << S("home/.local/share/zornflash/firmware/");
#endif
        // Neither marker nor share folder exists, so this row and the next hold on every platform.
        QTest::newRow("build tree") << L({"build/app"}) << S("build/app") << false << S("build/app/firmware/");
        QTest::newRow("unpacked folder") << L({"zornflash-1.1"}) << S("zornflash-1.1") << false
                                         << S("zornflash-1.1/firmware/");
    }

    // The setup program's marker: a file of that name in the program's own
    // folder, nothing else.
    void installMarker_data()
    {
        QTest::addColumn<QStringList>("layout");
        QTest::addColumn<QString>("programDir");
        QTest::addColumn<bool>("marked");
        QTest::newRow("marker beside the program") << L({"p", "file:p/zornflash.installed"}) << S("p") << true;
        QTest::newRow("no marker") << L({"p", "file:p/zornflash.exe"}) << S("p") << false;
        // The path exists under the right name but is a folder, so the check has to ask for a
        // file.
        QTest::newRow("a folder of that name") << L({"p/zornflash.installed"}) << S("p") << false;
        // The program is in p/q and the marker in p: parent folders are not searched.
        QTest::newRow("marker in the folder above") << L({"p/q", "file:p/zornflash.installed"}) << S("p/q") << false;
        QTest::newRow("another name") << L({"p", "file:p/zornflash.installed.txt"}) << S("p") << false;
    }

    void installMarker()
    {
        QFETCH(QStringList, layout);
        QFETCH(QString, programDir);
        QFETCH(bool, marked);
        QVERIFY(!Make(layout).isEmpty());
        QCOMPARE(HasInstallMarker(At(programDir)), marked);
    }

    void defaultFirmwarePath()
    {
        QFETCH(QStringList, layout);
        QFETCH(QString, programDir);
        QFETCH(bool, ofUser);
        QFETCH(QString, expected);
        QVERIFY(!Make(layout).isEmpty());
        // Starts as the opposite of the expected value, so a call that never sets it fails the
        // comparison below.
        bool isOfUser = !ofUser;
        // The layouts never create the user's data folder, so the path has to be worked out
        // without it existing.
        const std::string path = DefaultFirmwarePath(At(programDir), At(S("home/.local/share/zornflash")), &isOfUser);
        // Compared as exact text, so the slash at the end of the expected path counts too.
        QCOMPARE(QString::fromStdString(path), At(expected));
        QCOMPARE(isOfUser, ofUser);
    }

    void installedWithoutUserDataFolderHasNone()
    {
#ifdef _WIN32
        QVERIFY(!Make({QStringLiteral("usr/bin"), QStringLiteral("file:usr/bin/zornflash.installed")}).isEmpty());
#else
        QVERIFY(!Make({QStringLiteral("usr/bin"), QStringLiteral("usr/share")}).isEmpty());
#endif
        bool ofUser = false;
        // With no user data folder known, an installed program gets an empty path rather than the
        // folder beside it, and the flag still says that the user's folder was meant.
        QCOMPARE(DefaultFirmwarePath(At(S("usr/bin")), QString(), &ofUser), std::string());
        QVERIFY(ofUser);
    }

    // zornflash.exe attaches to its terminal's console for these only.
    void asksHelpOrVersion_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("asks");
        QTest::newRow("none") << QStringList() << false;
        QTest::newRow("--help") << L({"--help"}) << true;
        QTest::newRow("-h") << L({"-h"}) << true;
        QTest::newRow("-?") << L({"-?"}) << true;
        QTest::newRow("--help-all") << L({"--help-all"}) << true;
        // The option is found after another option and its value, not just in first place.
        QTest::newRow("--version after an option") << L({"--lang", "en", "--version"}) << true;
        QTest::newRow("-v") << L({"-v"}) << true;
        QTest::newRow("other options") << L({"--firmware-dir", "x", "--bench-stats"}) << false;
        // The text --help is inside the argument, but only a whole argument counts.
        QTest::newRow("a value that looks like it") << L({"--firmware-dir=--help"}) << false;
    }

    void asksHelpOrVersion()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, asks);
        // Owns the text that argv points into, so it is filled completely first and must outlive
        // the call. The program name takes place 0, as in main().
        std::vector<QByteArray> bytes{QByteArrayLiteral("zornflash")};
        for (const QString& argument : arguments) {
            bytes.push_back(argument.toUtf8());
        }
        // Has no null pointer after the last entry, so the count passed along is the only end
        // mark.
        std::vector<const char*> argv;
        for (const QByteArray& b : bytes) {
            argv.push_back(b.constData());
        }
        QCOMPARE(AsksHelpOrVersion(static_cast<int>(argv.size()), argv.data()), asks);
    }

    void logLineOfTheUsersFolder_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en")
            << true << S("Firmware folder (in your user data folder): /home/u/.local/share/zornflash/firmware/");
        QTest::newRow("pt-br") << false
                               << QStringLiteral("Pasta de firmware (na sua pasta de dados de usu\u00e1rio): "
                                                 "/home/u/.local/share/zornflash/firmware/");
    }

    void logLineOfTheUsersFolder()
    {
        QFETCH(bool, english);
        QFETCH(QString, expected);
        // A named local lives until the test returns; an unnamed temporary would be gone before
        // SetPortugues() runs.
        const TGlobalStateReset reset;
        if (!english) {
            SetPortugues();
        }
        TAppOptions options;
        // Both fields are set by hand, so the line is checked without any folder on disk.
        options.FirmwarePath = "/home/u/.local/share/zornflash/firmware/";
        options.FirmwarePathOfUser = true;
        QCOMPARE(QString::fromStdString(FirmwarePathLogLine(options)), expected);
    }

    void openFileLimitRaised()
    {
#ifdef ZRN_TEST_RLIMIT
        rlimit limit{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &limit), 0);
        // Keeps the original hard limit for the final comparison, since limit is overwritten
        // below.
        const rlimit before = limit;
        // Start from a lower soft limit, as many systems do (1,024).
        if (limit.rlim_max > 64) {
            // Only the soft limit goes down. An unprivileged process could not raise a lowered
            // hard limit again, and RaiseOpenFileLimit() needs that room.
            limit.rlim_cur = 64;
            QCOMPARE(setrlimit(RLIMIT_NOFILE, &limit), 0);
        }
        QVERIFY(RaiseOpenFileLimit());
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &limit), 0);
        // The soft limit must reach the hard one: with a hard limit of 4,096 it goes from 64 to
        // 4,096.
        QCOMPARE(limit.rlim_cur, before.rlim_max);
        QVERIFY(RaiseOpenFileLimit()); // already there
#else
        // Where there is no such limit to raise, the call must still report success.
        QVERIFY(RaiseOpenFileLimit());
#endif
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestProgramOptions)
#include "tst_programOptions.moc"
