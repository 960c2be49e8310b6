#include "store/firmwareDownload.h"

#include <cerrno>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "link/defines.h"
#include "link/logMain.h"
#include "store/firmwareManager.h"
#include "store/nameList.h"
#include "store/safeFile.h"
#include "texts/language.h"
#include "texts/utf8.h"

namespace {

namespace fs = std::filesystem;

// The local path for name when it lies directly in the firmware folder.
std::optional<fs::path> LocalPathOf(const std::string& name)
{
    if (!IsSafeName(name)) {
        return std::nullopt;
    }
    fs::path folder = PathFromUtf8(FirmwarePath);
    const fs::path leaf = PathFromUtf8(name);
    const fs::path target = folder / leaf;
    if (!folder.has_filename()) {
        folder = folder.parent_path();
    }
    if (target.parent_path() != folder || target.filename() != leaf) {
        return std::nullopt;
    }
    return target;
}

// What the network said of a failed request, in the current language; ""
// when it said nothing more than the failure's kind.
std::string CauseText(THttpCause cause)
{
    switch (cause) {
    case THttpCause::None:
        return {};
    case THttpCause::HostNotFound:
        return lHttpHostNotFound;
    case THttpCause::ConnectionRefused:
        return lHttpConnectionRefused;
    case THttpCause::ConnectionClosed:
        return lHttpConnectionClosed;
    case THttpCause::NetworkUnreachable:
        return lHttpNetworkUnreachable;
    case THttpCause::BadReply:
        return lHttpBadReply;
    }
    return {};
}

// The reason of a failed request, in the current language (the HTTP
// library's own text stays out of it).
std::string ReasonOf(const EHttpError& e, std::uint64_t maxBody)
{
    std::string reason;
    switch (e.Kind) {
    case THttpFailure::BadAddress:
        reason = lHttpBadAddress;
        break;
    case THttpFailure::NoConnection:
        reason = lHttpNoConnection;
        break;
    case THttpFailure::Timeout:
        reason = lHttpTimeout;
        break;
    case THttpFailure::Deadline:
        reason = lHttpDeadline;
        break;
    case THttpFailure::Status:
        reason = lHttpStatus;
        break;
    case THttpFailure::Redirect:
        reason = lHttpRedirect;
        break;
    case THttpFailure::CutOff:
        reason = lHttpCutOff;
        break;
    case THttpFailure::TooLarge:
        reason = lHttpTooLarge + " " + std::to_string(maxBody);
        break;
    case THttpFailure::Refused:
        reason = lHttpBodyRefused;
        break;
    }
    const std::string cause = CauseText(e.Cause);
    if (!cause.empty()) {
        reason += " (" + cause + ")";
    }
    return reason;
}

// The line of a firmware file that could not be written: lErrorFileInUse,
// the name, and why, when the system said.
std::string FileInUseLine(const std::string& name, const std::error_code& error)
{
    std::string line = lErrorFileInUse + " " + name;
    if (error) {
        line += " (" + WriteFailureReason(error) + ")";
    }
    return line;
}

} // namespace

TFirmwareDownload::TFirmwareDownload(THttpClient& http, const TFirmwareServer& server, TLog log, TDownloadBounds bounds)
    : FHttp(http)
    , FServer(server)
    , FLog(std::move(log))
    , FBounds(bounds)
{
}

std::string WriteFailureReason(const std::error_code& error)
{
    const std::error_condition condition = error.default_error_condition();
    if (condition == std::errc::no_space_on_device) {
        return lFileDiskFull;
    }
    if (condition == std::errc::read_only_file_system) {
        return lFileReadOnly;
    }
    if (condition == std::errc::permission_denied || condition == std::errc::operation_not_permitted) {
        return lFileNoPermission;
    }
    if (condition == std::errc::no_such_file_or_directory) {
        return lFileNotFound;
    }
#if defined(EDQUOT) && !defined(_WIN32)
    // No std::errc of its own: the number is compared, from errno or from
    // the system.
    if (error.value() == EDQUOT &&
        (error.category() == std::generic_category() || error.category() == std::system_category())) {
        return lFileQuota;
    }
#endif
    return error.message();
}

