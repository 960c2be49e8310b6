#pragma once
// The batch runner: plans a batch of updates over the device list
// (TUpdatePlan), starts each upload through the device link, follows each
// chosen interface to its result and sums the batch up. The window's "update
// all outdated", the fleet view's "update selected" and zornflash-cli's
// update all run their batches here, and a device panel's "Start update"
// starts through the same path (StartUpload).
//
// Two ways to start a batch:
//   - StartReady (the window): the planned records are locked and wait for
//     their start; each starts at once. The batch logs its start
//     (lUpdateAllStarted), each upload that could not start
//     (lUpdateAllNotStarted; the record waits on for the operator) and, with
//     its last result, its summary (lBatchSummary). Started again while
//     results are missing, the new uploads join the batch.
//   - StartLocking (zornflash-cli): only the planned records are stepped by
//     the task cycle (StepOnlyChosen), so that no other interface is ever
//     asked for its lock; each starts in the cycle (Tick) in which it is
//     found waiting for its start. A chosen record removed before it started
//     (its lock not granted in time) ends as Timeout. An upload that cannot
//     start ends as Failed and its interface is released (opUnlock).
// Every chosen interface gets exactly one result (OnResult); the results of
// uploads come from the verifier, so they are the journal's. With
// StartLocking, an interface whose upload never began (its lock not granted,
// its file gone, the batch interrupted before) gets its journal row here, so
// that every chosen interface has one.
//
// Retries (fleet/retry.h): with SetRetries(N), interfaces whose attempt
// ends retryably are tried again, at most N times, once the pause has
// passed: StartLocking's each from a fresh record (the interface found again
// by discovery), StartReady's once the interface waits for its start again; every attempt has its journal row (its attempt number), and the
// interface's one result is that of its last attempt. RetryFailed does one
// more attempt of every retryable result of the last batch, in either way.
//
// Station mode (Watch): every interface the watch's plan would update is
// taken as it appears, once per ID and version sent: StartLocking's way
// (only those are locked; zornflash-cli watch) or StartReady's (the window,
// which locks every interface). Ended items are let go past
// kWatchKeptItems, so that a watch can run for days.
//
// Interfaces that wait for their lock: a plan with JoinWaiting holds them
// (TPlanEntry::WaitingLock); StartReady takes them as items that start once
// their lock comes (Tick), or end as Timeout when it has not come within
// kJoinWait.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fleet/batchResult.h"
#include "fleet/batchSummary.h"
#include "fleet/updatePlan.h"
#include "link/classKorvaneDevice.h"
#include "link/uploadObserver.h"
#include "link/uploadRecord.h"

class TDeviceLink;
class TFleet;
class TKorvaneDevice;

// The start of one upload, as "Start update" does it
// (TKorvaneDevice::StartUpload).
TStartOutcome StartUpload(TKorvaneDevice& device, const std::string& file, const std::string& version,
                          const std::function<void()>& opened = {}, std::int32_t attempt = 1);

// One chosen interface of the batch.
struct TBatchItem {
    std::string IP;
    std::string ID; // 8 upper-case hexadecimal digits
    std::uint8_t Model = 0;
    std::string VersionBefore;           // as it reported when planned
    std::string Version;                 // the version to send
    std::string File;                    // its file's full path
    bool Started = false;                // its upload began (its first line was to go out)
    bool Ended = false;                  // it has its result
    bool LockNotGranted = false;         // Timeout: its lock was not granted in time
    std::int32_t Lines = 0;              // lines of the file, once opened
    double Seconds = 0;                  // the upload's time, or the time since the locks were asked for
    std::optional<TBatchResult> Result;  // once ended
    std::optional<TUploadRecord> Upload; // the verifier's record, when the result is an upload's
    std::int32_t Attempt = 1;            // 1, then one more for each retry
    bool WaitingLock = false;            // waits for its lock (or, retried, for its interface) to start
    bool RetryWaiting = false;           // its attempt ended retryably: waits for the next one
    std::optional<TBatchResult> LastAttempt;            // the result of the attempt before, while retried
    std::chrono::steady_clock::time_point RetryAt{};    // the next attempt not before
    std::chrono::steady_clock::time_point WaitSince{};  // waits for its lock or its interface since
    std::chrono::steady_clock::time_point LockAsked{};  // this attempt's lock asked for (StartLocking)
    std::chrono::system_clock::time_point LockAskedWall{};
};

// Station mode: how often the watch plans (task cycles: 1 s), and how many
// ended items a watch keeps.
inline constexpr int kWatchCycles = 20;
inline constexpr std::size_t kWatchKeptItems = 1024;

// How long a planned interface may wait for its lock, or a retried one for
// its interface to be found again, before it ends as Timeout (the lock's own
// time-out, 50 s, and a discovery round).
inline constexpr std::chrono::seconds kJoinWait{55};

