#pragma once
// The fleet: every interface this program run has seen, one entry per pair
// (IP text, ID) in the order of first sight. An entry outlives its device
// record: it keeps what is known of the interface (model, versions, state,
// the last result with its reason, the address doctor's findings and the
// journal's last row of its ID) for the whole run, so that a view can list
// interfaces that have left the device list and why.
//
// Fed by the device link: the device list's events (the fleet observes the
// list through TDeviceLink::Observers), the verifier's results, the address
// doctor's findings, and the journal's last rows read at start. Tick, called
// once per task cycle after the link's cycle, brings the entries of records
// that may have moved on in step, and tells the watchers which entries
// changed: once per cycle, nothing while nothing changed. Entries of records
// that wait (for the operator or for a start) cost nothing per cycle.
//
// The watchers are the one way the views hear of a change: the Fleet
// window's rows, and the main window's device panels, which are drawn again
// only for the entries named (a record's state or line, its result, its
// findings, and the marks a panel reads from the verifier and the doctor).
//
// Entries are never taken out while the run lasts, except past a bound
// (MaxEntries, by default 4 times the device list's): then the oldest
// entries without a record are dropped, those without a failure first.
//
// Tick is also the core step that decides the no-firmware look: a record
// that has just been locked (ldIsLockedUserMusTtart) while the catalogue
// holds no firmware file for its model is put into
// ldNoFirmwareFileForThisDevice there, before any view is drawn in that
// cycle.
//
// The catalogue follows the firmware folder while the program runs: Tick
// looks at the folder's file names once a second (kFolderLookPeriod; a
// listing, no file opened), and when files were added, removed or renamed
// reads the catalogue again (RefreshCatalogue): every entry's newest local
// version, the no-firmware step, and the records waiting for their start
// named to the watchers (TFleetChanges::Versions), whose panels list the
// versions again.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fleet/batchResult.h"
#include "fleet/journalTail.h"
#include "link/addressDoctor.h"
#include "link/uploadObserver.h"
#include "link/uploadRecord.h"
#include "store/catalogueCache.h"

class TDeviceLink;
class TKorvaneDevice;

// How the interface's version stands to the newest local firmware file of
// its model that a batch would send (two ASCII digits; the version order of
// the catalogue, SortedVersions).
enum class TFleetStanding : std::uint8_t {
    Outdated,   // the newest local version is newer (or the interface reports none, "XX")
    Current,    // it runs the newest local version
    Newer,      // it runs a version newer than every local one
    NoFirmware, // no local firmware file for its model of a version a batch would send
};

// Where the interface is, as far as this program knows.
enum class TFleetState : std::uint8_t {
    Found,       // registered (its lock not asked for yet, or never: not chosen), or gone without a result
    WaitingLock, // lock requested, not granted yet
    Ready,       // locked, waiting for a start (also without firmware for it)
    Uploading,   // lines being sent (Line of Lines)
    Verifying,   // final datagram sent: waiting to see the interface again
    Finished,    // its upload (or its lock) came to a result (Result)
};

// What a view shows of an entry, and counts.
enum class TFleetCategory : std::uint8_t {
    Outdated,
    Current,
    Newer,
    NoFirmware,
    Uploading, // uploading or verifying
    Verified,
    Mismatch,
    NotSeen,
    TimedOut,
    Refused,
    Cancelled,
    Failed,
};

inline constexpr std::size_t kFleetCategoryCount = 12;

// outdated, current, newer, no-firmware, uploading, verified, mismatch,
// not-seen, timed-out, refused, cancelled, failed.
std::string_view FleetCategoryWord(TFleetCategory category);

// Why a result came about.
enum class TFleetReason : std::uint8_t {
    Reported,       // Verified, Mismatch: the version the interface reports after the update
    NotSeenInTime,  // NotSeen: not registered again within the verify time
    LineTimeout,    // Timeout: a line not acknowledged in time
    LockNotGranted, // Timeout: the lock not granted in time
    LineRefused,    // Refused: the interface refused a line
    Cancelled,      // Cancelled during the upload
    Stopped,        // Failed: the upload could not go on (file changed, interface restarted, ...)
    NotStarted,     // Failed: the upload could not start (file, first line)
};

// The last result of an entry.
struct TFleetResult {
    TBatchResult Result = TBatchResult::Failed;
    TFleetReason Reason = TFleetReason::Stopped;
    std::int32_t Line = 0;  // lines sent when it ended
    std::int32_t Lines = 0; // lines of the file
    std::string VersionSent;
    std::string VersionReported;     // Verified, Mismatch
    int VerifySeconds = 0;           // NotSeen: the time it had
    bool ReleaseUnconfirmed = false; // released, but not seen again after every opUnlock
    std::chrono::system_clock::time_point When{};
};