std::string TFirmwareDownload::FailureLine(const std::exception& e) const
{
    // The row's folder, as always; then what was asked for and why it failed.
    std::string line = lErrorAcessingHTTPResponse + " " + FCurrentServer + " - " + FCurrentAddress + ":";
    if (const auto* http = dynamic_cast<const EHttpError*>(&e)) {
        if (http->Status != 0) {
            line += " " + std::to_string(http->Status);
        }
        return line + " " + ReasonOf(*http, FCurrentMaxBody);
    }
    return line + " " + e.what();
}

int TFirmwareDownload::DownloadProcess()
{
    FTotalDownloadedFiles = 0;
    FResult = {};
    std::vector<std::string> sl;
    for (std::size_t id = 0; id < KorvaneDeviceArray.size() && !Stopped(); ++id) {
        const int row = static_cast<int>(id);
        FCurrentServer = FServer.ServerAddress(row);
        FCurrentAddress = FCurrentServer;
        FCurrentMaxBody = 0;
        try {
            DownloadList(row, sl);
            DownloadFiles(row, sl);
        } catch (const std::exception& e) {
            if (Stopped()) {
                break; // cut off by the stop: no failure of the server's
            }
            ++FResult.FailedRequests;
            FLog(FailureLine(e));
        } catch (...) {
            if (Stopped()) {
                break;
            }
            ++FResult.FailedRequests;
            FLog(lErrorAcessingHTTPResponse + " " + FCurrentServer);
        }
    }
    sl.clear();
    if (Stopped()) {
        FResult.Written = FTotalDownloadedFiles;
        return FTotalDownloadedFiles;
    }
    FLog(lDownloadEnded + " " + std::to_string(FTotalDownloadedFiles));
    FResult.Written = FTotalDownloadedFiles;
    return FTotalDownloadedFiles;
}

void TFirmwareDownload::DownloadList(int id, std::vector<std::string>& sl)
{
    const std::string address = FServer.ServerAddress(id) + "files.php";
    const TKorvaneDeviceTypeRec& model = KorvaneDeviceArray[static_cast<std::size_t>(id)];
    FLog(lSearchingFilesFor + model.Description + "...");
    FCurrentAddress = address;
    FCurrentMaxBody = FBounds.MaxListSize;
    const THttpReply reply = FHttp.GetBody(address, THttpBounds{FBounds.ListDeadline, FBounds.MaxListSize});
    if (reply.Status == 200) {
        sl = ReadNameList(reply.Body);
        std::erase_if(sl, [&](const std::string& name) { return !BelongsToModel(name, model.Filename); });
        FLog(std::to_string(sl.size()) + " " + lFilesFound);
    } else {
        sl.clear();
        ++FResult.FailedRequests;
        FLog(lErrorAcessingHTTPResponse + " " + address + " " + std::to_string(reply.Status));
    }
}

void TFirmwareDownload::DownloadFiles(int id, const std::vector<std::string>& sl)
{
    for (const std::string& name : sl) {
        if (Stopped()) {
            return;
        }
        const std::optional<fs::path> local = LocalPathOf(name);
        if (!local) {
            // Never fetched: it could not be written inside the firmware folder.
            ++FResult.FilesNotWritten;
            LogMain(lErrorFileInUse + " " + name);
            continue;
        }
        const std::string address = FServer.FileAddress(id, name);
        FLog(lDoingDownload + " " + name);
        FCurrentAddress = address;
        FCurrentMaxBody = FBounds.MaxFileSize;

        // The body goes into the temporary file as it arrives. A file that
        // cannot be written is still asked for, as every listed file is; its
        // body is refused at its first piece.
        TSafeFileWriter writer;
        bool writable = writer.Open(*local);
        const THttpSink sink = [&writer, &writable](std::string_view piece) {
            writable = writable && writer.Write(piece);
            return writable;
        };
        int status = 0;
        try {
            status = FHttp.Get(address, THttpBounds{FBounds.FileDeadline, FBounds.MaxFileSize}, sink);
        } catch (const EHttpError& e) {
            if (e.Kind != THttpFailure::Refused || writable) {
                throw; // the row ends here; the writer removes its temporary file
            }
            // Refused by the sink: the request itself went well.
            status = e.Status;
        }
        if (status == 200) {
            if (writable && writer.Commit()) {
                ++FTotalDownloadedFiles;
            } else {
                ++FResult.FilesNotWritten;
                LogMain(FileInUseLine(name, writer.Error()));
            }
        } else {
            ++FResult.FailedRequests;
            FLog(lErrorAcessingHTTPResponse + " " + address + " " + std::to_string(status));
        }
        writer.Abort();
    }
}
