#include "app/cliRunner.h"

#include <algorithm>
#include <csignal>
#include <exception>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <locale>
#include <map>
#include <sstream>
#include <system_error>

#include <QEventLoop>
#include <QTimer>

#ifdef _WIN32
#include "app/consoleControl.h"
#endif
#include "app/cliProgress.h"
#include "fleet/batchProgress.h"
#include "fleet/updatePlan.h"
#include "link/defines.h"
#include "link/heldLocks.h"
#include "link/logMain.h"
#include "link/updateJournal.h"
#include "link/version.h"
#include "store/firmwareDownload.h"
#include "store/firmwareManager.h"
#include "texts/language.h"

namespace {

volatile std::sig_atomic_t gSignal = 0;

// seconds with one decimal and a point, whatever the locale.
std::string OneDecimal(double seconds)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::fixed << std::setprecision(1) << seconds;
    return text.str();
}

extern "C" void OnCliSignal(int)
{
    gSignal = 1;
}

// While a command updates: a journal row that cannot be written is told as
// it happens (the report's event) and counted for the exit status.
class TJournalErrors {
public:
    TJournalErrors(TUpdateJournal* journal, TCliReport& report)
        : FJournal(journal)
    {
        if (FJournal) {
            FJournal->OnError = [this, &report](const std::string& path, const std::string& error,
                                                const TUploadRecord& record) {
                FFailed = true;
                report.JournalError(path, error, record.IP, record.ID);
            };
        }
    }
    ~TJournalErrors()
    {
        if (FJournal) {
            FJournal->OnError = {};
        }
    }
    TJournalErrors(const TJournalErrors&) = delete;
    TJournalErrors& operator=(const TJournalErrors&) = delete;
    bool Failed() const { return FFailed; }

private:
    TUpdateJournal* FJournal;
    bool FFailed = false;
};

std::string KeyOf(const TBatchItem& item)
{
    return item.IP + "/" + item.ID;
}

std::string ModelName(std::uint8_t model)
{
    return IsKnownModel(model) ? KorvaneDeviceArray[model].Description : std::string();
}

// watch: an interface as its item shows it (the version it reported when it
// was taken, the version it is sent).
TCliInterface FromItem(const TBatchItem& item)
{
    TCliInterface i;
    i.IP = item.IP;
    i.ID = item.ID;
    i.ModelByte = item.Model;
    i.Model = ModelName(item.Model);
    i.Version = item.VersionBefore;
    i.LocalVersion = item.Version;
    return i;
}

std::string Joined(const std::vector<std::string>& texts)
{
    std::string out;
    for (const std::string& t : texts) {
        out += (out.empty() ? "" : ", ") + t;
    }
    return out;
}

} // namespace

#ifdef _WIN32
namespace {
// Made once and never freed: the console's handler may still wait on it
// while the process ends.
TEndRequest& ConsoleEnd()
{
    static TEndRequest* const request = new TEndRequest;
    return *request;
}
} // namespace
#endif

void InstallCliSignalHandlers()
{
#ifdef _WIN32
    // Ctrl+C, Ctrl+Break, the console closed, a log-off, a shut-down
    // (consoleControl.h).
    InstallConsoleControl(ConsoleEnd());
#elif defined(SIGINT) && defined(SIGTERM)
    std::signal(SIGINT, OnCliSignal);
    std::signal(SIGTERM, OnCliSignal);
#endif
#if defined(SIGHUP)
    // The terminal closed: ended as by Ctrl-C, the interfaces unlocked.
    std::signal(SIGHUP, OnCliSignal);
#endif
}

bool CliSignalReceived()
{
#ifdef _WIN32
    return ConsoleEnd().Requested();
#else
    return gSignal != 0;
#endif
}

void CliRunReleased()
{
#ifdef _WIN32
    ConsoleEnd().Released();
#endif
}

TCliRunner::TCliRunner(TAppRoot& root, const TCliArguments& args, TCliReport& report)
    : FRoot(root)
    , FArgs(args)
    , FReport(report)
{
}

TCliRunner::~TCliRunner()
{
    FRoot.TaskTimer().Stop();
    FRoot.TaskTimer().SetTask({});
    FRoot.Endpoint().SetReadHandler({});
}

