#pragma once
// CSV (RFC 4180) as the update journal writes it and its readers read it:
// fields separated by commas, a field that holds a comma, a double quote or
// a line break written between double quotes with its quotes doubled,
// records ended by CR LF.

#include <string>
#include <string_view>
#include <vector>

// text as one field of a record: as it is, or quoted when it must be.
std::string CsvField(std::string_view text);

// The records of CSV text (RFC 4180): fields separated by commas, a field
// between double quotes may hold commas, line breaks and doubled quotes;
// records end with CR LF or LF. A last record without its line break counts;
// an empty line is no record. A quoted field that is never closed ends the
// text (that record is dropped).
std::vector<std::vector<std::string>> ParseCsv(std::string_view text);
