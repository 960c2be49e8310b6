#include "store/firmwareDownload.h"

#include <filesystem>
#include <optional>
#include <utility>

#include "link/defines.h"
#include "link/logMain.h"
#include "store/firmwareManager.h"
#include "store/nameList.h"
#include "store/safeFile.h"
#include "texts/language.h"

namespace {

namespace fs = std::filesystem;

// The local path for name when it lies directly in the firmware folder.
std::optional<fs::path> LocalPathOf(const std::string& name)
{
    if (!IsSafeName(name)) {
        return std::nullopt;
    }
    fs::path folder(FirmwarePath);
    const fs::path target = folder / fs::path(name);
    if (!folder.has_filename()) {
        folder = folder.parent_path();
    }
    if (target.parent_path() != folder || target.filename() != fs::path(name)) {
        return std::nullopt;
    }
    return target;
}

} // namespace

TFirmwareDownload::TFirmwareDownload(THttpClient& http, const TFirmwareServer& server, TLog log)
    : FHttp(http)
    , FServer(server)
    , FLog(std::move(log))
{
}

int TFirmwareDownload::DownloadProcess()
{
    FTotalDownloadedFiles = 0;
    std::vector<std::string> sl;
    for (std::size_t id = 0; id < KorvaneDeviceArray.size(); ++id) {
        const int row = static_cast<int>(id);
        try {
            DownloadList(row, sl);
            DownloadFiles(row, sl);
        } catch (...) {
            FLog(lErrorAcessingHTTPResponse + " " + FServer.ServerAddress(row));
        }
    }
    sl.clear();
    FLog(lDownloadEnded + " " + std::to_string(FTotalDownloadedFiles));
    return FTotalDownloadedFiles;
}

void TFirmwareDownload::DownloadList(int id, std::vector<std::string>& sl)
{
    const std::string address = FServer.ServerAddress(id) + "files.php";
    const TKorvaneDeviceTypeRec& model = KorvaneDeviceArray[static_cast<std::size_t>(id)];
    FLog(lSearchingFilesFor + model.Description + "...");
    const THttpReply reply = FHttp.Get(address);
    if (reply.Status == 200) {
        sl = ReadNameList(reply.Body);
        std::erase_if(sl, [&](const std::string& name) { return !BelongsToModel(name, model.Filename); });
        FLog(std::to_string(sl.size()) + " " + lFilesFound);
    } else {
        sl.clear();
        FLog(lErrorAcessingHTTPResponse + " " + address + " " + std::to_string(reply.Status));
    }
}

void TFirmwareDownload::DownloadFiles(int id, const std::vector<std::string>& sl)
{
    for (const std::string& name : sl) {
        const std::optional<fs::path> local = LocalPathOf(name);
        if (!local) {
            // Never fetched: it could not be written inside the firmware folder.
            LogMain(lErrorFileInUse + " " + name);
            continue;
        }
        const std::string address = FServer.FileAddress(id, name);
        FLog(lDoingDownload + " " + name);
        const THttpReply reply = FHttp.Get(address);
        if (reply.Status == 200) {
            if (ReplaceFile(*local, reply.Body)) {
                ++FTotalDownloadedFiles;
            } else {
                LogMain(lErrorFileInUse + " " + name);
            }
        } else {
            FLog(lErrorAcessingHTTPResponse + " " + address + " " + std::to_string(reply.Status));
        }
    }
}