int TCliRunner::Run()
{
    // The firmware folder exists from the start, as for the window.
    if (!MakeFirmwareFolder()) {
        std::cerr << "zornflash-cli: " << lErrorDisk << " (" << FirmwarePath << ")\n";
        return 1;
    }
    switch (FArgs.Command) {
    case TCliCommand::Discover:
        return Discover();
    case TCliCommand::Download:
        return Download();
    case TCliCommand::ResetIP:
        return ResetIP();
    case TCliCommand::Update:
        return Update();
    case TCliCommand::Doctor:
        return Doctor();
    case TCliCommand::Release:
        return Release();
    case TCliCommand::Watch:
        return Watch();
    case TCliCommand::None:
        break;
    }
    return 2;
}

bool TCliRunner::OpenEndpoint()
{
    TUdpEndpoint& endpoint = FRoot.Endpoint();
    try {
        if (FArgs.Adapter.empty()) {
            endpoint.BindingLocalAddress();
        } else {
            endpoint.Reopen(FArgs.Adapter);
        }
    } catch (const EUdpError& e) {
        // Who holds the port, then the system's own words.
        std::cerr << "zornflash-cli: "
                  << (e.PortHeld() ? FillText(lPortHeld, {std::to_string(endpoint.DefaultPort())}) + " "
                                   : std::string())
                  << e.what() << "\n";
        return false;
    } catch (const std::exception& e) {
        std::cerr << "zornflash-cli: " << e.what() << "\n";
        return false;
    }
    TDeviceLink& link = FRoot.Link();
    // An error ends the handling of its datagram only; the endpoint logs it.
    endpoint.SetReadHandler([&link](const TIdBytes& data, const std::string& peerIP, const TReceiveInfo& info) {
        link.Processor.GotResponse(data, peerIP, info);
    });
    link.ListeningOn(FRoot.Adapters().Addresses(), endpoint.BindingLocalAddress(), true);
    AdoptHeldLocks();
    return true;
}

void TCliRunner::AdoptHeldLocks()
{
    THeldLocks* held = FRoot.HeldLocks();
    if (!held) {
        return;
    }
    // The port is ours now: no other program of ours writes the file.
    held->Adopt();
    if (FArgs.Command != TCliCommand::Release) {
        NoteHeldLocks(held->LeftOver().size(), held->PreviousWritten());
    }
}

void TCliRunner::NoteHeldLocks(std::size_t count, std::chrono::system_clock::time_point written)
{
    if (count == 0 || FHeldLocksNoted) {
        return;
    }
    FHeldLocksNoted = true;
    FReport.Log(FillText(lCliHeldLocksNote, {std::to_string(count), TUpdateJournal::LocalTime(written)}), true);
}

int TCliRunner::Release()
{
    if (!OpenEndpoint()) {
        return 3;
    }
    std::vector<TCliRelease> shown;
    if (THeldLocks* held = FRoot.HeldLocks()) {
        for (const THeldLocks::TReleased& r : held->ReleaseLeftOver(FRoot.Endpoint())) {
            shown.push_back({r.IP, r.ID, r.Sent, r.Error});
        }
    }
    const bool all = std::all_of(shown.begin(), shown.end(), [](const TCliRelease& r) { return r.Sent; });
    const int code = all ? 0 : 1;
    FReport.Released(shown, code);
    return code;
}

void TCliRunner::Cycle(std::chrono::milliseconds limit, const std::function<bool()>& step)
{
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    TTaskTimer& timer = FRoot.TaskTimer();
    std::string lastError;
    timer.SetTask(
        [&] {
            if (CliSignalReceived()) {
                FInterrupted = true;
                loop.quit();
                return;
            }
            if (step()) {
                loop.quit();
            }
        },
        [&](const std::string& message) {
            // An error that ends a cycle early is logged once, like the window does.
            if (message != lastError) {
                lastError = message;
                LogMain(message);
            }
        });
#ifdef _WIN32
    // The console's handler ends the loop itself, from its own thread: on
    // Windows a steady stream of datagrams (an upload driven by the
    // interface's replies) keeps the loop so busy that neither the timer's
    // ticks (and with them the poll above) nor calls queued to the loop come
    // for many seconds, while the upload goes on. QEventLoop::quit only sets
    // the loop's flag and wakes its dispatcher, which it checks between two
    // messages. A request that came before this cycle ends it at its start.
    ConsoleEnd().SetWake([&loop] { loop.quit(); });
    const bool endedBefore = CliSignalReceived();
#endif
    timer.Start();
    if (limit.count() > 0) {
        deadline.start(limit);
    }
#ifdef _WIN32
    if (!endedBefore) {
        loop.exec();
    }
    // Not called any more once set empty: the loop may go.
    ConsoleEnd().SetWake({});
    if (CliSignalReceived()) {
        FInterrupted = true;
    }
#else
    loop.exec();
#endif
    timer.Stop();
    deadline.stop();
}

