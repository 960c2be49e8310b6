#pragma once
// Runs one zornflash-cli command on the program's core, through the
// composition root: the same endpoint, device link, catalogue, download,
// verification and journal as the window. Runs Qt's event loop on the
// calling thread until the command has ended and gives the exit code.
//
// Ctrl-C, SIGTERM and SIGHUP end a command early with exit code 130; during an
// update every interface being updated is unlocked first (opUnlock, as the
// panel's Cancel does) and the journal gets its rows. Further signals while
// that happens are ignored, so no interface is left locked. They are how
// watch ends, releasing the same way: with exit code 0, so that a service
// manager that stops it sees a normal end.

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/appRoot.h"
#include "app/cliArguments.h"
#include "app/cliReport.h"
#include "fleet/batchRunner.h"
#include "fleet/updatePlan.h"

class TCliBatchProgress;

class TCliRunner {
public:
    TCliRunner(TAppRoot& root, const TCliArguments& args, TCliReport& report);
    ~TCliRunner();
    TCliRunner(const TCliRunner&) = delete;
    TCliRunner& operator=(const TCliRunner&) = delete;

    // Runs the command; gives the exit code (0, 1, 3, 4, 5 or 130).
    int Run();

private:
    // After a batch: waits for the releases to be confirmed (see the release
    // watch), then writes the journal rows still waiting.
    void SettleReleases();
    int Discover();
    int Download();
    int ResetIP();
    int Update();
    // Update's uploads of plan, each result handed to report as it comes;
    // then the releases are settled.
    void RunBatch(const TUpdatePlan& plan, const std::function<void(const TCliResult&)>& report);
    // Station mode: every outdated interface (of the chosen models) updated
    // as it appears, until a signal; gives 0, 3 or 5.
    int Watch();
    // The batch runner's events told by the report (each interface as
    // interfaceOf shows it, each result handed to report) and counted in
    // progress; Unfollow lets go of them.
    void Follow(TCliBatchProgress& progress, const std::function<TCliInterface(const TBatchItem&)>& interfaceOf,
                const std::function<void(const TCliResult&)>& report);
    void Unfollow();
    // Each task cycle of a batch: the interfaces the runner took since are
    // counted, and the overall line handed to the report.
    void ShowProgress(TCliBatchProgress& progress);
    // One task cycle of a batch: the core's tasks, the replies that came
    // meanwhile read, the progress shown. Gives what the tasks threw.
    std::exception_ptr BatchCycle(TCliBatchProgress& progress);
    // watch: each local version of models that is no version, and (in one
    // line) the models with no firmware in the folder at all, told once.
    void TellFolder(const std::vector<std::uint8_t>& models);
    int Doctor();
    int Release();

    // Once the port is held: the file of held locks is adopted (the
    // uploads it names journaled as interrupted) and, but for release, the
    // pairs an earlier run left locked are named on stderr, once.
    void AdoptHeldLocks();
    // The note on stderr of count pairs left by a run that ended at written.
    void NoteHeldLocks(std::size_t count, std::chrono::system_clock::time_point written);

    // Opens the endpoint on the chosen adapter (or every address) and hands
    // received datagrams to the device link. False (the reason on stderr)
    // when it cannot be opened.
    bool OpenEndpoint();
    // Runs the event loop with step() called every task cycle, until step
    // gives true, the time is up (a zero time: no limit), or a signal comes.
    void Cycle(std::chrono::milliseconds limit, const std::function<bool()>& step);

    TCliInterface Describe(const TKorvaneDevice& device) const;

    TAppRoot& FRoot;
    TCliArguments FArgs;
    TCliReport& FReport;
    bool FInterrupted = false;
    bool FHeldLocksNoted = false;
    std::set<std::pair<std::uint8_t, std::string>> FToldNotVersions; // watch: (model, version) told
    std::set<std::uint8_t> FToldNoFirmware;                          // watch: models told
};

// Starts catching SIGINT, SIGTERM and SIGHUP (POSIX); a caught signal sets the flag
// that TCliRunner checks every cycle and wakes its event loop. On Windows
// the console's Ctrl+C, Ctrl+Break, its closing, a log-off and a shut-down
// (app/consoleControl.h).
void InstallCliSignalHandlers();
// True once SIGINT, SIGTERM or SIGHUP has come (on Windows one of those
// events).
bool CliSignalReceived();
// The run has ended and released what it locked: on Windows the console's
// handler waiting at the console's end lets the process end now; elsewhere
// nothing.
void CliRunReleased();
