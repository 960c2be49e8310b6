#include "app/programOptions.h"

#include <exception>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

TCommonOptions::TCommonOptions()
    : FFirmwareDir(QStringLiteral("firmware-dir"),
                   QStringLiteral("Firmware folder (default: \"firmware\" beside the program)."), QStringLiteral("DIR"))
    , FFirmwareServer(QStringLiteral("firmware-server"),
                      QStringLiteral("Web server to download firmware files from, as http://host[:port]."),
                      QStringLiteral("URL"))
    , FLogFile(QStringLiteral("log-file"), QStringLiteral("Also append every line of the program's logs to PATH."),
               QStringLiteral("PATH"))
{
}

void TCommonOptions::AddTo(QCommandLineParser& parser) const
{
    parser.addOption(FFirmwareDir);
    parser.addOption(FFirmwareServer);
    parser.addOption(FLogFile);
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
    options.FirmwarePath = parser.isSet(FFirmwareDir) ? FolderPath(parser.value(FFirmwareDir)) : DefaultFirmwarePath();
    options.LogFile = parser.value(FLogFile);
    return true;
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
