/*
 * Plays emulated interfaces against datagrams and times supplied by the caller, and appends
 * replies, transcript lines and notes to the caller's output. Receive grants the delayed locks
 * that are due, decodes the datagram and picks the interfaces it reaches by address and ID. For
 * each of them Handle checks the addressing, then Act changes the state and adds replies. Only an
 * unlocked interface answers pings, and only a locked one counts firmware lines. A delayed lock
 * waits in FDue until a call passes a time at or after its due time.
 */
#include "emulatorCore.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>

namespace zrnemu {

namespace {

std::string JsonString(const std::string& s)
{
    std::string out = "\"";
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c > 0x7E) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
    return out;
}

} // namespace

const char* StateName(LockState s)
{
    switch (s) {
    case LockState::Unlocked:
        return "unlocked";
    case LockState::Pending:
        return "lock-pending";
    case LockState::Locked:
        return "locked";
    }
    return "?";
}

std::string AddrText(in_addr a)
{
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

// One datagram as received, with what every interface it reaches shares.
struct EmulatorCore::Received {
    // Both data and d.payload point into the buffer given to Receive, so a Received must not
    // outlive that call.
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    Endpoint from;
    in_addr to{};
    bool broadcast = false;
    Decoded d;
    // Transcript only: ,"from":...,"hex":"..." once made.
    std::string shared;
};

EmulatorCore::EmulatorCore(std::vector<IfaceOptions> ifaces, Settings settings, Clock::time_point start)
    : FSettings(settings)
    , FStart(start)
{
    FIfaces.reserve(ifaces.size());
    for (IfaceOptions& options : ifaces) {
        Iface f;
        static_cast<IfaceOptions&>(f) = std::move(options);
        FIfaces.push_back(std::move(f));
    }
    for (std::size_t i = 0; i < FIfaces.size(); ++i) {
        const Iface& f = FIfaces[i];
        // For a repeated address and ID, emplace keeps the first entry, so a datagram sent to that
        // pair reaches the first such interface alone. The indices stay right because FIfaces is
        // not resized after construction.
        FByIpId.emplace(IfaceKey(f.ip, f.id), i);
        FByIp[f.ip.s_addr].push_back(i);
        FById[IdNumber(f.id)].push_back(i);
    }
}

std::optional<Clock::time_point> EmulatorCore::NextGrant() const
{
    if (FDue.empty()) {
        return std::nullopt;
    }
    // This may belong to a request that an unlock has since ended; GrantDueLocks then drops the
    // entry without granting anything.
    return FDue.top().first;
}

void EmulatorCore::GrantDueLocks(Clock::time_point now, CoreOutput& out)
{
    if (FDue.empty() || FDue.top().first > now) {
        return;
    }
    std::vector<std::size_t> due;
    while (!FDue.empty() && FDue.top().first <= now) {
        const auto [at, index] = FDue.top();
        FDue.pop();
        const Iface& f = FIfaces[index];
        // An entry left from a request that an unlock has since ended
        // (and a newer one replaced) no longer counts.
        if (f.state == LockState::Pending && f.lockMode == LockMode::Delay && f.grantAt == at) {
            due.push_back(index);
        }
    }
    // Entries popped as 2, 0 are granted as 0, 2. An unlock and a new request at the same instant
    // can leave two equal entries that both pass the test above; without unique they would count
    // as two uploads.
    std::sort(due.begin(), due.end());
    due.erase(std::unique(due.begin(), due.end()), due.end());
    for (const std::size_t index : due) {
        Grant(index, FIfaces[index].grantTo, now, out);
    }
}

void EmulatorCore::Grant(std::size_t index, in_addr to, Clock::time_point now, CoreOutput& out)
{
    Iface& f = FIfaces[index];
    // The line count starts over, while uploads goes up so that Act can tell which uploads have
    // the faults. A repeated request on a locked interface does not come through here and resets
    // nothing.
    f.state = LockState::Locked;
    f.line = 0;
    ++f.uploads;
    if (FSettings.verbose) {
        Note(now, "lock granted by %s", f.idText, {}, out);
    }
    AddReply(index, to, Op::LockReply, {}, out);
}

void EmulatorCore::AddReply(std::size_t index, in_addr to, Op op, std::initializer_list<std::uint8_t> payload,
                            CoreOutput& out) const
{
    const Iface& f = FIfaces[index];
    Reply& reply = out.replies.emplace_back();
    // Reply::data has room for four payload bytes after the header, so callers must not pass more.
    reply.size = BuildReply(reply.data.data(), f.id, op, payload.begin(), payload.size());
    reply.iface = index;
    reply.op = op;
    reply.from = f.ip;
    // The reply goes to the configured port, not the sender's: with the default settings a ping
    // sent from port 50000 is answered on 13724.
    reply.to = Endpoint{to, FSettings.port};
}

void EmulatorCore::Note(Clock::time_point now, const char* format, const std::string& a, const std::string& b,
                        CoreOutput& out) const
{
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%8.3f] ", Elapsed(now));
    // This call only measures. An error gives a negative size, which becomes an empty text; a
    // format with a single %s ignores b.
    const int size = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str());
    std::string text(static_cast<std::size_t>(std::max(size, 0)), '\0');
    std::snprintf(text.data(), text.size() + 1, format, a.c_str(), b.c_str());
    out.notes.push_back(stamp + text);
}

