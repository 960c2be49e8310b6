#include "app/appRoot.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "app/processLimits.h"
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
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(FirmwarePath), error);
    }
    if (!FOptions.LogFile.isEmpty() && !FLogFile.Open(FOptions.LogFile, &FLogFileError)) {
        FLogFileError = QStringLiteral("cannot open the log file %1: %2").arg(FOptions.LogFile, FLogFileError);
    }
    FEndpoint = std::make_unique<TQtUdpEndpoint>();
    FSettings = std::make_unique<TQtSettingsStore>();
    FHttp = std::make_unique<TQtHttpClient>();
    FTaskTimer = std::make_unique<TTaskTimer>();
    FTaskTimer->setObjectName(QStringLiteral("tmrTasks"));
    if (FOptions.BenchStats) {
        FCycleStats = std::make_unique<TCycleStats>();
        FTaskTimer->SetDurationHandler(
            [stats = FCycleStats.get()](std::chrono::nanoseconds duration) { stats->Add(duration); });
    }
    FLink = std::make_unique<TDeviceLink>(*FEndpoint, FOptions.MaxInterfaces);
    FLink->Doctor.SetAdapters(FAdapters.Addresses());
    FLink->Verifier.SetVerifySeconds(FOptions.VerifySeconds);
    if (!FOptions.JournalPath.isEmpty()) {
        FJournalFile = std::make_unique<TQtJournalFile>(FOptions.JournalPath);
        FJournal = std::make_unique<TUpdateJournal>(*FJournalFile);
        FLink->Verifier.SetJournal(FJournal.get());
    }
}

std::string TAppRoot::BenchStatsLine() const
{
    return FCycleStats ? FCycleStats->Line() : std::string();
}

TAppRoot::~TAppRoot()
{
    // The front end has let go of everything by now; stop the cycle before
    // the link it drives goes.
    FTaskTimer->Stop();
    FTaskTimer->SetDurationHandler({});
    FEndpoint->SetReadHandler({});
    FEndpoint->Close();
    FLink->Verifier.SetJournal(nullptr);
}
