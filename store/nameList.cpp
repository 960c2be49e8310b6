#include "store/nameList.h"

#include <cstddef>

#include "store/safeFile.h"

namespace {

bool IsSeparator(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

} // namespace

bool IsSafeName(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxSafeFileNameLength) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '/' || c == ':' || c == ',' || u < 0x20 || u == 0x7F) {
            return false;
        }
#ifdef _WIN32
        // Windows allows none of these in a file name either.
        if (c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*') {
            return false;
        }
#endif
        // U+0080..U+009F in UTF-8: C2 80..C2 9F.
        if (u == 0xC2 && i + 1 < name.size()) {
            const auto next = static_cast<unsigned char>(name[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                return false;
            }
        }
    }
    return true;
}

bool BelongsToModel(const std::string& name, const std::string& prefix)
{
    // Case counts in the prefix, and a name shorter than it compares unequal rather than throwing.
    return name.compare(0, prefix.size(), prefix) == 0 && IsSafeName(name);
}

std::vector<std::string> ReadNameList(std::string_view body)
{
    const std::size_t nul = body.find('\0');
    if (nul != std::string_view::npos) {
        body = body.substr(0, nul);
    }
    std::vector<std::string> names;
    std::size_t p = 0;
    const std::size_t n = body.size();
    auto skipSeparators = [&] {
        while (p < n && IsSeparator(body[p])) {
            ++p;
        }
    };

    skipSeparators();
    while (p < n) {
        std::string name;
        if (body[p] == '"') {
            // Runs to the next lone quote; a doubled quote stands for one.
            ++p;
            // Without a closing quote the name takes the rest of the body, commas and blanks
            // included.
            while (p < n) {
                if (body[p] == '"') {
                    if (p + 1 < n && body[p + 1] == '"') {
                        name += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                name += body[p++];
            }
        } else {
            const std::size_t start = p;
            // A blank ends the name as a comma does, so "a b" gives two names, while "a,,b" gives
            // an empty one between a and b.
            while (p < n && !IsSeparator(body[p]) && body[p] != ',') {
                ++p;
            }
            name.assign(body.substr(start, p - start));
        }
        names.push_back(std::move(name));
        skipSeparators();
        if (p < n && body[p] == ',') {
            // Only a comma that is the last byte adds an empty name: "a," gives two entries, "a, "
            // just one.
            if (p + 1 == n) {
                names.emplace_back(); // a comma at the very end
            }
            ++p;
            skipSeparators();
        }
    }
    return names;
}