// How a batch of chosen interfaces ends for zornflash-cli's update: its
// exit status and, when nothing was sent, the line that says why (README,
// "The command line: zornflash-cli").
//   - 130: interrupted (Ctrl-C, SIGTERM, SIGHUP).
//   - 4: nothing planned and no chosen interface found: none answered for
//     --ip/--id, or none answered at all for --all-outdated.
//   - 0: every result good: verified, current, and newer when every outdated
//     interface was asked for (the newer ones were not chosen); 1 otherwise.
//   - 5: a journal row could not be written; it takes the place of 0 and 1.
inline constexpr int kBatchExitGood = 0;
inline constexpr int kBatchExitFailed = 1;
inline constexpr int kBatchExitNoneFound = 4;
inline constexpr int kBatchExitJournal = 5;
inline constexpr int kBatchExitInterrupted = 130;

// What a batch came to, as the verdict needs it.
struct TBatchOutcome {
    std::vector<TBatchResult> Results; // every chosen interface's, as reported (not-found and left out included)
    bool ByName = false;               // chosen by address or ID, not as every outdated one
    bool Planned = false;              // the plan had uploads to start
    std::size_t ChosenSkipped = 0;     // chosen interfaces the plan left out (not counting those not chosen)
    std::size_t Listed = 0;            // interfaces in the device list when planned
    std::size_t Newer = 0;             // left out for running a newer version
    bool Interrupted = false;
    bool JournalFailed = false; // a row of the journal could not be written
};

// The line said when nothing was planned.
enum class TBatchNote {
    None,            // uploads were planned: the results say it
    NoneFound,       // no chosen interface was found
    NothingUpdated,  // nothing sent, and a chosen interface failed (not found, no firmware, newer by name)
    NothingOutdated, // nothing sent: every one current or newer, some newer
    NothingToDo,     // nothing sent: every one current
};

struct TBatchVerdict {
    int ExitCode = kBatchExitGood;
    TBatchNote Note = TBatchNote::None;
};

TBatchVerdict BatchVerdict(const TBatchOutcome& outcome);

class TBatchRunner : public TUploadObserver {
public:
    // fleet (may be nullptr) is told of the uploads that could not start.
    explicit TBatchRunner(TDeviceLink& link, TFleet* fleet = nullptr);
    ~TBatchRunner() override;
    TBatchRunner(const TBatchRunner&) = delete;
    TBatchRunner& operator=(const TBatchRunner&) = delete;

    // The plan of choice over the device list as it is now.
    TUpdatePlan Plan(const TPlanChoice& choice) const;

    // The window's way: starts every update of plan now (see above). Gives
    // the number of uploads started.
    std::size_t StartReady(const TUpdatePlan& plan);

    // zornflash-cli's way. StepOnlyChosen makes the task cycle step only the
    // records chosen by StartLocking (none before it); StartLocking chooses
    // the plan's updates, which Tick starts once they wait for their start.
    void StepOnlyChosen();
    void StartLocking(const TUpdatePlan& plan);
    // Every interface being updated (or locked for it) is unlocked, as a
    // cancel does (logged lCanceledByUser with its address); the uploads
    // waiting to be seen again end as NotSeen; every other chosen interface
    // without a result ends as Cancelled.
    void Interrupt();
    // Releases every chosen interface still locked (one that refused a line
    // waits for its line time-out) as a cancel does, and lets the task cycle
    // step every record again.
    void Finish();

    // The fleet view's "cancel selected": each (IP, ID) whose record is
    // locked, waits for its lock or uploads is released as a cancel does
    // (logged lCanceledByUser with its address). Gives how many.
    std::size_t Cancel(const std::vector<std::pair<std::string, std::string>>& pairs);

    // One task cycle, after the link's: starts (StartLocking), the
    // interfaces that wait for their lock or their next attempt, and
    // progress.
    void Tick();

    // Retries of each interface (0, the default: none; at most
    // kMaxRetries).
    void SetRetries(int retries);
    int Retries() const { return FRetries; }
    // One more attempt of every interface of the last batch whose result
    // another attempt may change (IsRetryable); the batch goes on with them
    // (StartReady: each starts once its record waits for its start again).
    // Gives how many. Nothing while the batch runs.
    std::size_t RetryFailed();
    // Interfaces of the last batch whose result another attempt may change.
    std::size_t RetryableCount() const;
    // Interfaces of the batch that needed more than one attempt.
    std::size_t Retried() const;

    // Station mode: from now on, plans choice once a second (kWatchCycles)
    // and takes every update of it not in the batch and not done before
    // (its ID with the version offered): locking, StartLocking's way (call
    // StepOnlyChosen first); otherwise StartReady's. Each becomes an item
    // with its result (OnResult) like any other.
    void Watch(const TPlanChoice& choice, bool locking);
    void StopWatching();
    bool Watching() const { return FWatching; }
    // Interfaces taken by the watch so far.
    std::size_t WatchTaken() const { return FWatchTaken; }

