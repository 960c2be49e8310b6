#pragma once
// A firmware file read for an upload: opened once, its lines counted, then
// read line by line from the start, one line in memory at a time. Lines are
// raw bytes: LF or CR LF ends a line, a lone CR belongs to the line, and a
// last line without a line break counts.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "link/sha256.h"

// A file holding a line too long for one opFirmwareLine datagram.
class EFirmwareLineTooLong : public std::runtime_error {
public:
    EFirmwareLineTooLong(std::int64_t lineNumber, const std::string& what)
        : std::runtime_error(what)
        , LineNumber(lineNumber)
    {
    }
    std::int64_t LineNumber; // counted from 1
};

class TFirmwareFile {
public:
    // Opens the file (binary) and counts its lines; a file already open is
    // closed first. Throws std::runtime_error when it cannot be opened or
    // read or has more than 2^31 - 1 lines, and EFirmwareLineTooLong when a
    // line has more than 483 bytes; no file is open then.
    void Open(const std::string& filename);
    void Close();
    bool IsOpen() const { return FFile.is_open(); }

    // Lines counted by the last successful Open.
    std::int32_t LineCount() const { return FLineCount; }
    // True when, at the last successful Open, the file's last line ended
    // with a line break.
    bool EndsWithLineBreak() const { return FEndsWithLineBreak; }
    // Bytes the file held at the last successful Open, and bytes taken by
    // ReadLine since (line breaks included).
    std::int64_t Size() const { return FSize; }
    std::int64_t BytesRead() const { return FBytesRead; }

    // True when every line has been read. Throws std::runtime_error on a
    // read error.
    bool AtEnd();
    // Reads the next line, without its line break. Throws
    // std::runtime_error on a read error.
    std::string ReadLine();
    // True when the line read last ended with the file, not with a line
    // break.
    bool LastLineEndedFile() const { return FLastLineEndedFile; }
    // The SHA-256 of the whole file as Open read it to count its lines (64
    // lower-case hexadecimal digits); "" while no file is open.
    const std::string& OpenedSha256() const { return FOpenedSha256; }
    // The SHA-256 of the bytes ReadLine has taken since Open (line breaks
    // included), as 64 lower-case hexadecimal digits: once every line is
    // read, the hash of the file as it was read.
    std::string ReadSha256() const;
    // True when the file on disk is still the file that was read: the same
    // size and modification time as at Open, and the same SHA-256 as the
    // bytes read (ReadSha256). False when it cannot be read.
    bool UnchangedSinceRead() const;

private:
    std::ifstream FFile;
    std::int32_t FLineCount = 0;
    bool FEndsWithLineBreak = false;
    bool FLastLineEndedFile = false;
    std::int64_t FSize = 0;
    std::int64_t FBytesRead = 0;
    std::string FPath;
    std::filesystem::file_time_type FModified{};
    TSha256 FReadHash;
    std::string FOpenedSha256;
};
