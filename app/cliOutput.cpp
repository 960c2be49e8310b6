#include "app/cliOutput.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iomanip>
#include <sstream>

#include "texts/language.h"
#include "texts/utf8.h"

namespace {

std::string Pad(const std::string& text, std::size_t width)
{
    const std::size_t n = Utf8Length(text);
    return n >= width ? text + " " : text + std::string(width - n, ' ');
}

// The result as the table and the plain lines show it: the word, then the
// detail for a person in brackets.
std::string ResultText(const TCliResult& r)
{
    const std::string word(BatchResultWord(r.Result));
    return r.Detail.empty() ? word : word + " (" + r.Detail + ")";
}

std::string RetryText(const TCliInterface& i, const TCliResult& ended, int pauseSeconds, int attempt, int attempts)
{
    return FillText(lCliRetrying, {i.IP, i.ID, ResultText(ended), std::to_string(pauseSeconds), std::to_string(attempt),
                                   std::to_string(attempts)});
}

std::string WatchCountText(const TCliWatchCount& c, bool final)
{
    if (final) {
        return FillText(lCliWatchStopped,
                        {std::to_string(c.Verified()), std::to_string(c.NotVerified()), std::to_string(c.Retried)});
    }
    return FillText(lCliWatchCount, {std::to_string(c.Verified()), std::to_string(c.NotVerified()),
                                     std::to_string(c.Retried), std::to_string(c.UnderWay)});
}

std::string InterfaceFields(const TCliInterface& i)
{
    return "\"ip\":" + JsonString(i.IP) + ",\"id\":" + JsonString(i.ID) + ",\"model\":" + JsonString(i.Model) +
           ",\"model_byte\":" + std::to_string(i.ModelByte) + ",\"version\":" + JsonString(i.Version);
}

std::string Fixed(double value, int decimals)
{
    std::ostringstream s;
    s << std::fixed << std::setprecision(decimals) << value;
    return s.str();
}

// Plain lines and JSON tell every 10 % step an upload has crossed since the
// last one told, each once: tell(percent, line) for each. True when the
// upload moved on to a later step.
template <class TTell>
bool TellTenths(TCliUpload& upload, TTell tell)
{
    const std::int32_t lineCount = upload.LineCount;
    const int tenth = lineCount > 0 ? static_cast<int>(static_cast<std::int64_t>(upload.Line) * 10 / lineCount) : 10;
    for (int step = std::max(upload.LastTenth + 1, 1); step <= tenth; ++step) {
        tell(step * 10, static_cast<std::int64_t>(lineCount) * step / 10);
    }
    if (tenth <= upload.LastTenth) {
        return false;
    }
    upload.LastTenth = tenth;
    return true;
}

// Log lines go to err as they are, in every form.
class TStreamOutput : public TCliOutput {
public:
    TStreamOutput(std::ostream& out, std::ostream& err)
        : FOut(out)
        , FErr(err)
    {
    }

    void Log(const std::string& line, bool /*sharedTerminal*/) override
    {
        FErr << line << "\n";
        FErr.flush();
    }

protected:
    std::ostream& FOut;
    std::ostream& FErr;
};

// Not on a terminal: plain lines (start, every 10 %, result) and the tables.
class TPlainOutput : public TStreamOutput {
public:
    using TStreamOutput::TStreamOutput;

    void Note(const std::string& line) override
    {
        FOut << line << "\n";
        FOut.flush();
    }

    void FoundTable(const std::vector<TCliInterface>& found) override
    {
        std::vector<std::vector<std::string>> rows{{"IP", "ID", "MODEL", "VERSION", "LOCAL"}};
        for (const TCliInterface& i : found) {
            rows.push_back(
                {i.IP, i.ID, i.Model, i.Version, i.LocalVersion.empty() ? std::string("-") : i.LocalVersion});
        }
        FOut << TableText(rows, {16, 10, 12, 9, 0});
        FOut << FillText(lCliAnswered, {std::to_string(found.size())}) << "\n";
        FOut.flush();
    }

