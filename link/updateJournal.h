#pragma once
// The update journal: one CSV row (RFC 4180, UTF-8, CR LF line ends) per
// upload result, appended through a TAppendFile, with a header row when the
// file is new. Columns: start, end, ip, id, model, version_before,
// version_sent, file (name only), sha256, lines, result, seconds, detail,
// attempt.
// Times are local ISO 8601 with the offset (2026-12-15T20:40:00+00:00);
// seconds has one decimal; detail says why the result is what it is (in the
// language of the moment; empty for verified); attempt counts the uploads of
// one interface in one batch (1, then 2, 3, ... for each retry). A journal
// begun without the detail column (its first line is EarlierHeader), or
// without the attempt column (DetailHeader), goes on getting rows of its own
// columns, so that every row matches its header. A row that cannot be
// written is logged (lErrorJournal) and goes no further: the journal never
// throws into an upload.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "link/uploadRecord.h"
#include "platform/journalFile.h"

// The columns of a journal's rows: those of the header it was begun with.
enum class TJournalColumns {
    Earliest,   // up to seconds (EarlierHeader)
    WithDetail, // up to detail (DetailHeader)
    All,        // up to attempt (Header)
};

class TUpdateJournal {
public:
    explicit TUpdateJournal(TAppendFile& file);

    // The header row, with its CR LF.
    static const std::string& Header();
    // The header row of a journal begun before the detail column, with its
    // CR LF.
    static const std::string& EarlierHeader();
    // The header row of a journal begun before the attempt column, with its
    // CR LF.
    static const std::string& DetailHeader();
    // The columns of a journal whose first line is firstLine (a new file:
    // All).
    static TJournalColumns ColumnsOf(const std::string& firstLine);
    // The row of record, with its CR LF, in the given columns. resultWord,
    // when given, is written in place of the word of record.Result
    // (kInterruptedWord).
    static std::string Row(const TUploadRecord& record, TJournalColumns columns = TJournalColumns::All,
                           std::string_view resultWord = {});
    // The result of an upload that the end of its run (a crash, kill -9, a
    // power loss) left unfinished, journaled by the next start (THeldLocks);
    // it is no TUploadResult: no upload of a run ends that way.
    static constexpr std::string_view kInterruptedWord = "interrupted";
    // text as one CSV field: as it is, or between double quotes (doubled
    // inside) when it holds a comma, a double quote, a CR or an LF.
    static std::string Field(const std::string& text);
    // The local time of t to the second, ISO 8601 with the UTC offset
    // (+HH:MM), as the TZ setting of the process gives it.
    static std::string LocalTime(std::chrono::system_clock::time_point t);
    // seconds with one decimal and a point, whatever the locale.
    static std::string SecondsText(double seconds);

    // Appends the row of record (and the header first when the file is new).
    // False when it could not be written; that is logged once, with the
    // file's path and the reason.
    // resultWord as for Row.
    bool Append(const TUploadRecord& record, std::string_view resultWord = {});
    // Rows that could not be written so far.
    std::size_t Failures() const { return FFailures; }
    // Who hears of a row that could not be written (after its log line):
    // the journal's path, the system's reason and the row. Empty: nobody.
    std::function<void(const std::string& path, const std::string& error, const TUploadRecord& record)> OnError;

private:
    TAppendFile& FFile;
    std::size_t FFailures = 0;
};
