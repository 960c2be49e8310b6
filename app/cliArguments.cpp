/*
 * Turns the words of the command line into a TCliParse: either the arguments of one command, or a
 * text to print with its exit code. Tables say which commands and options exist and after which
 * command each option may stand. The parser goes through the words once from left to right,
 * checking each option and value against these tables, and then checks the combination as a whole.
 * The first error ends the parse with exit code 2. The help texts are written out by hand beside
 * the tables, so a change to an option or a range has to be made in both.
 */
#include "app/cliArguments.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>

#include "link/bufferHelper.h"
#include "link/defines.h"
#include "link/version.h"
#include "platform/peerAddress.h"
#include "store/serverAddress.h"

namespace {

// Used for the usage errors and the hints to --help. The help texts below spell the name out
// themselves, so a new name has to go there as well.
const char* const kProgram = "zornflash-cli";

struct TCommandName {
    const char* Name;
    TCliCommand Command;
};

// Read in both directions: from word to command while parsing, and from command to word in
// messages. A new command needs a row here, its word in kCommandList, a bit in TWhere and a case
// in CliHelp.
const TCommandName kCommands[] = {
    {"discover", TCliCommand::Discover}, {"update", TCliCommand::Update}, {"download", TCliCommand::Download},
    {"reset-ip", TCliCommand::ResetIP},  {"doctor", TCliCommand::Doctor}, {"release", TCliCommand::Release},
    {"watch", TCliCommand::Watch},
};

// Kept by hand in step with kCommands; it appears in the errors for an unknown or a missing
// command.
const char* const kCommandList = "discover, update, download, reset-ip, doctor, release, watch";

// Where an option may be given.
enum TWhere : unsigned {
    // Covers the eight lowest bits. Allowed shifts 1 by the command's number, so a command
    // numbered 8 or more would fall outside this mask and lose the options meant for every
    // command.
    Everywhere = 0xFF,
    InDiscover = 1u << static_cast<unsigned>(TCliCommand::Discover),
    InUpdate = 1u << static_cast<unsigned>(TCliCommand::Update),
    InDownload = 1u << static_cast<unsigned>(TCliCommand::Download),
    InResetIP = 1u << static_cast<unsigned>(TCliCommand::ResetIP),
    InDoctor = 1u << static_cast<unsigned>(TCliCommand::Doctor),
    InRelease = 1u << static_cast<unsigned>(TCliCommand::Release),
    InWatch = 1u << static_cast<unsigned>(TCliCommand::Watch),
};

struct TOption {
    // Not owned: it points to a literal in kOptions, or into a string of the shared table.
    const char* Name;
    bool TakesValue;
    // A mask of TWhere bits.
    unsigned Where;
};

// --version has no row, because its meaning depends on the command before it; ParseCliArguments
// handles it on its own.
const TOption kOptions[] = {
    {"--help", false, Everywhere},
    {"--json", false, InDiscover | InUpdate | InDoctor | InRelease | InWatch},
    {"--lang", true, Everywhere},
    {"--quiet", false, Everywhere},
    {"--adapter", true, InDiscover | InUpdate | InResetIP | InDoctor | InRelease | InWatch},
    {"--seconds", true, InDiscover | InUpdate | InResetIP | InDoctor},
    {"--all-outdated", false, InUpdate},
    {"--ip", true, InUpdate},
    {"--id", true, InUpdate},
    {"--allow-older", false, InUpdate},
    {"--retries", true, InUpdate | InWatch},
    {"--model", true, InWatch},
    {"--count-every", true, InWatch},
    {"--yes", false, InResetIP},
};

// The options of zornflash-cli's own, then those both programs share
// (TCommonOptions), which every command takes.
const std::vector<TOption>& AllOptions()
{
    // Built on the first call and not changed after that, so the pointers FindOption hands out
    // stay valid for the rest of the run.
    static const std::vector<TOption> all = [] {
        std::vector<TOption> options(std::begin(kOptions), std::end(kOptions));
        for (const TCommonOptions::TOption& common : TCommonOptions::Table()) {
            // c_str() borrows the name from the entry in the shared table, so that table has to
            // live as long as this list.
            options.push_back({common.Name.c_str(), common.TakesValue(), Everywhere});
        }
        return options;
    }();
    return all;
}

// Finds a whole name only, so a shortened form such as --sec gives nullptr. The program's own
// options come first in the list and would win over a shared one of the same name.
const TOption* FindOption(const std::string& name)
{
    for (const TOption& option : AllOptions()) {
        if (name == option.Name) {
            return &option;
        }
    }
    return nullptr;
}

// zornflash-cli's own options in the help's list of every command's options,
// each after the shared option named ("": at the end).
struct TOwnHelp {
    // Has to equal the name of a shared option exactly, or be empty; a row with another text here
    // would not appear in the help.
    const char* After;
    TCommonOptions::TOption Option;
};

const TOwnHelp kOwnHelp[] = {
    {"--journal", {"--lang", "en|pt-br", "language of this run (default: the stored choice)", {}}},
    {"--max-interfaces", {"--quiet", {}, "results and summary only: no log lines, no progress", {}}},
    {"", {"--help", {}, "this text", {}}},
};

// The options of every command, as --help lists them: the shared ones
// (TCommonOptions) with zornflash-cli's own among them.
std::string CommonHelp()
{
    std::vector<TCommonOptions::TOption> list;
    // Adds the own options in the order of their rows, so several may follow the same shared
    // option. The comparison is by content, since after is a std::string.
    const auto ownAfter = [&list](const std::string& after) {
        for (const TOwnHelp& own : kOwnHelp) {
            if (own.After == after) {
                list.push_back(own.Option);
            }
        }
    };
    for (const TCommonOptions::TOption& shared : TCommonOptions::Table()) {
        list.push_back(shared);
        ownAfter(shared.Name);
    }
    // Collects the rows with an empty After, which puts --help at the foot of the list.
    ownAfter("");
    return TCommonOptions::HelpList(list);
}

// Before a command is known only options marked Everywhere pass, so the order of the words
// matters: "--quiet update" is accepted, while "--json update" is refused because --json belongs
// to certain commands. After a command its single bit decides.
bool Allowed(const TOption& option, TCliCommand command)
{
    if (command == TCliCommand::None) {
        return option.Where == Everywhere;
    }
    return (option.Where & (1u << static_cast<unsigned>(command))) != 0;
}

// Reads plain decimal digits within low and high, both included. A sign, a blank or a fraction
// gives nullopt, while leading zeros are accepted: "007" is 7.
std::optional<int> WholeNumber(const std::string& text, int low, int high)
{
    // With at most six digits the largest value is 999999, so std::stoi can neither overflow an
    // int nor meet a text it would throw on.
    if (text.empty() || text.size() > 6 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const int value = std::stoi(text);
    if (value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// Only the verdict is used; the parsed number is dropped and the callers keep the address as text.
bool IsDottedQuad(const std::string& text)
{
    std::uint32_t address = 0;
    return ParseDottedQuad(text, address);
}

bool IsID(const std::string& text)
{
    // The cast matters because std::isxdigit is undefined for negative values, which a plain char
    // above 127 may have.
    return text.size() == 8 && std::all_of(text.begin(), text.end(),
                                           [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Starts from a fresh result, so the arguments gathered before the error are not passed on with
// it.
TCliParse Usage(const std::string& message)
{
    TCliParse result;
    result.ExitCode = 2;
    result.Output = std::string(kProgram) + ": " + message;
    return result;
}

// Gives the tail of an error message, pointing to the help of the command in use: for update it is
// "; see zornflash-cli update --help". Without a command it points to the general help.
std::string SeeHelp(TCliCommand command)
{
    return command == TCliCommand::None ? std::string("; see ") + kProgram + " --help"
                                        : std::string("; see ") + kProgram + " " + CliCommandName(command) + " --help";
}

} // namespace

// Returns the model as its index in KorvaneDeviceArray, so the order of that array gives the
// number its meaning. The first entry that matches wins.
std::optional<std::uint8_t> CliModel(const std::string& name)
{
    // Drops blanks, dashes and underscores and lowers the letters, so that "MIRAVO ONE",
    // "miravo-one" and "Miravo_One" all become "miravoone".
    const auto squeeze = [](const std::string& text) {
        std::string out;
        for (const char c : text) {
            if (c != ' ' && c != '-' && c != '_') {
                out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
        }
        return out;
    };
    const std::string wanted = squeeze(name);
    // A name that squeezes to nothing, such as "" or "--", skips the loop; otherwise it could
    // equal an empty remainder or an empty file name.
    for (std::size_t m = 0; m < KorvaneDeviceArray.size() && !wanted.empty(); ++m) {
        const std::string full = squeeze(KorvaneDeviceArray[m].Description); // "miravoone"
        const std::string family = "miravo";
        // Three spellings match: the description, the file name, and the description without its
        // family name. For "One" the wanted text is "one", and "miravoone" from its seventh
        // character on is "one" too.
        if (wanted == full || wanted == squeeze(KorvaneDeviceArray[m].Filename) ||
            (full.rfind(family, 0) == 0 && wanted == full.substr(family.size()))) {
            return static_cast<std::uint8_t>(m);
        }
    }
    return std::nullopt;
}

// Gives an empty string for a command without a row, which includes None; SeeHelp therefore tests
// for None before it calls this.
std::string CliCommandName(TCliCommand command)
{
    for (const TCommandName& c : kCommands) {
        if (c.Command == command) {
            return c.Name;
        }
    }
    return {};
}

// Works in two stages: the loop checks each word by itself, and the tests after it judge the
// command line as a whole. An error inside the loop returns at once, so a wrong option is reported
// even when --help follows it. The addresses in localAddresses are the ones --adapter may name.
TCliParse ParseCliArguments(const std::vector<std::string>& args, const std::vector<std::string>& localAddresses)
{
    TCliParse parse;
    TCliArguments& a = parse.Args;
    bool versionWanted = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string word = args[i];
        // A word without two leading dashes is taken as the command, so "-h" is reported as an
        // unknown command. Values do not get here, because the option before them has already
        // consumed them.
        if (word.rfind("--", 0) != 0) {
            // One command per run: a second plain word is an error even if it names a command.
            if (a.Command != TCliCommand::None) {
                return Usage("unexpected argument '" + word + "'" + SeeHelp(a.Command));
            }
            const auto* found = std::find_if(std::begin(kCommands), std::end(kCommands),
                                             [&](const TCommandName& c) { return word == c.Name; });
            if (found == std::end(kCommands)) {
                return Usage("unknown command '" + word + "' (" + kCommandList + ")" + SeeHelp(TCliCommand::None));
            }
            a.Command = found->Command;
            continue;
        }

        std::optional<std::string> inlineValue;
        // Splits at the first equals sign only, so a value may contain others. "--seconds=5" gives
        // the value "5", while "--seconds=" gives an empty value, which is not the same as none
        // and is left to the option's own check.
        if (const std::size_t equals = word.find('='); equals != std::string::npos) {
            inlineValue = word.substr(equals + 1);
            word = word.substr(0, equals);
        }
        // --version is the program's version, except after "update", where it
        // names the firmware version to send.
        if (word == "--version" && a.Command != TCliCommand::Update) {
            // Refuses "--version=12" unless update came before it, instead of dropping the 12 and
            // showing the program's version.
            if (inlineValue) {
                return Usage("--version takes no value here" + SeeHelp(a.Command));
            }
            // Only noted here, so that the words still to come are checked too and --help can take
            // precedence.
            versionWanted = true;
            continue;
        }
        // --version reaches this line only after update. It has no entry to look up, so option
        // stays null for it, and the tests below have to allow for that.
        const TOption* option = word == "--version" ? nullptr : FindOption(word);
        const bool isUpdateVersion = word == "--version";
        if (!option && !isUpdateVersion) {
            return Usage("unknown option " + word + SeeHelp(a.Command));
        }
        if (option && !Allowed(*option, a.Command)) {
            if (a.Command == TCliCommand::None) {
                return Usage(word + " belongs after a command" + SeeHelp(TCliCommand::None));
            }
            return Usage(word + " is not an option of " + CliCommandName(a.Command) + SeeHelp(a.Command));
        }
        // The order of the two operands matters: option is null when isUpdateVersion is true, and
        // the short circuit keeps it from being dereferenced.
        const bool takesValue = isUpdateVersion || option->TakesValue;
        std::string value;
        if (takesValue) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < args.size()) {
                // Takes the next word whatever it looks like and moves the loop past it. In "--id
                // --json" the text "--json" becomes the ID and is then refused by IsID.
                value = args[++i];
            } else {
                return Usage(word + " needs a value" + SeeHelp(a.Command));
            }
        } else if (inlineValue) {
            return Usage(word + " takes no value" + SeeHelp(a.Command));
        }

        if (option && TCommonOptions::IsShared(word)) {
            // Shared with the window: checked and kept by TCommonOptions.
            if (const std::optional<TCommonOptions::TRefused> refused = TCommonOptions::Check(word, value)) {
                // Each kind of refusal listed here returns, so Take below is not reached with a
                // value refused for one of these reasons. The limits in the message come with the
                // refusal and are not repeated in this function.
                switch (refused->Kind) {
                case TCommonOptions::TRefusal::NotAnAddress:
                    return Usage(word + ": " + refused->Detail);
                case TCommonOptions::TRefusal::NotInRange:
                    // The message names the unit for this one option; the other shared numbers are
                    // reported without one.
                    return Usage(word + " " + value + ": a whole number" +
                                 (word == "--verify-seconds" ? " of seconds" : "") + " from " +
                                 std::to_string(refused->Low) + " to " + std::to_string(refused->High));
                case TCommonOptions::TRefusal::EmptyPath:
                    return Usage(word + ": the path is empty");
                }
            }
            TCommonOptions::Take(word, value, a.Common);
        } else if (isUpdateVersion) {
            // Only a version an interface can report is sent (a file's name
            // may carry any two characters; such a file is never chosen).
            if (!TVersion::IsReported(value)) {
                return Usage("--version " + value +
                             ": a firmware version has two characters, both digits from 0 to 9, such as 12");
            }
            a.Version = value;
        } else if (word == "--help") {
            a.Help = true;
        } else if (word == "--json") {
            a.Json = true;
        } else if (word == "--yes") {
            a.Yes = true;
        } else if (word == "--quiet") {
            a.Quiet = true;
        } else if (word == "--allow-older") {
            a.AllowOlder = true;
        } else if (word == "--lang") {
            if (value != "en" && value != "pt-br") {
                return Usage("--lang " + value + ": the language is en or pt-br");
            }
            a.Language = value;
        } else if (word == "--seconds") {
            // The upper limit is one hour. The same limits stand in the error below and in the
            // help texts, so they have to change together.
            const auto n = WholeNumber(value, 1, 3600);
            if (!n) {
                return Usage("--seconds " + value + ": a whole number of seconds from 1 to 3600");
            }
            a.Seconds = *n;
        } else if (word == "--adapter") {
            if (!IsDottedQuad(value)) {
                return Usage("--adapter " + value + ": not an IPv4 address (four numbers from 0 to 255 with dots)");
            }
            if (value != "0.0.0.0" &&
                std::find(localAddresses.begin(), localAddresses.end(), value) == localAddresses.end()) {
                return Usage("--adapter " + value + ": this machine has no network adapter with that address");
            }
            a.Adapter = value;
        } else if (word == "--retries") {
            // Zero is allowed and means no further attempt after the first.
            const auto n = WholeNumber(value, 0, kMaxRetries);
            if (!n) {
                return Usage("--retries " + value + ": a whole number from 0 to " + std::to_string(kMaxRetries));
            }
            a.Retries = *n;
        } else if (word == "--count-every") {
            // The upper limit is one day in seconds.
            const auto n = WholeNumber(value, 1, 86400);
            if (!n) {
                return Usage("--count-every " + value + ": a whole number of seconds from 1 to 86400");
            }
            a.CountEvery = *n;
        } else if (word == "--model") {
            const std::optional<std::uint8_t> model = CliModel(value);
            if (!model) {
                return Usage("--model " + value + ": not a model (one or two: MIRAVO ONE, MIRAVO TWO)");
            }
            // Compares the index and not the word, so "--model one --model miravo-one" stores the
            // model once.
            if (std::find(a.Models.begin(), a.Models.end(), *model) == a.Models.end()) {
                a.Models.push_back(*model);
            }
        } else if (word == "--all-outdated") {
            // The only selection set inside the loop. --ip and --id just fill their lists, which
            // lets the check after the loop see when two ways were mixed.
            a.Selection = TCliSelection::AllOutdated;
        } else if (word == "--ip") {
            if (!IsDottedQuad(value)) {
                return Usage("--ip " + value + ": not an IPv4 address (four numbers from 0 to 255 with dots)");
            }
            // Collected in the order given; an address given twice is stored twice.
            a.IPs.push_back(value);
        } else if (word == "--id") {
            if (!IsID(value)) {
                return Usage("--id " + value + ": not an interface ID (8 hexadecimal digits, such as 4D1A0001)");
            }
            // IsID lets both letter cases through, so the ID is stored in the form UpperHex gives
            // it.
            a.IDs.push_back(UpperHex(value));
        }
    }
    // Comes before the tests for completeness, so that "update --help" works without a selection
    // and "reset-ip --help" without --yes. The text is that of the command given, or the general
    // one without a command.
    if (a.Help) {
        parse.ExitCode = 0;
        parse.Output = CliHelp(a.Command);
        return parse;
    }
    // Output is left untouched: the caller sees ShowVersion and prints the version itself. With
    // both --help and --version the help has already been returned.
    if (versionWanted) {
        a.ShowVersion = true;
        parse.ExitCode = 0;
        return parse;
    }
    if (a.Command == TCliCommand::None) {
        return Usage(std::string("no command given (") + kCommandList + ")" + SeeHelp(TCliCommand::None));
    }
    if (a.Command == TCliCommand::Update) {
        // Counts the ways of choosing and not the interfaces: three --ip make 1 and are fine,
        // while one --ip and one --id make 2 and are refused.
        const int chosen =
            (a.Selection == TCliSelection::AllOutdated ? 1 : 0) + (a.IPs.empty() ? 0 : 1) + (a.IDs.empty() ? 0 : 1);
        if (chosen == 0) {
            return Usage("update needs --all-outdated, --ip IP or --id ID" + SeeHelp(a.Command));
        }
        if (chosen > 1) {
            return Usage("--all-outdated, --ip and --id exclude each other: choose the interfaces one way" +
                         SeeHelp(a.Command));
        }
        // Exactly one way is left by now. If both lists are empty it was --all-outdated, and
        // Selection already says so.
        if (!a.IPs.empty()) {
            a.Selection = TCliSelection::ByIP;
        } else if (!a.IDs.empty()) {
            a.Selection = TCliSelection::ByID;
        }
        // Has to follow the two checks above, which make sure that Selection stands for the only
        // way chosen.
        if (a.AllowOlder && a.Selection == TCliSelection::AllOutdated) {
            return Usage("--allow-older goes with --ip or --id: --all-outdated never sends an older version" +
                         SeeHelp(a.Command));
        }
    }
    // The command acts on every interface that hears it and not on a chosen few, so it needs an
    // explicit consent; a bare "reset-ip" ends here as a usage error.
    if (a.Command == TCliCommand::ResetIP && !a.Yes) {
        return Usage("reset-ip makes every interface on the network take the address 192.168.0.30 / 255.255.255.0; "
                     "add --yes to do it");
    }
    // ExitCode and Output are not set on this path and keep the initial values of TCliParse.
    return parse;
}

// Each text is a fixed literal wrapped by hand for a terminal, followed by the list of common
// options. Ranges and defaults are written out in the text, so they do not follow a change in the
// parser.
std::string CliHelp(TCliCommand command)
{
    // Built before the switch because every case appends it, the general help included.
    const std::string common = "Options of every command:\n" + CommonHelp();
    switch (command) {
    case TCliCommand::None:
        return "Usage: zornflash-cli COMMAND [OPTIONS]\n"
               "\n"
               "Firmware updates for Korvane MIRAVO ONE and MIRAVO TWO interfaces on the local\n"
               "IPv4 network (UDP port 13724), from a terminal or a script.\n"
               "\n"
               "Commands:\n"
               "  discover   list the interfaces that answer; locks nothing\n"
               "  update     update the chosen interfaces and verify each one\n"
               "  download   fill the firmware folder from the web server\n"
               "  reset-ip   make every interface take the address 192.168.0.30\n"
               "  doctor     discover and explain what would stop an update\n"
               "  release    release the interfaces an earlier run left locked\n"
               "  watch      update every outdated interface as it appears, until stopped\n"
               "\n"
               "zornflash-cli COMMAND --help tells more of each.\n"
               "  --version  the program's version\n"
               "\n" +
               common +
               "\n"
               "Exit codes: 0 every chosen interface verified (or nothing to do); 1 an interface\n"
               "failed (mismatch, not seen, time-out, cancelled, refused, failed, not found, no\n"
               "firmware, newer without --allow-older), a download failed, the firmware folder\n"
               "cannot be made, or doctor has findings; 2 bad usage; 3 the UDP endpoint cannot\n"
               "be opened (port 13724 held by another program); 4 no chosen interface was found;\n"
               "5 update could not write a journal row (instead of 0 or 1; with --json an event\n"
               "journal-error); 130 interrupted by Ctrl-C, SIGTERM or SIGHUP (the interfaces\n"
               "locked for an update were unlocked first). watch: 0 when stopped (Ctrl-C, SIGTERM\n"
               "or SIGHUP: a stop is its normal end), 3 as above, 5 a journal row could not be\n"
               "written.\n"
               "\n"
               "Every pair (IP, ID) asked to lock is kept in a file beside the journal until it\n"
               "is released (the journal's name with .locks: journal.locks). After a run ended\n"
               "by a crash, kill -9 or a power loss, the next start journals its uploads as\n"
               "interrupted, and every command but release says on stderr that interfaces were\n"
               "left locked; zornflash-cli release releases them.\n";
    case TCliCommand::Discover:
        // The default of 3 seconds is not set by the parser: without --seconds the field keeps the
        // initial value it has in TCliArguments.
        return "Usage: zornflash-cli discover [--adapter IP] [--seconds N] [--json]\n"
               "\n"
               "Pings every 550 ms for N seconds (default 3) and lists every interface that\n"
               "answered: IP, ID, model, version and the highest local firmware version for its\n"
               "model. Locks nothing.\n"
               "\n"
               "  --adapter IP   send through the adapter that holds IP (default: every address)\n"
               "  --seconds N    how long to listen, 1 to 3600 (default 3)\n"
               "  --json         one JSON object per line\n"
               "\n" +
               common;
    case TCliCommand::Update:
        // --version VV is described here because it has no row in kOptions. The range of --retries
        // is spelled out as well, while the parser takes its upper limit from kMaxRetries, so the
        // two have to be kept equal.
        return "Usage: zornflash-cli update (--all-outdated | --ip IP ... | --id ID ...)\n"
               "                            [--version VV] [--allow-older] [--retries N]\n"
               "                            [--adapter IP] [--seconds N] [--json] [--quiet]\n"
               "\n"
               "Discovers for N seconds (default 3), then locks and updates the chosen interfaces\n"
               "in parallel, and no other, with the highest local version for each model (or VV),\n"
               "waits until each one is found again and checks the version it reports, and adds\n"
               "a row per chosen interface to the journal. Versions are ordered as the window\n"
               "lists them (text order, letters without case); an interface on a newer version\n"
               "than the one offered is left alone (result newer). Only versions of two digits\n"
               "are chosen: a local file named with other characters is listed as not a version.\n"
               "\n"
               "  --all-outdated  every interface on an older version than the highest local one\n"
               "                  (or one that reports no version, XX); newer ones are listed,\n"
               "                  not sent anything, and are no failure\n"
               "  --ip IP         the interface at IP (may be given more than once)\n"
               "  --id ID         the interface with ID, 8 hexadecimal digits (more than once too)\n"
               "  --version VV    send version VV (two digits) instead of the highest local one\n"
               "  --allow-older   with --ip or --id: send the version even when it is older than\n"
               "                  the interface's (without it: result newer, exit 1)\n"
               "  --retries N     try an interface again up to N times, 0 to 10 (default 2),\n"
               "                  after a time-out, not seen again, or a failure the network\n"
               "                  caused; never after refused, mismatch or cancelled. Pauses of\n"
               "                  2, 4, 8, 16, then 30 s. Two: a datagram lost now and then is\n"
               "                  over by the second attempt, and an interface that is gone\n"
               "                  costs three line time-outs, not more\n"
               "  --adapter IP    send through the adapter that holds IP (default: every address)\n"
               "  --seconds N     how long to discover first, 1 to 3600 (default 3)\n"
               "  --json          one JSON object per line\n"
               "\n" +
               common;
    case TCliCommand::Download:
        return "Usage: zornflash-cli download [--firmware-server URL]\n"
               "\n"
               "Fetches each model's list from the web server and every firmware file in it into\n"
               "the firmware folder; a file is replaced only once it has arrived whole.\n"
               "\n" +
               common;
    case TCliCommand::ResetIP:
        // The address in this text also stands in the parser's refusal of a missing --yes and in
        // the general help.
        return "Usage: zornflash-cli reset-ip --yes [--adapter IP] [--seconds N]\n"
               "\n"
               "Pings with the IP reset flag for N seconds (default 3): every interface that hears\n"
               "it takes the address 192.168.0.30 / 255.255.255.0. Runs only with --yes.\n"
               "\n"
               "  --yes          do it\n"
               "  --adapter IP   send through the adapter that holds IP (default: every address)\n"
               "  --seconds N    how long, 1 to 3600 (default 3)\n"
               "\n" +
               common;
    case TCliCommand::Release:
        // Offers no --seconds, in line with kOptions, where that option lacks the bit for release:
        // the command works from the file and does not discover.
        return "Usage: zornflash-cli release [--adapter IP] [--json]\n"
               "\n"
               "Sends opUnlock to every interface (IP, ID) that an earlier run left locked, as\n"
               "the file of held locks beside the journal lists them (a run ended by a crash,\n"
               "kill -9 or a power loss), reports each and takes it out of the file; first it\n"
               "journals each upload that run left unfinished (result interrupted). Discovers\n"
               "nothing and locks nothing. Exit 0 when every one was released (or none was\n"
               "left), 1 when an opUnlock could not be sent (that pair stays in the file),\n"
               "3 when the UDP endpoint cannot be opened.\n"
               "\n"
               "  --adapter IP   send through the adapter that holds IP (default: every address)\n"
               "  --json         one JSON object per line\n"
               "\n" +
               common;
    case TCliCommand::Watch:
        // --quiet stands in the usage line but is described only in the common list, since every
        // command accepts it. --seconds is missing because watch runs until it is stopped.
        return "Usage: zornflash-cli watch [--model MODEL ...] [--retries N] [--count-every SECONDS]\n"
               "                           [--adapter IP] [--json] [--quiet]\n"
               "\n"
               "Station mode, for a preparation bench: runs until stopped and updates every\n"
               "outdated interface as it appears (locking only those), once per ID and version,\n"
               "with the highest local version of its model; one result line and one journal\n"
               "row each (a row per attempt), and a count line now and then. Ctrl-C, SIGTERM\n"
               "and SIGHUP stop it: every interface being updated is unlocked first and\n"
               "journaled (cancelled); exit 0, a stop being its normal end (3: the UDP endpoint\n"
               "cannot be opened; 5: a journal row could not be written).\n"
               "\n"
               "  --model MODEL         only interfaces of MODEL: one or two (MIRAVO ONE, MIRAVO\n"
               "                        TWO); more than once for both (default: every model)\n"
               "  --retries N           try an interface again up to N times, 0 to 10 (default 2;\n"
               "                        see zornflash-cli update --help)\n"
               "  --count-every SECONDS a count line (verified, failed, retried so far) every\n"
               "                        SECONDS, 1 to 86400 (default 300)\n"
               "  --adapter IP          send through the adapter that holds IP (default: every\n"
               "                        address)\n"
               "  --json                one JSON object per line\n"
               "\n" +
               common;
    case TCliCommand::Doctor:
        return "Usage: zornflash-cli doctor [--adapter IP] [--seconds N] [--json]\n"
               "\n"
               "Discovers without locking for N seconds (default 3) and prints every finding about\n"
               "the addresses that would stop an update. Exit 0 without findings, 1 with.\n"
               "\n"
               "  --adapter IP   send through the adapter that holds IP (default: every address)\n"
               "  --seconds N    how long to listen, 1 to 3600 (default 3)\n"
               "  --json         one JSON object per line\n"
               "\n" +
               common;
    }
    // Reached only with a value outside the enumerators handled above. The switch has no default,
    // so a compiler that warns about unhandled enumerators can point out a new command without a
    // help text.
    return {};
}