    void Started(const TCliUpload& upload) override
    {
        const TCliInterface& i = upload.Interface;
        FOut << i.IP << " " << i.ID << ": started, " << i.Version << " -> " << upload.Version << ", "
             << upload.LineCount << " lines\n";
        FOut.flush();
    }

    void Progress(TCliUpload& upload, TCliClock::time_point) override
    {
        const TCliInterface& i = upload.Interface;
        if (TellTenths(upload, [&](int percent, std::int64_t at) {
                FOut << i.IP << " " << i.ID << ": " << percent << " % (" << at << "/" << upload.LineCount
                     << " lines)\n";
            })) {
            FOut.flush();
        }
    }

    void Result(const TCliResult& result) override
    {
        FOut << result.Interface.IP << " " << result.Interface.ID << ": " << ResultText(result);
        if (!result.ReportedVersion.empty()) {
            FOut << " (reports " << result.ReportedVersion << ")";
        }
        FOut << "\n";
        FOut.flush();
    }

    void Retry(const TCliInterface& i, const TCliResult& ended, int pauseSeconds, int attempt, int attempts) override
    {
        Note(RetryText(i, ended, pauseSeconds, attempt, attempts));
    }

    void NotAVersion(const std::string& model, int, const std::string& version) override
    {
        Note(FillText(lCliNotAVersion, {model, version}));
    }

    void WatchCount(const TCliWatchCount& count, bool final, int) override { Note(WatchCountText(count, final)); }

    void Summary(const std::vector<TCliResult>& results, const std::map<std::string, int>& counts, int,
                 std::size_t retried) override
    {
        if (!results.empty()) {
            std::vector<std::vector<std::string>> rows{
                {"IP", "ID", "MODEL", "BEFORE", "SENT", "NOW", "RESULT", "SECONDS"}};
            for (const TCliResult& r : results) {
                rows.push_back({r.Interface.IP, r.Interface.ID, r.Interface.Model, r.Interface.Version,
                                r.VersionSent.empty() ? "-" : r.VersionSent,
                                r.ReportedVersion.empty() ? "-" : r.ReportedVersion, ResultText(r),
                                Fixed(r.Seconds, 1)});
            }
            FOut << "\n" << TableText(rows, {16, 10, 12, 8, 6, 5, 11, 0});
        }
        FOut << results.size() << (results.size() == 1 ? " interface: " : " interfaces: ");
        bool first = true;
        for (const auto& [word, count] : counts) {
            FOut << (first ? "" : ", ") << count << " " << word;
            first = false;
        }
        if (counts.empty()) {
            FOut << "nothing done";
        }
        if (retried != 0) {
            FOut << "; " << retried << " needed a retry";
        }
        FOut << "\n";
        FOut.flush();
    }

    void Finding(const TCliFinding& finding) override
    {
        FOut << finding.Text << "\n";
        FOut.flush();
    }

    void Findings(std::size_t count, int) override
    {
        FOut << FillText(lCliFindings, {std::to_string(count)}) << "\n";
        FOut.flush();
    }

    void Released(const std::vector<TCliRelease>& released, std::size_t sent, int) override
    {
        if (released.empty()) {
            FOut << lCliReleaseNone << "\n";
            FOut.flush();
            return;
        }
        std::vector<std::vector<std::string>> rows{{"IP", "ID", "RESULT"}};
        for (const TCliRelease& r : released) {
            rows.push_back({r.IP, r.ID, r.Sent ? std::string("released") : "not-sent (" + r.Error + ")"});
        }
        FOut << TableText(rows, {16, 10, 0});
        FOut << FillText(lCliReleased, {std::to_string(sent), std::to_string(released.size() - sent)}) << "\n";
        FOut.flush();
    }
};

// On a terminal: a line per upload with its bar, redrawn at most 10 times a
// second; the rest as the plain form writes it.
class TTerminalOutput : public TPlainOutput {
public:
    TTerminalOutput(std::ostream& out, std::ostream& err, const TCliUploads& uploads)
        : TPlainOutput(out, err)
        , FUploads(uploads)
    {
    }

