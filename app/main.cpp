// zornflash: updates the firmware of Korvane's MIRAVO interfaces over the
// local IPv4 network (UDP port 13724).

#include <cstdio>
#include <exception>
#include <string>

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

#include "store/firmwareDownload.h"
#include "store/firmwareManager.h"
#include "ui/frMain.h"
#include "ui/styleKorvaneDark.h"

namespace {

// A folder path as the standard library takes it, ending in a separator.
std::string FolderPath(const QString& folder)
{
    QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    return QFile::encodeName(path).toStdString();
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zornflash"));
    QApplication::setApplicationVersion(QStringLiteral("1.1"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Korvane ZRN (Zornflash) 1.1: firmware updates for MIRAVO ONE and MIRAVO TWO interfaces."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption firmwareDir(QStringLiteral("firmware-dir"),
                                         QStringLiteral("Firmware folder (default: \"firmware\" beside the program)."),
                                         QStringLiteral("DIR"));
    const QCommandLineOption firmwareServer(
        QStringLiteral("firmware-server"),
        QStringLiteral("Web server to download firmware files from, as http://host[:port]."), QStringLiteral("URL"));
    const QCommandLineOption logFile(QStringLiteral("log-file"),
                                     QStringLiteral("Also append every line of the program's logs to PATH."),
                                     QStringLiteral("PATH"));
    parser.addOption(firmwareDir);
    parser.addOption(firmwareServer);
    parser.addOption(logFile);
    parser.process(app);

    if (parser.isSet(firmwareServer)) {
        try {
            SetFirmwareServer(parser.value(firmwareServer).toStdString());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zornflash: --firmware-server: %s\n", e.what());
            return 2;
        }
    }
    FirmwarePath = parser.isSet(firmwareDir) ? FolderPath(parser.value(firmwareDir))
                                             : FolderPath(QApplication::applicationDirPath() + QStringLiteral("/firmware"));

    QString styleError;
    if (!ApplyKorvaneDarkStyle(app, &styleError)) {
        QMessageBox::critical(nullptr, QStringLiteral("Korvane ZRN (Zornflash) 1.1"), styleError);
    }

    TMainServices services;
    services.logFile = parser.value(logFile);
    TfrmMain window(services);
    if (window.CreationFailed()) {
        return 1;
    }
    window.show();
    return QApplication::exec();
}
