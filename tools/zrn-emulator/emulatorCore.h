#pragma once
// The emulated interfaces without sockets: what each does with a received
// datagram (see main.cpp for the behaviour and the transcript's fields). The
// caller passes every datagram in with the time it arrived, and takes out the
// replies to send and the transcript lines to write; the delayed lock grants
// fall due at a time the caller passes as well (GrantDueLocks), so that a
// test steps time as it pleases. Nothing here reads a clock or opens a
// socket; main.cpp does both.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <netinet/in.h>
#include <optional>
#include <queue>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "codec.h"
#include "options.h"

namespace zrnemu {

using Clock = std::chrono::steady_clock;

enum class LockState {
    Unlocked,
    Pending,
    Locked
};

// As the transcript names it: "unlocked", "lock-pending", "locked".
const char* StateName(LockState s);

// One emulated interface: its settings and where it stands.
struct Iface : IfaceOptions {
    LockState state = LockState::Unlocked;
    Clock::time_point grantAt{};
    in_addr grantTo{};
    int line = 0;    // lines since the lock was granted
    int uploads = 0; // grants of the lock so far (each begins an upload)
    int pings = 0;
    int resetFlags = 0;
    int linesTotal = 0;
};

// An IPv4 address and a port (in host order).
struct Endpoint {
    in_addr ip{};
    std::uint16_t port = 0;
};

// A datagram an interface sends.
struct Reply {
    std::array<std::uint8_t, MaxReply> data{};
    std::size_t size = 0;
    std::size_t iface = 0; // the interface that sends it (its index in Ifaces())
    Op op = Op::Ping;
    in_addr from{}; // the interface's address: the reply leaves from there
    Endpoint to;    // the sender's address, on the port of the settings
};

// What the core makes, appended in the order made; the caller empties it.
struct CoreOutput {
    std::vector<Reply> replies;
    // Transcript lines (JSON, without the line feed); only with a transcript.
    std::vector<std::string> transcript;
    // Lines for stderr ("[   1.234] lock granted by ..."); only when verbose.
    std::vector<std::string> notes;

    void Clear()
    {
        replies.clear();
        transcript.clear();
        notes.clear();
    }
};

class EmulatorCore {
public:
    struct Settings {
        std::uint16_t port = 13724; // where replies go
        bool transcript = false;    // make transcript lines
        bool verbose = false;       // make notes
    };

    // The interfaces in the order of the command line; "t" in the
    // transcript counts from start.
    EmulatorCore(std::vector<IfaceOptions> ifaces, Settings settings, Clock::time_point start);

    void SetStart(Clock::time_point start) { FStart = start; }

    // A datagram from `from` to the address `to` (255.255.255.255 for a
    // broadcast) that arrived at `now`: the locks due by then are granted
    // first, then every interface it reaches acts on it.
    void Receive(const std::uint8_t* data, std::size_t size, Endpoint from, in_addr to, Clock::time_point now,
                 CoreOutput& out);

    // Grants the delayed locks due by `now`, in the interfaces' order.
    void GrantDueLocks(Clock::time_point now, CoreOutput& out);

    // When the next delayed lock is due, if one is waiting.
    std::optional<Clock::time_point> NextGrant() const;

    const std::vector<Iface>& Ifaces() const { return FIfaces; }

    // Seconds from the start to t.
    double Elapsed(Clock::time_point t) const { return std::chrono::duration<double>(t - FStart).count(); }

private:
    struct Received;

    std::string Common(const Iface* f, Received& r, Clock::time_point now) const;
    void Handle(std::size_t index, Received& r, Clock::time_point now, CoreOutput& out);
    void Act(std::size_t index, const Decoded& d, in_addr sender, Clock::time_point now, std::string* fields,
             CoreOutput& out);
    void Grant(std::size_t index, in_addr to, Clock::time_point now, CoreOutput& out);
    void AddReply(std::size_t index, in_addr to, Op op, std::initializer_list<std::uint8_t> payload,
                  CoreOutput& out) const;
    void Note(Clock::time_point now, const char* format, const std::string& a, const std::string& b,
              CoreOutput& out) const;

    Settings FSettings;
    std::vector<Iface> FIfaces;
    Clock::time_point FStart;
    // Where datagrams go: (address, ID) -> interface; address -> interfaces;
    // ID -> interfaces (for IDs sent to 255.255.255.255).
    std::unordered_map<std::uint64_t, std::size_t> FByIpId;
    std::unordered_map<in_addr_t, std::vector<std::size_t>> FByIp;
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> FById;
    // Delayed lock grants: (due time, interface), earliest first.
    using DueGrant = std::pair<Clock::time_point, std::size_t>;
    std::priority_queue<DueGrant, std::vector<DueGrant>, std::greater<DueGrant>> FDue;
};

// "198.51.100.1"
std::string AddrText(in_addr a);

} // namespace zrnemu
