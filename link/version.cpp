/*
 * Tests, orders and encodes short version texts; each function works on its arguments alone and
 * keeps no state.
 */
#include "link/version.h"

#include <algorithm>
#include <vector>

#include "texts/utf8.h"

bool TVersion::IsReported(std::string_view version)
{
    // The size is tested first, so an empty text never reaches the indexing.
    return version.size() == 2 && IsDigit(static_cast<std::uint8_t>(version[0])) &&
           IsDigit(static_cast<std::uint8_t>(version[1]));
}

bool TVersion::IsFileVersion(std::string_view version)
{
    return Utf8Length(version) == 2;
}

bool TVersion::Less(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // Unsigned, so that bytes from 0x80 up sort after ASCII; "1B" and "1b" come out equal,
        // neither being less.
        return static_cast<unsigned char>(u >= 'A' && u <= 'Z' ? u - 'A' + 'a' : u);
    };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&lower](char x, char y) { return lower(x) < lower(y); });
}

std::optional<std::array<std::uint8_t, 2>> TVersion::WireBytes(std::string_view version)
{
    std::vector<char32_t> chars;
    // Codes count here, not UTF-8 bytes: "1é" gives 0x31 0xE9, while "1€" (0x20AC) gives nullopt.
    if (!DecodeUtf8(version, chars) || chars.size() != 2 || chars[0] >= 256 || chars[1] >= 256) {
        return std::nullopt;
    }
    return std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(chars[0]), static_cast<std::uint8_t>(chars[1])};
}
