#pragma once
// zrn-emulator's command line (see Usage for what each option means): read
// into plain structs, with no side effects, so that a test can check every
// error. main.cpp prints the help or the error and exits.

#include <array>
#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <vector>

#include "codec.h"

namespace zrnemu {

// The text of --help.
extern const char* const Usage;

enum class LockMode {
    Now,
    Never,
    Delay
};
enum class AfterDone {
    Adopt,
    Keep
};

// One emulated interface as the command line defines it (one --iface
// definition with count=N makes N of these, with consecutive IDs).
struct IfaceOptions {
    DeviceId id{};
    std::string idText;
    std::uint8_t model = 0;
    std::array<char, 2> version{'0', '1'};
    in_addr ip{};
    std::string ipText;
    LockMode lockMode = LockMode::Now;
    int lockDelayMs = 0;
    int refuseLine = 0;   // 0: none
    int dropAck = 0;      // 0: none
    int faultUploads = 0; // refuse-line and drop-ack in the first N uploads only; 0: in every upload
    AfterDone afterDone = AfterDone::Adopt;
};

struct Options {
    double duration = 0;
    std::string transcript;
    std::uint16_t port = 13724;
    bool verbose = false;
    std::vector<IfaceOptions> ifaces;
};

// What the command line asks for: --help, a run with these options, or
// nothing, because of an error (the first one met, as "id must be ...").
struct ParsedOptions {
    bool help = false;
    std::string error;
    Options options; // complete only when !help and error is empty
};

ParsedOptions ParseOptions(int argc, const char* const* argv);

// An interface's address and ID as one key.
inline std::uint64_t IfaceKey(in_addr ip, const DeviceId& id)
{
    return std::uint64_t(ip.s_addr) << 32 | IdNumber(id);
}

} // namespace zrnemu
