// zornflash: updates the firmware of Korvane's MIRAVO interfaces over the
// local IPv4 network (UDP port 13724).

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>

#include "app/appRoot.h"
#include "app/programOptions.h"
#include "app/sessionEnd.h"
#include "app/signalActions.h"
#include "link/logMain.h"
#include "ui/frMain.h"
#include "ui/styleKorvaneDark.h"
#include "zornflashVersion.h"

#ifdef _WIN32
#include "app/windowsConsole.h"
#endif

int main(int argc, char* argv[])
{
#ifdef _WIN32
    // A program of the desktop has no console: --help and --version are
    // printed in the terminal that started it.
    AttachParentConsoleToPrint(argc, argv);
#endif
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
    TAppRoot root(std::move(options));
    if (!root.LogFileError().isEmpty()) {
        std::fprintf(stderr, "zornflash: %s\n", qPrintable(root.LogFileError()));
    }
    const TMainServices services{root.Endpoint(),
                                 root.Settings(),
                                 root.Http(),
                                 root.TaskTimer(),
                                 root.Link(),
                                 root.Core(),
                                 root.Options().FirmwareServer,
                                 [&root](const std::string& line) { root.WriteLogFile(line); },
                                 &root.Adapters(),
                                 root.HeldLocks()};
    TfrmMain window(services);
    if (window.CreationFailed()) {
        return 1;
    }
    // The end of the run releases every interface the window asked to lock:
    // when the window closes, and without asking when the program is told
    // to end. With --bench-stats the line keeps the figures of the run as it
    // was before that (its interfaces still waiting for the operator).
    std::string benchLine;
    window.OnEndRun = [&] {
        if (benchStats) {
            benchLine = root.BenchStatsLine();
        }
    };
    // A failure to release is said on stderr; the program ends all the same.
    const auto endRun = [&window] {
        try {
            window.EndRun();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zornflash: %s\n", e.what());
        }
    };
#ifdef SIGHUP
    const std::vector<int> endSignals{SIGTERM, SIGINT, SIGHUP};
#else
    const std::vector<int> endSignals{SIGTERM, SIGINT};
#endif
    // Told to end, also while a dialog of ours is open: the dialogs close
    // (rejected) and none opens any more, everything is released as at a
    // close, and every event loop ends, the dialogs' and a download's
    // request's too (QCoreApplication::exit, where quit would first ask the
    // windows to close, which a dialog may refuse).
    for (const int signal : endSignals) {
        OnSignal(signal, [&window] {
            try {
                window.EndProgram();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "zornflash: %s\n", e.what());
            }
            QCoreApplication::exit(0);
        });
    }
    // Windows ends the session: everything released, without asking, as at
    // SIGTERM (app/sessionEnd.h; nothing elsewhere).
    OnSessionEnd(app, [&endRun] { endRun(); });
    // The window has loaded the language and holds the main log by now.
    const std::string folderLine = FirmwarePathLogLine(root.Options());
    if (!folderLine.empty()) {
        LogMain(folderLine);
    }
    window.show();
    const int code = QApplication::exec();
    // Ended some other way than by a close or a signal: released here.
    endRun();
    for (const int signal : endSignals) {
        OnSignal(signal, {});
    }
    if (benchStats) {
        std::fprintf(stderr, "%s\n", benchLine.empty() ? root.BenchStatsLine().c_str() : benchLine.c_str());
        std::fflush(stderr);
    }
    return code;
}
