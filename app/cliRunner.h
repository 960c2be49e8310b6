#pragma once
// Runs one zornflash-cli command on the program's core, through the
// composition root: the same endpoint, device link, catalogue, download,
// verification and journal as the window. Runs Qt's event loop on the
// calling thread until the command has ended and gives the exit code.
//
// Ctrl-C, SIGTERM and SIGHUP end a command early with exit code 130; during an
// update every interface being updated is unlocked first (opUnlock, as the
// panel's Cancel does) and the journal gets its rows. Further signals while
// that happens are ignored, so no interface is left locked.

#include <chrono>
#include <functional>
#include <string>

#include "app/appRoot.h"
#include "app/cliArguments.h"
#include "app/cliReport.h"
#include "fleet/updatePlan.h"

class TCliRunner {
public:
    TCliRunner(TAppRoot& root, const TCliArguments& args, TCliReport& report);
    ~TCliRunner();
    TCliRunner(const TCliRunner&) = delete;
    TCliRunner& operator=(const TCliRunner&) = delete;

    // Runs the command; gives the exit code (0, 1, 3, 4 or 130).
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
