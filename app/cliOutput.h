#pragma once
// How zornflash-cli writes what its report tells (app/cliReport.h): one class
// per form (terminal bars, plain lines, JSON lines) behind this interface,
// chosen once when the report is made. The report decides what is told
// (quiet, which interface has started, the counts); a form only writes it.
// Standard C++; the report gives the streams.

#include <cstddef>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/cliReport.h"

class TCliOutput {
public:
    virtual ~TCliOutput() = default;

    // A log line on err; sharedTerminal: err is the terminal the bars are
    // drawn on.
    virtual void Log(const std::string& line, bool sharedTerminal) = 0;
    virtual void Note(const std::string& line) = 0;
    // Each interface found (JSON only), then all of them.
    virtual void Found(const TCliInterface&) { }
    virtual void FoundTable(const std::vector<TCliInterface>& found) = 0;
    // upload is one of the report's uploads (TCliUploads): started afresh;
    // its lines moved on (the form keeps upload.LastTenth).
    virtual void Started(const TCliUpload& upload) = 0;
    virtual void Progress(TCliUpload& upload, TCliClock::time_point now) = 0;
    virtual void Result(const TCliResult& result) = 0;
    // Station mode: the result as a line of its own in every form (the
    // report has let its upload go).
    virtual void StationResult(const TCliResult& result) { Result(result); }
    // counts: the results' words, each with its count, in the words' order;
    // retried: the interfaces that needed more than one attempt.
    virtual void Summary(const std::vector<TCliResult>& results, const std::map<std::string, int>& counts, int exitCode,
                         std::size_t retried) = 0;
    // An attempt tried again (see TCliReport::Retry).
    virtual void Retry(const TCliInterface& interface, const TCliResult& ended, int pauseSeconds, int attempt,
                       int attempts) = 0;
    virtual void NotAVersion(const std::string& model, int modelByte, const std::string& version) = 0;
    // The terminal only: the batch's progress line below the bars.
    virtual void Overall(const std::string& /*line*/) { }
    // watch: a count line, or (final) the last one at the stop with the
    // exit code.
    virtual void WatchCount(const TCliWatchCount& count, bool final, int exitCode) = 0;
    // JSON only: the log line says it in the other forms.
    virtual void JournalError(const std::string& /*path*/, const std::string& /*error*/, const std::string& /*ip*/,
                              const std::string& /*id*/)
    {
    }
    virtual void Finding(const TCliFinding& finding) = 0;
    virtual void Findings(std::size_t count, int exitCode) = 0;
    // sent: how many of released were.
    virtual void Released(const std::vector<TCliRelease>& released, std::size_t sent, int exitCode) = 0;
    // The terminal only: the bars drawn again when due (forced: now).
    virtual void Redraw(TCliClock::time_point, bool /*force*/) { }
};

// The output of form on out and err; uploads are the report's, which the
// terminal's bars show (it must outlive the output).
std::unique_ptr<TCliOutput> MakeCliOutput(TCliReport::TForm form, std::ostream& out, std::ostream& err,
                                          const TCliUploads& uploads);