TCliInterface TCliRunner::Describe(const TKorvaneDevice& device) const
{
    TCliInterface i;
    i.IP = device.IP();
    i.ID = device.GetIDAsText();
    i.ModelByte = device.ModelIdentifier();
    i.Model = IsKnownModel(device.ModelIdentifier()) ? KorvaneDeviceArray[device.ModelIdentifier()].Description : "";
    i.Version = device.CurrentVersion();
    try {
        i.LocalVersion = OfferedFirmwareVersion(device.ModelIdentifier());
    } catch (const std::exception&) {
        i.LocalVersion.clear();
    }
    return i;
}

int TCliRunner::Discover()
{
    if (!OpenEndpoint()) {
        return 3;
    }
    TDeviceLink& link = FRoot.Link();
    // Only the pinger runs: the records of the interfaces that answer are
    // never stepped, so nothing is locked.
    Cycle(std::chrono::seconds(FArgs.Seconds), [&] {
        link.PingSender.Process();
        return false;
    });
    std::vector<TCliInterface> found;
    for (std::size_t i = 0; i < link.Devices.Count(); ++i) {
        found.push_back(Describe(link.Devices.Items(i)));
        FReport.Found(found.back());
    }
    FReport.FoundTable(found);
    return FInterrupted ? 130 : 0;
}

int TCliRunner::ResetIP()
{
    if (!OpenEndpoint()) {
        return 3;
    }
    TDeviceLink& link = FRoot.Link();
    wpResetIPTo30 = true;
    Cycle(std::chrono::seconds(FArgs.Seconds), [&] {
        link.PingSender.Process();
        return false;
    });
    wpResetIPTo30 = false;
    FReport.Note(lIPReset);
    return FInterrupted ? 130 : 0;
}

int TCliRunner::Download()
{
    // The download does not hold the port, so it only looks at the file.
    if (THeldLocks* held = FRoot.HeldLocks()) {
        if (const std::optional<THeldLockFile> file = held->Peek()) {
            NoteHeldLocks(file->Locks.size(), file->Written);
        }
    }
    // The download writes to the main log only when a file cannot be
    // written: always told.
    TLogSink previous = SetLogMainSink([&](const std::string& line) {
        FReport.Log(line, true);
        FRoot.WriteLogFile(line);
    });
    // Quiet: the failures (a line that comes with one more failed request)
    // and the final count only.
    int failedSoFar = 0;
    const TFirmwareDownload* running = nullptr;
    TFirmwareDownload download(FRoot.Http(), FRoot.Options().FirmwareServer, [&](const std::string& line) {
        const int failed = running ? running->Result().FailedRequests : 0;
        const bool failure = failed != failedSoFar;
        failedSoFar = failed;
        if (!FReport.Quiet() || failure || line.rfind(lDownloadEnded, 0) == 0) {
            FReport.Note(line);
        }
        FRoot.WriteLogFile(line);
    });
    running = &download;
    download.DownloadProcess();
    SetLogMainSink(std::move(previous));
    return download.Result().Failed() ? 1 : 0;
}

