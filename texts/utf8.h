#pragma once
// UTF-8 text as characters (code points), for every layer that counts or
// splits them: file names, versions, the command line's columns.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The characters of text, each as its bytes. A byte that does not start a
// well-formed sequence counts as one character of its own.
std::vector<std::string_view> Utf8Characters(std::string_view text);
// How many characters Utf8Characters finds.
std::size_t Utf8Length(std::string_view text);
// Decodes text into code points; false (out then undefined) when it is not
// valid UTF-8 (a bad or overlong sequence, a surrogate, past U+10FFFF).
bool DecodeUtf8(std::string_view text, std::vector<char32_t>& out);

// The path named by the UTF-8 text, and the UTF-8 text of a path. The
// program's strings are UTF-8 everywhere; std::filesystem::path built from
// std::string, and path::string(), use the ANSI code page on Windows, so a
// UTF-8 name becomes a path, and a path becomes text, only through these. On
// Linux both copy the bytes as they are.
std::filesystem::path PathFromUtf8(std::string_view text);
std::string Utf8FromPath(const std::filesystem::path& path);