void EmulatorCore::Receive(const std::uint8_t* data, std::size_t size, Endpoint from, in_addr to, Clock::time_point now,
                           CoreOutput& out)
{
    // Grants come first, so a lock due at 2.000 is already held when a firmware line that arrived
    // at 2.000 is handled.
    GrantDueLocks(now, out);

    Received r;
    r.data = data;
    r.size = size;
    r.from = from;
    r.to = to;
    r.d = Decode(r.data, r.size);
    r.broadcast = r.to.s_addr == htonl(INADDR_BROADCAST);

    // The interfaces it reaches, in the order of the command line.
    bool taken = false;
    auto handleAll = [&](const std::vector<std::size_t>& indices) {
        for (const std::size_t index : indices) {
            taken = true;
            Handle(index, r, now, out);
        }
    };
    // Without a header there is no ID to choose by, so the datagram goes to every interface at the
    // address.
    const bool anyId = !r.d.hasHeader || r.d.id == BroadcastId;
    if (r.broadcast && anyId) {
        for (std::size_t index = 0; index < FIfaces.size(); ++index) {
            taken = true;
            Handle(index, r, now, out);
        }
    } else if (r.broadcast) {
        if (const auto it = FById.find(IdNumber(r.d.id)); it != FById.end()) {
            handleAll(it->second);
        }
    } else if (anyId) {
        if (const auto it = FByIp.find(r.to.s_addr); it != FByIp.end()) {
            handleAll(it->second);
        }
    } else if (const auto it = FByIpId.find(IfaceKey(r.to, r.d.id)); it != FByIpId.end()) {
        taken = true;
        Handle(it->second, r, now, out);
    }
    if (!taken && FSettings.transcript) {
        std::string line = Common(nullptr, r, now);
        line +=
            ",\"error\":" + JsonString(r.d.problem.empty() ? "no interface with this ID at this address" : r.d.problem);
        out.transcript.push_back(line + "}");
    }
}

// The start of a transcript line: time, interface, what the datagram was
// and, for an interface, its state.
std::string EmulatorCore::Common(const Iface* f, Received& r, Clock::time_point now) const
{
    // This part is the same for every interface, so it is built once per datagram: a broadcast to
    // ten interfaces is turned into hex once.
    if (r.shared.empty()) {
        r.shared = ",\"from\":" + JsonString(AddrText(r.from.ip) + ":" + std::to_string(r.from.port));
        r.shared += ",\"to\":" + JsonString(AddrText(r.to));
        r.shared += ",\"op\":" + (r.d.hasHeader ? JsonString(OpName(r.d.op)) : std::string("null"));
        r.shared += ",\"size\":" + std::to_string(r.size);
        r.shared += ",\"hex\":" + JsonString(Hex(r.data, r.size));
    }
    char t[32];
    std::snprintf(t, sizeof t, "%.3f", Elapsed(now));
    std::string line = "{\"t\":";
    line += t;
    line += ",\"iface\":" + (f != nullptr ? JsonString(f->idText) : std::string("null"));
    line += r.shared;
    if (f != nullptr) {
        line += ",\"state\":" + JsonString(StateName(f->state));
    }
    return line;
}

void EmulatorCore::Handle(std::size_t index, Received& r, Clock::time_point now, CoreOutput& out)
{
    const Iface& f = FIfaces[index];
    const Decoded& d = r.d;
    // Transcript only: the line, begun before the datagram changes f.
    std::string line;
    std::string* fields = nullptr;
    if (FSettings.transcript) {
        line = Common(&f, r, now);
        fields = &line;
    }
    std::string problem;
    if (!d.problem.empty()) {
        problem = d.problem;
    } else {
        // Only a ping may carry the broadcast ID or be sent as a broadcast. A ping sent to a
        // single address passes too, if its ID is FFFFFFFF. A datagram refused here changes no
        // state and gets no reply.
        const auto op = static_cast<Op>(d.op);
        if (op == Op::Ping && d.id != BroadcastId) {
            problem = "ping with ID " + Hex(d.id.data(), 4) + " instead of FFFFFFFF";
        } else if (op != Op::Ping && d.id == BroadcastId) {
            problem = "broadcast ID in " + OpName(d.op);
        } else if (op != Op::Ping && r.broadcast) {
            problem = OpName(d.op) + " sent as a broadcast";
        }
    }
    if (problem.empty()) {
        Act(index, d, r.from.ip, now, fields, out);
    } else if (fields != nullptr) {
        line += ",\"error\":" + JsonString(problem);
    }
    if (fields != nullptr) {
        line += '}';
        out.transcript.push_back(std::move(line));
    }
}

