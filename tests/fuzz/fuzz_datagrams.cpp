// libFuzzer target: sequences of datagrams from the interfaces' side into the
// response processor, mixed with task cycles and the operator's Start and
// Cancel, against devices in every state, each with a small firmware file.
//
// Besides the sanitizers, it checks what goes out on the wire:
//  - a firmware line goes only to a device whose upload the operator started,
//    and the lines of one upload are lines of its file, in order, none twice;
//  - opDoneAndUnlock goes only after every line counted at the start was
//    sent, none skipped, in that one upload;
//  - an acknowledgement that cannot belong to the line outstanding of an
//    upload still without a result (read before that line went out, or come
//    after the last line's) is never taken for it: no further line and no
//    opDoneAndUnlock follow it in that upload.
//
// Input: a sequence of operations, each a selector byte (taken modulo 12), a
// device byte (modulo 9) and the operation's own bytes: 0 raw bytes from a
// device's address, 1 a well-formed reply, 2 a task cycle, 3 Start (file
// opened afresh), 4 Cancel, 5 the main window's CancelAll, 6 the file changed
// in place, 7 sends start or stop failing, 8 a burst of acknowledgements,
// 9 a new interface, 10 the file opened (counted), 11 Start on the file
// opened before. A well-formed line reply (1) with bit 6 of its kind byte
// set was read before the device's last line went out.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/bufferHelper.h"
#include "link/classKorvaneDevices.h"
#include "link/classPingSender.h"
#include "link/classResponseProcessor.h"
#include "link/taskCycle.h"
#include "tests/fuzz/fuzzSupport.h"
#include "texts/language.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kDevices = 9;
const char* const kIPs[] = {"198.51.100.21", "198.51.100.22", "198.51.100.23"};

// ZRN_FUZZ_TRACE set: every operation and every datagram sent is printed
// (to follow a crashing input by hand).
const bool kTrace = std::getenv("ZRN_FUZZ_TRACE") != nullptr;

[[noreturn]] void Violated(const char* what)
{
    fuzz::Violated("fuzz_datagrams", what);
}

// The lines of a file as an upload must send them (LF or CR LF ends a line).
std::vector<std::string> LinesOf(const std::string& content)
{
    std::vector<std::string> lines;
    std::string line;
    bool open = false;
    for (std::size_t i = 0; i < content.size(); ++i) {
        const char c = content[i];
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            lines.push_back(line);
            line.clear();
            open = false;
        } else {
            line += c;
            open = true;
        }
    }
    if (open) {
        lines.push_back(line);
    }
    return lines;
}

// What the wire must show for one interface (IP, ID).
struct TExpected {
    bool uploading = false;
    bool gap = false; // a line of this upload never went out
    std::size_t next = 0;
    std::vector<std::string> lines;
    // Datagrams read when the last line went out.
    std::uint64_t readsAtLine = 0;
    // An acknowledgement that cannot belong to the line outstanding came:
    // nothing more of this upload may go out but opUnlock.
    bool ended = false;
};

using TKey = std::pair<std::string, TIdBytes>;

