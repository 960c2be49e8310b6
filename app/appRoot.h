#pragma once
// The composition root of one program run. It builds the platform objects
// (UDP endpoint, settings store, HTTP client, task timer, log file, update
// journal file), the device link over them and the fleet with its batch
// runner over the link, owns them until the end of the run, and hands them
// to the front end: the main window, or the command-line driver. Qt Core
// and Network only, so that both programs share it.

#include <cstddef>
#include <memory>
#include <string>

#include <QString>

#include "app/cycleStats.h"
#include "fleet/fleetCore.h"
#include "link/deviceLink.h"
#include "link/updateJournal.h"
#include "platform/httpClient.h"
#include "platform/qt/qtJournalFile.h"
#include "platform/qt/qtLogFile.h"
#include "platform/qt/qtNetworkAdapters.h"
#include "platform/qt/qtWholeFile.h"
#include "platform/qt/taskTimer.h"
#include "platform/settingsStore.h"
#include "platform/udpEndpoint.h"
#include "store/serverAddress.h"

// What the command line decided, read once at start.
struct TAppOptions {
    std::string FirmwarePath;                                   // the firmware folder, ending in a separator
    TFirmwareServer FirmwareServer;                             // the web server of the download
    QString LogFile;                                            // every log line is appended here; empty: none
    QString JournalPath;                                        // the update journal (CSV); empty: none
    int VerifySeconds = TUpdateVerifier::kDefaultVerifySeconds; // time to come back after an update
    bool FirmwarePathOfUser = false; // FirmwarePath is the installed program's one in the user's data folder
    std::size_t MaxInterfaces = kDefaultMaxInterfaces; // the most interfaces registered at once
    bool BenchStats = false;                           // time every task cycle; BenchStatsLine at the end
};

// The file of held locks of the journal at journalPath: beside it, its
// name's stem with ".locks" (journal.csv: journal.locks).
QString HeldLocksPath(const QString& journalPath);

class TAppRoot {
public:
    // Needs a QCoreApplication. Raises the soft limit of open files to the
    // hard limit, sets the firmware folder of the catalogue (FirmwarePath),
    // creates it when it is the user's one (the front end reports a folder
    // that is still missing), opens the log file and gives the device link's
    // verifier its verify time and the journal (each result appends a row;
    // the file is opened for each row only); nothing is sent or bound yet
    // (the endpoint opens on first use).
    explicit TAppRoot(TAppOptions options);
    ~TAppRoot();
    TAppRoot(const TAppRoot&) = delete;
    TAppRoot& operator=(const TAppRoot&) = delete;

    const TAppOptions& Options() const { return FOptions; }
    TUdpEndpoint& Endpoint() { return *FEndpoint; }
    TSettingsStore& Settings() { return *FSettings; }
    THttpClient& Http() { return *FHttp; }
    TTaskTimer& TaskTimer() { return *FTaskTimer; }
    TDeviceLink& Link() { return *FLink; }
    // The fleet and the batch runner over the device link (the fleet has the
    // journal's last rows, read at start).
    TFleetCore& Core() { return *FCore; }
    // This machine's adapters with their masks (for the address doctor).
    TNetworkAdapters& Adapters() { return FAdapters; }
    // The update journal; nullptr when the options asked for none.
    TUpdateJournal* Journal() { return FJournal.get(); }
    // The file of held locks beside the journal (HeldLocksPath), observing
    // the device link; nullptr without a journal. Nothing of it is read
    // until the front end holds the port and calls Adopt.
    THeldLocks* HeldLocks() { return FHeldLocks.get(); }

    // Appends line to the log file (nothing without one).
    void WriteLogFile(const std::string& line) { FLogFile.Write(line); }
    // Why the log file asked for could not be opened; empty when it was.
    const QString& LogFileError() const { return FLogFileError; }

    // With BenchStats: the task timer times every cycle, and this is the
    // summary line of the cycles so far (TCycleStats::Line), followed by
    // the interfaces registered now and how many of them wait for the
    // operator's start ("interfaces=N waiting=K"); restart: the count of
    // cycles starts afresh after it. Empty without BenchStats. With
    // BenchStats, SIGUSR1 (where there is one) prints the line to stderr
    // and restarts the count, so that a bench can sum up a stretch of the
    // run of its choosing.
    std::string BenchStatsLine(bool restart = false);

private:
    TAppOptions FOptions;
    TQtLogFile FLogFile;
    QString FLogFileError;
    // Before the link: the verifier writes to it until the link goes.
    std::unique_ptr<TQtJournalFile> FJournalFile;
    std::unique_ptr<TUpdateJournal> FJournal;
    // Before the link too: its records report to it until the link goes.
    std::unique_ptr<TQtWholeFile> FHeldLocksFile;
    std::unique_ptr<THeldLocks> FHeldLocks;
    std::unique_ptr<TUdpEndpoint> FEndpoint;
    std::unique_ptr<TSettingsStore> FSettings;
    std::unique_ptr<THttpClient> FHttp;
    std::unique_ptr<TTaskTimer> FTaskTimer;
    std::unique_ptr<TDeviceLink> FLink;
    // After the link: it goes first.
    std::unique_ptr<TFleetCore> FCore;
    TQtNetworkAdapters FAdapters;
    std::unique_ptr<TCycleStats> FCycleStats; // only with BenchStats
};
