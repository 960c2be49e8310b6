#pragma once
// The local firmware catalogue: the firmware folder and the versions it holds
// for each model. Reads the folder anew on every call; never writes to it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The firmware folder, ending in a path separator. Set once at start: the
// program's folder followed by "firmware/", or the folder given by the
// command line.
extern std::string FirmwarePath;

// True when FirmwarePath is an existing folder; logs lNoFirmwareDirectory otherwise.
bool TestDirectory();
// Creates FirmwarePath (with its parents) when it is missing; true when it
// is a folder then. Logs nothing: the caller says what a failure means.
bool MakeFirmwareFolder();
// Number of "*.zrn" files (extension case folded) directly in the folder.
int GetFirmwareFilesCount();
// The names of those files, sorted; nullopt when the folder is missing or
// cannot be listed whole. Logs nothing.
std::optional<std::vector<std::string>> FirmwareFileNames();
// Versions of the model, joined by ",", in folder listing order; duplicates
// kept. A version holding a comma is left out, so that every version listed
// looks up a file with GetFirmwareFilename.
// Throws std::out_of_range for a model identifier that names no row.
std::string GetFirmwareCommaList(std::uint8_t ModelIdentifier);
// Full path of the first file of the model holding Version, or "".
// Throws std::out_of_range for a model identifier that names no row.
std::string GetFirmwareFilename(std::uint8_t ModelIdentifier, const std::string& Version);
// The versions of a comma-separated list in the order a device panel lists
// them: text order with ASCII letters compared without case (VersionLess),
// texts equal so in their list order; empty entries left out.
std::vector<std::string> SortedVersions(const std::string& commaList);
// The order of SortedVersions: true when a comes before b, byte by byte with
// ASCII letters compared without case ("1a" and "1A" are equal in it, "09"
// comes before "1a", "1a" before "1b").
bool VersionLess(const std::string& a, const std::string& b);
// True for a version an interface reports as such: two ASCII digits. "XX"
// (or anything else) is no version to compare with.
bool IsVersionText(const std::string& version);
// The version offered for a model, the one a panel preselects: the last of
// SortedVersions(GetFirmwareCommaList(ModelIdentifier)); "" when the folder
// holds none. Throws std::out_of_range for a model identifier that names no row.
std::string OfferedFirmwareVersion(std::uint8_t ModelIdentifier);
