#pragma once
// The file of held locks: every pair (IP, ID) this program has asked to lock
// and not yet released, kept on the disk beside the update journal so that a
// run ended by a crash, kill -9 or a power loss strands no interface. The
// next start (of either program, once it holds the port) journals each
// upload the file names as "interrupted" and releases the pairs it lists
// (opUnlock), or keeps them when the operator says so.
//
// As an observer of the device list it writes the file before opLock leaves
// (LockRequesting), with the upload under way once one starts, and again
// without the pair once it is released (Releasing with UnlockSent or
// DoneSent; a pair whose opUnlock could not be sent stays). While uploads
// run, Tick writes their lines sent every kProgressCycles task cycles. Each
// write replaces the whole file (TWholeFile::Replace: temporary file,
// flushed, renamed), so a crash in the middle of one keeps the file as it
// was.
//
// The file is text of our own, UTF-8, one record a line, fields separated
// by a tab (a tab, CR, LF or backslash inside a field written \t, \r, \n,
// \\):
//
//   zornflash held locks 1
//   written <unix seconds> <local ISO 8601 time>
//   pid <process id>
//   lock <IP> <ID>
//   unconfirmed <IP> <ID>
//   upload <IP> <ID> <model byte> <start, unix seconds> <lines sent>
//          <lines> <version before> <version sent> <sha256> <file path>
//          <attempt> (a file written without it: 1)
//   end <number of lock, unconfirmed and upload lines>
//
// "lock": asked to lock; "unconfirmed": released, but the release could not
// be confirmed (KeepUnconfirmed), so the next start releases it again;
// "upload": asked to lock and uploading. Reading is tolerant: a line that
// cannot be read is left out and named among the problems, the others
// count; a file without its first line reads as no pairs, with its problem.
//
// Standard C++ only; the file is reached through platform/wholeFile.h.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/uploadObserver.h"
#include "platform/taskPeriod.h"
#include "platform/udpEndpoint.h"
#include "platform/wholeFile.h"

class TUpdateJournal;

// An upload under way on a held pair, as far as the file knows.
struct THeldUpload {
    std::uint8_t Model = 0;
    std::chrono::system_clock::time_point Start{};
    std::int32_t LinesSent = 0;
    std::int32_t Lines = 0;
    std::string VersionBefore;
    std::string VersionSent;
    std::string Sha256;
    std::string File; // full path
    std::int32_t Attempt = 1;
};

// One pair of the file.
struct THeldLock {
    std::string IP;
    std::string ID;           // 8 upper-case hexadecimal digits
    bool Unconfirmed = false; // released, the release not confirmed
    std::optional<THeldUpload> Upload;
};

// The content of a file of held locks.
struct THeldLockFile {
    std::chrono::system_clock::time_point Written{}; // the last write; epoch when unknown
    std::int64_t ProcessId = 0;                      // of the program that wrote it; 0 when unknown
    std::vector<THeldLock> Locks;
    // What could not be read ("line 4: ..."); empty for a sound file.
    std::vector<std::string> Problems;
};

// The text of file (the first line, written, pid, the pairs, end).
std::string HeldLocksText(const THeldLockFile& file);
// The content of text, as tolerant as said above.
THeldLockFile ReadHeldLocksText(std::string_view text);

// The 17 bytes of an opUnlock to the interface with ID (8 hexadecimal
// digits); empty when ID is not that.
TIdBytes UnlockDatagram(const std::string& ID);

class THeldLocks : public TUploadObserver {
public:
    using TNow = std::function<std::chrono::system_clock::time_point()>;

    // Progress of the uploads is written every this many task cycles while
    // lines go out: half a second, so that a late cycle still keeps it
    // within a second.
    static constexpr std::int32_t kProgressCycles = TaskCycles(std::chrono::milliseconds(500));

    // Writes to file, naming processId as its writer; now gives the time
    // (the system clock when empty). Nothing is read or written yet.
    THeldLocks(TWholeFile& file, std::int64_t processId, TNow now = {});
    THeldLocks(const THeldLocks&) = delete;
    THeldLocks& operator=(const THeldLocks&) = delete;

    // Where the "interrupted" rows of Adopt go; nullptr: none. Not owned.
    void SetJournal(TUpdateJournal* journal) { FJournal = journal; }

