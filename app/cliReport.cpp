#include "app/cliReport.h"

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <sstream>

#include "texts/language.h"
#include "texts/utf8.h"

namespace {

std::string Key(const TCliInterface& i)
{
    return i.IP + "/" + i.ID;
}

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

} // namespace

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

TCliReport::TCliReport(TForm form, std::ostream& out, std::ostream& err)
    : FForm(form)
    , FOut(out)
    , FErr(err)
{
}

TCliReport::~TCliReport() = default;

void TCliReport::Log(const std::string& line, bool evenQuiet)
{
    if (FQuiet && !evenQuiet) {
        return;
    }
    // On the terminal of the bars, the line goes above them.
    const bool aroundBars = FForm == TForm::Terminal && FSharedTerminal;
    if (aroundBars) {
        ClearBars();
        FOut.flush();
    }
    FErr << line << "\n";
    FErr.flush();
    if (aroundBars) {
        DrawBars();
        FOut.flush();
    }
}

void TCliReport::Note(const std::string& line)
{
    if (FForm == TForm::Json) {
        FOut << "{\"event\":\"note\",\"text\":" << JsonString(line) << "}\n";
    } else {
        ClearBars();
        FOut << line << "\n";
        DrawBars();
    }
    FOut.flush();
}

void TCliReport::JournalError(const std::string& path, const std::string& error, const std::string& ip,
                              const std::string& id)
{
    if (FForm != TForm::Json) {
        return;
    }
    FOut << "{\"event\":\"journal-error\",\"path\":" << JsonString(path) << ",\"error\":" << JsonString(error)
         << ",\"ip\":" << JsonString(ip) << ",\"id\":" << JsonString(id) << "}\n";
    FOut.flush();
}

void TCliReport::Found(const TCliInterface& found)
{
    if (FForm == TForm::Json) {
        FOut << "{\"event\":\"found\"," << InterfaceFields(found)
             << ",\"local_version\":" << (found.LocalVersion.empty() ? "null" : JsonString(found.LocalVersion))
             << "}\n";
        FOut.flush();
    }
}

void TCliReport::FoundTable(const std::vector<TCliInterface>& found)
{
    if (FForm == TForm::Json) {
        FOut << "{\"event\":\"summary\",\"found\":" << found.size() << "}\n";
        FOut.flush();
        return;
    }
    std::vector<std::vector<std::string>> rows{{"IP", "ID", "MODEL", "VERSION", "LOCAL"}};
    for (const TCliInterface& i : found) {
        rows.push_back({i.IP, i.ID, i.Model, i.Version, i.LocalVersion.empty() ? std::string("-") : i.LocalVersion});
    }
    FOut << TableText(rows, {16, 10, 12, 9, 0});
    FOut << FillText(lCliAnswered, {std::to_string(found.size())}) << "\n";
    FOut.flush();
}

void TCliReport::Started(const TCliInterface& interface, const std::string& version, std::int32_t lineCount)
{
    if (FQuiet) {
        return;
    }
    TBar bar;
    bar.Interface = interface;
    bar.Version = version;
    bar.LineCount = lineCount;
    bar.Start = TClock::now();
    const std::string key = Key(interface);
    if (FBars.find(key) == FBars.end()) {
        FOrder.push_back(key);
    }
    FBars[key] = bar;
    switch (FForm) {
    case TForm::Json:
        FOut << "{\"event\":\"started\"," << InterfaceFields(interface) << ",\"version_sent\":" << JsonString(version)
             << ",\"lines\":" << lineCount << "}\n";
        break;
    case TForm::Plain:
        FOut << interface.IP << " " << interface.ID << ": started, " << interface.Version << " -> " << version << ", "
             << lineCount << " lines\n";
        break;
    case TForm::Terminal:
        Redraw(TClock::now(), true);
        return;
    }
    FOut.flush();
}

void TCliReport::Progress(const TCliInterface& interface, std::int32_t line, std::int32_t lineCount,
                          TClock::time_point now)
{
    auto it = FBars.find(Key(interface));
    if (it == FBars.end()) { // not started, or quiet
        return;
    }
    TBar& bar = it->second;
    bar.Line = line;
    bar.LineCount = lineCount;
    if (FForm == TForm::Terminal) {
        Redraw(now);
        return;
    }
    const int tenth = lineCount > 0 ? static_cast<int>(static_cast<std::int64_t>(line) * 10 / lineCount) : 10;
    // Every 10 % step crossed since the last report, each once.
    for (int step = std::max(bar.LastTenth + 1, 1); step <= tenth; ++step) {
        const std::int64_t at = static_cast<std::int64_t>(lineCount) * step / 10;
        if (FForm == TForm::Json) {
            FOut << "{\"event\":\"progress\",\"ip\":" << JsonString(interface.IP)
                 << ",\"id\":" << JsonString(interface.ID) << ",\"line\":" << at << ",\"lines\":" << lineCount
                 << ",\"percent\":" << step * 10 << "}\n";
        } else {
            FOut << interface.IP << " " << interface.ID << ": " << step * 10 << " % (" << at << "/" << lineCount
                 << " lines)\n";
        }
    }
    if (tenth > bar.LastTenth) {
        bar.LastTenth = tenth;
        FOut.flush();
    }
}