int TCliRunner::Update()
{
    if (!OpenEndpoint()) {
        return 3;
    }
    TFleetCore& core = FRoot.Core();
    TBatchRunner& runner = core.Runner;
    // A row that cannot be written is told as it happens and ends the run
    // with an exit status of its own.
    const TJournalErrors journalErrors(FRoot.Journal(), FReport);
    // Only the records of the chosen interfaces are ever stepped: no other
    // interface is asked for its lock. While discovering, none is.
    runner.StepOnlyChosen();
    Cycle(std::chrono::seconds(FArgs.Seconds), [&] {
        core.Tasks();
        return false;
    });
    if (FInterrupted) {
        runner.Finish();
        return 130;
    }

    TPlanChoice choice;
    switch (FArgs.Selection) {
    case TCliSelection::ByIP:
        choice.Mode = TPlanChoice::TMode::ByIP;
        choice.Targets = FArgs.IPs;
        break;
    case TCliSelection::ByID:
        choice.Mode = TPlanChoice::TMode::ByID;
        choice.Targets = FArgs.IDs;
        break;
    case TCliSelection::AllOutdated:
    case TCliSelection::None:
        choice.Mode = TPlanChoice::TMode::AllOutdated;
        break;
    }
    choice.Version = FArgs.Version;
    choice.RequireReady = false; // the chosen ones are locked after planning
    choice.AllowOlder = FArgs.AllowOlder;
    const TUpdatePlan plan = runner.Plan(choice);
    TBatchOutcome outcome;
    outcome.ByName = choice.Mode != TPlanChoice::TMode::AllOutdated;
    outcome.Planned = !plan.Updates().empty();
    outcome.Listed = core.Link.Devices.Count();
    outcome.Newer = plan.SkippedFor(TPlanSkip::Newer);
    // The local files the plan left out for a version that is no version.
    for (const TPlanNotVersion& n : plan.NotVersions()) {
        FReport.NotAVersion(ModelName(n.Model), n.Model, n.Version);
    }

    // The local versions of a model, in the panel's order, read once per model.
    std::map<std::uint8_t, std::vector<std::string>> localVersions;
    const auto available = [&localVersions](std::uint8_t model) {
        auto it = localVersions.find(model);
        if (it == localVersions.end()) {
            std::vector<std::string> versions;
            if (IsKnownModel(model)) {
                versions = SortedVersions(GetFirmwareCommaList(model));
            }
            it = localVersions.emplace(model, std::move(versions)).first;
        }
        return it->second;
    };

    // Every result is printed as it comes and kept for the summary.
    std::vector<TCliResult> results;
    // The models of the results no-firmware without a local file at all: the
    // folder and the way to fill it are said once, after the results.
    std::vector<std::uint8_t> emptyModels;
    const auto report = [&](const TCliResult& r) {
        FReport.Result(r);
        results.push_back(r);
        if (r.Result == TBatchResult::NoFirmware && r.Available && r.Available->empty() &&
            std::find(emptyModels.begin(), emptyModels.end(), r.Interface.ModelByte) == emptyModels.end()) {
            emptyModels.push_back(static_cast<std::uint8_t>(r.Interface.ModelByte));
        }
    };
    for (const std::string& target : plan.NotFound()) {
        TCliResult r;
        (choice.Mode == TPlanChoice::TMode::ByIP ? r.Interface.IP : r.Interface.ID) = target;
        r.Result = TBatchResult::NotFound;
        report(r);
    }
    for (const TPlanEntry& e : plan.Skipped()) {
        if (*e.Skip == TPlanSkip::NotChosen) {
            continue;
        }
        ++outcome.ChosenSkipped;
        if (!outcome.ByName && *e.Skip == TPlanSkip::AlreadyCurrent) {
            continue; // --all-outdated: not outdated, so not chosen
        }
        TCliResult r;
        r.Interface = Describe(*e.Device);
        r.Result = BatchResultOf(*e.Skip);
        if (r.Result == TBatchResult::NoFirmware) {
            // Which versions there are for its model instead.
            r.Available = available(e.Model);
            std::string list;
            for (const std::string& v : *r.Available) {
                list += (list.empty() ? "" : ", ") + v;
            }
            r.Detail = list.empty() ? lCliNoLocalVersion : FillText(lCliLocalVersions, {list});
        } else if (r.Result == TBatchResult::Newer) {
            // Nothing sent: it runs a version after the one offered.
            r.Available = available(e.Model);
            r.Detail = FillText(FArgs.Version.empty() ? lCliNewerThanLocal : lCliNewerThanAsked, {e.Version});
        }
        report(r);
    }
    if (outcome.Planned) {
        RunBatch(plan, report);
    } else {
        runner.Finish();
    }
    if (!emptyModels.empty()) {
        std::sort(emptyModels.begin(), emptyModels.end());
        std::vector<std::string> names;
        for (const std::uint8_t m : emptyModels) {
            names.push_back(ModelName(m));
        }
        FReport.Note(FillText(lCliNoFirmwareFolder, {FirmwarePath, Joined(names)}));
    }

    // The batch runner's rules make the exit status of the results.
    for (const TCliResult& r : results) {
        outcome.Results.push_back(r.Result);
    }
    outcome.Interrupted = FInterrupted;
    outcome.JournalFailed = journalErrors.Failed();
    const TBatchVerdict verdict = BatchVerdict(outcome);
    switch (verdict.Note) {
    case TBatchNote::None:
        break;
    case TBatchNote::NoneFound:
        FReport.Note(lCliNoneFound);
        break;
    case TBatchNote::NothingUpdated:
        FReport.Note(lCliNothingUpdated);
        break;
    case TBatchNote::NothingOutdated:
        FReport.Note(FillText(lCliNothingOutdated, {std::to_string(plan.SkippedFor(TPlanSkip::AlreadyCurrent)),
                                                    std::to_string(outcome.Newer)}));
        break;
    case TBatchNote::NothingToDo:
        FReport.Note(lCliNothingToDo);
        break;
    }
    FReport.Summary(results, verdict.ExitCode, runner.Retried());
    return verdict.ExitCode;
}

