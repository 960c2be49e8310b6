#pragma once
// The name list "files.php" of the maker's web server, and the test of a
// listed name before it may become a file of the firmware folder.

#include <string>
#include <string_view>
#include <vector>

// Names read from a list body (separators, quoted names, empty names, NUL
// ends the text). The bytes are kept as they are (UTF-8 names stay UTF-8).
std::vector<std::string> ReadNameList(std::string_view body);

// A listed name that may become a file name in the firmware folder: not
// empty, not "." or "..", no path separator or drive colon, no comma (the
// catalogue joins versions with commas), no control character (C0, DEL, or
// C1 written in UTF-8), and short enough for its temporary name
// (kMaxSafeFileNameLength bytes). On Windows also none of < > " | ? *,
// which Windows does not allow in a file name.
bool IsSafeName(const std::string& name);

// A safe name that starts with the model's file-name prefix.
bool BelongsToModel(const std::string& name, const std::string& prefix);