// An endpoint that checks every datagram the host sends.
class TCheckingEndpoint : public TUdpEndpoint {
public:
    std::map<TKey, TExpected> expected;
    bool failSends = false;
    // Datagrams "read" so far, and the clocks (moved by each read).
    std::uint64_t reads = 0;
    TUdpMoment clock{1'700'000'000'000'000'000, 1'000'000'000};

    std::uint16_t DefaultPort() const override { return 13724; }
    TUdpMoment Now() const override { return clock; }
    TSendMark MarkSend() const override { return {reads, clock}; }
    std::string BindingLocalAddress() override { return "0.0.0.0"; }
    void Reopen(const std::string&) override { }
    void Broadcast(const TIdBytes&, std::uint16_t) override
    {
        if (failSends) {
            throw EUdpError("broadcast failed");
        }
    }
    void SendBuffer(const std::string& host, std::uint16_t, const TIdBytes& data) override
    {
        if (failSends) {
            throw EUdpError("send failed");
        }
        TDatagramHeader header;
        if (!ReadHeader(data, header)) {
            Violated("the host sent a datagram without a valid header");
        }
        TExpected& e = expected[TKey(host, header.ID)];
        const std::string payload(data.begin() + kHeaderLength, data.end());
        if (kTrace) {
            std::fprintf(stderr, "  sent %s %s op %d \"%s\"\n", host.c_str(), IDText(header.ID).c_str(),
                         int(header.Opcode), payload.c_str());
        }
        if ((header.Opcode == opFirmwareLine || header.Opcode == opDoneAndUnlock) && e.ended) {
            Violated(
                "a line or opDoneAndUnlock followed an acknowledgement that cannot belong to the line outstanding");
        }
        switch (header.Opcode) {
        case opFirmwareLine: {
            if (!e.uploading) {
                Violated("a firmware line went to an interface whose upload was not started");
            }
            e.readsAtLine = reads;
            std::size_t j = e.next;
            while (j < e.lines.size() && e.lines[j] != payload) {
                ++j;
            }
            if (j == e.lines.size()) {
                Violated("a firmware line went out that is not the next line of the file");
            }
            e.gap = e.gap || j != e.next;
            e.next = j + 1;
            break;
        }
        case opDoneAndUnlock:
            if (!e.uploading || e.gap || e.next != e.lines.size()) {
                Violated("opDoneAndUnlock without every line of the file sent once, in order");
            }
            e.uploading = false;
            break;
        case opUnlock:
            e.uploading = false;
            break;
        default:
            break;
        }
    }
    void Close() override { }
    void SetReadHandler(TReadHandler) override { }
    void Hold() override { }
    void Resume() override { }
};

struct TFiles {
    fuzz::TFuzzFolder folder{"datagrams"};
    fs::path dir = folder.Path();
    std::vector<std::string> content; // per device slot, as each input starts
    std::vector<std::string> current; // as it is now
    std::vector<bool> changed;
    // As it was when a device opened it last (nothing: not opened yet).
    std::vector<std::optional<std::string>> opened = std::vector<std::optional<std::string>>(kDevices);

