#include "app/programOptions.h"

#include <exception>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// The largest --max-interfaces taken.
constexpr qulonglong kMaxInterfacesOption = 1000000;
} // namespace

TCommonOptions::TCommonOptions()
    : FFirmwareDir(QStringLiteral("firmware-dir"),
                   QStringLiteral("Firmware folder (default: \"firmware\" beside the program)."), QStringLiteral("DIR"))
    , FFirmwareServer(QStringLiteral("firmware-server"),
                      QStringLiteral("Web server to download firmware files from, as http://host[:port]."),
                      QStringLiteral("URL"))
    , FLogFile(QStringLiteral("log-file"), QStringLiteral("Also append every line of the program's logs to PATH."),
               QStringLiteral("PATH"))
    , FMaxInterfaces(QStringLiteral("max-interfaces"),
                     QStringLiteral("Register at most N interfaces at once (default %1).").arg(kDefaultMaxInterfaces),
                     QStringLiteral("N"))
{
}

void TCommonOptions::AddTo(QCommandLineParser& parser) const
{
    parser.addOption(FFirmwareDir);
    parser.addOption(FFirmwareServer);
    parser.addOption(FLogFile);
    parser.addOption(FMaxInterfaces);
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
