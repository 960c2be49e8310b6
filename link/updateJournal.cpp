/*
 * Turns an upload record into one CSV row and appends it to a file that may have been begun with
 * fewer columns. Append asks the file for its first line, ColumnsOf maps that line to a column
 * set, and Row builds every field and leaves out the trailing ones the file has no header for. A
 * failed append is counted, logged and passed to OnError, and the caller sees only false.
 */
#include "link/updateJournal.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "link/csv.h"
#include "link/logMain.h"
#include "texts/language.h"
#include "texts/utf8.h"

namespace {

// The broken-down local and UTC times of t; false when the C library cannot
// give them.
bool BrokenDown(std::time_t t, std::tm& local, std::tm& utc)
{
#ifdef _WIN32
    // The Windows functions take the result first and return 0 on success; the POSIX ones below
    // take the time first and return null on failure.
    return localtime_s(&local, &t) == 0 && gmtime_s(&utc, &t) == 0;
#else
    return localtime_r(&t, &local) != nullptr && gmtime_r(&t, &utc) != nullptr;
#endif
}

std::string TwoDigits(int value)
{
    // Expects a value that is not negative: 7 gives "07", and 130 would give "30", as the hundreds
    // are cut off.
    return std::string(1, static_cast<char>('0' + value / 10 % 10)) + static_cast<char>('0' + value % 10);
}

} // namespace

TUpdateJournal::TUpdateJournal(TAppendFile& file)
    : FFile(file)
{
}

const std::string& TUpdateJournal::Header()
{
    static const std::string header =
        "start,end,ip,id,model,version_before,version_sent,file,sha256,lines,result,seconds,detail,attempt\r\n";
    return header;
}

const std::string& TUpdateJournal::DetailHeader()
{
    static const std::string header =
        "start,end,ip,id,model,version_before,version_sent,file,sha256,lines,result,seconds,detail\r\n";
    return header;
}

TJournalColumns TUpdateJournal::ColumnsOf(const std::string& firstLine)
{
    // The whole line is compared, CR LF included, so firstLine must still have its line end. A
    // line that matches neither older header counts as All.
    if (firstLine == EarlierHeader()) {
        return TJournalColumns::Earliest;
    }
    if (firstLine == DetailHeader()) {
        return TJournalColumns::WithDetail;
    }
    return TJournalColumns::All;
}

const std::string& TUpdateJournal::EarlierHeader()
{
    static const std::string header =
        "start,end,ip,id,model,version_before,version_sent,file,sha256,lines,result,seconds\r\n";
    return header;
}

std::string TUpdateJournal::Row(const TUploadRecord& r, TJournalColumns columns, std::string_view resultWord)
{
    // The order must be that of the headers. New columns belong at the end, since older journals
    // are served by cutting fields off there.
    const std::string fields[] = {
        LocalTime(r.Start),
        LocalTime(r.End),
        r.IP,
        r.ID,
        ModelText(r.Model),
        r.VersionBefore,
        r.VersionSent,
        Utf8FromPath(PathFromUtf8(r.File).filename()),
        r.Sha256,
        std::to_string(r.Lines),
        std::string(resultWord.empty() ? UploadResultWord(r.Result) : resultWord),
        SecondsText(r.Seconds),
        r.Detail,
        std::to_string(r.Attempt),
    };
    std::string row;
    // Of the 14 fields, All writes 14, WithDetail 13 (no attempt) and Earliest 12 (no detail
    // either).
    const std::size_t count = std::size(fields) - (columns == TJournalColumns::All          ? 0
                                                   : columns == TJournalColumns::WithDetail ? 1
                                                                                            : 2);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            row += ',';
        }
        row += Field(fields[i]);
    }
    return row + "\r\n";
}

std::string TUpdateJournal::Field(const std::string& text)
{
    return CsvField(text);
}

std::string TUpdateJournal::LocalTime(std::chrono::system_clock::time_point t)
{
    // Rounding down first makes the second definite, as to_time_t may round or truncate a finer
    // time.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
    std::tm local{};
    std::tm utc{};
    if (!BrokenDown(seconds, local, utc)) {
        return {};
    }
    // The offset from the difference of the two broken-down times (they are
    // at most a day apart).
    int days = local.tm_yday - utc.tm_yday;
    // Across New Year the day numbers are useless: local 1 January (0) against UTC 31 December
    // (364) would give -364 days instead of 1.
    if (local.tm_year != utc.tm_year) {
        days = local.tm_year > utc.tm_year ? 1 : -1;
    }
    // Local 01:30 against 20:00 UTC of the day before gives 86400 - 68400 + 1800 = 19800 seconds,
    // written as +05:30.
    const long offset = days * 86400L + (local.tm_hour - utc.tm_hour) * 3600L + (local.tm_min - utc.tm_min) * 60L +
                        (local.tm_sec - utc.tm_sec);
    const long magnitude = offset < 0 ? -offset : offset;
    char date[32];
    if (std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local) == 0) {
        return {};
    }
    return std::string(date) + (offset < 0 ? "-" : "+") + TwoDigits(static_cast<int>(magnitude / 3600)) + ":" +
           TwoDigits(static_cast<int>(magnitude % 3600 / 60));
}

std::string TUpdateJournal::SecondsText(double seconds)
{
    // Infinity and NaN would otherwise be written as words in a numeric column.
    if (!std::isfinite(seconds)) {
        seconds = 0;
    }
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 1);
    // A number too long for the buffer ends here; 12.34 fits and gives "12.3".
    if (result.ec != std::errc()) {
        return "0.0";
    }
    return std::string(text, result.ptr);
}

bool TUpdateJournal::Append(const TUploadRecord& record, std::string_view resultWord)
{
    std::string error;
    bool written = false;
    try {
        // The first line is asked for on each append, so the row fits the file as it is now.
        written = FFile.Append(Header(), Row(record, ColumnsOf(FFile.FirstLine()), resultWord), error);
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown error";
    }
    if (written) {
        return true;
    }
    // Counted before the log and the callback, so the count holds even if both of them throw.
    ++FFailures;
    try {
        LogMain(FillText(lErrorJournal, {FFile.Path(), error, ModelText(record.Model), record.ID, record.IP}));
    } catch (...) {
    }
    if (OnError) {
        try {
            OnError(FFile.Path(), error, record);
        } catch (...) {
        }
    }
    return false;
}
