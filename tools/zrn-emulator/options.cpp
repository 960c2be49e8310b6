/*
 * Turns the command line into an Options, a request for help, or the message of the first error
 * met. ParseOptions calls Parse, which walks the arguments once, hands the text after each --iface
 * to ParseIface and expands the Definition it gets back into interfaces with consecutive IDs.
 * Errors at any depth leave through UsageError as an exception. Arguments and the keys of a
 * definition may come in any order, so the checks for a missing item, for the end of an ID range
 * and for duplicates wait until a loop has read everything.
 */
#include "options.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <unordered_set>

namespace zrnemu {

// The limits and defaults in this text are typed by hand and must follow the code: 86400 is
// MaxDuration, 10000 is MaxCount, and 13724 is the initial port in Options.
const char* const Usage =
    "Usage: zrn-emulator --duration SECONDS --iface DEF [--iface DEF ...]\n"
    "                    [--transcript FILE] [--port PORT] [--verbose]\n"
    "\n"
    "Emulates Korvane interfaces on UDP (port 13724 by default) in the current\n"
    "network namespace. Run it only inside a network namespace of its own\n"
    "(see tests/support/netlab.sh), never on a real network.\n"
    "\n"
    "  --duration SECONDS  stop after this time (required; up to 86400)\n"
    "  --iface DEF         one interface; DEF is a comma-separated list of\n"
    "                      key=value:\n"
    "                        id=HHHHHHHH      ID, 8 hexadecimal digits (required)\n"
    "                        ip=A.B.C.D       its IPv4 address (required; must be\n"
    "                                         an address of this namespace)\n"
    "                        model=N          model byte, 0..255 (default 0)\n"
    "                        version=VV       firmware version, 2 characters\n"
    "                                         (default 01)\n"
    "                        lock=now|never   grant the lock at once (default) or\n"
    "                                         never\n"
    "                        lock-delay=MS    grant the lock MS milliseconds after\n"
    "                                         the request\n"
    "                        refuse-line=K    answer line K with status 0xFF\n"
    "                        drop-ack=K       do not acknowledge line K\n"
    "                        fault-uploads=N  refuse-line and drop-ack in the first\n"
    "                                         N uploads only (an upload begins at\n"
    "                                         each grant of the lock; default:\n"
    "                                         in every upload)\n"
    "                        after-done=adopt|keep\n"
    "                                         at opDoneAndUnlock, unlock and take\n"
    "                                         the version sent (default), or unlock\n"
    "                                         and go on reporting the old version\n"
    "                        count=N          N interfaces (1..10000, default 1)\n"
    "                                         with IDs id, id+1, ... (no further\n"
    "                                         than FFFFFFFF), all with this\n"
    "                                         address and these settings\n"
    "  --transcript FILE   write every received datagram to FILE (JSON lines)\n"
    "  --port PORT         port to listen on and to reply to (default 13724)\n"
    "  --verbose           report replies and lock grants on stderr\n"
    "  --help              show this text\n"
    "\n"
    "Example:\n"
    "  zrn-emulator --duration 60 --transcript t.jsonl \\\n"
    "    --iface id=0A1B2C3D,model=0,version=07,ip=198.51.100.21 \\\n"
    "    --iface id=0A1B2C3E,model=1,version=10,ip=198.51.100.22,lock=never \\\n"
    "    --iface id=0A1B2C3F,model=0,version=05,ip=198.51.100.23,lock-delay=500,refuse-line=3,drop-ack=5 \\\n"
    "    --iface id=0A1B3000,model=1,version=10,ip=198.51.100.24,count=50,after-done=keep \\\n"
    "    --iface id=0A1B2C40,model=0,version=05,ip=198.51.100.23,refuse-line=3,fault-uploads=1\n";

namespace {

constexpr double MaxDuration = 24 * 3600;
// One hour. This limit and the ones for line numbers and fault uploads stay far inside the range
// of int, because ParseInt returns long and ParseIface narrows the results to int.
constexpr int MaxLockDelayMs = 3600 * 1000;
constexpr long MaxCount = 10000;
constexpr long MaxLineNumber = 1000000;
constexpr long MaxFaultUploads = 1000000;

// Thrown at the first error; ParseOptions turns it into its result.
struct UsageFailure {
    std::string message;
};

// Since this never returns, code after a failed check can use the value without an else, as
// ParseIface does when it dereferences an optional.
[[noreturn]] void UsageError(const std::string& message)
{
    throw UsageFailure{message};
}

std::optional<long> ParseInt(const std::string& text, long min, long max)
{
    // strtol reads an empty text as 0 and leaves end at the terminator, so without this check
    // "model=" would mean model 0.
    if (text.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an older error would otherwise look
    // like one of this call.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0' || v < min || v > max) {
        return std::nullopt;
    }
    return v;
}

// One --iface definition: its first interface, and how many it makes.
struct Definition {
    IfaceOptions first;
    long count = 1;
};

Definition ParseIface(const std::string& definition)
{
    Definition def;
    IfaceOptions& f = def.first;
    bool haveId = false;
    bool haveIp = false;
    bool haveLock = false;
    std::stringstream items(definition);
    std::string item;
    // An empty item, as between two commas, has no '=' and is an error; an empty definition gives
    // no items at all and fails at the check for id and ip.
    while (std::getline(items, item, ',')) {
        const auto eq = item.find('=');
        if (eq == std::string::npos) {
            UsageError("--iface item without '=': \"" + item + "\"");
        }
        const std::string key = item.substr(0, eq);
        const std::string value = item.substr(eq + 1);
        if (key == "id") {
            const auto id = ParseId(value);
            if (!id) {
                UsageError("id must be 8 hexadecimal digits: \"" + value + "\"");
            }
            f.id = *id;
            f.idText = Hex(id->data(), id->size());
            haveId = true;
        } else if (key == "ip") {
            // inet_pton returns 1 only for a complete dotted address and stores it in network byte
            // order, which IfaceKey uses as it is.
            if (inet_pton(AF_INET, value.c_str(), &f.ip) != 1) {
                UsageError("not an IPv4 address: \"" + value + "\"");
            }
            f.ipText = value;
            haveIp = true;
        } else if (key == "model") {
            const auto v = ParseInt(value, 0, 255);
            if (!v) {
                UsageError("model must be 0..255: \"" + value + "\"");
            }
            f.model = static_cast<std::uint8_t>(*v);
        } else if (key == "version") {
            // Bytes above 0x7E fail whether char is signed or not: as negative numbers they are
            // below 0x20, as positive ones above 0x7E.
            if (value.size() != 2 || value[0] < 0x20 || value[0] > 0x7E || value[1] < 0x20 || value[1] > 0x7E) {
                UsageError("version must be 2 printable characters: \"" + value + "\"");
            }
            f.version = {value[0], value[1]};
        } else if (key == "lock") {
            if (value == "now") {
                f.lockMode = LockMode::Now;
            } else if (value == "never") {
                f.lockMode = LockMode::Never;
            } else {
                UsageError("lock must be now or never: \"" + value + "\"");
            }
            haveLock = true;
        } else if (key == "lock-delay") {
            const auto v = ParseInt(value, 0, MaxLockDelayMs);
            if (!v) {
                UsageError("lock-delay must be 0.." + std::to_string(MaxLockDelayMs) + " ms: \"" + value + "\"");
            }
            f.lockDelayMs = static_cast<int>(*v);
            // Catches lock=never written before lock-delay. It has to run before the mode is
            // replaced with Delay, which would hide the conflict.
            if (haveLock && f.lockMode == LockMode::Never) {
                UsageError("lock=never and lock-delay exclude each other");
            }
            f.lockMode = LockMode::Delay;
        } else if (key == "refuse-line" || key == "drop-ack") {
            // Both keys take the same range, so they share a branch; the key only picks the name
            // in the message and the field to set. Lines count from 1 because 0 in either field
            // means no such fault.
            const auto v = ParseInt(value, 1, MaxLineNumber);
            if (!v) {
                UsageError(key + " must be a line number from 1: \"" + value + "\"");
            }
            (key == "refuse-line" ? f.refuseLine : f.dropAck) = static_cast<int>(*v);
        } else if (key == "fault-uploads") {
            const auto v = ParseInt(value, 1, MaxFaultUploads);
            if (!v) {
                UsageError("fault-uploads must be 1.." + std::to_string(MaxFaultUploads) + ": \"" + value + "\"");
            }
            f.faultUploads = static_cast<int>(*v);
        } else if (key == "after-done") {
            if (value == "adopt") {
                f.afterDone = AfterDone::Adopt;
            } else if (value == "keep") {
                f.afterDone = AfterDone::Keep;
            } else {
                UsageError("after-done must be adopt or keep: \"" + value + "\"");
            }
        } else if (key == "count") {
            const auto v = ParseInt(value, 1, MaxCount);
            if (!v) {
                UsageError("count must be 1.." + std::to_string(MaxCount) + ": \"" + value + "\"");
            }
            def.count = *v;
        } else {
            UsageError("unknown --iface key \"" + key + "\"");
        }
    }
    // The other order: after lock-delay=500,lock=never the mode is Never and the delay is still
    // 500, which shows that both were given.
    if (haveLock && f.lockMode == LockMode::Never && f.lockDelayMs > 0) {
        UsageError("lock=never and lock-delay exclude each other");
    }
    if (!haveId || !haveIp) {
        UsageError("--iface needs id= and ip=: \"" + definition + "\"");
    }
    // The last ID is id + count - 1, added in 64 bits because 32 would wrap: FFFFFFFE with count=3
    // gives 100000000 and is refused, with count=2 it gives FFFFFFFF and passes. Parse relies on
    // this when it numbers the copies.
    if (std::uint64_t(IdNumber(f.id)) + std::uint64_t(def.count - 1) > 0xFFFFFFFFu) {
        UsageError("count=" + std::to_string(def.count) + " from id " + f.idText + " goes past FFFFFFFF");
    }
    return def;
}

// The options, or UsageFailure; help stops reading where --help stands.
Options Parse(int argc, const char* const* argv, bool& help)
{
    Options o;
    bool haveDuration = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the argument after the current option and moves i onto it, so that the loop does
        // not read it again as an option. It is taken as it is, even when it begins with dashes.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                UsageError(arg + " needs a value");
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            // Returning here skips the checks for required options, so --help works alone; an
            // error in an earlier argument has already been thrown by then.
            help = true;
            return o;
        } else if (arg == "--duration") {
            const std::string v = value();
            char* end = nullptr;
            o.duration = std::strtod(v.c_str(), &end);
            // Written as !(duration > 0) so that "nan", which strtod accepts and which is not
            // above 0, is refused too; "inf" fails against MaxDuration. An end still at the start
            // means that no number was read.
            if (end == v.c_str() || *end != '\0' || !(o.duration > 0) || o.duration > MaxDuration) {
                UsageError("--duration must be a number of seconds above 0 and up to 86400");
            }
            haveDuration = true;
        } else if (arg == "--transcript") {
            o.transcript = value();
        } else if (arg == "--port") {
            const auto v = ParseInt(value(), 1, 65535);
            if (!v) {
                UsageError("--port must be 1..65535");
            }
            o.port = static_cast<std::uint16_t>(*v);
        } else if (arg == "--iface") {
            const Definition def = ParseIface(value());
            const std::uint32_t first = IdNumber(def.first.id);
            // Each copy gets the shared settings and then its own ID: id=0A1B3000 with count=50
            // makes 0A1B3000 to 0A1B3031, since 49 is 0x31.
            for (long k = 0; k < def.count; ++k) {
                o.ifaces.push_back(def.first);
                IfaceOptions& f = o.ifaces.back();
                f.id = IdFromNumber(first + static_cast<std::uint32_t>(k));
                f.idText = Hex(f.id.data(), f.id.size());
            }
        } else if (arg == "--verbose") {
            o.verbose = true;
        } else {
            UsageError("unknown argument \"" + arg + "\"");
        }
    }
    if (!haveDuration) {
        UsageError("--duration is required");
    }
    if (o.ifaces.empty()) {
        UsageError("at least one --iface is needed");
    }
    // Finds repeats across all definitions, including overlapping ranges: at one address,
    // id=00000010,count=5 and id=00000012 meet at 00000012. The same ID at two different addresses
    // is allowed, because the address is part of the key.
    std::unordered_set<std::uint64_t> seen;
    seen.reserve(o.ifaces.size());
    for (const IfaceOptions& f : o.ifaces) {
        if (!seen.insert(IfaceKey(f.ip, f.id)).second) {
            UsageError("two interfaces with ID " + f.idText + " at " + f.ipText);
        }
    }
    return o;
}

} // namespace

ParsedOptions ParseOptions(int argc, const char* const* argv)
{
    // When Parse throws, the assignment to options does not happen, so they keep their defaults
    // and error alone is filled. Help and an error cannot come together, because Parse returns as
    // soon as it sets help. Exceptions of other types pass through to the caller.
    ParsedOptions parsed;
    try {
        parsed.options = Parse(argc, argv, parsed.help);
    } catch (const UsageFailure& failure) {
        parsed.error = failure.message;
    }
    return parsed;
}

} // namespace zrnemu
