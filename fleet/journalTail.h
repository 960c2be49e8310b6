#pragma once
// The update journal read back: its last rows only (a journal grows for
// years), through a small reader of RFC 4180 text. Columns are found by the
// names of the header row, so that a journal with columns added later (or
// in another order) reads the same; a row with fewer fields reads "" for the
// missing ones.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "link/csv.h"

// One row of the journal, by the header's names (see TUpdateJournal).
struct TJournalRow {
    std::string Start; // local ISO 8601 time with its offset
    std::string End;
    std::string IP;
    std::string ID; // 8 upper-case hexadecimal digits
    std::string Model;
    std::string VersionBefore;
    std::string VersionSent;
    std::string File;
    std::string Sha256;
    std::string Lines;
    std::string Result; // verified, mismatch, not-seen, timeout, cancelled, refused, failed
    std::string Seconds;
    std::string Detail;  // "" in a journal without that column
    std::string Attempt; // "" in a journal without that column
};

// The records of CSV text (RFC 4180): fields separated by commas, a field
// between double quotes may hold commas, line breaks and doubled quotes;
// records end with CR LF or LF. A last record without its line break counts;
// an empty line is no record. A quoted field that is never closed ends the
// text (that record is dropped).
std::vector<std::vector<std::string>> ParseCsv(std::string_view text);

// The rows of a journal's text: header is the file's first record, body
// holds whole records (the header again at its start is skipped). Rows whose
// ID is not 8 hexadecimal digits or whose result is no journal word are left
// out (a piece of a row, or of a field that spans lines). Nothing when the
// header names no "id" or "result" column.
std::vector<TJournalRow> JournalRows(std::string_view header, std::string_view body);

// The rows in the last maxBytes of the journal at path (the header row read
// from the file's start), oldest first. The piece of a row before the first
// line break of that stretch is left out, and so may be a row whose field
// spans that break. Nothing when the file cannot be read.
std::vector<TJournalRow> ReadJournalTail(const std::string& path, std::size_t maxBytes = 256 * 1024);

// The last row of each ID (upper case) among rows.
std::map<std::string, TJournalRow> LastRowOfEachID(const std::vector<TJournalRow>& rows);
