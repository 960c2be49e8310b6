/*
 * Turns the shared options from text into TAppOptions and works out the default places of the
 * firmware folder and the journal. One table supplies the help, the name test and the parser's
 * options, while Take, Check and Fill each have their own branches by option. Values stay text
 * through Take and Check, and Fill converts them without reporting errors, so Check has to come
 * first; Read keeps that order for a QCommandLineParser. For a firmware folder not given, Fill
 * falls back on a default that depends on whether the program's folder looks installed.
 */
#include "app/programOptions.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "texts/language.h"

// ZRN_INSTALL_BINDIR and ZRN_INSTALL_DATADIR: the install rules' folders
// (GNUInstallDirs), defined by app/CMakeLists.txt.

namespace {

// The largest --max-interfaces and --verify-seconds taken.
constexpr unsigned long long kMaxInterfacesOption = 1000000;
// The help sentence, the range in Check and the conversion in Fill all take this bound, so they
// change together. It must keep fitting an int, which Fill casts the value to.
constexpr unsigned long long kMaxVerifySeconds = 3600;

// text as a whole number of decimal digits only, from low to high.
std::optional<unsigned long long> WholeNumber(const std::string& text, unsigned long long low, unsigned long long high)
{
    // Nineteen digits are at most 9,999,999,999,999,999,999, below the 64-bit limit of
    // 18,446,744,073,709,551,615, so stoull cannot throw here. The digit test also turns away
    // signs and spaces, which stoull itself would take: "-1" would wrap to a huge number. Leading
    // zeros are fine ("007" is 7) but count towards the 19.
    if (text.empty() || text.size() > 19 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const unsigned long long value = std::stoull(text);
    if (value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// The application data folder of zornflash, whichever program asks: on
// Windows %LOCALAPPDATA%\zornflash (firmware files and the journal are not
// for a roaming profile), elsewhere AppDataLocation.
QString UserDataFolder()
{
    // QStandardPaths builds the folder from the process-wide application name, so the name is
    // swapped for the lookup and put back before returning.
    const QString name = QCoreApplication::applicationName();
    const QString shared = QStringLiteral("zornflash");
    if (name != shared) {
        QCoreApplication::setApplicationName(shared);
    }
#ifdef _WIN32
    const QString userData = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
#else
    const QString userData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
#endif
    if (name != shared) {
        QCoreApplication::setApplicationName(name);
    }
    return userData;
}

} // namespace

const std::vector<TCommonOptions::TOption>& TCommonOptions::Table()
{
    // Built once, at the first call, and constant afterwards, so the constructor and Read can rely
    // on the same order and indexes.
    static const std::vector<TOption> table = {
        {"--firmware-dir", "DIR", "firmware folder (default: the window program's)",
         "Firmware folder (default: \"firmware\" beside the program, or in the user's data folder for an installed "
         "program)."},
        {"--firmware-server", "URL", "web server to download from, http://host[:port]",
         "Web server to download firmware files from, as http://host[:port]."},
        {"--log-file", "PATH", "also append every log line to PATH",
         "Also append every line of the program's logs to PATH."},
        {"--journal", "PATH", "update journal (CSV; default: in the application data folder)",
         "Append one CSV row per firmware upload to PATH (default: journal.csv in the application data folder)."},
        {"--verify-seconds", "N",
         "how long to wait for an updated interface (default " +
             std::to_string(TUpdateVerifier::kDefaultVerifySeconds) + ")",
         "Seconds an updated interface has to answer again with the new version (1 to " +
             std::to_string(kMaxVerifySeconds) + ", default " + std::to_string(TUpdateVerifier::kDefaultVerifySeconds) +
             ")."},
        {"--max-interfaces", "N",
         "interfaces registered at the most (default " + std::to_string(kDefaultMaxInterfaces) + ")",
         "Register at most N interfaces at once (default " + std::to_string(kDefaultMaxInterfaces) + ")."},
        {"--bench-stats", "",
         "time every task cycle; at the end, one line on stderr:\n"
         "bench-stats: cycles=N p50_us=.. p90_us=.. p99_us=.. max_us=..\n"
         "interfaces=N waiting=K",
         "Time every task cycle and print their count and percentiles to stderr at the end "
         "(\"bench-stats: cycles=N p50_us=.. p90_us=.. p99_us=.. max_us=.. interfaces=N waiting=K\")."},
    };
    return table;
}

// Compares the whole word, dashes included: "--journal" matches, but "journal" and "--journal=x"
// do not.
bool TCommonOptions::IsShared(const std::string& name)
{
    return std::any_of(Table().begin(), Table().end(), [&name](const TOption& o) { return o.Name == name; });
}

std::string TCommonOptions::HelpList(const std::vector<TOption>& options)
{
    // "  " and the name with its argument take the first 26 columns.
    constexpr std::size_t kColumn = 26;
    std::string text;
    for (const TOption& option : options) {
        std::string head = "  " + option.Name + (option.TakesValue() ? " " + option.Argument : std::string());
        // Pads to the column, or puts one space after a head that already reaches it. "
        // --firmware-dir DIR" is 20 characters long and gets 6 spaces.
        head += std::string(head.size() < kColumn ? kColumn - head.size() : 1, ' ');
        std::size_t begin = 0;
        // Each pass writes the piece before a line break, then replaces the head with blanks so
        // that further pieces line up under the first. The Line of --bench-stats has two breaks
        // and comes out as three lines.
        for (std::size_t end = option.Line.find('\n'); end != std::string::npos;
             begin = end + 1, end = option.Line.find('\n', begin)) {
            text += head + option.Line.substr(begin, end - begin) + "\n";
            head = std::string(kColumn, ' ');
        }
        // Writes what follows the last break, or the whole Line when it has none.
        text += head + option.Line.substr(begin) + "\n";
    }
    return text;
}

// Stores the text unchecked, and a later value for the same name replaces the earlier one. An
// option added to Table needs a branch here as well, because Read does not look at the result.
bool TCommonOptions::Take(const std::string& name, const std::string& value, TCommonValues& values)
{
    if (name == "--firmware-dir") {
        values.FirmwareDir = value;
    } else if (name == "--firmware-server") {
        values.FirmwareServer = value;
    } else if (name == "--log-file") {
        values.LogFile = value;
    } else if (name == "--journal") {
        values.Journal = value;
    } else if (name == "--verify-seconds") {
        values.VerifySeconds = value;
    } else if (name == "--max-interfaces") {
        values.MaxInterfaces = value;
    } else if (name == "--bench-stats") {
        values.BenchStats = true;
    } else {
        return false;
    }
    return true;
}

std::optional<TCommonOptions::TRefused> TCommonOptions::Check(const std::string& name, const std::string& value)
{
    TRefused refused;
    if (name == "--firmware-server") {
        // The server object is built only to see whether its constructor throws; the message of
        // the exception becomes the reason.
        try {
            TFirmwareServer server(value);
        } catch (const std::exception& e) {
            refused.Kind = TRefusal::NotAnAddress;
            refused.Detail = e.what();
            return refused;
        }
    } else if (name == "--verify-seconds" || name == "--max-interfaces") {
        // Filled in before the test because Low and High are also the bounds tested. When the
        // number is in range, refused is dropped and the function ends with nullopt.
        refused.Kind = TRefusal::NotInRange;
        refused.Low = 1;
        refused.High = name == "--verify-seconds" ? kMaxVerifySeconds : kMaxInterfacesOption;
        if (!WholeNumber(value, refused.Low, refused.High)) {
            return refused;
        }
    } else if (name == "--journal" && value.empty()) {
        refused.Kind = TRefusal::EmptyPath;
        return refused;
    }
    // Names without a rule end here too, so an empty --log-file or --firmware-dir is not refused.
    return std::nullopt;
}

void TCommonOptions::Fill(const TCommonValues& values, TAppOptions& options)
{
    // The server, the interface limit and the seconds keep what options already holds when they
    // were not given; the fields from FirmwarePathOfUser on are overwritten in every case.
    if (values.FirmwareServer) {
        options.FirmwareServer.Set(*values.FirmwareServer);
    }
    if (values.MaxInterfaces) {
        // value_or(1) matters only for text that did not pass Check: "0" or "abc" would become 1
        // here without any message.
        options.MaxInterfaces =
            static_cast<std::size_t>(WholeNumber(*values.MaxInterfaces, 1, kMaxInterfacesOption).value_or(1));
    }
    if (values.VerifySeconds) {
        options.VerifySeconds = static_cast<int>(WholeNumber(*values.VerifySeconds, 1, kMaxVerifySeconds).value_or(1));
    }
    // Cleared first because only DefaultFirmwarePath writes it; with a folder given by the user it
    // has to stay false.
    options.FirmwarePathOfUser = false;
    options.FirmwarePath = values.FirmwareDir && !values.FirmwareDir->empty()
                               ? FolderPath(QString::fromStdString(*values.FirmwareDir))
                               : DefaultFirmwarePath(&options.FirmwarePathOfUser);
    options.BenchStats = values.BenchStats;
    options.LogFile = values.LogFile ? QString::fromStdString(*values.LogFile) : QString();
    options.JournalPath = values.Journal ? QString::fromStdString(*values.Journal) : DefaultJournalPath();
}

TCommonOptions::TCommonOptions()
{
    for (const TOption& option : Table()) {
        // Relies on each name in Table starting with two dashes, since QCommandLineOption wants
        // the bare name.
        const QString name = QString::fromStdString(option.Name.substr(2)); // without the dashes
        const QString sentence = QString::fromStdString(option.Sentence);
        // Passing a value name is what makes the parser expect a value; without one the option is
        // a plain switch.
        FOptions.push_back(option.TakesValue()
                               ? QCommandLineOption(name, sentence, QString::fromStdString(option.Argument))
                               : QCommandLineOption(name, sentence));
    }
}

// Has to run before the parser processes the command line, or the parser would not know these
// options.
void TCommonOptions::AddTo(QCommandLineParser& parser) const
{
    for (const QCommandLineOption& option : FOptions) {
        parser.addOption(option);
    }
}

bool TCommonOptions::Read(const QCommandLineParser& parser, TAppOptions& options, QString* error) const
{
    TCommonValues values;
    // FOptions[i] was made from Table()[i], so the index joins the parser's option to its dashed
    // name. For an option given twice, parser.value returns the last value.
    for (std::size_t i = 0; i < FOptions.size(); ++i) {
        const TOption& option = Table()[i];
        if (parser.isSet(FOptions[i])) {
            Take(option.Name, option.TakesValue() ? parser.value(FOptions[i]).toStdString() : std::string(), values);
        }
    }
    // The first value refused, in this order, is said.
    const std::pair<const char*, const std::optional<std::string>*> checked[] = {
        {"--firmware-server", &values.FirmwareServer},
        {"--max-interfaces", &values.MaxInterfaces},
        {"--verify-seconds", &values.VerifySeconds},
        {"--journal", &values.Journal},
    };
    // Fill is reached only after every value has passed, so a refusal leaves options untouched.
    for (const auto& [name, value] : checked) {
        if (!*value) {
            continue;
        }
        const std::optional<TRefused> refused = Check(name, **value);
        if (!refused) {
            continue;
        }
        // error may be null; the refusal is then told by the return value alone.
        if (error) {
            const QString text = QString::fromStdString(**value);
            switch (refused->Kind) {
            case TRefusal::NotAnAddress:
                *error = QStringLiteral("--firmware-server: ") + QString::fromStdString(refused->Detail);
                break;
            case TRefusal::NotInRange:
                *error = std::string(name) == "--max-interfaces"
                             ? QStringLiteral("--max-interfaces: not a whole number from 1 to %1: \"%2\"")
                                   .arg(refused->High)
                                   .arg(text)
                             : QStringLiteral("--verify-seconds: \"%1\" is not a whole number from 1 to %2")
                                   .arg(text)
                                   .arg(refused->High);
                break;
            case TRefusal::EmptyPath:
                *error = QStringLiteral("--journal: the path is empty");
                break;
            }
        }
        return false;
    }
    Fill(values, options);
    return true;
}

QString DefaultJournalPath()
{
#ifdef _WIN32
    // The folder of the firmware of an installed program, for both programs.
    const QString data = UserDataFolder();
    return data.isEmpty() ? QString() : data + QStringLiteral("/journal.csv");
#else
    // The window's application data folder (AppDataLocation of "zornflash"),
    // named here so that the command-line program writes the same journal.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // An unknown data folder gives an empty path, not a "/zornflash/journal.csv" at the root.
    return data.isEmpty() ? QString() : data + QStringLiteral("/zornflash/journal.csv");
#endif
}

bool IsInstalledProgramFolder(const QString& programDir, const QString& binDir, const QString& dataDir)
{
    // Both paths are cleaned so that they can be compared as text, without trailing slashes or
    // ".." parts. Symbolic links are not resolved.
    const QString program = QDir::cleanPath(QFileInfo(programDir).absoluteFilePath());
    const QString bin = QDir::cleanPath(binDir);
    // A program folder that is the prefix itself has no folder name to recognise it by, so it
    // counts as not installed.
    if (bin.isEmpty() || bin == QStringLiteral(".")) {
        return false;
    }
    // With an absolute binDir there is no prefix to derive, and dataDir is not looked at.
    if (QDir::isAbsolutePath(bin)) {
        return program == bin;
    }
    // programDir is <prefix>/<bin>, compared folder by folder.
    if (!program.endsWith(QLatin1Char('/') + bin)) {
        return false;
    }
    // Cuts off the bin folder and the slash before it: "/usr/local/bin" with "bin" leaves 14 - 3 -
    // 1 = 10 characters, "/usr/local". For "/bin" nothing is left, which the next test turns down.
    const QString prefix = program.left(program.size() - bin.size() - 1);
    if (prefix.isEmpty()) {
        return false;
    }
    const QString data = QDir::isAbsolutePath(dataDir) ? dataDir : prefix + QLatin1Char('/') + dataDir;
    return QFileInfo(data).isDir();
}

bool HasInstallMarker(const QString& programDir)
{
    // isFile is false for a missing marker and also for a folder of that name.
    return QFileInfo(QDir(programDir).filePath(QLatin1String(kInstallMarker))).isFile();
}

std::string DefaultFirmwarePath(const QString& programDir, const QString& userDataDir, bool* ofUser)
{
#ifdef _WIN32
    // Installed by the setup program, which writes its marker beside the
    // programs; the portable zip has none.
    const bool installed = HasInstallMarker(programDir);
#else
    const bool installed =
        IsInstalledProgramFolder(programDir, QStringLiteral(ZRN_INSTALL_BINDIR), QStringLiteral(ZRN_INSTALL_DATADIR));
#endif
    // Set before the early return below, so a caller can get true together with an empty path.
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
    // Both programs keep their firmware in one place, beside the journal.
    return DefaultFirmwarePath(QCoreApplication::applicationDirPath(), UserDataFolder(), ofUser);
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
    // A relative folder is resolved against the current directory now, so a later change of
    // directory does not move it. Cleaning drops a trailing slash except at the root, so the test
    // below adds one to "/opt/fw" but leaves "/" alone.
    QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    return QFile::encodeName(path).toStdString();
}