// Acts on a well-formed datagram for the interface; adds its decoded fields
// to *fields unless fields is null (no transcript).
void EmulatorCore::Act(std::size_t index, const Decoded& d, in_addr sender, Clock::time_point now, std::string* fields,
                       CoreOutput& out)
{
    Iface& f = FIfaces[index];
    switch (static_cast<Op>(d.op)) {
    case Op::Ping: {
        // The payload is read without a size check here; Act counts on Handle to pass only
        // datagrams in which Decode found no problem.
        const std::uint8_t flag = d.payload[0];
        ++f.pings;
        if (flag == 0xFF) {
            ++f.resetFlags;
        }
        // A pending interface stays silent just as a locked one does, though its ping counters
        // still go up.
        const bool answer = f.state == LockState::Unlocked;
        if (fields != nullptr) {
            *fields += ",\"flag\":" + std::to_string(flag) + ",\"answered\":" + (answer ? "true" : "false");
        }
        if (answer) {
            AddReply(index, sender, Op::PingReply,
                     {f.model, static_cast<std::uint8_t>(f.version[0]), static_cast<std::uint8_t>(f.version[1]), 0x00},
                     out);
        }
        break;
    }
    case Op::Lock: {
        const char* granted = "now";
        if (f.state == LockState::Locked) {
            AddReply(index, sender, Op::LockReply, {}, out);
        } else if (f.state == LockState::Pending) {
            granted = f.lockMode == LockMode::Never ? "never" : "later";
            // The latest sender gets the reply, but grantAt stays: with a delay of 500 ms,
            // requests at 2.000 and 2.300 lead to one grant at 2.500, sent to the second sender.
            f.grantTo = sender;
        } else if (f.lockMode == LockMode::Now) {
            Grant(index, sender, now, out);
        } else {
            f.state = LockState::Pending;
            f.grantTo = sender;
            if (f.lockMode == LockMode::Delay) {
                // grantAt and the queue entry must hold the same time, since GrantDueLocks
                // compares them to tell a live request from a stale one.
                f.grantAt = now + std::chrono::milliseconds(f.lockDelayMs);
                FDue.emplace(f.grantAt, index);
                granted = "later";
            } else {
                // No queue entry is made, so the interface stays pending until an unlock or a done
                // message ends the request.
                granted = "never";
            }
        }
        if (fields != nullptr) {
            *fields += ",\"granted\":\"";
            *fields += granted;
            *fields += '"';
        }
        break;
    }
    case Op::FirmwareLine: {
        const char* ack = "not-locked";
        if (f.state == LockState::Locked) {
            ++f.line;
            ++f.linesTotal;
            // The faults hold in the first fault-uploads uploads (all without it).
            const bool faulty = f.faultUploads == 0 || f.uploads <= f.faultUploads;
            // With faultUploads 1, the faults hold while uploads is 1 and end with the next grant.
            // If both faults name the same line, the refusal wins.
            if (faulty && f.line == f.refuseLine) {
                ack = "refused";
                AddReply(index, sender, Op::FirmwareLineReply, {0xFF}, out);
            } else if (faulty && f.line == f.dropAck) {
                ack = "dropped";
            } else {
                ack = "ok";
                AddReply(index, sender, Op::FirmwareLineReply, {0x00}, out);
            }
        }
        if (fields != nullptr) {
            *fields += ",\"line\":" + std::to_string(f.state == LockState::Locked ? f.line : 0) +
                       ",\"text_hex\":" + JsonString(Hex(d.payload, d.payloadSize)) + ",\"ack\":" + JsonString(ack);
        }
        break;
    }
    case Op::DoneAndUnlock: {
        const std::array<char, 2> sent{static_cast<char>(d.payload[0]), static_cast<char>(d.payload[1])};
        if (f.afterDone == AfterDone::Adopt) {
            f.version = sent;
        }
        // This does not depend on the lock being held. A pending request ends here too, and its
        // FDue entry, if it has one, is left for GrantDueLocks to discard.
        f.state = LockState::Unlocked;
        if (fields != nullptr) {
            *fields += ",\"version\":" + JsonString(std::string(sent.begin(), sent.end())) +
                       ",\"type\":" + std::to_string(d.payload[2]);
        }
        if (FSettings.verbose) {
            Note(now, f.afterDone == AfterDone::Adopt ? "%s now has version %s" : "%s keeps its version %s", f.idText,
                 std::string(f.version.begin(), f.version.end()), out);
        }
        break;
    }
    case Op::Unlock:
        f.state = LockState::Unlocked;
        break;
    case Op::LcdStatus:
        // Display text is only recorded: it needs no lock, changes no state and gets no reply.
        if (fields != nullptr) {
            *fields +=
                ",\"progress\":" + JsonString(std::string(reinterpret_cast<const char*>(d.payload), d.payloadSize));
        }
        break;
    default:
        break;
    }
}

} // namespace zrnemu
