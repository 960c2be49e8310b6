// zornflash: updates the firmware of Korvane's MIRAVO interfaces over the
// local IPv4 network (UDP port 13724).

#include <csignal>
#include <cstdio>

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>

#include "app/appRoot.h"
#include "app/programOptions.h"
#include "app/signalActions.h"
#include "link/logMain.h"
#include "ui/frMain.h"
#include "ui/styleKorvaneDark.h"
#include "zornflashVersion.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zornflash"));
    QApplication::setApplicationVersion(QLatin1String(kZornflashVersion));

    QCommandLineParser parser;
    parser.setApplicationDescription(QLatin1String(kZornflashTitle) +
                                     QStringLiteral(": firmware updates for MIRAVO ONE and MIRAVO TWO interfaces."));
    parser.addHelpOption();
    parser.addVersionOption();
    const TCommonOptions common;
    common.AddTo(parser);
    parser.process(app);

    TAppOptions options;
    QString error;
    if (!common.Read(parser, options, &error)) {
        std::fprintf(stderr, "zornflash: %s\n", qPrintable(error));
        return 2;
    }

    QString styleError;
    if (!ApplyKorvaneDarkStyle(app, &styleError)) {
        QMessageBox::critical(nullptr, QLatin1String(kZornflashTitle), styleError);
    }

    const bool benchStats = options.BenchStats;
    if (benchStats) {
        // The line is printed once the event loop has ended, also when the
        // bench ends the program with SIGTERM.
        OnSignal(SIGTERM, [] { QCoreApplication::quit(); });
        OnSignal(SIGINT, [] { QCoreApplication::quit(); });
    }
    TAppRoot root(std::move(options));
    if (!root.LogFileError().isEmpty()) {
        std::fprintf(stderr, "zornflash: %s\n", qPrintable(root.LogFileError()));
    }
    const TMainServices services{root.Endpoint(),
                                 root.Settings(),
                                 root.Http(),
                                 root.TaskTimer(),
                                 root.Link(),
                                 root.Options().FirmwareServer,
                                 [&root](const std::string& line) { root.WriteLogFile(line); },
                                 &root.Adapters(),
                                 root.Options().JournalPath.toStdString()};
    TfrmMain window(services);
    if (window.CreationFailed()) {
        return 1;
    }
    // The window has loaded the language and holds the main log by now.
    const std::string folderLine = FirmwarePathLogLine(root.Options());
    if (!folderLine.empty()) {
        LogMain(folderLine);
    }
    window.show();
    const int code = QApplication::exec();
    if (benchStats) {
        std::fprintf(stderr, "%s\n", root.BenchStatsLine().c_str());
        std::fflush(stderr);
    }
    return code;
}
