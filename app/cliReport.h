#pragma once
// What zornflash-cli prints, in one of three forms:
//   - on a terminal: a line per interface with a progress bar, the current
//     line and lines per second, redrawn at most 10 times a second, and a
//     summary table at the end; log lines scroll above the bars;
//   - not on a terminal: plain lines (found, start, every 10 %, result,
//     summary), log lines on stderr;
//   - --json: one JSON object per line on stdout (events "found", "started",
//     "progress" at most every 10 %, "result", "summary"; doctor adds
//     "finding"), log lines on stderr.
// Standard C++; the caller gives the streams.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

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
    std::string Result;          // journal word: verified, mismatch, not-seen, timeout, cancelled, refused, failed,
                                 // or not-found, no-firmware, current (nothing sent)
    std::string VersionSent;     // empty when nothing was sent
    std::string ReportedVersion; // the version reported after the update; empty when not seen
    std::int32_t Lines = 0;
    double Seconds = 0;
};

// One finding of the doctor.
struct TCliFinding {
    std::string Kind; // short machine word (outside-subnet, address-conflict, ...)
    std::string IP;
    std::string ID;
    std::string Text; // the log line, in the run's language
};

class TCliReport {
public:
    enum class TForm {
        Terminal,
        Plain,
        Json
    };
    using TClock = std::chrono::steady_clock;

    TCliReport(TForm form, std::ostream& out, std::ostream& err);
    ~TCliReport();
    TCliReport(const TCliReport&) = delete;
    TCliReport& operator=(const TCliReport&) = delete;

    TForm Form() const { return FForm; }

    // A line of the program's log (new interface found, upload success, ...).
    void Log(const std::string& line);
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
    void Summary(const std::vector<TCliResult>& results, int exitCode);

    // doctor.
    void Finding(const TCliFinding& finding);
    void Findings(std::size_t count, int exitCode);

    // Redraws the terminal's progress lines when due (at most 10 a second).
    void Redraw(TClock::time_point now = TClock::now(), bool force = false);

private:
    struct TBar {
        TCliInterface Interface;
        std::string Version;
        std::int32_t Line = 0;
        std::int32_t LineCount = 0;
        TClock::time_point Start;
        int LastTenth = -1; // the last 10 % step printed (plain and JSON)
        std::string Result; // set once it has ended
    };

    void ClearBars();
    void DrawBars();
    std::string BarLine(const TBar& bar, TClock::time_point now) const;

    TForm FForm;
    std::ostream& FOut;
    std::ostream& FErr;
    std::vector<std::string> FOrder; // keys of FBars in start order
    std::map<std::string, TBar> FBars;
    std::size_t FDrawnLines = 0;
    TClock::time_point FLastDraw{};
};

// Text as a JSON string, quotes included.
std::string JsonString(const std::string& text);