void TCliReport::Result(const TCliResult& result)
{
    auto it = FBars.find(Key(result.Interface));
    if (it != FBars.end()) {
        it->second.Result = std::string(BatchResultWord(result.Result));
    }
    switch (FForm) {
    case TForm::Json:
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
        break;
    case TForm::Plain:
        FOut << result.Interface.IP << " " << result.Interface.ID << ": " << ResultText(result);
        if (!result.ReportedVersion.empty()) {
            FOut << " (reports " << result.ReportedVersion << ")";
        }
        FOut << "\n";
        break;
    case TForm::Terminal:
        Redraw(TClock::now(), true);
        return;
    }
    FOut.flush();
}

void TCliReport::Summary(const std::vector<TCliResult>& results, int exitCode)
{
    std::map<std::string, int> counts;
    for (const TCliResult& r : results) {
        ++counts[std::string(BatchResultWord(r.Result))]; // in the words' order
    }
    if (FForm == TForm::Json) {
        FOut << "{\"event\":\"summary\",\"interfaces\":" << results.size() << ",\"results\":{";
        bool first = true;
        for (const auto& [word, count] : counts) {
            FOut << (first ? "" : ",") << JsonString(word) << ":" << count;
            first = false;
        }
        FOut << "},\"exit_code\":" << exitCode << "}\n";
        FOut.flush();
        return;
    }
    if (FForm == TForm::Terminal) {
        Redraw(TClock::now(), true);
        FDrawnLines = 0; // the bars stay on the screen above the table
    }
    if (!results.empty()) {
        std::vector<std::vector<std::string>> rows{{"IP", "ID", "MODEL", "BEFORE", "SENT", "NOW", "RESULT", "SECONDS"}};
        for (const TCliResult& r : results) {
            rows.push_back({r.Interface.IP, r.Interface.ID, r.Interface.Model, r.Interface.Version,
                            r.VersionSent.empty() ? "-" : r.VersionSent,
                            r.ReportedVersion.empty() ? "-" : r.ReportedVersion, ResultText(r), Fixed(r.Seconds, 1)});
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
    FOut << "\n";
    FOut.flush();
}

void TCliReport::Finding(const TCliFinding& finding)
{
    if (FForm == TForm::Json) {
        FOut << "{\"event\":\"finding\",\"kind\":" << JsonString(finding.Kind) << ",\"ip\":" << JsonString(finding.IP)
             << ",\"id\":" << JsonString(finding.ID) << ",\"text\":" << JsonString(finding.Text) << "}\n";
    } else {
        FOut << finding.Text << "\n";
    }
    FOut.flush();
}

void TCliReport::Findings(std::size_t count, int exitCode)
{
    if (FForm == TForm::Json) {
        FOut << "{\"event\":\"summary\",\"findings\":" << count << ",\"exit_code\":" << exitCode << "}\n";
    } else {
        FOut << FillText(lCliFindings, {std::to_string(count)}) << "\n";
    }
    FOut.flush();
}

void TCliReport::Released(const std::vector<TCliRelease>& released, int exitCode)
{
    std::size_t sent = 0;
    for (const TCliRelease& r : released) {
        sent += r.Sent ? 1 : 0;
    }
    if (FForm == TForm::Json) {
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
        return;
    }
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

void TCliReport::Redraw(TClock::time_point now, bool force)
{
    if (FForm != TForm::Terminal) {
        return;
    }
    if (!force && now - FLastDraw < std::chrono::milliseconds(100)) {
        return;
    }
    FLastDraw = now;
    ClearBars();
    DrawBars();
    FOut.flush();
}

void TCliReport::ClearBars()
{
    if (FForm != TForm::Terminal || FDrawnLines == 0) {
        return;
    }
    // Up to the first bar line, then clear to the end of the screen.
    FOut << "\x1b[" << FDrawnLines << "F\x1b[J";
    FDrawnLines = 0;
}

void TCliReport::DrawBars()
{
    if (FForm != TForm::Terminal) {
        return;
    }
    const TClock::time_point now = TClock::now();
    for (const std::string& key : FOrder) {
        FOut << BarLine(FBars.at(key), now) << "\n";
        ++FDrawnLines;
    }
}

std::string TCliReport::BarLine(const TBar& bar, TClock::time_point now) const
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
