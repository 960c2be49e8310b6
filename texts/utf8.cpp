/*
 * Splits UTF-8 text into characters, decodes it into code points, and converts it to and from file
 * system paths. Splitting accepts whatever bytes it is given, and the pieces joined together give
 * the text back. Decoding stops at the first bad sequence. The functions share no state.
 */
#include "texts/utf8.h"

#include <array>

std::vector<std::string_view> Utf8Characters(std::string_view text)
{
    // The views point into text's own bytes, so that buffer must stay alive while they are used.
    std::vector<std::string_view> chars;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t len = 1;
        if (lead >= 0xC2 && lead <= 0xDF) {
            len = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            len = 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            len = 4;
        }
        if (len > 1) {
            bool wellFormed = i + len <= text.size();
            for (std::size_t k = 1; wellFormed && k < len; ++k) {
                const auto next = static_cast<unsigned char>(text[i + k]);
                wellFormed = (next & 0xC0) == 0x80;
            }
            if (!wellFormed) {
                len = 1;
            }
        }
        chars.push_back(text.substr(i, len));
        i += len;
    }
    return chars;
}

std::size_t Utf8Length(std::string_view text)
{
    return Utf8Characters(text).size();
}

bool DecodeUtf8(std::string_view text, std::vector<char32_t>& out)
{
    out.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            return false;
        }
        // i is below text.size() here, so the subtraction cannot wrap.
        if (extra > text.size() - i - 1) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
            cp = (cp << 6) | (next & 0x3F);
        }
        // The least code point that needs each number of continuation bytes. C0 AF decodes to
        // 0x2F, below 0x80, and is refused as overlong.
        static constexpr std::array<char32_t, 4> kMinimum = {0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        out.push_back(cp);
        i += extra + 1;
    }
    return true;
}

std::filesystem::path PathFromUtf8(std::string_view text)
{
    // The char8_t elements tell path that the bytes are UTF-8.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
