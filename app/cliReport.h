#pragma once
// What zornflash-cli prints, in one of three forms:
//   - on a terminal: a line per interface with a progress bar, the current
//     line and lines per second, redrawn at most 10 times a second, and a
//     summary table at the end;
//   - not on a terminal: plain lines (found, start, every 10 %, result,
//     summary);
//   - --json: one JSON object per line on stdout (events "found", "started",
//     "progress" at most every 10 %, "retry", "result", "summary"; doctor
//     adds "finding", watch "count").
// Log lines go to stderr in every form; when stderr is the terminal the bars
// are drawn on, the bars are cleared before a log line and drawn again below
// it. Quiet: results and summary only (no log lines, no start, no progress).
// Without progress (stdout a terminal, stderr not): the plain form's lines
// less the start and progress lines. Station (watch): each result a line of
// its own in every form, its upload let go, and the results counted for the
// count lines.
// Tables keep their columns aligned whatever the lengths of their cells.
// Each form is a class of its own (app/cliOutput.h), chosen once.
// Standard C++; the caller gives the streams.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fleet/batchResult.h"

// One interface as the report shows it.
struct TCliInterface {
    std::string IP;
    std::string ID; // 8 hexadecimal digits
    std::string Model;
    int ModelByte = 0;
    std::string Version;      // as the interface reports it
    std::string LocalVersion; // highest local firmware version for its model; empty: none
};

// The end of one chosen interface's update.
struct TCliResult {
    TCliInterface Interface;
    TBatchResult Result = TBatchResult::Failed; // shown by its word (BatchResultWord): the journal's, or
                                                // not-found, no-firmware, current, newer (nothing sent)
    std::string VersionSent;                    // empty when nothing was sent
    std::string ReportedVersion;                // the version reported after the update; empty when not seen
    std::int32_t Lines = 0;
    double Seconds = 0;
    // For a person, after the result in the table and the plain lines, in the
    // run's language ("lock not granted within 50.0 s", "local: 07, 12");
    // empty: none.
    std::string Detail;
    // For a script: the JSON field "detail", a fixed word (lock-not-granted);
    // empty: no field.
    std::string DetailWord;
    // The JSON field "available": the local versions of the model (no-firmware,
    // newer); nullopt: no field.
    std::optional<std::vector<std::string>> Available;
};

// One finding of the doctor.
struct TCliFinding {
    std::string Kind; // short machine word (outside-subnet, address-conflict, ...)
    std::string IP;
    std::string ID;
    std::string Text; // the log line, in the run's language
};

// One interface an earlier run left locked, as release went (see
// THeldLocks::ReleaseLeftOver).
struct TCliRelease {
    std::string IP;
    std::string ID;
    bool Sent = false;
    std::string Error; // why opUnlock could not be sent
};

// What a watch has done so far: the results' words with their counts, in
// the words' order; the interfaces that needed a retry; those under way.
struct TCliWatchCount {
    std::map<std::string, int> Results;
    std::size_t Retried = 0;
    std::size_t UnderWay = 0;
    int Verified() const;
    int NotVerified() const;
};

// The steady clock of the bars' rates and of the redraws.
using TCliClock = std::chrono::steady_clock;

// One interface's upload as the report follows it, from its start.
struct TCliUpload {
    TCliInterface Interface;
    std::string Version; // the version sent
    std::int32_t Line = 0;
    std::int32_t LineCount = 0;
    TCliClock::time_point Start;
    int LastTenth = -1; // the last 10 % step told (plain lines and JSON)
    std::string Result; // its result's word, once it has ended (or the attempt's, while retried)
};

// The uploads started, in the order they started: one an interface (IP and
// ID); started again, it keeps its place and begins afresh.
class TCliUploads {
public:
    void Start(const TCliUpload& upload);
    // nullptr: not started.
    TCliUpload* Find(const TCliInterface& interface);
    const std::vector<TCliUpload>& InOrder() const { return FUploads; }
    // Lets go of the upload of interface (nothing when it has none).
    void Forget(const TCliInterface& interface);

private:
    std::vector<TCliUpload> FUploads;
    std::map<std::string, std::size_t> FIndex; // IP/ID to its place in FUploads
};

class TCliOutput;

// What the commands tell, whatever the form: quiet, the uploads under way and
// the counts of the summaries are kept here; how each event is written is the
// form's, chosen once at the start (app/cliOutput.h).
class TCliReport {
public:
    enum class TForm {
        Terminal,
        Plain,
        Json
    };
    using TClock = TCliClock;

