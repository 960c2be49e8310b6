#pragma once
// The download of firmware files from the maker's web server into the
// firmware folder: for each model, its list "files.php", then every listed
// file of the model. Standard C++; the dialog TfrmDownloadFirmwares runs it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/httpClient.h"
#include "store/serverAddress.h"

// The bounds of the download's requests (on top of the HTTP client's connect
// and idle times).
struct TDownloadBounds {
    std::chrono::milliseconds ListDeadline = std::chrono::seconds(30);
    std::chrono::milliseconds FileDeadline = std::chrono::minutes(2);
    std::uint64_t MaxListSize = 1024 * 1024;      // bytes
    std::uint64_t MaxFileSize = 32 * 1024 * 1024; // bytes
};

// Why a firmware file could not be written, in the current language: a full
// disk, a read-only file system, no permission, a disk quota, a missing
// folder; any other error in the system's own words.
std::string WriteFailureReason(const std::error_code& error);

// What a whole download came to.
struct TDownloadResult {
    int Written = 0;         // files written into the firmware folder
    int FailedRequests = 0;  // lists or files whose request failed (each logged)
    int FilesNotWritten = 0; // files that could not be written (each logged on the main log)
    bool Failed() const { return FailedRequests != 0 || FilesNotWritten != 0; }
};

class TFirmwareDownload {
public:
    using TLog = std::function<void(const std::string& line)>;

    // Requests go through http to the addresses of server, each within
    // bounds; log receives the lines of the dialog's log.
    TFirmwareDownload(THttpClient& http, const TFirmwareServer& server, TLog log,
                      TDownloadBounds bounds = TDownloadBounds());

    // The whole download; gives the number of files written. A failed
    // request ends its row with one line: lErrorAcessingHTTPResponse, a
    // blank and the row's folder (Server), then " - ", the address asked
    // for, ":", the HTTP status (when a reply came) and the reason, in the
    // current language.
    int DownloadProcess();
    // stopped, when set, is asked before every request: once it says true
    // (the program ends) no further request is made, a request that fails
    // from then on is neither logged nor counted, and DownloadProcess ends
    // without its closing line, giving the files written so far.
    void SetStop(std::function<bool()> stopped) { FStopped = std::move(stopped); }
    // What the last DownloadProcess came to.
    const TDownloadResult& Result() const { return FResult; }
    // Fetches (at most MaxListSize bytes, within ListDeadline) and filters
    // the row's list into sl; throws on a failed request.
    void DownloadList(int id, std::vector<std::string>& sl);
    // Fetches and writes every name of sl; throws on a failed request. Each
    // file is written beside its final name as it arrives (at most
    // MaxFileSize bytes, within FileDeadline) and put in place only once
    // whole, so a failure leaves the earlier file as it was and no
    // temporary file behind. A name that could not be written directly in
    // the firmware folder (see IsSafeName) is never fetched. Write failures
    // go to the main log (lErrorFileInUse, a blank, the name and, in
    // brackets, WriteFailureReason) and are not counted.
    void DownloadFiles(int id, const std::vector<std::string>& sl);

    int TotalDownloadedFiles() const { return FTotalDownloadedFiles; }

private:
    // The line of a failed request to FCurrentAddress.
    std::string FailureLine(const std::exception& e) const;
    bool Stopped() const { return FStopped && FStopped(); }

    THttpClient& FHttp;
    const TFirmwareServer& FServer;
    TLog FLog;
    TDownloadBounds FBounds;
    int FTotalDownloadedFiles = 0;
    // The row and the request under way, for the line of its failure.
    std::string FCurrentServer;
    std::string FCurrentAddress;
    std::uint64_t FCurrentMaxBody = 0;
    TDownloadResult FResult;
    std::function<bool()> FStopped;
};
