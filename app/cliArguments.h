#pragma once
// The command line of zornflash-cli: a subcommand, its options and the
// options every subcommand shares, checked before anything is opened or
// sent. Bad usage gives exit code 2 and one line naming what is wrong.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/programOptions.h"
#include "fleet/retry.h"

enum class TCliCommand {
    None,     // no subcommand (only --help or --version make sense)
    Discover, // ping and list the interfaces that answer; lock nothing
    Update,   // lock and update the chosen interfaces, then verify them
    Download, // fill the firmware folder from the web server
    ResetIP,  // ping with the IP reset flag
    Doctor,   // discover and explain what would stop an update
    Release,  // release the interfaces an earlier run left locked (the file of held locks)
    Watch,    // station mode: update every outdated interface as it appears, until stopped
};

// Which interfaces an update chooses.
enum class TCliSelection {
    None,
    AllOutdated, // every interface whose highest local version is newer than its own
    ByIP,        // the interfaces at the --ip addresses
    ByID,        // the interfaces with the --id IDs
};

struct TCliArguments {
    TCliCommand Command = TCliCommand::None;
    bool Help = false;        // --help: the program's, or the subcommand's
    bool ShowVersion = false; // --version without a subcommand that takes a value
    bool Json = false;        // one JSON object per line on stdout
    bool Yes = false;         // reset-ip: the operator means it
    bool Quiet = false;       // results and summary only: no log lines, no progress
    bool AllowOlder = false;  // update --ip/--id: send a version older than the interface's too

    // The options both programs share (--firmware-dir, --firmware-server,
    // --log-file, --journal, --verify-seconds, --max-interfaces,
    // --bench-stats), as given: TCommonOptions checks them here and reads
    // them (Fill).
    TCommonValues Common;
    std::string Language; // "en", "pt-br", or empty: the stored choice
    std::string Adapter;  // local IPv4 address; empty: every address
    std::string Version;  // update: the version to send; empty: the highest local one
    int Seconds = 3;      // discovery (or reset-ip) time
    // update, watch: how often an interface whose attempt ended retryably
    // (fleet/retry.h) is tried again.
    int Retries = kDefaultRetries;
    // watch: the models it updates (model bytes, in the order given); empty:
    // every model.
    std::vector<std::uint8_t> Models;
    int CountEvery = 300; // watch: seconds between two count lines

    TCliSelection Selection = TCliSelection::None;
    std::vector<std::string> IPs; // --ip, in the order given
    std::vector<std::string> IDs; // --id, upper case
};

struct TCliParse {
    TCliArguments Args;
    // -1: go on and run the command. 0: done (help or version printed from
    // Output). 2: bad usage (Output is the one-line reason).
    int ExitCode = -1;
    std::string Output;
};

// Reads the arguments (without the program name). localAddresses are the
// machine's IPv4 addresses, for the check of --adapter.
TCliParse ParseCliArguments(const std::vector<std::string>& args, const std::vector<std::string>& localAddresses);

// The help text of the program (TCliCommand::None) or of one subcommand.
std::string CliHelp(TCliCommand command);

// The subcommand's name as typed ("discover", "update", ...).
std::string CliCommandName(TCliCommand command);

// The model byte --model names: "one" or "two", or the model's name
// ("MIRAVO ONE", "miravo-one", "miravoone"), in any case; nullopt for
// anything else.
std::optional<std::uint8_t> CliModel(const std::string& name);
