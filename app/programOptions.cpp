#include "app/programOptions.h"

#include <exception>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "texts/language.h"

// ZRN_INSTALL_BINDIR and ZRN_INSTALL_DATADIR: the install rules' folders
// (GNUInstallDirs), defined by app/CMakeLists.txt.

namespace {
// The largest --max-interfaces taken.
constexpr qulonglong kMaxInterfacesOption = 1000000;
} // namespace

TCommonOptions::TCommonOptions()
    : FFirmwareDir(QStringLiteral("firmware-dir"),
                   QStringLiteral("Firmware folder (default: \"firmware\" beside the program, or in the user's data "
                                  "folder for an installed program)."),
                   QStringLiteral("DIR"))
    , FFirmwareServer(QStringLiteral("firmware-server"),
                      QStringLiteral("Web server to download firmware files from, as http://host[:port]."),
                      QStringLiteral("URL"))
    , FLogFile(QStringLiteral("log-file"), QStringLiteral("Also append every line of the program's logs to PATH."),
               QStringLiteral("PATH"))
    , FJournal(QStringLiteral("journal"),
               QStringLiteral("Append one CSV row per firmware upload to PATH (default: journal.csv in the "
                              "application data folder)."),
               QStringLiteral("PATH"))
    , FVerifySeconds(QStringLiteral("verify-seconds"),
                     QStringLiteral("Seconds an updated interface has to answer again with the new version "
                                    "(1 to 3600, default 60)."),
                     QStringLiteral("N"))
    , FMaxInterfaces(QStringLiteral("max-interfaces"),
                     QStringLiteral("Register at most N interfaces at once (default %1).").arg(kDefaultMaxInterfaces),
                     QStringLiteral("N"))
    , FBenchStats(
          QStringLiteral("bench-stats"),
          QStringLiteral("Time every task cycle and print their count and percentiles to stderr at the end "
                         "(\"bench-stats: cycles=N p50_us=.. p90_us=.. p99_us=.. max_us=.. interfaces=N waiting=K\")."))
{
}

void TCommonOptions::AddTo(QCommandLineParser& parser) const
{
    parser.addOption(FFirmwareDir);
    parser.addOption(FFirmwareServer);
    parser.addOption(FLogFile);
    parser.addOption(FJournal);
    parser.addOption(FVerifySeconds);
    parser.addOption(FMaxInterfaces);
    parser.addOption(FBenchStats);
}

bool TCommonOptions::Read(const QCommandLineParser& parser, TAppOptions& options, QString* error) const
{
    if (parser.isSet(FFirmwareServer)) {
        try {
            options.FirmwareServer.Set(parser.value(FFirmwareServer).toStdString());
        } catch (const std::exception& e) {
            if (error) {
                *error = QStringLiteral("--firmware-server: ") + QString::fromStdString(e.what());
            }
            return false;
        }
    }
    if (parser.isSet(FMaxInterfaces)) {
        bool ok = false;
        const qulonglong value = parser.value(FMaxInterfaces).toULongLong(&ok);
        if (!ok || value < 1 || value > kMaxInterfacesOption) {
            if (error) {
                *error = QStringLiteral("--max-interfaces: not a whole number from 1 to %1: \"%2\"")
                             .arg(kMaxInterfacesOption)
                             .arg(parser.value(FMaxInterfaces));
            }
            return false;
        }
        options.MaxInterfaces = static_cast<std::size_t>(value);
    }
    if (parser.isSet(FVerifySeconds)) {
        bool number = false;
        const int seconds = parser.value(FVerifySeconds).toInt(&number);
        if (!number || seconds < 1 || seconds > 3600) {
            if (error) {
                *error = QStringLiteral("--verify-seconds: \"%1\" is not a whole number from 1 to 3600")
                             .arg(parser.value(FVerifySeconds));
            }
            return false;
        }
        options.VerifySeconds = seconds;
    }
    if (parser.isSet(FJournal) && parser.value(FJournal).isEmpty()) {
        if (error) {
            *error = QStringLiteral("--journal: the path is empty");
        }
        return false;
    }
    options.FirmwarePathOfUser = false;
    options.FirmwarePath = parser.isSet(FFirmwareDir) ? FolderPath(parser.value(FFirmwareDir))
                                                      : DefaultFirmwarePath(&options.FirmwarePathOfUser);
    options.BenchStats = parser.isSet(FBenchStats);
    options.LogFile = parser.value(FLogFile);
    options.JournalPath = parser.isSet(FJournal) ? parser.value(FJournal) : DefaultJournalPath();
    return true;
}

QString DefaultJournalPath()
{
    // The window's application data folder (AppDataLocation of "zornflash"),
    // named here so that the command-line program writes the same journal.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data.isEmpty() ? QString() : data + QStringLiteral("/zornflash/journal.csv");
}

bool IsInstalledProgramFolder(const QString& programDir, const QString& binDir, const QString& dataDir)
{
    const QString program = QDir::cleanPath(QFileInfo(programDir).absoluteFilePath());
    const QString bin = QDir::cleanPath(binDir);
    if (bin.isEmpty() || bin == QStringLiteral(".")) {
        return false;
    }
    if (QDir::isAbsolutePath(bin)) {
        return program == bin;
    }
    // programDir is <prefix>/<bin>, compared folder by folder.
    if (!program.endsWith(QLatin1Char('/') + bin)) {
        return false;
    }
    const QString prefix = program.left(program.size() - bin.size() - 1);
    if (prefix.isEmpty()) {
        return false;
    }
    const QString data = QDir::isAbsolutePath(dataDir) ? dataDir : prefix + QLatin1Char('/') + dataDir;
    return QFileInfo(data).isDir();
}

std::string DefaultFirmwarePath(const QString& programDir, const QString& userDataDir, bool* ofUser)
{
    const bool installed =
        IsInstalledProgramFolder(programDir, QStringLiteral(ZRN_INSTALL_BINDIR), QStringLiteral(ZRN_INSTALL_DATADIR));
    if (ofUser) {
        *ofUser = installed;
    }
    if (installed && userDataDir.isEmpty()) {
        // No user data folder known (no home folder): no firmware folder,
        // which the front end reports, rather than one at the root.
        return {};
    }
    return FolderPath((installed ? userDataDir : programDir) + QStringLiteral("/firmware"));
}

std::string DefaultFirmwarePath(bool* ofUser)
{
    // The application data folder of zornflash, whichever program asks:
    // both keep their firmware in one place.
    const QString name = QCoreApplication::applicationName();
    const QString shared = QStringLiteral("zornflash");
    if (name != shared) {
        QCoreApplication::setApplicationName(shared);
    }
    const QString userData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (name != shared) {
        QCoreApplication::setApplicationName(name);
    }
    return DefaultFirmwarePath(QCoreApplication::applicationDirPath(), userData, ofUser);
}

std::string FirmwarePathLogLine(const TAppOptions& options)
{
    if (!options.FirmwarePathOfUser) {
        return {};
    }
    return lFirmwareFolderOfUser + " " + options.FirmwarePath;
}

std::string FolderPath(const QString& folder)
{
    QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    return QFile::encodeName(path).toStdString();
}
