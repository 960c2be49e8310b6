#include "app/windowsConsole.h"

#include <cstdio>
#include <string_view>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

bool AsksHelpOrVersion(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i] ? argv[i] : "";
        if (word == "--help" || word == "-h" || word == "-?" || word == "--help-all" || word == "--version" ||
            word == "-v") {
            return true;
        }
    }
    return false;
}

void AttachParentConsoleToPrint([[maybe_unused]] int argc, [[maybe_unused]] char** argv)
{
#ifdef _WIN32
    if (!AsksHelpOrVersion(argc, argv) || !AttachConsole(ATTACH_PARENT_PROCESS)) {
        return;
    }
    // A stream that leads nowhere (no handle given at start) goes to the
    // console; one redirected to a file or a pipe stays.
    const auto leadsNowhere = [](std::FILE* stream) {
        const int fd = _fileno(stream);
        return fd < 0 || _get_osfhandle(fd) == -1 || _get_osfhandle(fd) == -2;
    };
    if (leadsNowhere(stdout)) {
        [[maybe_unused]] std::FILE* out = std::freopen("CONOUT$", "w", stdout);
    }
    if (leadsNowhere(stderr)) {
        [[maybe_unused]] std::FILE* err = std::freopen("CONOUT$", "w", stderr);
    }
#endif
}
