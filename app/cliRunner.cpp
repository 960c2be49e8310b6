#include "app/cliRunner.h"

#include <algorithm>
#include <csignal>
#include <exception>
#include <filesystem>
#include <iostream>
#include <system_error>

#include <QEventLoop>
#include <QTimer>

#include "link/defines.h"
#include "link/logMain.h"
#include "store/firmwareDownload.h"
#include "store/firmwareManager.h"
#include "texts/language.h"

namespace {

volatile std::sig_atomic_t gSignal = 0;

extern "C" void OnCliSignal(int)
{
    gSignal = 1;
}

// The highest local version of a model, in the order the panel offers them
// (text order, letter case ignored): the one an update sends by default.
std::string HighestLocalVersion(std::uint8_t model)
{
    std::vector<std::string> versions;
    const std::string list = GetFirmwareCommaList(model);
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = list.find(',', start);
        const std::string entry = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!entry.empty()) {
            versions.push_back(entry);
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    auto lower = [](std::string text) {
        for (char& c : text) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return text;
    };
    std::stable_sort(versions.begin(), versions.end(),
                     [&](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
    return versions.empty() ? std::string() : versions.back();
}

} // namespace

void InstallCliSignalHandlers()
{
#if defined(SIGINT) && defined(SIGTERM)
    std::signal(SIGINT, OnCliSignal);
    std::signal(SIGTERM, OnCliSignal);
#endif
}

bool CliSignalReceived()
{
    return gSignal != 0;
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
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(FirmwarePath), error);
    if (!std::filesystem::is_directory(std::filesystem::path(FirmwarePath), error)) {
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
    } catch (const std::exception& e) {
        std::cerr << "zornflash-cli: " << e.what() << "\n";
        return false;
    }
    TDeviceLink& link = FRoot.Link();
    endpoint.SetReadHandler([&link](const TIdBytes& data, const std::string& peerIP) {
        try {
            link.Processor.GotResponse(data, peerIP);
        } catch (...) {
            // An error ends the handling of this datagram only.
        }
    });
    LogMain(lNetworkAdapterChanged + " " + endpoint.BindingLocalAddress());
    return true;
}

void TCliRunner::Cycle(std::chrono::milliseconds limit, const std::function<bool()>& step)
{
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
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
    timer.Start();
    if (limit.count() > 0) {
        deadline.start(limit);
    }
    loop.exec();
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
        i.LocalVersion = HighestLocalVersion(device.ModelIdentifier());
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
    bool failed = false;
    TLogSink previous = SetLogMainSink([&](const std::string& line) {
        failed = true; // the download writes to the main log only when a file cannot be written
        FReport.Log(line);
    });
    TFirmwareDownload download(FRoot.Http(), FRoot.Options().FirmwareServer, [&](const std::string& line) {
        if (line.rfind(lErrorAcessingHTTPResponse, 0) == 0) {
            failed = true;
        }
        FReport.Note(line);
        FRoot.WriteLogFile(line);
    });
    download.DownloadProcess();
    SetLogMainSink(std::move(previous));
    return failed ? 1 : 0;
}

int TCliRunner::Update()
{
    std::cerr << "zornflash-cli: update is not available in this build\n";
    return 2;
}

int TCliRunner::Doctor()
{
    std::cerr << "zornflash-cli: doctor is not available in this build\n";
    return 2;
}
