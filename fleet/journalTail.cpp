/*
 * Turns the end of a CSV journal into rows and keeps the newest row per ID. ReadJournalTail takes
 * the header from the start of the file and a bounded stretch from its end, and JournalRows
 * matches the two by column name. Only rows with a well-formed ID and the result of an upload come
 * through. LastRowOfEachID then relies on the rows being in file order. A file that cannot be
 * opened, is empty or has no usable header gives no rows, not an error.
 */
#include "fleet/journalTail.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>

#include "fleet/batchResult.h"
#include "link/bufferHelper.h"
#include "texts/utf8.h"

namespace {

// The longest header row looked for at the file's start.
constexpr std::size_t kMaxHeader = 4096;

// The cast matters: std::isxdigit is undefined for a negative char, which a byte above 127 can be.
bool IsID(const std::string& text)
{
    return text.size() == 8 &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// The word must name a batch result, and that result must have an upload result too; the first
// test guards the dereference in the second.
bool IsUploadWord(const std::string& word)
{
    const std::optional<TBatchResult> result = BatchResultFromWord(word);
    return result && UploadResultOf(*result).has_value();
}

// Up to count bytes of the file from offset; "" when it cannot be read.
std::string ReadPiece(std::ifstream& in, std::streamoff offset, std::size_t count)
{
    std::string piece(count, '\0');
    // A read that came up short leaves the stream failed, and a seek would then do nothing, so the
    // state is cleared first.
    in.clear();
    in.seekg(offset);
    in.read(piece.data(), static_cast<std::streamsize>(count));
    // Cuts the buffer to what was really read, so no padding zeros reach the parser.
    piece.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    return piece;
}

} // namespace

std::vector<TJournalRow> JournalRows(std::string_view header, std::string_view body)
{
    const std::vector<std::vector<std::string>> head = ParseCsv(header);
    if (head.empty()) {
        return {};
    }
    const std::vector<std::string>& names = head.front();
    const auto column = [&names](const char* name) -> std::optional<std::size_t> {
        const auto it = std::find(names.begin(), names.end(), name);
        if (it == names.end()) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(it - names.begin());
    };
    const std::optional<std::size_t> id = column("id");
    const std::optional<std::size_t> result = column("result");
    // Both columns are needed to filter the rows; another missing column merely leaves its field
    // empty.
    if (!id || !result) {
        return {};
    }
    struct TColumn {
        const char* Name;
        std::string TJournalRow::*Field;
    };
    static const TColumn kColumns[] = {
        {"start", &TJournalRow::Start},
        {"end", &TJournalRow::End},
        {"ip", &TJournalRow::IP},
        {"id", &TJournalRow::ID},
        {"model", &TJournalRow::Model},
        {"version_before", &TJournalRow::VersionBefore},
        {"version_sent", &TJournalRow::VersionSent},
        {"file", &TJournalRow::File},
        {"sha256", &TJournalRow::Sha256},
        {"lines", &TJournalRow::Lines},
        {"result", &TJournalRow::Result},
        {"seconds", &TJournalRow::Seconds},
        {"detail", &TJournalRow::Detail},
        {"attempt", &TJournalRow::Attempt},
    };
    // Positions are looked up once by name, so the order of the columns and unknown extra ones do
    // not matter.
    std::vector<std::pair<std::size_t, std::string TJournalRow::*>> wanted;
    for (const TColumn& c : kColumns) {
        if (const std::optional<std::size_t> index = column(c.Name)) {
            wanted.emplace_back(*index, c.Field);
        }
    }

    std::vector<TJournalRow> rows;
    for (const std::vector<std::string>& record : ParseCsv(body)) {
        // When the stretch reaches back to the file's start, the header is its first record and
        // must not count as a row.
        if (record == names) {
            continue;
        }
        TJournalRow row;
        for (const auto& [index, field] : wanted) {
            // A record shorter than the header keeps its remaining fields empty.
            if (index < record.size()) {
                row.*field = record[index];
            }
        }
        row.ID = UpperHex(row.ID);
        if (IsID(row.ID) && IsUploadWord(row.Result)) {
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

std::vector<TJournalRow> ReadJournalTail(const std::string& path, std::size_t maxBytes)
{
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    if (!in) {
        return {};
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size <= 0) {
        return {};
    }
    std::string header = ReadPiece(in, 0, std::min<std::size_t>(kMaxHeader, static_cast<std::size_t>(size)));
    const std::size_t headerEnd = header.find('\n');
    if (headerEnd == std::string::npos) {
        return {};
    }
    header.resize(headerEnd + 1);

    const auto total = static_cast<std::size_t>(size);
    // With maxBytes 262144, a file of 300000 bytes is read from offset 37856, one of 1000 bytes
    // from 0.
    const std::size_t from = total > maxBytes ? total - maxBytes : 0;
    std::string body = ReadPiece(in, static_cast<std::streamoff>(from), total - from);
    if (from > 0) {
        // The stretch starts in the middle of a row: from its first line break on.
        const std::size_t lineEnd = body.find('\n');
        // Without a line break the whole stretch is one partial row, so nothing is kept.
        body.erase(0, lineEnd == std::string::npos ? body.size() : lineEnd + 1);
    }
    return JournalRows(header, body);
}

std::map<std::string, TJournalRow> LastRowOfEachID(const std::vector<TJournalRow>& rows)
{
    std::map<std::string, TJournalRow> last;
    for (const TJournalRow& row : rows) {
        // A later row replaces an earlier one of the same ID: rows A, B, A leave the third for A
        // and the second for B.
        last[UpperHex(row.ID)] = row;
    }
    return last;
}
