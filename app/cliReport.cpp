#include "app/cliReport.h"

#include "app/cliOutput.h"

namespace {

// Joins both parts so that two interfaces sharing an IP or an ID still get separate bars. Model
// and version play no part, so later calls find the bar even when those fields have changed.
std::string Key(const TCliInterface& i)
{
    return i.IP + "/" + i.ID;
}

} // namespace

void TCliUploads::Start(const TCliUpload& upload)
{
    const auto [it, added] = FIndex.try_emplace(Key(upload.Interface), FUploads.size());
    if (added) {
        FUploads.push_back(upload);
    } else {
        FUploads[it->second] = upload;
    }
}

void TCliUploads::Forget(const TCliInterface& interface)
{
    const auto it = FIndex.find(Key(interface));
    if (it == FIndex.end()) {
        return;
    }
    FUploads.erase(FUploads.begin() + static_cast<std::ptrdiff_t>(it->second));
    FIndex.clear();
    for (std::size_t i = 0; i < FUploads.size(); ++i) {
        FIndex.emplace(Key(FUploads[i].Interface), i);
    }
}

int TCliWatchCount::Verified() const
{
    const auto it = Results.find(std::string(BatchResultWord(TBatchResult::Verified)));
    return it == Results.end() ? 0 : it->second;
}

int TCliWatchCount::NotVerified() const
{
    int all = 0;
    for (const auto& [word, count] : Results) {
        (void)word;
        all += count;
    }
    return all - Verified();
}

TCliUpload* TCliUploads::Find(const TCliInterface& interface)
{
    const auto it = FIndex.find(Key(interface));
    return it == FIndex.end() ? nullptr : &FUploads[it->second];
}

TCliReport::TCliReport(TForm form, std::ostream& out, std::ostream& err)
    : FForm(form)
    , FOutput(MakeCliOutput(form, out, err, FUploads))
{
}

TCliReport::~TCliReport() = default;

void TCliReport::Log(const std::string& line, bool evenQuiet)
{
    if (FQuiet && !evenQuiet) {
        return;
    }
    FOutput->Log(line, FSharedTerminal);
}

void TCliReport::Note(const std::string& line)
{
    FOutput->Note(line);
}

void TCliReport::JournalError(const std::string& path, const std::string& error, const std::string& ip,
                              const std::string& id)
{
    FOutput->JournalError(path, error, ip, id);
}

void TCliReport::Found(const TCliInterface& found)
{
    FOutput->Found(found);
}

void TCliReport::FoundTable(const std::vector<TCliInterface>& found)
{
    FOutput->FoundTable(found);
}

void TCliReport::Started(const TCliInterface& interface, const std::string& version, std::int32_t lineCount)
{
    if (FQuiet || !FProgressShown) {
        return;
    }
    TCliUpload upload;
    upload.Interface = interface;
    upload.Version = version;
    upload.LineCount = lineCount;
    upload.Start = TClock::now();
    FUploads.Start(upload);
    FOutput->Started(*FUploads.Find(interface));
}

void TCliReport::Progress(const TCliInterface& interface, std::int32_t line, std::int32_t lineCount,
                          TClock::time_point now)
{
    TCliUpload* upload = FUploads.Find(interface);
    if (!upload) { // not started, or quiet
        return;
    }
    upload->Line = line;
    upload->LineCount = lineCount;
    FOutput->Progress(*upload, now);
}

void TCliReport::Result(const TCliResult& result)
{
    if (FStation) {
        // A line of its own; the bars go on with the uploads under way.
        ++FCounts[std::string(BatchResultWord(result.Result))];
        FUploads.Forget(result.Interface);
        FOutput->StationResult(result);
        return;
    }
    if (TCliUpload* upload = FUploads.Find(result.Interface)) {
        upload->Result = std::string(BatchResultWord(result.Result));
    }
    FOutput->Result(result);
}

void TCliReport::Summary(const std::vector<TCliResult>& results, int exitCode, std::size_t retried)
{
    std::map<std::string, int> counts;
    for (const TCliResult& r : results) {
        ++counts[std::string(BatchResultWord(r.Result))]; // in the words' order
    }
    FOutput->Summary(results, counts, exitCode, retried);
}

void TCliReport::Retry(const TCliInterface& interface, const TCliResult& ended, int pauseSeconds, int attempt,
                       int attempts)
{
    if (attempt == 2) {
        ++FRetried;
    }
    if (TCliUpload* upload = FUploads.Find(interface)) {
        upload->Result = std::string(BatchResultWord(ended.Result));
    }
    FOutput->Retry(interface, ended, pauseSeconds, attempt, attempts);
}

void TCliReport::NotAVersion(const std::string& model, int modelByte, const std::string& version)
{
    FOutput->NotAVersion(model, modelByte, version);
}

void TCliReport::Overall(const std::string& line)
{
    if (FQuiet || !FProgressShown) {
        return;
    }
    FOutput->Overall(line);
}

void TCliReport::WatchCount(std::size_t underWay)
{
    FOutput->WatchCount({FCounts, FRetried, underWay}, false, 0);
}

void TCliReport::WatchStopped(int exitCode)
{
    FOutput->WatchCount({FCounts, FRetried, 0}, true, exitCode);
}

void TCliReport::Finding(const TCliFinding& finding)
{
    FOutput->Finding(finding);
}

void TCliReport::Findings(std::size_t count, int exitCode)
{
    FOutput->Findings(count, exitCode);
}

void TCliReport::Released(const std::vector<TCliRelease>& released, int exitCode)
{
    std::size_t sent = 0;
    for (const TCliRelease& r : released) {
        sent += r.Sent ? 1 : 0;
    }
    FOutput->Released(released, sent, exitCode);
}

void TCliReport::Redraw(TClock::time_point now, bool force)
{
    FOutput->Redraw(now, force);
}