    void Log(const std::string& line, bool sharedTerminal) override
    {
        // On the terminal of the bars, the line goes above them.
        if (!sharedTerminal) {
            TPlainOutput::Log(line, false);
            return;
        }
        ClearBars();
        FOut.flush();
        TPlainOutput::Log(line, false);
        DrawBars();
        FOut.flush();
    }

    void Note(const std::string& line) override
    {
        ClearBars();
        FOut << line << "\n";
        DrawBars();
        FOut.flush();
    }

    void Started(const TCliUpload&) override { Redraw(TCliClock::now(), true); }

    void Progress(TCliUpload&, TCliClock::time_point now) override { Redraw(now, false); }

    void Result(const TCliResult&) override { Redraw(TCliClock::now(), true); }

    void StationResult(const TCliResult& result) override
    {
        ClearBars();
        TPlainOutput::Result(result);
        DrawBars();
        FOut.flush();
    }

    void Overall(const std::string& line) override { FOverall = line; }

    void Summary(const std::vector<TCliResult>& results, const std::map<std::string, int>& counts, int exitCode,
                 std::size_t retried) override
    {
        Redraw(TCliClock::now(), true);
        FDrawnLines = 0; // the bars stay on the screen above the table
        TPlainOutput::Summary(results, counts, exitCode, retried);
    }

    void Redraw(TCliClock::time_point now, bool force) override
    {
        if (!force && now - FLastDraw < std::chrono::milliseconds(100)) {
            return;
        }
        FLastDraw = now;
        ClearBars();
        DrawBars();
        FOut.flush();
    }

private:
    void ClearBars()
    {
        if (FDrawnLines == 0) {
            return;
        }
        // Up to the first bar line, then clear to the end of the screen.
        FOut << "\x1b[" << FDrawnLines << "F\x1b[J";
        FDrawnLines = 0;
    }

    void DrawBars()
    {
        const TCliClock::time_point now = TCliClock::now();
        for (const TCliUpload& upload : FUploads.InOrder()) {
            FOut << BarLine(upload, now) << "\n";
            ++FDrawnLines;
        }
        if (!FOverall.empty()) {
            FOut << FOverall << "\n";
            ++FDrawnLines;
        }
    }

    static std::string BarLine(const TCliUpload& bar, TCliClock::time_point now)
    {
        constexpr int kWidth = 24;
        const double fraction =
            bar.LineCount > 0 ? std::clamp(static_cast<double>(bar.Line) / bar.LineCount, 0.0, 1.0) : 1.0;
        const int filled = static_cast<int>(fraction * kWidth);
        const double seconds = std::chrono::duration<double>(now - bar.Start).count();
        const double rate = seconds > 0 ? bar.Line / seconds : 0;
        std::string line = Pad(bar.Interface.IP, 16) + Pad(bar.Interface.ID, 9) + "[" + std::string(filled, '#') +
                           std::string(kWidth - filled, '.') + "] " + std::to_string(bar.Line) + "/" +
                           std::to_string(bar.LineCount);
        if (!bar.Result.empty()) {
            line += "  " + bar.Result;
        } else if (bar.LineCount > 0 && bar.Line >= bar.LineCount) {
            line += "  " + lCliWaitingToSee;
        } else {
            line += "  " + std::to_string(static_cast<long>(rate)) + " lines/s";
        }
        return line;
    }

    const TCliUploads& FUploads;
    std::string FOverall; // the batch's progress line, below the bars
    std::size_t FDrawnLines = 0;
    TCliClock::time_point FLastDraw{};
};

// --json: one JSON object per line on out.
class TJsonOutput : public TStreamOutput {
public:
    using TStreamOutput::TStreamOutput;