    // The start, once the program holds the port (so that no other program
    // writes the file meanwhile): reads what the previous run left. Each
    // upload it names gets its journal row, result "interrupted", with the
    // lines sent as far as known, ended at the file's last write; the pairs
    // are kept as left over (LeftOver) and the file is written again
    // without the uploads, so that no row is written twice. A file that
    // cannot be read, or holds lines that cannot, is logged once
    // (lHeldLocksDamaged). Runs once; the first lock request runs it when
    // the program has not. Never throws.
    void Adopt();
    bool Adopted() const { return FAdopted; }
    // The file as it is now, read without adopting it (for a program that
    // does not hold the port: it may only look); nullopt when there is
    // none or it cannot be read. Never throws.
    std::optional<THeldLockFile> Peek() const;
    // What Adopt found: whether there was a file, its last write and
    // writer, the rows journaled, and why it could not be read (all of it,
    // or some lines; empty when it could).
    bool PreviousFound() const { return FPreviousFound; }
    std::chrono::system_clock::time_point PreviousWritten() const { return FPreviousWritten; }
    std::int64_t PreviousProcessId() const { return FPreviousProcessId; }
    std::size_t InterruptedRows() const { return FInterruptedRows; }
    const std::string& Problem() const { return FProblem; }

    // The pairs an earlier run left locked that this run has not released
    // (by ReleaseLeftOver, or by locking and releasing them itself).
    std::vector<THeldLock> LeftOver() const;

    // How the release of one pair left over went.
    struct TReleased {
        std::string IP;
        std::string ID;
        bool Sent = false;
        std::string Error; // why not, when not sent
    };
    // Sends opUnlock to each pair left over, logs each (lHeldLockReleased,
    // lHeldLockNotReleased) and writes the file without the pairs it went
    // to; a pair whose opUnlock could not be sent stays. Never throws.
    std::vector<TReleased> ReleaseLeftOver(TUdpEndpoint& endpoint);

    // Keeps the pair in the file on purpose, as unconfirmed: its release
    // could not be confirmed, so the next start releases it again. Forget
    // takes such a pair out again (its release was confirmed after all).
    void KeepUnconfirmed(const std::string& IP, const std::string& ID);
    void Forget(const std::string& IP, const std::string& ID);

    // Every pair held now, left over ones included, in the file's order.
    std::vector<THeldLock> Held() const;
    // Writes held now. False (logged once until a write succeeds again,
    // lErrorHeldLocks) when the file keeps its previous content.
    bool Write();
    // Puts the record's pair in the list as asked by this run; false when
    // it was already (nothing to write).
    bool Hold(const TKorvaneDevice& device);
    // The writes tried so far, failed ones included.
    std::size_t Writes() const { return FWrites; }
    const std::string& Path() const { return FPath; }

    // Once per task cycle: every kProgressCycles cycles, the lines sent of
    // every upload under way are written when any has moved on.
    void Tick();

    void LockRequesting(const TKorvaneDevice& device) override;
    void LocksRequesting(const std::vector<const TKorvaneDevice*>& devices) override;
    void UploadStarted(const TKorvaneDevice& device) override;
    void UploadDone(const TKorvaneDevice& device) override;
    void UploadEnded(const TKorvaneDevice& device, TUploadResult result) override;
    void Releasing(const TKorvaneDevice& device, TRelease how) override;
    void DeviceRemoved(const TKorvaneDevice& device) override;

private:
    struct TEntry {
        THeldLock Lock;
        bool LeftOver = false;                     // from an earlier run
        const TKorvaneDevice* Uploading = nullptr; // the record of the upload under way
    };
    std::vector<TEntry>::iterator Find(const std::string& IP, const std::string& ID);
    TEntry& Entry(const std::string& IP, const std::string& ID);
    void Erase(const std::string& IP, const std::string& ID);
    // The upload part of the entry of device ends (its result is the
    // verifier's).
    void UploadOver(const TKorvaneDevice& device);
    std::chrono::system_clock::time_point Now() const;

    TWholeFile& FFile;
    std::string FPath;
    std::int64_t FProcessId;
    TNow FNow;
    TUpdateJournal* FJournal = nullptr;
    std::vector<TEntry> FHeld;
    bool FAdopted = false;
    bool FPreviousFound = false;
    std::chrono::system_clock::time_point FPreviousWritten{};
    std::int64_t FPreviousProcessId = 0;
    std::size_t FInterruptedRows = 0;
    std::string FProblem;
    std::size_t FWrites = 0;
    bool FWriteFailed = false;
    std::int32_t FCycles = 0;
};
