#include "link/heldLocks.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>

#include "link/bufferHelper.h"
#include "link/classKorvaneDevice.h"
#include "link/logMain.h"
#include "link/sha256.h"
#include "link/updateJournal.h"
#include "link/uploadRecord.h"
#include "platform/peerAddress.h"
#include "texts/language.h"

namespace {

constexpr std::string_view kFirstLine = "zornflash held locks 1";

std::string Escaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// False for a backslash before anything but \, t, r or n, or at the end.
bool Unescaped(std::string_view text, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) {
            return false;
        }
        switch (text[i]) {
        case '\\':
            out += '\\';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case 'n':
            out += '\n';
            break;
        default:
            return false;
        }
    }
    return true;
}

std::vector<std::string_view> Split(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

template <class T>
bool Number(std::string_view text, T& value)
{
    if (text.empty()) {
        return false;
    }
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool IsIP(const std::string& text)
{
    std::uint32_t address = 0;
    return ParseDottedQuad(text, address);
}

bool IsID(const std::string& text)
{
    return text.size() == 8 && std::all_of(text.begin(), text.end(),
                                           [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

std::int64_t UnixSeconds(std::chrono::system_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::chrono::system_clock::time_point FromUnix(std::int64_t seconds)
{
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

} // namespace

std::string HeldLocksText(const THeldLockFile& file)
{
    std::string text(kFirstLine);
    text += "\n";
    text += "written\t" + std::to_string(UnixSeconds(file.Written)) + "\t" +
            Escaped(TUpdateJournal::LocalTime(file.Written)) + "\n";
    text += "pid\t" + std::to_string(file.ProcessId) + "\n";
    for (const THeldLock& lock : file.Locks) {
        const std::string pair = Escaped(lock.IP) + "\t" + Escaped(lock.ID);
        if (lock.Upload) {
            const THeldUpload& u = *lock.Upload;
            text += "upload\t" + pair + "\t" + std::to_string(u.Model) + "\t" + std::to_string(UnixSeconds(u.Start)) +
                    "\t" + std::to_string(u.LinesSent) + "\t" + std::to_string(u.Lines) + "\t" +
                    Escaped(u.VersionBefore) + "\t" + Escaped(u.VersionSent) + "\t" + Escaped(u.Sha256) + "\t" +
                    Escaped(u.File) + "\t" + std::to_string(u.Attempt) + "\n";
        } else {
            text += std::string(lock.Unconfirmed ? "unconfirmed" : "lock") + "\t" + pair + "\n";
        }
    }
    text += "end\t" + std::to_string(file.Locks.size()) + "\n";
    return text;
}

THeldLockFile ReadHeldLocksText(std::string_view text)
{
    THeldLockFile file;
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        start = end + 1;
    }
    if (lines.empty() || lines[0] != kFirstLine) {
        file.Problems.push_back("line 1: not a file of held locks");
        return file;
    }
    bool ended = false;
    std::size_t endCount = 0;
    for (std::size_t n = 1; n < lines.size(); ++n) {
        const std::string where = "line " + std::to_string(n + 1) + ": ";
        if (lines[n].empty()) {
            continue;
        }
        if (ended) {
            file.Problems.push_back(where + "after the end");
            continue;
        }
        const std::vector<std::string_view> f = Split(lines[n]);
        std::vector<std::string> v(f.size());
        bool escapes = true;
        for (std::size_t i = 0; i < f.size(); ++i) {
            escapes = escapes && Unescaped(f[i], v[i]);
        }
        if (!escapes) {
            file.Problems.push_back(where + "a backslash that escapes nothing");
            continue;
        }
        const std::string& kind = v[0];
        if (kind == "written" && f.size() >= 2) {
            std::int64_t seconds = 0;
            if (!Number(f[1], seconds)) {
                file.Problems.push_back(where + "not a time");
                continue;
            }
            file.Written = FromUnix(seconds);
        } else if (kind == "pid" && f.size() == 2) {
            if (!Number(f[1], file.ProcessId)) {
                file.Problems.push_back(where + "not a process id");
            }
        } else if ((kind == "lock" || kind == "unconfirmed") && f.size() == 3) {
            THeldLock lock{v[1], v[2], kind == "unconfirmed", std::nullopt};
            if (!IsIP(lock.IP) || !IsID(lock.ID)) {
                file.Problems.push_back(where + "not an IP address and ID");
                continue;
            }
            file.Locks.push_back(std::move(lock));
        } else if (kind == "upload" && (f.size() == 11 || f.size() == 12)) {
            THeldLock lock{v[1], v[2], false, THeldUpload{}};
            THeldUpload& u = *lock.Upload;
            unsigned model = 0;
            std::int64_t start = 0;
            if (!IsIP(lock.IP) || !IsID(lock.ID)) {
                file.Problems.push_back(where + "not an IP address and ID");
                continue;
            }
            if (!Number(f[3], model) || model > 255 || !Number(f[4], start) || !Number(f[5], u.LinesSent) ||
                !Number(f[6], u.Lines) || u.LinesSent < 0 || u.Lines < 0) {
                // The pair still counts: it may be locked.
                file.Problems.push_back(where + "an upload that cannot be read");
                lock.Upload.reset();
                file.Locks.push_back(std::move(lock));
                continue;
            }
            u.Model = static_cast<std::uint8_t>(model);
            u.Start = FromUnix(start);
            u.VersionBefore = v[7];
            u.VersionSent = v[8];
            u.Sha256 = v[9];
            u.File = v[10];
            // Files written before the attempt field: the first attempt.
            if (f.size() == 12 && (!Number(f[11], u.Attempt) || u.Attempt < 1)) {
                file.Problems.push_back(where + "not an attempt");
                u.Attempt = 1;
            }
            file.Locks.push_back(std::move(lock));
        } else if (kind == "end" && f.size() == 2) {
            ended = true;
            if (!Number(f[1], endCount)) {
                file.Problems.push_back(where + "not a count");
            }
        } else {
            file.Problems.push_back(where + "not understood");
        }
    }
    if (!ended) {
        file.Problems.push_back("the file ends early");
    }
    return file;
}

TIdBytes UnlockDatagram(const std::string& ID)
{
    if (!IsID(UpperHex(ID))) {
        return {};
    }
    TIdBytes id(kIDLength);
    for (std::size_t i = 0; i < kIDLength; ++i) {
        unsigned value = 0;
        std::from_chars(ID.data() + 2 * i, ID.data() + 2 * i + 2, value, 16);
        id[i] = static_cast<std::uint8_t>(value);
    }
    return UnlockDatagram(id);
}

THeldLocks::THeldLocks(TWholeFile& file, std::int64_t processId, TNow now)
    : FFile(file)
    , FPath(file.Path())
    , FProcessId(processId)
    , FNow(std::move(now))
{
}

std::chrono::system_clock::time_point THeldLocks::Now() const
{
    return FNow ? FNow() : std::chrono::system_clock::now();
}

void THeldLocks::Adopt()
{
    if (FAdopted) {
        return;
    }
    FAdopted = true;
    std::string text;
    std::string error;
    bool read = false;
    try {
        read = FFile.Read(text, error);
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown error";
    }
    if (!read) {
        if (!error.empty()) {
            FProblem = error;
            try {
                LogMain(FillText(lHeldLocksDamaged, {FPath, FProblem}));
            } catch (...) {
            }
        }
        return;
    }
    FPreviousFound = true;
    const THeldLockFile previous = ReadHeldLocksText(text);
    FPreviousWritten = previous.Written;
    FPreviousProcessId = previous.ProcessId;
    for (const std::string& problem : previous.Problems) {
        FProblem += (FProblem.empty() ? "" : "; ") + problem;
    }
    if (!FProblem.empty()) {
        try {
            LogMain(FillText(lHeldLocksDamaged, {FPath, FProblem}));
        } catch (...) {
        }
    }
    bool uploads = false;
    for (const THeldLock& lock : previous.Locks) {
        if (Find(lock.IP, lock.ID) != FHeld.end()) {
            continue; // named twice: once is enough
        }
        TEntry entry;
        entry.Lock = lock;
        entry.LeftOver = true;
        if (lock.Upload) {
            uploads = true;
            const THeldUpload& u = *lock.Upload;
            TUploadRecord r;
            r.IP = lock.IP;
            r.ID = lock.ID;
            r.Model = u.Model;
            r.VersionBefore = u.VersionBefore;
            r.VersionSent = u.VersionSent;
            r.File = u.File;
            r.Attempt = u.Attempt;
            r.Sha256 = u.Sha256;
            r.Lines = u.Lines;
            r.LinesSent = u.LinesSent;
            r.Start = u.Start;
            // The run ended after its last write, as far as anyone knows.
            r.End = std::max(previous.Written, u.Start);
            r.Seconds = std::chrono::duration<double>(r.End - r.Start).count();
            r.Result = TUploadResult::Failed; // not written: the word is kInterruptedWord
            try {
                r.Detail = FillText(lDetailInterrupted, {std::to_string(u.LinesSent), std::to_string(u.Lines),
                                                         TUpdateJournal::LocalTime(previous.Written)});
                if (FJournal && FJournal->Append(r, TUpdateJournal::kInterruptedWord)) {
                    ++FInterruptedRows;
                }
            } catch (...) {
            }
            entry.Lock.Upload.reset();
        }
        FHeld.push_back(std::move(entry));
    }
    // The uploads are journaled now: the file forgets them, so that the
    // next start does not journal them again.
    if (uploads || !previous.Problems.empty()) {
        Write();
    }
}

std::optional<THeldLockFile> THeldLocks::Peek() const
{
    try {
        std::string text;
        std::string error;
        if (FFile.Read(text, error)) {
            return ReadHeldLocksText(text);
        }
    } catch (...) {
    }
    return std::nullopt;
}

std::vector<THeldLock> THeldLocks::LeftOver() const
{
    std::vector<THeldLock> left;
    for (const TEntry& entry : FHeld) {
        if (entry.LeftOver) {
            left.push_back(entry.Lock);
        }
    }
    return left;
}

std::vector<THeldLock> THeldLocks::Held() const
{
    std::vector<THeldLock> held;
    held.reserve(FHeld.size());
    for (const TEntry& entry : FHeld) {
        held.push_back(entry.Lock);
    }
    return held;
}

std::vector<THeldLocks::TReleased> THeldLocks::ReleaseLeftOver(TUdpEndpoint& endpoint)
{
    std::vector<TReleased> released;
    for (auto it = FHeld.begin(); it != FHeld.end();) {
        if (!it->LeftOver) {
            ++it;
            continue;
        }
        TReleased r{it->Lock.IP, it->Lock.ID, false, {}};
        try {
            const TIdBytes datagram = UnlockDatagram(r.ID);
            endpoint.SendBuffer(r.IP, endpoint.DefaultPort(), datagram);
            r.Sent = true;
        } catch (const std::exception& e) {
            r.Error = e.what();
        } catch (...) {
            r.Error = "unknown error";
        }
        try {
            LogMain(r.Sent ? FillText(lHeldLockReleased, {r.IP, r.ID})
                           : FillText(lHeldLockNotReleased, {r.IP, r.ID, r.Error}));
        } catch (...) {
        }
        released.push_back(std::move(r));
        it = released.back().Sent ? FHeld.erase(it) : it + 1;
    }
    if (!released.empty()) {
        Write();
    }
    return released;
}

void THeldLocks::KeepUnconfirmed(const std::string& IP, const std::string& ID)
{
    Adopt();
    TEntry& entry = Entry(IP, UpperHex(ID));
    if (entry.Lock.Unconfirmed && !entry.Lock.Upload) {
        return;
    }
    entry.Lock.Unconfirmed = true;
    entry.Lock.Upload.reset();
    entry.Uploading = nullptr;
    Write();
}

void THeldLocks::Forget(const std::string& IP, const std::string& ID)
{
    if (Find(IP, UpperHex(ID)) == FHeld.end()) {
        return;
    }
    Erase(IP, UpperHex(ID));
    Write();
}

bool THeldLocks::Write()
{
    THeldLockFile file;
    file.Written = Now();
    file.ProcessId = FProcessId;
    file.Locks.reserve(FHeld.size());
    for (TEntry& entry : FHeld) {
        if (entry.Uploading && entry.Lock.Upload) {
            entry.Lock.Upload->LinesSent = entry.Uploading->CurrentLine();
        }
        file.Locks.push_back(entry.Lock);
    }
    ++FWrites;
    std::string error;
    bool written = false;
    try {
        written = FFile.Replace(HeldLocksText(file), error);
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown error";
    }
    if (written) {
        FWriteFailed = false;
        return true;
    }
    if (!FWriteFailed) {
        FWriteFailed = true;
        try {
            LogMain(FillText(lErrorHeldLocks, {FPath, error}));
        } catch (...) {
        }
    }
    return false;
}

void THeldLocks::Tick()
{
    if (++FCycles < kProgressCycles) {
        return;
    }
    FCycles = 0;
    bool moved = false;
    for (const TEntry& entry : FHeld) {
        moved = moved || (entry.Uploading && entry.Lock.Upload &&
                          entry.Uploading->CurrentLine() != entry.Lock.Upload->LinesSent);
    }
    if (moved) {
        Write();
    }
}

std::vector<THeldLocks::TEntry>::iterator THeldLocks::Find(const std::string& IP, const std::string& ID)
{
    return std::find_if(FHeld.begin(), FHeld.end(),
                        [&](const TEntry& e) { return e.Lock.IP == IP && e.Lock.ID == ID; });
}

THeldLocks::TEntry& THeldLocks::Entry(const std::string& IP, const std::string& ID)
{
    auto it = Find(IP, ID);
    if (it == FHeld.end()) {
        TEntry entry;
        entry.Lock.IP = IP;
        entry.Lock.ID = ID;
        FHeld.push_back(std::move(entry));
        return FHeld.back();
    }
    return *it;
}

void THeldLocks::Erase(const std::string& IP, const std::string& ID)
{
    const auto it = Find(IP, ID);
    if (it != FHeld.end()) {
        FHeld.erase(it);
    }
}

void THeldLocks::LockRequesting(const TKorvaneDevice& device)
{
    Adopt();
    if (Hold(device)) {
        Write();
    }
}

void THeldLocks::LocksRequesting(const std::vector<const TKorvaneDevice*>& devices)
{
    // A cycle's lock requests (up to a hundred) cost one write.
    Adopt();
    bool added = false;
    for (const TKorvaneDevice* device : devices) {
        added = Hold(*device) || added;
    }
    if (added) {
        Write();
    }
}

bool THeldLocks::Hold(const TKorvaneDevice& device)
{
    const std::string ID = device.GetIDAsText();
    const auto it = Find(device.IP(), ID);
    // Asked again (after a ping reply reset the record): already written.
    if (it != FHeld.end() && !it->LeftOver && !it->Lock.Unconfirmed) {
        return false;
    }
    TEntry& entry = Entry(device.IP(), ID);
    // Asked by this run now: this run releases it.
    entry.LeftOver = false;
    entry.Lock.Unconfirmed = false;
    return true;
}

void THeldLocks::UploadStarted(const TKorvaneDevice& device)
{
    Adopt();
    TEntry& entry = Entry(device.IP(), device.GetIDAsText());
    entry.LeftOver = false;
    entry.Lock.Unconfirmed = false;
    THeldUpload u;
    u.Model = device.ModelIdentifier();
    u.Start = Now();
    u.LinesSent = device.CurrentLine();
    u.Lines = device.LineCount();
    u.VersionBefore = device.CurrentVersion();
    u.VersionSent = device.NewVersion();
    u.File = device.FirmwareFilename();
    u.Attempt = device.Attempt();
    try {
        u.Sha256 = Sha256FileHex(u.File).value_or(std::string());
    } catch (...) {
        u.Sha256.clear();
    }
    entry.Lock.Upload = std::move(u);
    entry.Uploading = &device;
    Write();
}

void THeldLocks::UploadOver(const TKorvaneDevice& device)
{
    const auto it = Find(device.IP(), device.GetIDAsText());
    if (it == FHeld.end() || !it->Lock.Upload) {
        return;
    }
    // The verifier has its result (or will have): the lock alone stays
    // until the release. Written with it.
    it->Lock.Upload.reset();
    it->Uploading = nullptr;
}

void THeldLocks::UploadDone(const TKorvaneDevice& device)
{
    UploadOver(device);
}

void THeldLocks::UploadEnded(const TKorvaneDevice& device, TUploadResult /*result*/)
{
    const auto it = Find(device.IP(), device.GetIDAsText());
    const bool had = it != FHeld.end() && it->Lock.Upload.has_value();
    UploadOver(device);
    // Its journal row is written: the file must not name the upload any
    // more, even if the release never comes.
    if (had) {
        Write();
    }
}

void THeldLocks::Releasing(const TKorvaneDevice& device, TRelease how)
{
    if (how == TRelease::UnlockNotSent) {
        return; // kept: the next start releases it
    }
    const auto it = Find(device.IP(), device.GetIDAsText());
    if (it == FHeld.end()) {
        return;
    }
    FHeld.erase(it);
    Write();
}

void THeldLocks::DeviceRemoved(const TKorvaneDevice& device)
{
    for (TEntry& entry : FHeld) {
        if (entry.Uploading == &device) {
            entry.Uploading = nullptr;
        }
    }
}