    void Note(const std::string& line) override { Event("{\"event\":\"note\",\"text\":" + JsonString(line) + "}"); }

    void Found(const TCliInterface& found) override
    {
        Event("{\"event\":\"found\"," + InterfaceFields(found) +
              ",\"local_version\":" + (found.LocalVersion.empty() ? "null" : JsonString(found.LocalVersion)) + "}");
    }

    void FoundTable(const std::vector<TCliInterface>& found) override
    {
        Event("{\"event\":\"summary\",\"found\":" + std::to_string(found.size()) + "}");
    }

    void Started(const TCliUpload& upload) override
    {
        Event("{\"event\":\"started\"," + InterfaceFields(upload.Interface) + ",\"version_sent\":" +
              JsonString(upload.Version) + ",\"lines\":" + std::to_string(upload.LineCount) + "}");
    }

    void Progress(TCliUpload& upload, TCliClock::time_point) override
    {
        const TCliInterface& i = upload.Interface;
        if (TellTenths(upload, [&](int percent, std::int64_t at) {
                FOut << "{\"event\":\"progress\",\"ip\":" << JsonString(i.IP) << ",\"id\":" << JsonString(i.ID)
                     << ",\"line\":" << at << ",\"lines\":" << upload.LineCount << ",\"percent\":" << percent << "}\n";
            })) {
            FOut.flush();
        }
    }

    void Result(const TCliResult& result) override
    {
        FOut << "{\"event\":\"result\"," << InterfaceFields(result.Interface)
             << ",\"result\":" << JsonString(std::string(BatchResultWord(result.Result)))
             << ",\"version_sent\":" << (result.VersionSent.empty() ? "null" : JsonString(result.VersionSent))
             << ",\"reported_version\":"
             << (result.ReportedVersion.empty() ? "null" : JsonString(result.ReportedVersion))
             << ",\"lines\":" << result.Lines << ",\"seconds\":" << Fixed(result.Seconds, 1);
        if (!result.DetailWord.empty()) {
            FOut << ",\"detail\":" << JsonString(result.DetailWord);
        }
        if (result.Available) {
            FOut << ",\"available\":[";
            for (std::size_t i = 0; i < result.Available->size(); ++i) {
                FOut << (i == 0 ? "" : ",") << JsonString((*result.Available)[i]);
            }
            FOut << "]";
        }
        FOut << "}\n";
        FOut.flush();
    }

    void Summary(const std::vector<TCliResult>& results, const std::map<std::string, int>& counts, int exitCode,
                 std::size_t retried) override
    {
        FOut << "{\"event\":\"summary\",\"interfaces\":" << results.size() << ",\"results\":" << Counts(counts)
             << ",\"retried\":" << retried << ",\"exit_code\":" << exitCode << "}\n";
        FOut.flush();
    }

    void Retry(const TCliInterface& i, const TCliResult& ended, int pauseSeconds, int attempt, int attempts) override
    {
        Event("{\"event\":\"retry\"," + InterfaceFields(i) +
              ",\"result\":" + JsonString(std::string(BatchResultWord(ended.Result))) +
              ",\"pause_seconds\":" + std::to_string(pauseSeconds) + ",\"attempt\":" + std::to_string(attempt) +
              ",\"attempts\":" + std::to_string(attempts) + "}");
    }

    void NotAVersion(const std::string& model, int modelByte, const std::string& version) override
    {
        Event("{\"event\":\"not-a-version\",\"model\":" + JsonString(model) +
              ",\"model_byte\":" + std::to_string(modelByte) + ",\"version\":" + JsonString(version) +
              ",\"text\":" + JsonString(FillText(lCliNotAVersion, {model, version})) + "}");
    }

