#pragma once
// What is known of one upload, from its start to its result: the line of the
// update journal, the log line of its result and what the programs show.

#include <chrono>
#include <cstdint>
#include <string>

#include "link/uploadObserver.h"

struct TUploadRecord {
    std::string IP;             // the interface's address, as the link writes it
    std::string ID;             // 8 upper-case hexadecimal digits
    std::uint8_t Model = 0;     // model byte (row of the model table)
    std::string VersionBefore;  // the version the interface reported before the upload
    std::string VersionSent;    // the version of the file sent
    std::string File;           // the firmware file's full path
    std::string Sha256;         // of the file at the start, 64 lower-case hex digits; "" when unreadable
    std::int32_t Lines = 0;     // lines of the file
    std::int32_t LinesSent = 0; // lines sent when the upload ended
    std::chrono::system_clock::time_point Start{}; // "Start update" (first line)
    std::chrono::system_clock::time_point End{};   // final datagram sent, or the upload's other end
    TUploadResult Result = TUploadResult::Failed;
    std::string VersionReported; // the version reported when registered again; "" unless Verified or Mismatch
    double Seconds = 0;          // End - Start
    // Why the result is what it is, for the journal, in the current language
    // ("refused line 5 of 400", ...); empty for Verified.
    std::string Detail;
    // Why a Failed upload failed, as far as the link knows (Unknown for the
    // other results).
    TUploadFailure Cause = TUploadFailure::Unknown;
    // The line of the file refused as too long for a datagram (0: none).
    std::int64_t LineTooLong = 0;
    // Which upload of this interface in its batch this is: 1, then one more
    // for each retry.
    std::int32_t Attempt = 1;
};

// The model's description (MIRAVO ONE, ...), or its number for a byte that
// names no row of the model table.
std::string ModelText(std::uint8_t model);
