#include "store/nameList.h"

#include <algorithm>

namespace {

bool IsSeparator(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

} // namespace

bool IsSafeName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return c == '\\' || c == '/' || c == ':' || u < 0x20 || u == 0x7F;
    });
}

bool BelongsToModel(const std::string& name, const std::string& prefix)
{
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
            while (p < n && !IsSeparator(body[p]) && body[p] != ',') {
                ++p;
            }
            name.assign(body.substr(start, p - start));
        }
        names.push_back(std::move(name));
        skipSeparators();
        if (p < n && body[p] == ',') {
            if (p + 1 == n) {
                names.emplace_back(); // a comma at the very end
            }
            ++p;
            skipSeparators();
        }
    }
    return names;
}
