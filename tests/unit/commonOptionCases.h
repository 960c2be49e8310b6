/*
 * Holds each set of shared options as typed against the outcome expected from both programs:
 * option values when accepted, or one refusal text per program. ReadAsWindow and ReadAsCli put the
 * same arguments through the two parsers and reduce the outcome to a TRead, so either can be
 * compared with the same TCase. CliLines first spreads a case's arguments over the commands,
 * giving whole lines for ReadAsCli. Both reads start from Unread(), so what a parser leaves
 * untouched stays recognisable.
 */
#pragma once
// The options both programs share, as one table of cases for both parsers:
// the window's (a QCommandLineParser with TCommonOptions::AddTo and Read)
// and zornflash-cli's (ParseCliArguments, then TCommonOptions::Fill), where
// every command takes them, after it or before it.

#include <cstddef>
#include <string>
#include <vector>

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include "app/cliArguments.h"
#include "app/programOptions.h"

namespace commonoptions {

// A case names only what differs from a run without options, so these initializers must stay equal
// to the programs' defaults: "nothing given" expects exactly them. The table uses designated
// initializers, which must follow declaration order, so moving a field here breaks entries that
// name several.
struct TCase {
    const char* Name = "";
    std::vector<std::string> Arguments{}; // the shared options as typed
    // Refused when not empty: the window's reason, whole, and how
    // zornflash-cli's begins after "zornflash-cli: " (a usage mistake, exit 2).
    std::string WindowError{};
    // Only a beginning, while ReadAsCli keeps the whole output, so comparing the two for equality
    // would fail on the program's prefix.
    std::string CliError{};
    // Accepted: what the options become.
    int VerifySeconds = 60;
    std::size_t MaxInterfaces = 1000;
    bool BenchStats = false;
    // The expected text is the cleaned path with a closing slash: "chosen/./fw" as typed becomes
    // "chosen/fw/".
    std::string FirmwareDir{}; // empty: the default, "firmware" beside the test program; else below the current folder
    std::string FirmwareServer{}; // empty: the built-in one
    std::string Journal{};        // empty: DefaultJournalPath()
    std::string LogFile{};
};

// The table is built on the first call and lives until the program ends, so references to its
// cases stay valid.
inline const std::vector<TCase>& Cases()
{
    // The window quotes the refused value: seconds("0") gives --verify-seconds: "0" is not a whole
    // number from 1 to 3600.
    const auto seconds = [](const char* value) {
        return std::string("--verify-seconds: \"") + value + "\" is not a whole number from 1 to 3600";
    };
    // The same refusal from zornflash-cli has the value bare after the option, as in
    // "--verify-seconds 1.5: a whole number of seconds from 1 to 3600".
    const auto secondsCli = [](const char* value) {
        return std::string("--verify-seconds ") + value + ": a whole number of seconds from 1 to 3600";
    };
    const auto most = [](const char* value) {
        return std::string("--max-interfaces: not a whole number from 1 to 1000000: \"") + value + "\"";
    };
    // An empty value leaves a space before the colon, "--max-interfaces : a whole number from 1 to
    // 1000000", and the case "interfaces empty" relies on that.
    const auto mostCli = [](const char* value) {
        return std::string("--max-interfaces ") + value + ": a whole number from 1 to 1000000";
    };
    // Both ranges are tested on either side of each bound: 1 and 3600 pass while 0 and 3601 fail,
    // and likewise 1 and 1000000 against 0 and 1000001. A refused case fills in both error texts,
    // as no case is accepted by one program and refused by the other. An empty value is not always
    // refused: --firmware-dir falls back to its default, --journal does not.
    static const std::vector<TCase> cases = {
        // Accepted.
        {.Name = "nothing given", .Arguments = {}},
        {.Name = "1 s", .Arguments = {"--verify-seconds", "1"}, .VerifySeconds = 1},
        {.Name = "3600 s", .Arguments = {"--verify-seconds=3600"}, .VerifySeconds = 3600},
        {.Name = "5000 interfaces", .Arguments = {"--max-interfaces", "5000"}, .MaxInterfaces = 5000},
        {.Name = "1 interface", .Arguments = {"--max-interfaces=1"}, .MaxInterfaces = 1},
        {.Name = "1000000 interfaces", .Arguments = {"--max-interfaces=1000000"}, .MaxInterfaces = 1000000},
        {.Name = "the shared options at their bounds",
         .Arguments = {"--max-interfaces", "1000000", "--verify-seconds", "3600"},
         .VerifySeconds = 3600,
         .MaxInterfaces = 1000000},
        {.Name = "bench statistics", .Arguments = {"--bench-stats"}, .BenchStats = true},
        {.Name = "--firmware-dir", .Arguments = {"--firmware-dir", "chosen/./fw"}, .FirmwareDir = "chosen/fw/"},
        {.Name = "--firmware-dir empty: the default", .Arguments = {"--firmware-dir="}},
        {.Name = "another firmware server",
         .Arguments = {"--firmware-server", "http://198.51.100.20:8080"},
         .FirmwareServer = "http://198.51.100.20:8080"},
        {.Name = "journal given",
         .Arguments = {"--journal", "/srv/logs/updates.csv"},
         .Journal = "/srv/logs/updates.csv"},
        {.Name = "log file given",
         .Arguments = {"--log-file=/srv/logs/zornflash.log"},
         .LogFile = "/srv/logs/zornflash.log"},
        // Refused.
        {.Name = "0 s",
         .Arguments = {"--verify-seconds", "0"},
         .WindowError = seconds("0"),
         .CliError = secondsCli("0")},
        {.Name = "3601 s",
         .Arguments = {"--verify-seconds", "3601"},
         .WindowError = seconds("3601"),
         .CliError = secondsCli("3601")},
        {.Name = "negative seconds",
         .Arguments = {"--verify-seconds=-5"},
         .WindowError = seconds("-5"),
         .CliError = secondsCli("-5")},
        {.Name = "seconds not a number",
         .Arguments = {"--verify-seconds", "ten"},
         .WindowError = seconds("ten"),
         .CliError = secondsCli("ten")},
        {.Name = "a fraction of a second",
         .Arguments = {"--verify-seconds", "1.5"},
         .WindowError = seconds("1.5"),
         .CliError = secondsCli("1.5")},
        {.Name = "0 interfaces",
         .Arguments = {"--max-interfaces=0"},
         .WindowError = most("0"),
         .CliError = mostCli("0")},
        {.Name = "1000001 interfaces",
         .Arguments = {"--max-interfaces=1000001"},
         .WindowError = most("1000001"),
         .CliError = mostCli("1000001")},
        {.Name = "1000001 interfaces, the value apart",
         .Arguments = {"--max-interfaces", "1000001"},
         .WindowError = most("1000001"),
         .CliError = mostCli("1000001")},
        {.Name = "negative interfaces",
         .Arguments = {"--max-interfaces=-5"},
         .WindowError = most("-5"),
         .CliError = mostCli("-5")},
        {.Name = "interfaces not a number",
         .Arguments = {"--max-interfaces=many"},
         .WindowError = most("many"),
         .CliError = mostCli("many")},
        {.Name = "interfaces empty",
         .Arguments = {"--max-interfaces="},
         .WindowError = most(""),
         .CliError = mostCli("")},
        {.Name = "empty journal path",
         .Arguments = {"--journal", ""},
         .WindowError = "--journal: the path is empty",
         .CliError = "--journal: the path is empty"},
        {.Name = "empty journal path after =",
         .Arguments = {"--journal="},
         .WindowError = "--journal: the path is empty",
         .CliError = "--journal: the path is empty"},
        {.Name = "server not http",
         .Arguments = {"--firmware-server", "ftp://x"},
         .WindowError = "--firmware-server: not an http://host[:port] address: ftp://x",
         .CliError = "--firmware-server: not an http://host[:port] address: ftp://x"},
        {.Name = "bench statistics with a value",
         .Arguments = {"--bench-stats=yes"},
         .WindowError = "Unexpected value after '--bench-stats'.",
         .CliError = "--bench-stats takes no value"},
    };
    return cases;
}

// What a parser made of a command line.
struct TRead {
    bool Accepted = false;
    std::string Error; // why not, one line
    TAppOptions Options;
};

// The options a run starts with before they are read: none of the user's.
inline TAppOptions Unread()
{
    TAppOptions options;
    // Set before reading, so a parser that never touches the flag still reports true, even when no
    // folder was given.
    options.FirmwarePathOfUser = true;
    return options;
}

// The window program's command line: "zornflash" and arguments.
inline TRead ReadAsWindow(const std::vector<std::string>& arguments)
{
    // QCommandLineParser skips the first element as the program's name; without it the first
    // option would be lost.
    QStringList line{QStringLiteral("zornflash")};
    for (const std::string& argument : arguments) {
        line.append(QString::fromStdString(argument));
    }
    QCommandLineParser parser;
    const TCommonOptions common;
    common.AddTo(parser);
    TRead read;
    read.Options = Unread();
    // parse() returns false on a mistake, where process() would end the test program. It catches
    // errors of form, such as "--bench-stats=yes"; a value out of range, such as 0 seconds, gets
    // through and is left to Read below.
    if (!parser.parse(line)) {
        read.Error = parser.errorText().toStdString();
        return read;
    }
    QString error;
    read.Accepted = common.Read(parser, read.Options, &error);
    read.Error = error.toStdString();
    return read;
}

// zornflash-cli's command line (without the program's name).
inline TRead ReadAsCli(const std::vector<std::string>& line)
{
    const TCliParse parse = ParseCliArguments(line, {});
    TRead read;
    read.Options = Unread();
    // An exit code of -1 means the run would go on; any other value is the status it would end
    // with.
    read.Accepted = parse.ExitCode == -1;
    if (parse.ExitCode != -1) {
        // Only code 2 keeps the parser's text. Another code becomes, for example, "exit code 0",
        // so an early end of another kind can't be mistaken for the expected usage error.
        read.Error = parse.ExitCode == 2 ? parse.Output : "exit code " + std::to_string(parse.ExitCode);
        return read;
    }
    // Nothing is checked after Fill, so a refusal has to come from ParseCliArguments.
    TCommonOptions::Fill(parse.Args.Common, read.Options);
    return read;
}

// The command lines of zornflash-cli that give arguments: after each
// command, and before it.
inline std::vector<std::vector<std::string>> CliLines(const std::vector<std::string>& arguments)
{
    // A command's own flags stay attached to it, so the shared options go around the whole group
    // and never between its words.
    const std::vector<std::vector<std::string>> commands = {
        {"discover"}, {"update", "--all-outdated"}, {"download"}, {"reset-ip", "--yes"}, {"doctor"}, {"release"},
    };
    std::vector<std::vector<std::string>> lines;
    for (const std::vector<std::string>& command : commands) {
        // For {"--verify-seconds", "1"} the update command gives "update --all-outdated
        // --verify-seconds 1", then "--verify-seconds 1 update --all-outdated". Without arguments
        // the two lines are identical.
        std::vector<std::string> after = command;
        after.insert(after.end(), arguments.begin(), arguments.end());
        lines.push_back(after);
        std::vector<std::string> before = arguments;
        before.insert(before.end(), command.begin(), command.end());
        lines.push_back(before);
    }
    return lines;
}

} // namespace commonoptions
