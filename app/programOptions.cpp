#include "app/programOptions.h"

#include <exception>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

TCommonOptions::TCommonOptions()
    : FFirmwareDir(QStringLiteral("firmware-dir"),
                   QStringLiteral("Firmware folder (default: \"firmware\" beside the program)."), QStringLiteral("DIR"))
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
{
}

void TCommonOptions::AddTo(QCommandLineParser& parser) const
{
    parser.addOption(FFirmwareDir);
    parser.addOption(FFirmwareServer);
    parser.addOption(FLogFile);
    parser.addOption(FJournal);
    parser.addOption(FVerifySeconds);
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
    options.FirmwarePath = parser.isSet(FFirmwareDir) ? FolderPath(parser.value(FFirmwareDir)) : DefaultFirmwarePath();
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

std::string DefaultFirmwarePath()
{
    return FolderPath(QCoreApplication::applicationDirPath() + QStringLiteral("/firmware"));
}

std::string FolderPath(const QString& folder)
{
    QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    return QFile::encodeName(path).toStdString();
}
