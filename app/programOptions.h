#pragma once
// The options both programs share, read once at start: the firmware folder,
// the firmware web server, the log file, the update journal, the time an
// updated interface has to come back, the most interfaces registered at
// once, and --bench-stats.

#include <optional>
#include <string>
#include <vector>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

#include "app/appRoot.h"

// The shared options as a command line gave them, before they are read:
// each option's value (nullopt: not given), and whether --bench-stats was
// given.
struct TCommonValues {
    std::optional<std::string> FirmwareDir;
    std::optional<std::string> FirmwareServer;
    std::optional<std::string> LogFile;
    std::optional<std::string> Journal;
    std::optional<std::string> VerifySeconds;
    std::optional<std::string> MaxInterfaces;
    bool BenchStats = false;
};

// One place for the shared options: their names, their help, the rules of
// their values and what they become (TAppOptions). The window reads them
// from a QCommandLineParser (AddTo, Read); zornflash-cli, whose command line
// has subcommands, takes their names and help from Table, keeps what it is
// given with Take, checks each value with Check and reads them with Fill.
// Each program words a refusal its own way.
class TCommonOptions {
public:
    // One shared option, as both programs' --help tell it.
    struct TOption {
        std::string Name;     // with the dashes: "--firmware-dir"
        std::string Argument; // its value's name in the help ("DIR"); empty: it takes none
        // zornflash-cli's line (HelpList); "\n" goes on in a line below.
        std::string Line;
        // The window's sentence (QCommandLineParser wraps it).
        std::string Sentence;

        bool TakesValue() const { return !Argument.empty(); }
    };
    // Why a value is refused.
    enum class TRefusal {
        NotAnAddress, // --firmware-server: Detail says why
        NotInRange,   // --verify-seconds, --max-interfaces: not a whole number from Low to High
        EmptyPath,    // --journal ""
    };
    struct TRefused {
        TRefusal Kind = TRefusal::NotInRange;
        std::string Detail;
        unsigned long long Low = 0;
        unsigned long long High = 0;
    };

    // The shared options, in the order --help lists them.
    static const std::vector<TOption>& Table();
    // Whether name is one of them.
    static bool IsShared(const std::string& name);
    // options as zornflash-cli's help lists them: a line each, "  NAME
    // ARGUMENT" and its Line from the 27th column (a Line's further lines
    // as far in).
    static std::string HelpList(const std::vector<TOption>& options);
    // Keeps value as the shared option name's (or sets --bench-stats);
    // false when name is none of them.
    static bool Take(const std::string& name, const std::string& value, TCommonValues& values);
    // Why the value of the shared option name is refused; nullopt when it
    // is taken (and for an option without a value).
    static std::optional<TRefused> Check(const std::string& name, const std::string& value);
    // The options of the run from checked values; what was not given (or
    // given empty, for --firmware-dir) takes its default.
    static void Fill(const TCommonValues& values, TAppOptions& options);

    TCommonOptions();
    // Adds the options of Table to parser.
    void AddTo(QCommandLineParser& parser) const;
    // Fills options from a parser that has processed the command line
    // (Check and Fill). False, with a one-line reason in *error, for a
    // --firmware-server that is not http://host[:port], an empty --journal,
    // a --verify-seconds that is not a whole number from 1 to 3600, or a
    // --max-interfaces that is not a whole number from 1 to 1000000.
    bool Read(const QCommandLineParser& parser, TAppOptions& options, QString* error) const;

private:
    std::vector<QCommandLineOption> FOptions; // Table's, in its order
};

// True when programDir is the folder of programs of an installed prefix, the
// layout that "cmake --install" and the Debian package make: programDir is
// <prefix>/<binDir> and <prefix>/<dataDir> is a folder (binDir and dataDir
// are the install rules' CMAKE_INSTALL_BINDIR and CMAKE_INSTALL_DATADIR,
// "bin" and "share", whatever the prefix: /usr, /usr/local, /opt/...,
// ~/.local). A build tree (build/app/) or a folder the program was unpacked
// or copied into has no such layout. An absolute binDir must equal
// programDir.
bool IsInstalledProgramFolder(const QString& programDir, const QString& binDir, const QString& dataDir);

// The file the Windows setup program writes beside the programs it installs
// (dist/windows/zornflash.nsi); the portable zip and a build tree have none.
inline constexpr char kInstallMarker[] = "zornflash.installed";
// True when programDir holds the file kInstallMarker.
bool HasInstallMarker(const QString& programDir);

// The default firmware folder of a program in programDir, as a folder path
// ending in a separator: "firmware" in userDataDir for an installed program
// (IsInstalledProgramFolder with the install rules' folders; on Windows
// HasInstallMarker), "firmware" beside the program otherwise. *ofUser tells
// which.
std::string DefaultFirmwarePath(const QString& programDir, const QString& userDataDir, bool* ofUser = nullptr);
// The same for this program: its own folder, and the application data folder
// (QStandardPaths::AppDataLocation; on Windows AppLocalDataLocation,
// %LOCALAPPDATA%\zornflash) of zornflash, which both programs share.
std::string DefaultFirmwarePath(bool* ofUser = nullptr);

// The log line that says where an installed program keeps its firmware
// folder, in the language loaded; empty when the folder is beside the program
// or given by --firmware-dir.
std::string FirmwarePathLogLine(const TAppOptions& options);

// "journal.csv" in the window program's application data folder
// (~/.local/share/zornflash/journal.csv; on Windows the folder of the
// firmware of an installed program, %LOCALAPPDATA%\zornflash\journal.csv),
// the same for both programs.
QString DefaultJournalPath();
// A folder as the standard library takes it: absolute, clean, ending in a
// separator, in the file system's encoding.
std::string FolderPath(const QString& folder);