// The reason of a result as a short text in the language loaded now
// ("refused line 5 of 20", "lock not granted", ...).
std::string FleetReasonText(const TFleetResult& result);

// The standing of version against the newest local version (empty: none).
TFleetStanding StandingOf(const std::string& version, const std::string& newestLocal);

struct TFleetEntry {
    std::string IP;
    std::string ID; // 8 upper-case hexadecimal digits
    std::uint8_t Model = 0;
    std::string Version;      // as the interface reported it when registered ("XX": none)
    std::string LocalVersion; // the newest local version of its model a batch would send (two digits); "" when none
    TFleetStanding Standing = TFleetStanding::NoFirmware;
    TFleetState State = TFleetState::Found;
    std::int32_t Line = 0;                 // lines sent of the upload under way (or the last one)
    std::int32_t Lines = 0;                // its file's lines
    std::string VersionSent;               // of the upload under way (or the last one)
    bool Present = false;                  // its device record exists
    std::optional<TFleetResult> Result;    // the last result of this run
    std::vector<TAddressFinding> Findings; // the address doctor's
    // The journal's last row of its ID, read at start (one copy, shared by
    // the entries of that ID); nullptr: none.
    std::shared_ptr<const TJournalRow> JournalRow;
    TFleetCategory Category = TFleetCategory::NoFirmware;
    std::chrono::system_clock::time_point FirstSeen{};
    std::chrono::system_clock::time_point LastSeen{}; // last registered (or answered again)
};

// What changed since the watchers were told last. Apply in this order:
// Removed (indexes as the watcher knew them, ascending), then Changed
// (indexes after the removal, ascending, of entries the watcher knew), then
// the entries from FirstNew to the end are new.
struct TFleetChanges {
    std::vector<std::size_t> Removed;
    std::vector<std::size_t> Changed;
    std::size_t FirstNew = 0;
    // Entries the watcher knew (indexes after the removal, ascending; never
    // in Changed) that hold nothing new, but whose record's panel marks may
    // have changed: the verifier's last result of the pair or the address
    // doctor's findings about it, dropped past their bounds. Only entries
    // with a record are named.
    std::vector<std::size_t> Marks;
    // Entries the watcher knew (indexes after the removal, ascending; they
    // may be in Changed too) whose record waits for its start
    // (ldIsLockedUserMusTtart) while the catalogue was read again (files
    // added to or removed from the firmware folder, a download): their
    // panels list their model's versions again.
    std::vector<std::size_t> Versions;
};

class TFleetWatcher {
public:
    virtual ~TFleetWatcher() = default;
    // Called from Tick; the fleet has its new content already.
    virtual void FleetChanged(const TFleetChanges& changes) = 0;
    // Called from Tick right before entries are dropped past the bound,
    // while they are still there: their indexes as the watcher knew them,
    // ascending (the next FleetChanged lists them again in Removed).
    virtual void FleetRemoving(const std::vector<std::size_t>& /*indexes*/) { }
};

class TFleet : public TUploadObserver {
public:
    // Observes link's device list and its verifier's results from now on,
    // until it is destroyed (before link). maxEntries 0: 4 times the device
    // list's bound.
    explicit TFleet(TDeviceLink& link, std::size_t maxEntries = 0);
    ~TFleet() override;
    TFleet(const TFleet&) = delete;
    TFleet& operator=(const TFleet&) = delete;

    std::size_t Count() const { return FSlots.size(); }
    const TFleetEntry& Entry(std::size_t index) const { return FSlots.at(index).Entry; }
    // The entry of a pair (ID in either case), or nullopt.
    std::optional<std::size_t> Find(const std::string& IP, const std::string& ID) const;
    // The entry of a record in the device list, or nullopt.
    std::optional<std::size_t> IndexOf(const TKorvaneDevice& device) const;
    // The record of an entry; nullptr when it has none now.
    TKorvaneDevice* Record(std::size_t index) const;
    // Entries per category (index: TFleetCategory).
    const std::array<std::size_t, kFleetCategoryCount>& Counts() const { return FCounts; }
    std::size_t CountOf(TFleetCategory category) const { return FCounts[static_cast<std::size_t>(category)]; }
    std::size_t MaxEntries() const { return FMaxEntries; }

    void AddWatcher(TFleetWatcher* watcher);
    void RemoveWatcher(TFleetWatcher* watcher);

    // The journal's last row of each ID (LastRowOfEachID), given once at
    // start; entries there and to come get theirs.
    void SetJournalRows(std::map<std::string, TJournalRow> rows);

    // Reads the catalogue again (after a download, or before a plan; by
    // itself in Tick once the folder's files have changed): the newest local
    // version of every entry's model, the no-firmware step for every record
    // that waits for its start, and those records named in the next
    // report's Versions.
    void RefreshCatalogue();

