#include "link/firmwareFile.h"

#include <array>
#include <limits>
#include <system_error>

#include "link/bufferHelper.h"
#include "texts/utf8.h"

void TFirmwareFile::Open(const std::string& filename)
{
    Close();
    FFile.open(PathFromUtf8(filename), std::ios::in | std::ios::binary);
    if (!FFile.is_open()) {
        Close();
        throw std::runtime_error("cannot open firmware file " + filename);
    }

    // Count the lines by the rules ReadLine reads them by, and refuse a file
    // that holds a line too long for one datagram.
    std::int32_t count = 0;
    std::size_t lineLength = 0; // bytes of the current line so far, CR included
    bool lastWasCR = false;
    bool inLine = false;
    std::int64_t size = 0;
    std::array<char, 65536> chunk{};
    auto refuse = [&]() {
        Close();
        const std::int64_t lineNumber = static_cast<std::int64_t>(count) + 1;
        throw EFirmwareLineTooLong(lineNumber, "firmware file refused: line " + std::to_string(lineNumber) +
                                                   " is longer than 483 characters");
    };
    auto countLine = [&]() {
        if (count == std::numeric_limits<std::int32_t>::max()) {
            Close();
            throw std::runtime_error("firmware file has too many lines");
        }
        ++count;
    };
    TSha256 whole;
    while (FFile) {
        FFile.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const std::streamsize got = FFile.gcount();
        size += got;
        whole.Update(chunk.data(), static_cast<std::size_t>(got));
        for (std::streamsize k = 0; k < got; ++k) {
            const char c = chunk[static_cast<std::size_t>(k)];
            if (c == '\n') {
                if (lineLength - (lastWasCR ? 1 : 0) > kMaxLineLength) {
                    refuse();
                }
                countLine();
                lineLength = 0;
                lastWasCR = false;
                inLine = false;
                continue;
            }
            inLine = true;
            ++lineLength;
            lastWasCR = (c == '\r');
            // One byte more may still be the CR of a CR LF.
            if (lineLength > kMaxLineLength + 1) {
                refuse();
            }
        }
    }
    if (FFile.bad()) {
        Close();
        throw std::runtime_error("cannot read firmware file " + filename);
    }
    if (inLine) {
        // The last line has no line break; a CR at its end belongs to it.
        if (lineLength > kMaxLineLength) {
            refuse();
        }
        countLine();
    }

    FFile.clear();
    FFile.seekg(0, std::ios::beg);
    if (!FFile) {
        Close();
        throw std::runtime_error("cannot read firmware file " + filename);
    }
    FLineCount = count;
    FSize = size;
    FOpenedSha256 = TSha256::Hex(whole.Final());
    FEndsWithLineBreak = count > 0 && !inLine;
    FPath = filename;
    std::error_code error;
    FModified = std::filesystem::last_write_time(PathFromUtf8(filename), error);
}

void TFirmwareFile::Close()
{
    if (FFile.is_open()) {
        FFile.close();
    }
    FFile.clear();
    FLastLineEndedFile = false;
    FBytesRead = 0;
    FReadHash = TSha256();
    FOpenedSha256.clear();
}

bool TFirmwareFile::AtEnd()
{
    if (FFile.peek() != std::ifstream::traits_type::eof()) {
        return false;
    }
    if (FFile.bad()) {
        throw std::runtime_error("firmware file cannot be read");
    }
    return true;
}

std::string TFirmwareFile::ReadLine()
{
    std::string line;
    std::getline(FFile, line, '\n');
    if (FFile.bad()) {
        throw std::runtime_error("firmware file cannot be read");
    }
    FLastLineEndedFile = FFile.eof();
    // The line and the LF that ended it (getline drops the LF).
    FBytesRead += static_cast<std::int64_t>(line.size()) + (FLastLineEndedFile ? 0 : 1);
    FReadHash.Update(line);
    if (!FLastLineEndedFile) {
        FReadHash.Update("\n");
    }
    // LF or CR LF ends a line; a CR without LF after it (at the end of the
    // file) belongs to the line.
    if (!FFile.eof() && !line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

std::string TFirmwareFile::ReadSha256() const
{
    TSha256 copy = FReadHash;
    return TSha256::Hex(copy.Final());
}

bool TFirmwareFile::UnchangedSinceRead() const
{
    std::error_code error;
    const auto size = std::filesystem::file_size(PathFromUtf8(FPath), error);
    if (error || static_cast<std::int64_t>(size) != FSize) {
        return false;
    }
    const auto modified = std::filesystem::last_write_time(PathFromUtf8(FPath), error);
    if (error || modified != FModified) {
        return false;
    }
    try {
        const auto now = Sha256FileHex(FPath);
        return now && *now == ReadSha256();
    } catch (const std::exception&) {
        return false;
    }
}
