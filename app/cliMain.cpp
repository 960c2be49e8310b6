// zornflash-cli: discovers, updates and verifies Korvane's MIRAVO interfaces
// from a terminal or a script, on the same core as the window program.

#include <cstddef>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkInterface>

#if __has_include(<unistd.h>)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "app/appRoot.h"
#include "app/cliArguments.h"
#include "app/cliReport.h"
#include "app/cliRunner.h"
#include "app/programOptions.h"
#include "link/logMain.h"
#include "texts/language.h"
#include "zornflashVersion.h"

namespace {

// Gives the addresses in the spelling of QHostAddress::toString, which is the text --adapter is
// compared with.
std::vector<std::string> LocalIPv4Addresses()
{
    std::vector<std::string> addresses;
    const auto all = QNetworkInterface::allAddresses();
    for (const QHostAddress& address : all) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            addresses.push_back(address.toString().toStdString());
        }
    }
    return addresses;
}

bool StdoutIsTerminal()
{
#if __has_include(<unistd.h>)
    return ::isatty(STDOUT_FILENO) == 1;
#else
    // Without the POSIX calls the answer is no, so the report takes its plain form unless JSON is
    // asked for.
    return false;
#endif
}

bool StderrIsTerminal()
{
#if __has_include(<unistd.h>)
    return ::isatty(STDERR_FILENO) == 1;
#else
    return false;
#endif
}

// True when stderr is the same terminal as stdout.
bool StderrOnStdoutTerminal()
{
#if __has_include(<unistd.h>)
    struct stat out { };
    struct stat err { };
    // st_rdev is the number of the device itself, so equal numbers on two terminals mean the same
    // one. If either stream is redirected to a file or pipe, isatty fails and the answer is false.
    return ::isatty(STDOUT_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1 && ::fstat(STDOUT_FILENO, &out) == 0 &&
           ::fstat(STDERR_FILENO, &err) == 0 && out.st_rdev == err.st_rdev;
#else
    return false;
#endif
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zornflash"));
    QCoreApplication::setApplicationVersion(QLatin1String(kZornflashVersion));

    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        words.emplace_back(argv[i]);
    }
    const TCliParse parse = ParseCliArguments(words, LocalIPv4Addresses());
    if (parse.ExitCode == 2) {
        std::cerr << parse.Output << "\n";
        return 2;
    }
    if (parse.ExitCode == 0) {
        if (parse.Args.ShowVersion) {
            std::cout << "zornflash-cli " << kZornflashVersion << "\n";
        } else {
            std::cout << parse.Output;
        }
        return 0;
    }
    const TCliArguments& args = parse.Args;

    // The options both programs share, read as the window reads them.
    TAppOptions options;
    TCommonOptions::Fill(args.Common, options);
    TAppRoot root(std::move(options));
    if (!root.LogFileError().isEmpty()) {
        std::cerr << "zornflash-cli: " << root.LogFileError().toStdString() << "\n";
    }

    if (args.Language == "en") {
        SetEnglish();
    } else if (args.Language == "pt-br") {
        SetPortugues();
    } else {
        LoadLanguage(root.Settings());
    }

    // The bars are for a person at a terminal: stdout and stderr both on
    // one. A terminal whose stderr goes to a file (or a pipe) gets the
    // result lines only; stdout elsewhere, the plain lines.
    const bool stdoutTerminal = StdoutIsTerminal();
    const bool progressShown = args.Json || !stdoutTerminal || StderrIsTerminal();
    const TCliReport::TForm form = args.Json                         ? TCliReport::TForm::Json
                                   : stdoutTerminal && progressShown ? TCliReport::TForm::Terminal
                                                                     : TCliReport::TForm::Plain;
    TCliReport report(form, std::cout, std::cerr);
    report.SetQuiet(args.Quiet);
    report.SetProgressShown(progressShown);
    report.SetSharedTerminal(StderrOnStdoutTerminal());
    const TLogSink previous = SetLogMainSink([&](const std::string& line) {
        report.Log(line);
        root.WriteLogFile(line);
    });
    InstallCliSignalHandlers();
    int code = 0;
    {
        TCliRunner runner(root, args, report);
        code = runner.Run();
    }
    SetLogMainSink(previous);
    if (args.Common.BenchStats) {
        std::cerr << root.BenchStatsLine() << std::endl;
    }
    std::cout.flush();
    CliRunReleased();
    return code;
}