    // How often Tick looks at the firmware folder's file names.
    static constexpr std::chrono::milliseconds kFolderLookPeriod{1000};

    // A result the link does not give: an upload that could not be started,
    // from the batch runner. The entry of the pair (if any) shows it.
    void NoteResult(const std::string& IP, const std::string& ID, const TFleetResult& result);

    // One task cycle, after the link's cycle: see above.
    void Tick();
    // Tells the watchers now what changed since they were told last, as Tick
    // does at its end (nothing when nothing did): a front end that has just
    // started uploads outside the task cycle shows them at once.
    void TellWatchers();

    // The clock of the times kept (system clock unless a test sets another).
    std::function<std::chrono::system_clock::time_point()> Clock;

    // TUploadObserver.
    void DeviceRegistered(const TKorvaneDevice& device) override;
    void DeviceReset(const TKorvaneDevice& device) override;
    void LockTimedOut(const TKorvaneDevice& device) override;
    void DeviceRemoved(const TKorvaneDevice& device) override;
    void UploadStarted(const TKorvaneDevice& device) override;
    void UploadDone(const TKorvaneDevice& device) override;
    void UploadEnded(const TKorvaneDevice& device, TUploadResult result) override;

private:
    using TKey = std::pair<std::string, std::string>; // IP text, ID text

    struct TSlot {
        TFleetEntry Entry;
        TKorvaneDevice* Record = nullptr;
        bool Dirty = false;              // changed since the watchers were told
        bool Watched = false;            // in FWatched: its record may move on by itself
        bool NeedsCatalogue = false;     // its local version is to be read
        bool Verifying = false;          // final datagram sent, no result yet
        bool ResultShown = false;        // Result decides the category
        bool Marked = false;             // the verifier held a last result of the pair when last looked
        bool MarksDirty = false;         // in FMarksDirty
        bool VersionsDue = false;        // in FVersionsDue
        std::uint8_t RecordState = 0xFF; // the record's state when last looked at
    };

    std::chrono::system_clock::time_point Now() const;
    std::size_t SlotOf(const TKorvaneDevice& device);
    void MarkChanged(std::size_t index);
    // The record's panel marks may have changed (TFleetChanges::Marks).
    void MarkMarks(std::size_t index);
    // After a result past the verifier's bound: the pairs whose last result
    // it dropped to keep the new one.
    void FollowDroppedResults();
    void Watch(std::size_t index);
    // Brings an entry in step with its record (state, line); true when the
    // record has just become ready.
    bool Follow(std::size_t index);
    void UpdateCategory(std::size_t index);
    void SetResult(std::size_t index, const TFleetResult& result);
    void OnVerifierResult(const TUploadRecord& record);
    void TakeFindings();
    // The newest local version of a model, read once per Tick (quietly:
    // nothing is logged for a missing folder).
    const std::string& NewestLocal(std::uint8_t model);
    void SetLocalVersion(std::size_t index, const std::string& newest);
    // The no-firmware step for one record that waits for its start.
    void CheckFirmware(std::size_t index);
    // Its panel is to list the versions again (TFleetChanges::Versions).
    void MarkVersions(std::size_t index);
    // RefreshCatalogue but for the folder's look.
    void ReadCatalogue();
    void Evict();
    void Report();

    TDeviceLink& FLink;
    std::size_t FMaxEntries;
    std::vector<TSlot> FSlots;
    std::map<TKey, std::size_t> FIndex;
    std::unordered_map<const TKorvaneDevice*, std::size_t> FOfRecord;
    std::vector<std::size_t> FWatched;
    std::vector<std::size_t> FDirty;
    std::vector<std::size_t> FMarksDirty;
    std::vector<std::size_t> FNeedCatalogue;
    std::vector<std::size_t> FVersionsDue;
    std::vector<std::size_t> FRemoved; // known indexes dropped since the last report
    std::size_t FKnown = 0;            // entries the watchers know
    std::array<std::size_t, kFleetCategoryCount> FCounts{};
    std::vector<TFleetWatcher*> FWatchers;
    std::map<std::string, std::shared_ptr<const TJournalRow>> FJournalRows;
    std::size_t FFindingsSeen = 0;
    std::size_t FFindingsFirstKept = 0; // the number of the doctor's oldest kept finding, at the last look
    std::size_t FResultToken = 0;
    std::size_t FWatchToken = 0;
    // The catalogue of this Tick (forgotten at its end).
    TCatalogueCache FCatalogue;
    // The firmware folder's names at the last look, and the cycles until
    // the next look (0: in this Tick).
    TCatalogueWatch FFolderWatch;
    std::int32_t FCyclesToFolderLook = 0;
};
