/*
 * Assembles one run's objects in dependency order and takes their connections apart again at the
 * end. The constructor creates the endpoint and the timer first, then the link over the endpoint,
 * then the fleet over the link. The journal and the held locks exist only when a journal path was
 * given, and the cycle statistics only with BenchStats. Several callbacks and setters receive raw
 * pointers to these members, so the destructor clears them before the members go in reverse order
 * of declaration.
 */
#include "app/appRoot.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/processLimits.h"
#include "app/signalActions.h"
#include "platform/qt/qtHttpClient.h"
#include "platform/qt/qtSettingsStore.h"
#include "platform/qt/qtUdpEndpoint.h"
#include "store/firmwareManager.h"

TAppRoot::TAppRoot(TAppOptions options)
    : FOptions(std::move(options))
{
    RaiseOpenFileLimit();
    FirmwarePath = FOptions.FirmwarePath;
    if (FOptions.FirmwarePathOfUser) {
        MakeFirmwareFolder();
    }
    if (!FOptions.LogFile.isEmpty() && !FLogFile.Open(FOptions.LogFile, &FLogFileError)) {
        // The two-argument arg fills %1 and %2 in one pass, so a "%2" inside the path itself is
        // left as it stands.
        FLogFileError = QStringLiteral("cannot open the log file %1: %2").arg(FOptions.LogFile, FLogFileError);
    }
    FEndpoint = std::make_unique<TQtUdpEndpoint>();
    // An error while a received datagram is handled is logged; the next one
    // is handled as usual.
    FEndpoint->SetReadErrorHandler([](const std::string& text) { LogMain(text); });
    FSettings = std::make_unique<TQtSettingsStore>();
    FHttp = std::make_unique<TQtHttpClient>();
    FTaskTimer = std::make_unique<TTaskTimer>();
    FTaskTimer->setObjectName(QStringLiteral("tmrTasks"));
#ifdef _WIN32
    // Windows delivers a timer's tick only once no other message waits:
    // while replies keep coming (an upload) the task cycle would not run.
    static_cast<TQtUdpEndpoint&>(*FEndpoint).SetDeliveredHandler([timer = FTaskTimer.get()] { timer->RunIfOverdue(); });
#endif
    if (FOptions.BenchStats) {
        FCycleStats = std::make_unique<TCycleStats>();
        // The handler keeps a bare pointer to the statistics, which is why the destructor has to
        // clear it.
        FTaskTimer->SetDurationHandler(
            [stats = FCycleStats.get()](std::chrono::nanoseconds duration) { stats->Add(duration); });
#ifdef SIGUSR1
        OnSignal(SIGUSR1, [this] {
            std::fprintf(stderr, "%s\n", BenchStatsLine(true).c_str());
            std::fflush(stderr);
        });
#endif
    }
    FLink = std::make_unique<TDeviceLink>(*FEndpoint, FOptions.MaxInterfaces);
    FLink->Doctor.SetAdapters(FAdapters.Addresses());
    FLink->Verifier.SetVerifySeconds(FOptions.VerifySeconds);
    if (!FOptions.JournalPath.isEmpty()) {
        FJournalFile = std::make_unique<TQtJournalFile>(FOptions.JournalPath);
        FJournal = std::make_unique<TUpdateJournal>(*FJournalFile);
        FLink->Verifier.SetJournal(FJournal.get());
        FHeldLocksFile = std::make_unique<TQtWholeFile>(HeldLocksPath(FOptions.JournalPath));
        FHeldLocks = std::make_unique<THeldLocks>(*FHeldLocksFile, QCoreApplication::applicationPid());
        FHeldLocks->SetJournal(FJournal.get());
        FLink->SetHeldLocks(FHeldLocks.get());
    }
    FCore = std::make_unique<TFleetCore>(*FLink);
    if (!FOptions.JournalPath.isEmpty()) {
        FCore->ReadJournal(QFile::encodeName(FOptions.JournalPath).toStdString());
    }
}

// Only the last suffix is replaced: runs.2.csv gives runs.2.locks, in the same folder.
QString HeldLocksPath(const QString& journalPath)
{
    const QFileInfo journal(journalPath);
    return QDir(journal.path()).filePath(journal.completeBaseName() + QStringLiteral(".locks"));
}

std::string TAppRoot::BenchStatsLine(bool restart)
{
    if (!FCycleStats) {
        return {};
    }
    std::size_t waiting = 0;
    for (std::size_t i = 0; i < FLink->Devices.Count(); ++i) {
        waiting += FLink->Devices.Items(i).State() == ldIsLockedUserMusTtart ? 1 : 0;
    }
    std::string line = FCycleStats->Line() + " interfaces=" + std::to_string(FLink->Devices.Count()) +
                       " waiting=" + std::to_string(waiting);
    // Cleared only after the line has been built, so the returned text still covers the stretch
    // that ends here.
    if (restart) {
        FCycleStats->Clear();
    }
    return line;
}

TAppRoot::~TAppRoot()
{
    // The front end has let go of everything by now; stop the cycle before
    // the link it drives goes.
    FTaskTimer->Stop();
    // FCycleStats is the last member declared and so the first destroyed; without this the timer
    // would hold a dangling pointer to it.
    FTaskTimer->SetDurationHandler({});
#ifdef SIGUSR1
    // The handler captured this, so an empty one replaces it before the object goes. The condition
    // mirrors the constructor, which sets the handler only with statistics.
    if (FCycleStats) {
        OnSignal(SIGUSR1, {});
    }
#endif
    FEndpoint->SetReadHandler({});
    FEndpoint->Close();
    FLink->Verifier.SetJournal(nullptr);
    FLink->SetHeldLocks(nullptr);
}