void TCliRunner::Follow(TCliBatchProgress& progress, const std::function<TCliInterface(const TBatchItem&)>& interfaceOf,
                        const std::function<void(const TCliResult&)>& report)
{
    TBatchRunner& runner = FRoot.Core().Runner;
    runner.OnStarted = [&progress, interfaceOf, this](const TBatchItem& item) {
        progress.Opened(KeyOf(item), item.Lines);
        FReport.Started(interfaceOf(item), item.Version, item.Lines);
    };
    runner.OnProgress = [&progress, interfaceOf, this](const TBatchItem& item, std::int32_t line, std::int32_t lines) {
        progress.Sent(KeyOf(item), line);
        FReport.Progress(interfaceOf(item), line, lines);
    };
    runner.OnRetry = [&progress, interfaceOf, this](const TBatchItem& item, TBatchResult ended,
                                                    std::chrono::milliseconds pause) {
        progress.Retried(KeyOf(item));
        TCliResult r;
        r.Interface = interfaceOf(item);
        r.Result = ended;
        const auto seconds = static_cast<int>((pause.count() + 500) / 1000);
        FReport.Retry(r.Interface, r, seconds, item.Attempt, FRoot.Core().Runner.Retries() + 1);
    };
    runner.OnResult = [&progress, interfaceOf, report](const TBatchItem& item) {
        progress.Ended(KeyOf(item));
        TCliResult r;
        r.Interface = interfaceOf(item);
        r.Result = *item.Result;
        r.Seconds = item.Seconds;
        if (item.Upload) {
            r.VersionSent = item.Upload->VersionSent;
            r.ReportedVersion = item.Upload->VersionReported;
            r.Lines = item.Upload->Lines;
        } else {
            r.VersionSent = item.Version;
        }
        if (item.LockNotGranted) {
            r.Detail = FillText(lCliLockNotGranted, {OneDecimal(item.Seconds)});
            r.DetailWord = "lock-not-granted";
        }
        report(r);
    };
}

void TCliRunner::Unfollow()
{
    TBatchRunner& runner = FRoot.Core().Runner;
    runner.OnStarted = {};
    runner.OnProgress = {};
    runner.OnRetry = {};
    runner.OnResult = {};
}

void TCliRunner::ShowProgress(TCliBatchProgress& progress)
{
    const auto now = TCliBatchProgress::TClock::now();
    for (const TBatchItem& item : FRoot.Core().Runner.Items()) {
        if (!item.Ended && !progress.Knows(KeyOf(item))) {
            progress.Taken(KeyOf(item), item.File, now);
        }
    }
    FReport.Overall(BatchProgressText(progress.At(now)));
}