    void WatchCount(const TCliWatchCount& c, bool final, int exitCode) override
    {
        const int interfaces = c.Verified() + c.NotVerified();
        if (final) {
            Event("{\"event\":\"summary\",\"interfaces\":" + std::to_string(interfaces) +
                  ",\"results\":" + Counts(c.Results) + ",\"retried\":" + std::to_string(c.Retried) +
                  ",\"exit_code\":" + std::to_string(exitCode) + "}");
            return;
        }
        Event("{\"event\":\"count\",\"verified\":" + std::to_string(c.Verified()) +
              ",\"failed\":" + std::to_string(c.NotVerified()) + ",\"retried\":" + std::to_string(c.Retried) +
              ",\"under_way\":" + std::to_string(c.UnderWay) + ",\"results\":" + Counts(c.Results) + "}");
    }

    void JournalError(const std::string& path, const std::string& error, const std::string& ip,
                      const std::string& id) override
    {
        Event("{\"event\":\"journal-error\",\"path\":" + JsonString(path) + ",\"error\":" + JsonString(error) +
              ",\"ip\":" + JsonString(ip) + ",\"id\":" + JsonString(id) + "}");
    }

    void Finding(const TCliFinding& finding) override
    {
        Event("{\"event\":\"finding\",\"kind\":" + JsonString(finding.Kind) + ",\"ip\":" + JsonString(finding.IP) +
              ",\"id\":" + JsonString(finding.ID) + ",\"text\":" + JsonString(finding.Text) + "}");
    }

    void Findings(std::size_t count, int exitCode) override
    {
        Event("{\"event\":\"summary\",\"findings\":" + std::to_string(count) +
              ",\"exit_code\":" + std::to_string(exitCode) + "}");
    }

    void Released(const std::vector<TCliRelease>& released, std::size_t sent, int exitCode) override
    {
        for (const TCliRelease& r : released) {
            FOut << "{\"event\":\"released\",\"ip\":" << JsonString(r.IP) << ",\"id\":" << JsonString(r.ID)
                 << ",\"result\":" << (r.Sent ? "\"released\"" : "\"not-sent\"");
            if (!r.Sent) {
                FOut << ",\"error\":" << JsonString(r.Error);
            }
            FOut << "}\n";
        }
        FOut << "{\"event\":\"summary\",\"released\":" << sent << ",\"not_released\":" << released.size() - sent
             << ",\"exit_code\":" << exitCode << "}\n";
        FOut.flush();
    }

private:
    // {"word":count,...} in the words' order.
    static std::string Counts(const std::map<std::string, int>& counts)
    {
        std::string text = "{";
        for (const auto& [word, count] : counts) {
            text += (text.size() == 1 ? "" : ",") + JsonString(word) + ":" + std::to_string(count);
        }
        return text + "}";
    }

    // One event, a line of its own.
    void Event(const std::string& object)
    {
        FOut << object << "\n";
        FOut.flush();
    }
};

} // namespace

std::unique_ptr<TCliOutput> MakeCliOutput(TCliReport::TForm form, std::ostream& out, std::ostream& err,
                                          const TCliUploads& uploads)
{
    switch (form) {
    case TCliReport::TForm::Terminal:
        return std::make_unique<TTerminalOutput>(out, err, uploads);
    case TCliReport::TForm::Json:
        return std::make_unique<TJsonOutput>(out, err);
    case TCliReport::TForm::Plain:
        break;
    }
    return std::make_unique<TPlainOutput>(out, err);
}

std::string TableText(const std::vector<std::vector<std::string>>& rows, const std::vector<std::size_t>& minWidths)
{
    std::vector<std::size_t> widths = minWidths;
    for (const std::vector<std::string>& row : rows) {
        if (widths.size() < row.size()) {
            widths.resize(row.size(), 0);
        }
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], Utf8Length(row[i]) + 1);
        }
    }
    std::string text;
    for (const std::vector<std::string>& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            text += i + 1 < row.size() ? Pad(row[i], widths[i]) : row[i];
        }
        text += "\n";
    }
    return text;
}

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
                out += escaped;
            } else {
                out += c; // UTF-8 bytes go out as they are
            }
        }
    }
    return out + "\"";
}