    TFiles()
    {
        for (std::size_t k = 0; k < kDevices; ++k) {
            std::string text;
            for (std::size_t line = 0; line < 2 + k % 4; ++line) {
                text += "L" + std::to_string(k) + "-" + std::to_string(line) + (line % 2 ? "\r\n" : "\n");
            }
            if (k % 3 == 0) {
                text += "last without break";
            }
            content.push_back(text);
            current.push_back(text);
            changed.push_back(true);
        }
    }
    std::string Path(std::size_t k) const { return (dir / ("fw" + std::to_string(k) + ".zrn")).string(); }
    void Write(std::size_t k, const std::string& text) const
    {
        std::ofstream(Path(k), std::ios::binary | std::ios::trunc) << text;
    }
    std::string Read(std::size_t k) const
    {
        std::ifstream in(Path(k), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void Restore()
    {
        for (std::size_t k = 0; k < kDevices; ++k) {
            opened[k].reset();
            if (changed[k]) {
                Write(k, content[k]);
                current[k] = content[k];
                changed[k] = false;
            }
        }
    }
};

TFiles& Files()
{
    static TFiles files;
    return files;
}

TIdBytes IdOf(std::size_t k)
{
    return TIdBytes{0x0A, 0x1B, 0x2C, static_cast<std::uint8_t>(k)};
}

std::string IpOf(std::size_t k)
{
    return kIPs[k % 3];
}

TIdBytes Datagram(const TIdBytes& id, std::uint8_t opcode, const TIdBytes& payload)
{
    TIdBytes d(kSignature.begin(), kSignature.end());
    d.insert(d.end(), id.begin(), id.end());
    d.push_back(opcode);
    d.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    d.push_back(static_cast<std::uint8_t>(payload.size() & 0xFF));
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

// The world of one input: the device list, its processor and task cycle.
struct TWorld {
    TCheckingEndpoint udp;
    TKorvaneDevices devices{udp, 12};
    TResponseProcessor processor{devices, 4};
    TPingSender pinger{udp};
    TTaskCycle cycle{pinger, devices};

    // Hands data over as the endpoint does: read now, after everything
    // sent so far (or, early, as read before the device's last line).
    void Receive(const TIdBytes& data, const std::string& ip, bool early = false)
    {
        ++udp.reads;
        udp.clock.SteadyNs += 1000;
        udp.clock.WallNs += 1000;
        TReceiveInfo info{udp.reads, udp.clock, udp.clock.WallNs - 500};
        TDatagramHeader header;
        // A well-formed acknowledgement (or refusal): payload length 1, its
        // status byte there.
        if (ReadHeader(data, header) && header.Opcode == opFirmwareLineReply && header.PayloadLength == 1 &&
            data.size() > kHeaderLength) {
            TExpected& e = udp.expected[TKey(ip, header.ID)];
            TKorvaneDevice* d = devices.GetByIPID(ip, header.ID);
            if (early && e.readsAtLine > 0) {
                info.ReadIndex = e.readsAtLine;
                info.ReceivedWallNs = 0;
            }
            // Cannot belong to the line outstanding: read before it went
            // out, or come after the last line's acknowledgement.
            // (Only while its upload is open: after a refusal the upload
            // has its result, and an acknowledgement still moves it on.)
            if (d != nullptr && e.uploading && d->UploadOpen() &&
                ((early && d->State() == ldWaitNext) || d->State() == ldSendDoneAndUnlock)) {
                e.ended = true;
            }
        }
        try {
            processor.GotResponse(data, ip, info);
        } catch (...) {
            // As the read handler: the error ends the handling of this datagram.
        }
    }
    void Cycle()
    {
        try {
            cycle.Tasks();
        } catch (...) {
        }
    }
    TKorvaneDevice* Device(std::size_t k) { return devices.GetByIPID(IpOf(k), IdOf(k)); }

    // The lines of each device's file when it was opened last.
    std::map<std::size_t, std::vector<std::string>> opened;

    // Opens device k's file, as the panel does to count it: only while the
    // device waits for the operator.
    bool Open(std::size_t k)
    {
        TKorvaneDevice* d = Device(k);
        if (d == nullptr || d->State() != ldIsLockedUserMusTtart) {
            return false;
        }
        try {
            d->OpenFirmwareFile(Files().Path(k), "12", 0);
        } catch (...) {
            return false;
        }
        opened[k] = LinesOf(Files().Read(k));
        Files().opened[k] = Files().current[k];
        return true;
    }

    // "Start update" as the panel does it: the chosen file opened afresh
    // (reopen), or the file opened earlier (and perhaps changed since).
    void Start(std::size_t k, bool reopen = true)
    {
        TKorvaneDevice* d = Device(k);
        if (d == nullptr || d->State() != ldIsLockedUserMusTtart) {
            return;
        }
        // Without reopening, only a file opened (op 10) since the last start:
        // the panel opens the file again whenever the device comes back to
        // waiting for the operator.
        if (reopen ? !Open(k) : opened.count(k) == 0 || !d->IsFirmwareFileOpened()) {
            return;
        }
        TExpected& e = udp.expected[TKey(IpOf(k), IdOf(k))];
        e.uploading = true;
        e.gap = false;
        e.next = 0;
        e.ended = false;
        e.lines = opened[k];
        opened.erase(k);
        try {
            d->SendNextFirmwareData();
        } catch (...) {
            // The panel gives the controls back while the device still waits
            // for the operator; otherwise the upload has begun (a file
            // without lines is through already).
            e.uploading = d->State() != ldIsLockedUserMusTtart;
        }
    }
    void Cancel(std::size_t k)
    {
        TKorvaneDevice* d = Device(k);
        if (d != nullptr && d->State() == ldIsLockedUserMusTtart) {
            try {
                d->CancelProcess();
            } catch (...) {
            }
        }
    }
    void Ack(std::size_t k) { Receive(Datagram(IdOf(k), opFirmwareLineReply, {0}), IpOf(k)); }
};

// Devices in every state: 0 ldSendLock, 1 ldWaitLocked, 2 locked without a
// file, 3 ldNoFirmwareFileForThisDevice, 4 and 5 uploading, 6 through its
// file (ldSendDoneAndUnlock), 7 locked with its file open, 8 cancelled
// (ldRemoveFromList).
void Prepare(TWorld& w)
{
    for (std::size_t k = 0; k < kDevices; ++k) {
        w.Receive(Datagram(IdOf(k), opPingReply, {static_cast<std::uint8_t>(k % 2), '0', '7', 0}), IpOf(k));
    }
    w.devices.ProcessSM();
    for (std::size_t k = 2; k < kDevices; ++k) {
        w.Receive(Datagram(IdOf(k), opLockReply, {}), IpOf(k));
    }
    w.devices.ProcessSM();
    w.Receive(Datagram(IdOf(0), opPingReply, {0, '0', '7', 0}), IpOf(0));
    if (TKorvaneDevice* d = w.Device(3)) {
        d->SeTtate(ldNoFirmwareFileForThisDevice);
    }
    w.Start(4);
    w.Start(5);
    w.Ack(5);
    w.Start(6);
    // One acknowledgement per line: a further one would end the upload.
    for (std::size_t i = 0; i < LinesOf(Files().content[6]).size(); ++i) {
        w.Ack(6);
    }
    w.Open(7);
    w.Cancel(8);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool once = [] {
        SetEnglish();
        return true;
    }();
    (void)once;
    Files().Restore();
    TWorld w;
    Prepare(w);

    std::size_t p = 0;
    const auto next = [&]() -> std::uint8_t { return p < size ? data[p++] : 0; };
    while (p < size) {
        const std::uint8_t op = next();
        const std::size_t k = next() % kDevices;
        if (kTrace) {
            TKorvaneDevice* d = w.Device(k);
            std::fprintf(stderr, "op %d device %zu (state %d)\n", op % 12, k, d ? int(d->State()) : -1);
        }
        switch (op % 12) {
        case 0: { // raw bytes from one of the addresses
            const std::size_t length = next() % 64;
            TIdBytes raw;
            for (std::size_t i = 0; i < length && p < size; ++i) {
                raw.push_back(next());
            }
            w.Receive(raw, IpOf(k));
            break;
        }
        case 1: { // a well-formed reply of device k (or of its ID from another address)
            const std::uint8_t kind = next();
            const std::uint8_t value = next();
            const std::string ip = (kind & 0x80) != 0 ? IpOf(k + 1) : IpOf(k);
            switch (kind % 4) {
            case 0:
                w.Receive(Datagram(IdOf(k), opPingReply, {static_cast<std::uint8_t>(value % 3), '0', '8', 0}), ip);
                break;
            case 1:
                w.Receive(Datagram(IdOf(k), opLockReply, {}), ip);
                break;
            case 2:
                w.Receive(Datagram(IdOf(k), opFirmwareLineReply, {value}), ip, (kind & 0x40) != 0);
                break;
            default:
                w.Receive(Datagram(IdOf(k), static_cast<std::uint8_t>(value % 12), {value, value}), ip);
                break;
            }
            break;
        }
        case 2:
            w.Cycle();
            break;
        case 3:
            w.Start(k);
            break;
        case 4:
            w.Cancel(k);
            break;
        case 5:
            try {
                w.devices.CancelAll();
            } catch (...) {
            }
            break;
        case 6: { // the file changed in place: shortened (possibly inside a line) or lines added
            // Only changes that show in the line count: a line rewritten in
            // place is beyond what the protocol can tell. So lines are added
            // only after all that was there when the file was opened last,
            // whole.
            TFiles& files = Files();
            std::string& text = files.current[k];
            const std::uint8_t how = next();
            if ((how & 0x80) != 0) {
                const std::optional<std::string>& opened = files.opened[k];
                if ((!opened || text.starts_with(*opened)) && (text.empty() || text.back() == '\n')) {
                    text += "added " + std::to_string(how) + "\n";
                }
            } else {
                text.resize(how % (text.size() + 1));
            }
            files.Write(k, text);
            files.changed[k] = true;
            if (kTrace) {
                std::fprintf(stderr, "  file %zu now \"%s\"\n", k, text.c_str());
            }
            break;
        }
        case 7:
            w.udp.failSends = !w.udp.failSends;
            break;
        case 8: // a burst of acknowledgements
            for (int i = next() % 8; i >= 0; --i) {
                w.Ack(k);
            }
            break;
        case 10:
            w.Open(k);
            break;
        case 11:
            w.Start(k, false);
            break;
        default: // an interface nobody knows yet
            w.Receive(Datagram(TIdBytes{0x55, next(), next(), static_cast<std::uint8_t>(k)}, opPingReply,
                               {next(), '0', '1', 0}),
                      IpOf(k));
            break;
        }
    }
    w.udp.failSends = false;
    // Let every device finish what it can.
    for (int i = 0; i < 3; ++i) {
        w.Cycle();
    }
    return 0;
}