std::exception_ptr TCliRunner::BatchCycle(TCliBatchProgress& progress)
{
    std::exception_ptr failure;
    try {
        FRoot.Core().Tasks();
    } catch (...) {
        failure = std::current_exception();
    }
    // Replies that came meanwhile leave the system's buffer before the
    // output is written.
    FRoot.Endpoint().Drain();
    ShowProgress(progress);
    FReport.Redraw();
    return failure;
}

void TCliRunner::RunBatch(const TUpdatePlan& plan, const std::function<void(const TCliResult&)>& report)
{
    TBatchRunner& runner = FRoot.Core().Runner;
    // The uploads are the batch runner's: it locks each chosen interface,
    // starts it as "Start update" does once it waits for its start, follows
    // it to its result (trying it again when it ended retryably) and
    // releases what it locked. Here they are shown.
    std::map<std::pair<std::string, std::string>, TCliInterface> shown;
    for (const TPlanEntry& e : plan.Updates()) {
        shown.emplace(std::make_pair(e.IP, e.ID), Describe(*e.Device));
    }
    const auto interfaceOf = [&shown](const TBatchItem& item) { return shown.at({item.IP, item.ID}); };
    TCliBatchProgress progress;
    Follow(progress, interfaceOf, report);
    runner.SetRetries(FArgs.Retries);
    runner.StartLocking(plan);
    ShowProgress(progress);
    Cycle(std::chrono::milliseconds(0), [&] {
        // An interface that cannot be reached is reported (once) by Cycle;
        // the others go on.
        const std::exception_ptr failure = BatchCycle(progress);
        if (failure && runner.Running()) {
            std::rethrow_exception(failure);
        }
        return !runner.Running();
    });
    if (FInterrupted) {
        // Signals meanwhile only set the flag again.
        runner.Interrupt();
    }
    runner.Finish();
    Unfollow();
    SettleReleases();
}

int TCliRunner::Watch()
{
    if (!OpenEndpoint()) {
        return 3;
    }
    TBatchRunner& runner = FRoot.Core().Runner;
    const TJournalErrors journalErrors(FRoot.Journal(), FReport);
    // Only the interfaces the watch takes are ever asked for their lock.
    runner.StepOnlyChosen();
    runner.SetRetries(FArgs.Retries);
    TPlanChoice choice;
    choice.Mode = TPlanChoice::TMode::AllOutdated;
    choice.Models = FArgs.Models;
    std::vector<std::uint8_t> models = FArgs.Models;
    if (models.empty()) {
        for (std::size_t m = 0; m < KorvaneDeviceArray.size(); ++m) {
            models.push_back(static_cast<std::uint8_t>(m));
        }
    }
    std::vector<std::string> names;
    for (const std::uint8_t m : models) {
        names.push_back(ModelName(m));
    }
    FReport.SetStation(true);
    FReport.Note(FillText(lCliWatchStarted, {Joined(names), std::to_string(FArgs.Retries)}));
    TCliBatchProgress progress;
    Follow(progress, FromItem, [this](const TCliResult& r) { FReport.Result(r); });
    runner.Watch(choice, true);
    const auto countEvery = std::chrono::seconds(FArgs.CountEvery);
    auto lastCount = std::chrono::steady_clock::now();
    int cycles = 0;
    Cycle(std::chrono::milliseconds(0), [&] {
        const std::exception_ptr failure = BatchCycle(progress);
        if (++cycles >= kWatchCycles) {
            cycles = 0;
            TellFolder(models);
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - lastCount >= countEvery) {
            lastCount = now;
            FReport.WatchCount(static_cast<std::size_t>(std::count_if(
                runner.Items().begin(), runner.Items().end(), [](const TBatchItem& item) { return !item.Ended; })));
        }
        if (failure) {
            std::rethrow_exception(failure); // logged once by Cycle; the watch goes on
        }
        return false;
    });
    // Only a signal ends the loop: every interface being updated (or locked
    // for it) is released as update releases it, with its journal row.
    runner.StopWatching();
    runner.Interrupt();
    runner.Finish();
    Unfollow();
    SettleReleases();
    const int code = journalErrors.Failed() ? kBatchExitJournal : kBatchExitGood;
    FReport.WatchStopped(code);
    return code;
}