    TCliReport(TForm form, std::ostream& out, std::ostream& err);
    ~TCliReport();
    TCliReport(const TCliReport&) = delete;
    TCliReport& operator=(const TCliReport&) = delete;

    TForm Form() const { return FForm; }

    // Results and summary only: log lines, starts and progress are left out.
    void SetQuiet(bool quiet) { FQuiet = quiet; }
    bool Quiet() const { return FQuiet; }
    // True when err is the terminal the bars are drawn on (the terminal form
    // then clears the bars around a log line).
    void SetSharedTerminal(bool shared) { FSharedTerminal = shared; }
    // False: no start and no progress lines (nor bars) are told, the rest
    // is (a terminal on stdout whose stderr goes elsewhere).
    void SetProgressShown(bool shown) { FProgressShown = shown; }
    // Station mode (watch): see above.
    void SetStation(bool station) { FStation = station; }

    // A line of the program's log (new interface found, upload success, ...),
    // on err; left out when quiet unless evenQuiet (an error a quiet run must
    // still tell).
    void Log(const std::string& line, bool evenQuiet = false);
    // A line of the command's own for a person ("Nothing to do: ..."); in
    // JSON an event "note".
    void Note(const std::string& line);

    // discover: the interfaces that answered, as a list.
    void Found(const TCliInterface& found);
    void FoundTable(const std::vector<TCliInterface>& found);

    // update: one interface starts; its progress (called often: the report
    // decides when to print); its result; the summary at the end.
    void Started(const TCliInterface& interface, const std::string& version, std::int32_t lineCount);
    void Progress(const TCliInterface& interface, std::int32_t line, std::int32_t lineCount,
                  TClock::time_point now = TClock::now());
    void Result(const TCliResult& result);
    // retried: how many of the interfaces needed more than one attempt.
    void Summary(const std::vector<TCliResult>& results, int exitCode, std::size_t retried = 0);
    // An attempt of interface ended (ended, the result's word and detail as
    // a result line shows them) and is tried again after pauseSeconds, as
    // attempt of attempts. Told when quiet too.
    void Retry(const TCliInterface& interface, const TCliResult& ended, int pauseSeconds, int attempt, int attempts);
    // A local firmware file of model whose version characters are no
    // version (the batch leaves it out).
    void NotAVersion(const std::string& model, int modelByte, const std::string& version);
    // The batch's progress as one line (BatchProgressText): the terminal
    // draws it below the bars; the other forms leave it out.
    void Overall(const std::string& line);

    // watch: the count line (the results so far, those that needed a retry,
    // underWay interfaces taken and without a result), and the last one at
    // the stop with the exit code (JSON: the event "summary").
    void WatchCount(std::size_t underWay);
    void WatchStopped(int exitCode);

    // A journal row that could not be written: in JSON an event
    // "journal-error" (the log line says it in the other forms).
    void JournalError(const std::string& path, const std::string& error, const std::string& ip, const std::string& id);

    // doctor.
    void Finding(const TCliFinding& finding);
    void Findings(std::size_t count, int exitCode);

    // release: the interfaces released (or not), as a table at the end (a
    // JSON event "released" each: ip, id, result released or not-sent,
    // error), and the summary (JSON: released, not_released, exit_code).
    void Released(const std::vector<TCliRelease>& released, int exitCode);

    // Redraws the terminal's progress lines when due (at most 10 a second).
    void Redraw(TClock::time_point now = TClock::now(), bool force = false);

private:
    TForm FForm;
    bool FQuiet = false;
    bool FSharedTerminal = false;
    bool FProgressShown = true;
    bool FStation = false;
    std::map<std::string, int> FCounts; // station: each result's word with its count
    std::size_t FRetried = 0;           // station: interfaces tried again
    TCliUploads FUploads;
    std::unique_ptr<TCliOutput> FOutput; // the form's; reads FUploads
};

// Text as a JSON string, quotes included.
std::string JsonString(const std::string& text);

// Rows of cells as lines of text, each column as wide as its widest cell
// (counted in characters, UTF-8) plus one space, and at least minWidths[i]
// wide; the last column is not padded. Each line ends with "\n".
std::string TableText(const std::vector<std::vector<std::string>>& rows, const std::vector<std::size_t>& minWidths);
