#pragma once
// What a firmware version is, in one place: the two characters a firmware
// file's name carries, the two ASCII digits an interface reports ("XX" when
// its reply holds no such digits), the order of versions, and the two bytes
// opDoneAndUnlock carries.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class TVersion {
public:
    // What a ping reply without two version digits reports.
    static constexpr std::string_view kUnknown = "XX";

    // A version byte of a ping reply that counts: an ASCII digit (a reply
    // reports its two bytes when both are, kUnknown otherwise).
    static bool IsDigit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }
    // True for a version an interface reports as such: two ASCII digits.
    static bool IsReported(std::string_view version);
    // True for a version a firmware file's name may carry: two characters
    // (code points, UTF-8).
    static bool IsFileVersion(std::string_view version);
    // The order of the panel's list: text order, ASCII letters compared
    // without case.
    static bool Less(std::string_view a, std::string_view b);
    // The two bytes of opDoneAndUnlock: a version of exactly two
    // characters, each below code 256; nullopt for any other.
    static std::optional<std::array<std::uint8_t, 2>> WireBytes(std::string_view version);
};