void TCliRunner::TellFolder(const std::vector<std::uint8_t>& models)
{
    std::set<std::uint8_t> present;
    const TKorvaneDevices& devices = FRoot.Link().Devices;
    for (std::size_t i = 0; i < devices.Count(); ++i) {
        present.insert(devices.Items(i).ModelIdentifier());
    }
    std::vector<std::string> empty;
    for (const std::uint8_t m : models) {
        if (present.count(m) == 0 || !IsKnownModel(m)) {
            continue;
        }
        bool any = false;
        for (const std::string& version : SortedVersions(GetFirmwareCommaList(m))) {
            if (TVersion::IsReported(version)) {
                any = true;
            } else if (FToldNotVersions.emplace(m, version).second) {
                FReport.NotAVersion(ModelName(m), m, version);
            }
        }
        if (!any && FToldNoFirmware.insert(m).second) {
            empty.push_back(ModelName(m));
        }
    }
    if (!empty.empty()) {
        FReport.Note(FillText(lCliNoFirmwareFolder, {FirmwarePath, Joined(empty)}));
    }
}

void TCliRunner::SettleReleases()
{
    // The interfaces released are watched until they answer discovery again
    // (their opUnlock sent again when they do not), about 11 s at the most;
    // no record is stepped meanwhile, so nothing new is locked.
    TDeviceLink& link = FRoot.Link();
    if (!FInterrupted && link.Watch.Count() != 0) {
        const auto steps = link.Cycle.Steps;
        link.Cycle.Steps = [](const TKorvaneDevice&) { return false; };
        // A release still unsent (the adapter down) is waited for up to a
        // minute longer: it goes out as soon as the endpoint can send.
        const auto settle =
            (TReleaseWatch::kFirstWait + TReleaseWatch::kMaxResends * TReleaseWatch::kResendWait + 20) * kTaskPeriod;
        const auto unsentLimit = settle + std::chrono::seconds(60);
        const auto start = std::chrono::steady_clock::now();
        Cycle(std::chrono::duration_cast<std::chrono::milliseconds>(unsentLimit + std::chrono::seconds(1)), [&] {
            link.Cycle.Tasks();
            FRoot.Endpoint().Drain();
            const auto elapsed = std::chrono::steady_clock::now() - start;
            return link.Watch.Count() == 0 || (elapsed >= settle && link.Watch.UnsentCount() == 0) ||
                   elapsed >= unsentLimit;
        });
        link.Cycle.Steps = steps;
    }
    // What could not be sent is tried once more; the rows still waiting for
    // a verdict are written.
    link.Watch.SendUnsent();
    link.Verifier.EndWaiting();
}

int TCliRunner::Doctor()
{
    if (!OpenEndpoint()) {
        return 3;
    }
    TDeviceLink& link = FRoot.Link();
    // The findings are printed (and kept in the log file) as they come; no
    // record is stepped, so nothing is locked.
    link.Doctor.LogFindings = false;
    link.Doctor.OnFinding = [this](const TAddressFinding& f) {
        FReport.Finding({std::string(FindingWord(f.Kind)), f.IP, f.ID, f.Text});
        FRoot.WriteLogFile(f.Text);
    };
    link.Cycle.Steps = [](const TKorvaneDevice&) { return false; };
    Cycle(std::chrono::seconds(FArgs.Seconds), [&] {
        link.Cycle.Tasks();
        return false;
    });
    if (!FInterrupted && link.Devices.Count() == 0) {
        // Silence is a finding too: nothing on the networks listened on.
        link.Doctor.NoAnswer(FArgs.Seconds);
    }
    link.Cycle.Steps = {};
    link.Doctor.OnFinding = {};
    link.Doctor.LogFindings = true;
    if (FInterrupted) {
        return 130;
    }
    const std::size_t count = link.Doctor.FindingCount();
    const int code = count == 0 ? 0 : 1;
    if (count == 0 && FReport.Form() != TCliReport::TForm::Json) {
        FReport.Note(FillText(lCliDoctorClear, {std::to_string(link.Devices.Count())}));
    }
    FReport.Findings(count, code);
    return code;
}
