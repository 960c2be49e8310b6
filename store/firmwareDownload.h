#pragma once
// The download of firmware files from the maker's web server into the
// firmware folder: for each model, its list "files.php", then every listed
// file of the model. Standard C++; the dialog TfrmDownloadFirmwares runs it.

#include <functional>
#include <string>
#include <vector>

#include "platform/httpClient.h"
#include "store/serverAddress.h"

class TFirmwareDownload {
public:
    using TLog = std::function<void(const std::string& line)>;

    // Requests go through http to the addresses of server; log receives
    // the lines of the dialog's log.
    TFirmwareDownload(THttpClient& http, const TFirmwareServer& server, TLog log);

    // The whole download; gives the number of files written.
    int DownloadProcess();
    // Fetches and filters the row's list into sl; throws on a failed request.
    void DownloadList(int id, std::vector<std::string>& sl);
    // Fetches and writes every name of sl; throws on a failed request. Each
    // file is written beside its final name and put in place only once whole,
    // so a failure leaves the earlier file as it was. A name that could not
    // be written directly in the firmware folder ("", ".", "..", separators,
    // colons, control characters) is never fetched. Write failures go to the
    // main log (lErrorFileInUse) and are not counted.
    void DownloadFiles(int id, const std::vector<std::string>& sl);

    int TotalDownloadedFiles() const { return FTotalDownloadedFiles; }

private:
    THttpClient& FHttp;
    const TFirmwareServer& FServer;
    TLog FLog;
    int FTotalDownloadedFiles = 0;
};