    // True while a chosen interface has no result.
    bool Running() const { return FOpen != 0; }
    // Every interface of the batch (the last one, until the next begins),
    // in the order they were chosen.
    const std::vector<TBatchItem>& Items() const { return FItems; }
    // The uploads' results of the batch so far (an upload that could not
    // start counts as failed).
    const TBatchSummary& Summary() const { return FSummary; }

    // Called when an upload has opened its file (one that holds lines), before
    // its first line (StartLocking; StartReady: once it has begun).
    std::function<void(const TBatchItem&)> OnStarted;
    // Called every cycle for each upload under way with its lines sent, and
    // with its whole count while it waits to be seen again (StartLocking).
    std::function<void(const TBatchItem&, std::int32_t line, std::int32_t lines)> OnProgress;
    // Called with each chosen interface's result.
    std::function<void(const TBatchItem&)> OnResult;
    // Called when an interface's attempt ended (ended) and it is tried again
    // after pause; item.Attempt is the next attempt's number.
    std::function<void(const TBatchItem&, TBatchResult ended, std::chrono::milliseconds pause)> OnRetry;
    // Called once a batch has every result, after its summary line
    // (StartReady).
    std::function<void(const TBatchSummary&)> OnFinished;

    // The steady clock of the pauses and waits (tests set their own).
    std::function<std::chrono::steady_clock::time_point()> Clock;

    // TUploadObserver.
    void DeviceRemoved(const TKorvaneDevice& device) override;

private:
    using TKey = std::pair<std::string, std::string>;

    enum class TWay {
        None,
        Ready,
        Locking
    };

    // Starts a new batch, or lets a running one take more.
    void Begin(TWay way);
    static constexpr std::size_t kNoItem = static_cast<std::size_t>(-1);
    // Adds the plan entry as an item without a result (record: its record
    // while chosen, StartLocking).
    std::size_t AddItem(const TPlanEntry& entry, TKorvaneDevice* record);
    // The end of the item's attempt: the journal row of an attempt whose
    // upload never began (StartLocking), then its next attempt or its
    // result (Finalize).
    void End(std::size_t index, TBatchResult result);
    void Finalize(std::size_t index, TBatchResult result);
    std::chrono::steady_clock::time_point Now() const;
    // Tick's part for the items that wait: a retry whose pause has passed
    // takes its interface's fresh record (StartLocking); an item that waits
    // for its lock starts once the record waits for its start (StartReady).
    void TickWaiting();
    // Starts the item on device as StartReady does; false when it could not.
    bool StartNow(std::size_t index, TKorvaneDevice& device);
    // The records of the device list by pair, gathered once for a pass over
    // many items.
    std::map<TKey, TKorvaneDevice*> RecordsByPair() const;
    // The item waits for its next attempt, not before at (StartLocking: a
    // fresh record; StartReady: its start): what the attempt that ended
    // left cleared, its number one more.
    void AwaitNextAttempt(TBatchItem& item, TBatchResult ended, std::chrono::steady_clock::time_point at);
    // An ended item whose result another attempt may change.
    static bool MayRetry(const TBatchItem& item);
    // The watch's step (Tick, every kWatchCycles).
    void TickWatch();
    // Lets go of ended items past kWatchKeptItems (the oldest first).
    void DropEndedItems();
    void OnVerifierResult(const TUploadRecord& record);
    // Ends an upload that could not start as Failed (StartReady: logged
    // lUpdateAllNotStarted). With device, the upload it may have opened ends
    // as Failed in the verifier (its journal row) and the interface is
    // released.
    void NotStarted(std::size_t index, TKorvaneDevice* device);
    void CancelRecord(TKorvaneDevice& device, bool logged);

    TDeviceLink& FLink;
    TFleet* FFleet;
    TWay FWay = TWay::None;
    std::vector<TBatchItem> FItems;
    std::map<TKey, std::size_t> FPending;      // items without a result, by pair
    std::vector<TKorvaneDevice*> FItemRecords; // each item's record while chosen (StartLocking)
    std::set<const TKorvaneDevice*> FChosen;   // the records the cycle steps (StartLocking)
    std::size_t FOpen = 0;
    int FRetries = 0;
    bool FWatching = false;
    bool FWatchLocking = false;
    TPlanChoice FWatchChoice;
    int FWatchCycle = 0;
    std::size_t FWatchTaken = 0;
    std::set<TKey> FWatchDone; // ID and version sent (once each)
    TBatchSummary FSummary;
    std::size_t FResultToken = 0;
    bool FStepsSet = false;
    // When StartLocking asked for the locks (steady clock for the seconds,
    // system clock for the journal).
    std::chrono::steady_clock::time_point FLockAsked{};
    std::chrono::system_clock::time_point FLockAskedWall{};
    bool FInterrupted = false;
    bool FReleasing = false; // a record that could not start is being released
};
