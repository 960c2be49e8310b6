#pragma once
// The local firmware catalogue: the firmware folder and the versions it holds
// for each model. Reads the folder anew on every call; never writes to it.

#include <cstdint>
#include <string>
#include <vector>

// The firmware folder, ending in a path separator. Set once at start: the
// program's folder followed by "firmware/", or the folder given by the
// command line.
extern std::string FirmwarePath;

// True when FirmwarePath is an existing folder; logs lNoFirmwareDirectory otherwise.
bool TestDirectory();
// Number of "*.zrn" files (extension case folded) directly in the folder.
int GetFirmwareFilesCount();
// Versions of the model, joined by ",", in folder listing order; duplicates
// kept. A version holding a comma is left out, so that every version listed
// looks up a file with GetFirmwareFilename.
// Throws std::out_of_range for a model identifier that names no row.
std::string GetFirmwareCommaList(std::uint8_t ModelIdentifier);
// Full path of the first file of the model holding Version, or "".
// Throws std::out_of_range for a model identifier that names no row.
std::string GetFirmwareFilename(std::uint8_t ModelIdentifier, const std::string& Version);
// The versions of a comma-separated list in the order a device panel lists
// them: text order with ASCII letters compared without case, texts equal so
// in their list order; empty entries left out.
std::vector<std::string> SortedVersions(const std::string& commaList);
// The version offered for a model, the one a panel preselects: the last of
// SortedVersions(GetFirmwareCommaList(ModelIdentifier)); "" when the folder
// holds none. Throws std::out_of_range for a model identifier that names no row.
std::string OfferedFirmwareVersion(std::uint8_t ModelIdentifier);
