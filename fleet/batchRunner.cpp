/*
 * Runs a batch of firmware uploads over the records of a device link, from a plan to a result for
 * each item. StartReady starts records that wait for their start; StartLocking notes records still
 * to be locked and leaves their start to Tick, called cycle by cycle. Results come back through
 * the verifier to End, which either schedules another attempt or hands the item to Finalize.
 * FPending maps an address and ID to an index shared by FItems and FItemRecords, and FOpen counts
 * the items without a final result. Finish closes the batch, after any RetryFailed.
 */
#include "fleet/batchRunner.h"

#include <algorithm>
#include <exception>

#include "fleet/fleet.h"
#include "fleet/retry.h"
#include "link/bufferHelper.h"
#include "link/deviceLink.h"
#include "link/logMain.h"
#include "texts/language.h"

TStartOutcome StartUpload(TKorvaneDevice& device, const std::string& file, const std::string& version,
                          const std::function<void()>& opened, std::int32_t attempt)
{
    return device.StartUpload(file, version, opened, attempt);
}

// The checks run by precedence: an interruption hides everything else, then comes a batch that
// found nothing, then a journal failure, and last the results themselves.
TBatchVerdict BatchVerdict(const TBatchOutcome& outcome)
{
    TBatchVerdict verdict;
    if (outcome.Interrupted) {
        verdict.ExitCode = kBatchExitInterrupted;
        return verdict;
    }
    // Results that send nothing and are no failure: current, and newer when
    // every outdated interface was asked for (the newer ones were not chosen).
    const bool allGood = std::all_of(outcome.Results.begin(), outcome.Results.end(), [&](TBatchResult r) {
        return r == TBatchResult::Verified || r == TBatchResult::Current ||
               (!outcome.ByName && r == TBatchResult::Newer);
    });
    if (!outcome.Planned) {
        // Named interfaces that match nothing count as none found even when others are listed;
        // without names, the list itself has to be empty.
        if (outcome.ChosenSkipped == 0 && (outcome.ByName || outcome.Listed == 0)) {
            verdict.ExitCode = kBatchExitNoneFound;
            verdict.Note = TBatchNote::NoneFound;
            return verdict;
        }
        // all_of is true for no results at all, so an empty batch that gets here takes one of the
        // two notes that are no failure.
        verdict.Note = !allGood             ? TBatchNote::NothingUpdated
                       : outcome.Newer != 0 ? TBatchNote::NothingOutdated
                                            : TBatchNote::NothingToDo;
    }
    // A journal failure outranks the results: even a batch with all of them good exits with
    // kBatchExitJournal.
    verdict.ExitCode = outcome.JournalFailed ? kBatchExitJournal : (allGood ? kBatchExitGood : kBatchExitFailed);
    return verdict;
}

// Both registrations hold a pointer to this runner, so the destructor takes both back, and the
// link has to outlive the runner.
TBatchRunner::TBatchRunner(TDeviceLink& link, TFleet* fleet)
    : FLink(link)
    , FFleet(fleet)
{
    FLink.Observers.Add(this);
    FResultToken = FLink.Verifier.AddResultListener([this](const TUploadRecord& record) { OnVerifierResult(record); });
}

TBatchRunner::~TBatchRunner()
{
    // Cleared only when this runner set it, so a step filter from elsewhere stays in place. The
    // filter captures this and must not outlast the runner.
    if (FStepsSet) {
        FLink.Cycle.Steps = {};
    }
    FLink.Observers.Remove(this);
    FLink.Verifier.RemoveResultListener(FResultToken);
}

TUpdatePlan TBatchRunner::Plan(const TPlanChoice& choice) const
{
    return TUpdatePlan(FLink.Devices, choice);
}

// Old items are cleared only when none is open. Otherwise the new ones join the running batch,
// since clearing would leave the indexes in FPending pointing at nothing.
void TBatchRunner::Begin(TWay way)
{
    if (FOpen == 0) {
        FItems.clear();
        FItemRecords.clear();
        FPending.clear();
        FSummary.Clear();
        FInterrupted = false;
    }
    FWay = way;
}

// The pair must not be pending yet: emplace keeps an existing key while FOpen is counted up all
// the same, and the batch would then not get back to zero. The index returned holds until
// DropEndedItems or a clearing Begin.
std::size_t TBatchRunner::AddItem(const TPlanEntry& entry, TKorvaneDevice* record)
{
    TBatchItem item;
    item.IP = entry.IP;
    item.ID = entry.ID;
    item.Model = entry.Model;
    item.VersionBefore = entry.CurrentVersion;
    item.Version = entry.Version;
    item.File = entry.File;
    const std::size_t index = FItems.size();
    FItems.push_back(std::move(item));
    FItemRecords.push_back(record);
    FPending.emplace(TKey{entry.IP, entry.ID}, index);
    ++FOpen;
    return index;
}

// Returns how many uploads began during this call. Items left waiting for their lock are in the
// batch but not in that number. Records are looked up by pair each time, so the items are added
// without a record pointer.
std::size_t TBatchRunner::StartReady(const TUpdatePlan& plan)
{
    Begin(TWay::Ready);
    LogMain(FillText(lUpdateAllStarted, {std::to_string(plan.Updates().size())}));
    // The plan's own pointers may be stale (the task cycle runs while the
    // operator confirms).
    const std::map<TKey, TKorvaneDevice*> recordOf = RecordsByPair();
    std::size_t started = 0;
    for (const TPlanEntry& entry : plan.Updates()) {
        if (FPending.count({entry.IP, entry.ID}) != 0) {
            continue; // in the batch already, without its result
        }
        const auto found = recordOf.find({entry.IP, entry.ID});
        TKorvaneDevice* device = found == recordOf.end() ? nullptr : found->second;
        if (entry.WaitingLock && device && device->State() != ldIsLockedUserMusTtart) {
            // Starts once its lock comes (Tick), or ends as a time-out.
            const std::size_t index = AddItem(entry, nullptr);
            FItems[index].WaitingLock = true;
            // TickWaiting measures kJoinWait from here; past it the item ends as a time-out.
            FItems[index].WaitSince = Now();
            continue;
        }
        std::int32_t lines = 0;
        bool begun = false;
        if (device && device->State() == ldIsLockedUserMusTtart) {
            // What a result reports while the start is made (an empty file)
            // is not the batch's: the item is added after it.
            begun = StartUpload(*device, entry.File, entry.Version) == TStartOutcome::Started && device->UploadOpen();
            lines = device->LineCount();
        }
        const std::size_t index = AddItem(entry, nullptr);
        FItems[index].Lines = lines;
        if (begun) {
            FItems[index].Started = true;
            ++started;
            if (OnStarted) {
                OnStarted(FItems[index]);
            }
        } else {
            // The record is gone or no longer waits, its file cannot be
            // opened or holds nothing, or its first line could not be sent.
            NotStarted(index, nullptr);
        }
    }
    return started;
}

// The filter looks into FChosen at each call, so records chosen later, by a retry or by the watch,
// are stepped without setting it again.
void TBatchRunner::StepOnlyChosen()
{
    FLink.Cycle.Steps = [this](const TKorvaneDevice& device) { return FChosen.count(&device) != 0; };
    FStepsSet = true;
}

// Sends nothing itself: it records when the locks were asked for and marks the records as chosen.
// Tick starts each upload once its record reaches ldIsLockedUserMusTtart.
void TBatchRunner::StartLocking(const TUpdatePlan& plan)
{
    Begin(TWay::Locking);
    FLockAsked = Now();
    FLockAskedWall = std::chrono::system_clock::now();
    // Planned just now: the plan's records are the list's.
    for (const TPlanEntry& entry : plan.Updates()) {
        if (FPending.count({entry.IP, entry.ID}) != 0) {
            continue;
        }
        const std::size_t index = AddItem(entry, entry.Device);
        FItems[index].LockAsked = FLockAsked;
        FItems[index].LockAskedWall = FLockAskedWall;
        if (entry.Device) {
            FChosen.insert(entry.Device);
        }
    }
}

// The watch comes first because it may add items and renumber the others; no index is held yet at
// that point. Waiting items follow, then the chosen records.
void TBatchRunner::Tick()
{
    if (FWatching && ++FWatchCycle >= kWatchCycles) {
        FWatchCycle = 0;
        TickWatch();
    }
    if (FOpen == 0) {
        return;
    }
    TickWaiting();
    // FOpen is tested again because TickWaiting can have finalized the last open item.
    if (FWay != TWay::Locking || FOpen == 0) {
        return;
    }
    for (std::size_t i = 0; i < FLink.Devices.Count(); ++i) {
        TKorvaneDevice& device = FLink.Devices.Items(i);
        if (FChosen.count(&device) == 0) {
            continue;
        }
        const auto it = FPending.find({device.IP(), device.GetIDAsText()});
        // A chosen record need not have an open item: it stays chosen after its result until it
        // leaves the list.
        if (it == FPending.end()) {
            continue;
        }
        const std::size_t index = it->second;
        if (!FItems[index].Started && device.State() == ldIsLockedUserMusTtart) {
            // What "Start update" does, once the record has spent a task
            // cycle waiting for its start.
            FItems[index].Started = true;
            const TStartOutcome outcome =
                StartUpload(
                    device, FItems[index].File, FItems[index].Version,
                    [this, index, &device] {
                        FItems[index].Lines = device.LineCount();
                        if (OnStarted) {
                            OnStarted(FItems[index]);
                        }
                    },
                    FItems[index].Attempt);
            if (outcome == TStartOutcome::Left) {
                // No upload began; the record let its interface go.
                FItems[index].Started = false;
                NotStarted(index, nullptr);
                continue;
            }
            if (outcome == TStartOutcome::Refused) {
                // Its result (failed) came through the verifier; released.
                CancelRecord(device, false);
                continue;
            }
            if (outcome == TStartOutcome::NotSent) {
                // Decides who writes the journal row. An open upload gets its row from the
                // verifier when NotStarted abandons it, so Started stays true and End adds none;
                // without one, End writes it.
                FItems[index].Started = device.UploadOpen();
                NotStarted(index, &device);
                continue;
            }
        }
        if (FItems[index].Started && !FItems[index].Ended &&
            (device.State() == ldWaitNext || device.State() == ldSendDoneAndUnlock) && OnProgress) {
            OnProgress(FItems[index], device.CurrentLine(), device.LineCount());
        }
    }
    // A record removed before its upload started (its lock not granted in
    // time) ends here; the started ones end through the verifier.
    const std::map<TKey, std::size_t> pending = FPending;
    // Walks a copy, since End can reach Finalize, which erases the entry from FPending and would
    // break the iteration.
    for (const auto& [key, index] : pending) {
        (void)key;
        // A null record means that DeviceRemoved has seen it go. An item waiting for a retry has
        // none either, but its time is kept by TickWaiting.
        if (FItems[index].Ended || FItemRecords[index] != nullptr || FItems[index].RetryWaiting) {
            continue;
        }
        if (FItems[index].Started) {
            // Sent whole and freed: waiting to be seen again.
            if (OnProgress) {
                OnProgress(FItems[index], FItems[index].Lines, FItems[index].Lines);
            }
            continue;
        }
        FItems[index].LockNotGranted = true;
        End(index, TBatchResult::Timeout);
    }
}

// Ends an attempt whose upload did not get going. A device is passed only when it still has to be
// released; with nullptr nothing is done to the record.
void TBatchRunner::NotStarted(std::size_t index, TKorvaneDevice* device)
{
    TBatchItem& item = FItems[index];
    if (FWay == TWay::Ready) {
        LogMain(FillText(lUpdateAllNotStarted, {ModelText(item.Model), item.ID, item.IP}));
    }
    if (device) {
        // The upload it may have opened ends as failed in the verifier (its
        // journal row), not as this item's result; then it is released.
        FReleasing = true;
        device->AbandonUpload();
        CancelRecord(*device, false);
        FReleasing = false;
    }
    if (FFleet) {
        TFleetResult result;
        result.Result = TBatchResult::Failed;
        result.Reason = TFleetReason::NotStarted;
        result.Lines = item.Lines;
        result.VersionSent = item.Version;
        result.When = std::chrono::system_clock::now();
        // Noted for each failed start, before End decides whether another attempt follows.
        FFleet->NoteResult(item.IP, item.ID, result);
    }
    End(index, TBatchResult::Failed);
}

// An exception from the cancel is logged and goes no further, so the loops that call this still
// reach the remaining records.
void TBatchRunner::CancelRecord(TKorvaneDevice& device, bool logged)
{
    if (logged) {
        LogMain(lCanceledByUser + " " + device.IP());
    }
    try {
        device.CancelProcess();
    } catch (const std::exception& e) {
        LogMain(e.what());
    }
}

// Ends one attempt, not necessarily the item: a retryable result with attempts left puts it back
// to waiting, and anything else is final.
void TBatchRunner::End(std::size_t index, TBatchResult result)
{
    TBatchItem& item = FItems[index];
    if (item.Ended) {
        return;
    }
    // The upload's own time is used when there is one; otherwise a locking item counts from the
    // moment its lock was asked for.
    if (item.Upload) {
        item.Seconds = item.Upload->Seconds;
    } else if (FWay == TWay::Locking) {
        item.Seconds = std::chrono::duration<double>(Now() - item.LockAsked).count();
    }
    const std::optional<TUploadResult> upload = UploadResultOf(result);
    // Started and Upload both rule out a second row for an upload the verifier has journaled
    // already. Results that no upload can have get no row here.
    if (FWay == TWay::Locking && !item.Started && !item.Upload && upload) {
        // Its upload never began: the row of what was planned, no line sent.
        TUploadRecord row;
        row.IP = item.IP;
        row.ID = item.ID;
        row.Model = item.Model;
        row.VersionBefore = item.VersionBefore;
        row.VersionSent = item.Version;
        row.File = item.File;
        row.Start = item.LockAskedWall;
        row.End = std::chrono::system_clock::now();
        row.Result = *upload;
        row.Seconds = item.Seconds;
        row.Attempt = item.Attempt;
        FLink.Verifier.JournalNotStarted(row);
    }
    // Read before AwaitNextAttempt, which resets Upload and with it the cause.
    const TUploadFailure cause = item.Upload ? item.Upload->Cause : TUploadFailure::Unknown;
    // With FRetries at 2, attempts 1 and 2 can be followed by another, and attempt 3 is final.
    if (FWay != TWay::None && !FInterrupted && item.Attempt <= FRetries && IsRetryable(result, cause)) {
        // Tried again once the pause has passed (Tick): StartLocking's way
        // from a fresh record it chooses, StartReady's once the interface
        // waits for its start again.
        const std::chrono::milliseconds pause = RetryPause(item.Attempt);
        // This raises Attempt, so the pause is worked out first from the attempt that failed,
        // while OnRetry sees the number of the one to come.
        AwaitNextAttempt(item, result, Now() + pause);
        if (OnRetry) {
            OnRetry(item, result, pause);
        }
        return;
    }
    Finalize(index, result);
}

// FPending, FOpen and the summary change together here, once per item, so that they keep agreeing.
// It does not ask about retries; callers use it directly when the result has to stand.
void TBatchRunner::Finalize(std::size_t index, TBatchResult result)
{
    TBatchItem& item = FItems[index];
    item.Ended = true;
    item.Result = result;
    item.RetryWaiting = false;
    item.WaitingLock = false;
    // Its record stays chosen until it leaves the list: still stepped, and
    // released by Finish when it is still locked (a refused line).
    FPending.erase({item.IP, item.ID});
    --FOpen;
    // The summary knows upload results only, so any other result is counted as failed.
    FSummary.Add(UploadResultOf(result).value_or(TUploadResult::Failed));
    if (OnResult) {
        OnResult(item);
    }
    // Only StartReady's way reports its end from here; a locking batch stays set up until Finish,
    // which leaves room for RetryFailed.
    if (FOpen == 0 && FWay == TWay::Ready) {
        FSummary.Log();
        if (OnFinished) {
            OnFinished(FSummary);
        }
    }
}

// The verifier reports uploads from outside the batch too. Only a pair in FPending is taken, which
// is why StartReady adds its item after the start.
void TBatchRunner::OnVerifierResult(const TUploadRecord& record)
{
    const auto it = FPending.find({record.IP, record.ID});
    if (it == FPending.end() || FReleasing) {
        return;
    }
    const std::size_t index = it->second;
    TBatchItem& item = FItems[index];
    item.Upload = record;
    // Reported before End, which may reset the item for its next attempt.
    if (FWay == TWay::Locking && record.LinesSent == record.Lines && OnProgress) {
        OnProgress(item, record.Lines, record.Lines);
    }
    End(index, BatchResultOf(record.Result));
}

void TBatchRunner::DeviceRemoved(const TKorvaneDevice& device)
{
    // A freed record is no longer chosen (its address may be reused).
    if (FChosen.erase(&device) == 0) {
        return;
    }
    // The null pointer is the sign Tick and TickWaiting go by: the first to end an item whose lock
    // never came, the second to look for the interface's next record.
    for (TKorvaneDevice*& record : FItemRecords) {
        if (record == &device) {
            record = nullptr;
        }
    }
}

void TBatchRunner::Interrupt()
{
    // Set before any cancel, so that results arriving from here on are final: End schedules no
    // retry once it is set.
    FInterrupted = true;
    // Every interface being updated (or locked for it) is unlocked, as a
    // cancel does; then the uploads waiting to be seen again end as not
    // seen, and the rest as cancelled.
    for (std::size_t i = FLink.Devices.Count(); i-- > 0;) {
        TKorvaneDevice& device = FLink.Devices.Items(i);
        const TKorvaneDeviceSM state = device.State();
        // A record in ldSendLock has not been asked to lock yet, so there is nothing to release.
        if (FChosen.count(&device) == 0 || state == ldSendLock || state == ldRemoveFromList) {
            continue;
        }
        CancelRecord(device, true);
    }
    FLink.Verifier.EndWaiting();
    const std::map<TKey, std::size_t> pending = FPending;
    for (const auto& [key, index] : pending) {
        (void)key;
        if (FItems[index].RetryWaiting && FItems[index].LastAttempt) {
            // Nothing under way: the attempt before is its result.
            Finalize(index, *FItems[index].LastAttempt);
        } else {
            End(index, TBatchResult::Cancelled);
        }
    }
}

// Call it once the results are in and no RetryFailed is to follow: it forgets the chosen records
// and sets the way to None, after which RetryFailed returns 0.
void TBatchRunner::Finish()
{
    if (!FInterrupted) {
        // An interface still locked once every result is in (one that
        // refused a line waits for its line time-out) is released, as a
        // cancel releases it.
        for (std::size_t i = FLink.Devices.Count(); i-- > 0;) {
            TKorvaneDevice& device = FLink.Devices.Items(i);
            const TKorvaneDeviceSM state = device.State();
            if (FChosen.count(&device) != 0 && (state == ldWaitLocked || state == ldIsLockedUserMusTtart ||
                                                state == ldWaitNext || state == ldSendDoneAndUnlock)) {
                CancelRecord(device, false);
            }
        }
    }
    // The filter is lifted after the releases, and from then on the task cycle is no longer
    // limited to the chosen records.
    if (FStepsSet) {
        FLink.Cycle.Steps = {};
        FStepsSet = false;
    }
    FChosen.clear();
    FWay = TWay::None;
}

// Works on the whole device list, whether or not a record belongs to the batch, and returns how
// many records a cancel was asked for.
std::size_t TBatchRunner::Cancel(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::set<TKey> wanted;
    for (const auto& [ip, id] : pairs) {
        // IDs are matched in upper case, so the caller may pass them in either; the address has to
        // match exactly.
        wanted.emplace(ip, UpperHex(id));
    }
    std::size_t cancelled = 0;
    for (std::size_t i = FLink.Devices.Count(); i-- > 0;) {
        TKorvaneDevice& device = FLink.Devices.Items(i);
        const TKorvaneDeviceSM state = device.State();
        if (state == ldInvalid || state == ldSendLock || state == ldRemoveFromList || state == ldSendUnlock) {
            continue;
        }
        if (wanted.count({device.IP(), device.GetIDAsText()}) == 0) {
            continue;
        }
        CancelRecord(device, true);
        ++cancelled;
    }
    return cancelled;
}

// A Clock that is set replaces the steady clock for all waits and pauses, so they can be run
// through without real time passing.
std::chrono::steady_clock::time_point TBatchRunner::Now() const
{
    return Clock ? Clock() : std::chrono::steady_clock::now();
}

// Built anew for each use, since its pointers hold only as long as the records stay listed. If two
// records share a pair, the first in the list is kept.
std::map<TBatchRunner::TKey, TKorvaneDevice*> TBatchRunner::RecordsByPair() const
{
    std::map<TKey, TKorvaneDevice*> records;
    for (std::size_t i = 0; i < FLink.Devices.Count(); ++i) {
        TKorvaneDevice& device = FLink.Devices.Items(i);
        records.try_emplace({device.IP(), device.GetIDAsText()}, &device);
    }
    return records;
}

// Clears what the last attempt left and picks the waiting flag by the way of the batch:
// RetryWaiting for a fresh record to lock, WaitingLock for a record to become ready.
void TBatchRunner::AwaitNextAttempt(TBatchItem& item, TBatchResult ended, std::chrono::steady_clock::time_point at)
{
    item.LastAttempt = ended;
    item.RetryWaiting = FWay == TWay::Locking;
    item.WaitingLock = FWay == TWay::Ready;
    item.RetryAt = at;
    // Counted from the end of the pause, so the pause does not use up any of kJoinWait.
    item.WaitSince = at;
    item.Started = false;
    item.LockNotGranted = false;
    item.Upload.reset();
    ++item.Attempt;
}

// The same test as in End but without the attempt limit, as RetryFailed may go beyond FRetries.
bool TBatchRunner::MayRetry(const TBatchItem& item)
{
    return item.Ended && item.Result &&
           IsRetryable(*item.Result, item.Upload ? item.Upload->Cause : TUploadFailure::Unknown);
}

// Collects the due indexes first and acts on them afterwards, because finalizing an item erases it
// from the map being walked.
void TBatchRunner::TickWaiting()
{
    const auto now = Now();
    // Most cycles nothing waits, or nothing is due yet: then nothing more
    // is done here.
    std::vector<std::size_t> due;
    for (const auto& [key, index] : FPending) {
        (void)key;
        const TBatchItem& item = FItems[index];
        if (!item.Ended && (item.RetryWaiting || item.WaitingLock) && now >= item.RetryAt) {
            due.push_back(index);
        }
    }
    if (due.empty()) {
        return;
    }
    const std::map<TKey, TKorvaneDevice*> records = RecordsByPair();
    const auto record = [&records](const TBatchItem& item) -> TKorvaneDevice* {
        const auto found = records.find({item.IP, item.ID});
        return found == records.end() ? nullptr : found->second;
    };
    for (const std::size_t index : due) {
        TBatchItem& item = FItems[index];
        // Checked again, in case handling an earlier item has ended this one meanwhile.
        if (item.Ended) {
            continue;
        }
        if (item.RetryWaiting && FWay == TWay::Locking) {
            // The record of the attempt before has left the list (it let
            // its interface go); the next one is the interface found again.
            TKorvaneDevice* device = FItemRecords[index] == nullptr ? record(item) : nullptr;
            // Only an unchosen record still in ldSendLock will do. Once chosen it is stepped, and
            // Tick starts the upload when the lock is there.
            if (device != nullptr && FChosen.count(device) == 0 && device->State() == ldSendLock) {
                item.RetryWaiting = false;
                item.LockAsked = now;
                item.LockAskedWall = std::chrono::system_clock::now();
                FItemRecords[index] = device;
                FChosen.insert(device);
            } else if (now - item.WaitSince > kJoinWait) {
                // The earlier result stands. Going through End instead could schedule yet another
                // attempt for an interface that has not come back.
                Finalize(index, item.LastAttempt.value_or(TBatchResult::Timeout));
            }
            continue;
        }
        // StartReady: it starts once its record waits for its start.
        TKorvaneDevice* device = record(item);
        if (device != nullptr && device->State() == ldIsLockedUserMusTtart) {
            item.WaitingLock = false;
            item.RetryWaiting = false;
            // A failed start goes through End and so may wait for a further attempt.
            if (!StartNow(index, *device)) {
                NotStarted(index, nullptr);
            }
        } else if (now - item.WaitSince > kJoinWait) {
            // A retry that never started: its attempt before stands.
            item.LockNotGranted = !item.LastAttempt;
            Finalize(index, item.LastAttempt.value_or(TBatchResult::Timeout));
        }
    }
}

// Starts an item that is already in the batch. The line count is stored even when the start fails,
// because NotStarted passes it on to the fleet.
bool TBatchRunner::StartNow(std::size_t index, TKorvaneDevice& device)
{
    TBatchItem& item = FItems[index];
    const bool begun = StartUpload(device, item.File, item.Version, {}, item.Attempt) == TStartOutcome::Started &&
                       device.UploadOpen();
    item.Lines = device.LineCount();
    if (!begun) {
        return false;
    }
    item.Started = true;
    if (OnStarted) {
        OnStarted(item);
    }
    return true;
}

void TBatchRunner::SetRetries(int retries)
{
    // Clamped to the range from 0 to kMaxRetries: -1 becomes 0, which turns automatic retries off.
    FRetries = retries < 0 ? 0 : (retries > kMaxRetries ? kMaxRetries : retries);
}

std::size_t TBatchRunner::RetryableCount() const
{
    return static_cast<std::size_t>(std::count_if(FItems.begin(), FItems.end(), MayRetry));
}

std::size_t TBatchRunner::Retried() const
{
    // Attempt rises as soon as a retry is scheduled, so items still waiting for their second
    // attempt are counted too.
    return static_cast<std::size_t>(
        std::count_if(FItems.begin(), FItems.end(), [](const TBatchItem& item) { return item.Attempt > 1; }));
}

// Reopens the ended items whose result can be retried and returns their number; Tick then picks
// them up without a pause. It does nothing while an item is open or after Finish.
std::size_t TBatchRunner::RetryFailed()
{
    if (FOpen != 0 || FWay == TWay::None) {
        return 0;
    }
    const auto now = Now();
    std::size_t again = 0;
    // Rebuilt from the items that keep their result; the reopened ones are added again by
    // Finalize, so none is counted twice.
    FSummary.Clear();
    for (std::size_t index = 0; index < FItems.size(); ++index) {
        TBatchItem& item = FItems[index];
        if (!MayRetry(item)) {
            if (item.Result) {
                FSummary.Add(UploadResultOf(*item.Result).value_or(TUploadResult::Failed));
            }
            continue;
        }
        const TBatchResult ended = *item.Result;
        item.Result.reset();
        item.Ended = false;
        // Attempt goes on counting: with FRetries at 2, an item that failed on attempt 3 gets
        // attempt 4, and End schedules no further one by itself.
        AwaitNextAttempt(item, ended, now);
        item.LockAsked = now;
        item.LockAskedWall = std::chrono::system_clock::now();
        FPending.emplace(TKey{item.IP, item.ID}, index);
        ++FOpen;
        ++again;
    }
    return again;
}

// Overrides two fields of the choice: records must be ready unless the runner locks them itself,
// and waiting ones are not joined. FWatchDone is kept, so restarting the watch does not take the
// same versions again.
void TBatchRunner::Watch(const TPlanChoice& choice, bool locking)
{
    FWatchChoice = choice;
    FWatchChoice.RequireReady = !locking;
    FWatchChoice.JoinWaiting = false;
    FWatchLocking = locking;
    FWatching = true;
    FWatchCycle = kWatchCycles - 1; // the first look at the next cycle
}

// Stops the search for new interfaces only; items already taken run on to their results.
void TBatchRunner::StopWatching()
{
    FWatching = false;
}

void TBatchRunner::TickWatch()
{
    if (FInterrupted) {
        return;
    }
    const TUpdatePlan plan(FLink.Devices, FWatchChoice);
    std::vector<TPlanEntry> fresh;
    for (const TPlanEntry& entry : plan.Updates()) {
        // Done is kept by ID and version, not by address. An interface whose upload failed is not
        // taken again and again, nor after a change of address, but another version offered to it
        // is.
        if (FPending.count({entry.IP, entry.ID}) != 0 || FWatchDone.count({entry.ID, entry.Version}) != 0) {
            continue;
        }
        // StartLocking's way: only a record nobody has asked to lock yet.
        if (FWatchLocking && (entry.Device == nullptr || entry.Device->State() != ldSendLock ||
                              FChosen.count(entry.Device) != 0)) {
            continue;
        }
        fresh.push_back(entry);
    }
    if (fresh.empty()) {
        return;
    }
    // Done before any item is added, as it renumbers those that remain.
    DropEndedItems();
    for (const TPlanEntry& entry : fresh) {
        FWatchDone.emplace(entry.ID, entry.Version);
    }
    FWatchTaken += fresh.size();
    if (!FWatchLocking) {
        // Narrowed to the fresh entries, so StartReady neither starts nor logs the ones passed
        // over above.
        TUpdatePlan only = plan;
        only.KeepUpdates(fresh);
        StartReady(only);
        return;
    }
    // Skipped when the way is Locking already: with no item open, Begin would clear the results of
    // earlier rounds.
    if (FWay != TWay::Locking) {
        Begin(TWay::Locking);
    }
    const auto now = Now();
    for (const TPlanEntry& entry : fresh) {
        const std::size_t index = AddItem(entry, entry.Device);
        FItems[index].LockAsked = now;
        FItems[index].LockAskedWall = std::chrono::system_clock::now();
        // The filter above let through only entries with a record, so no null pointer gets into
        // FChosen here.
        FChosen.insert(entry.Device);
    }
}

// Keeps a long watch from growing without end: beyond kWatchKeptItems, the ended items nearest the
// front go first. With three too many, the first three ended ones are dropped; open items stay.
void TBatchRunner::DropEndedItems()
{
    std::size_t ended = 0;
    for (const TBatchItem& item : FItems) {
        ended += item.Ended ? 1 : 0;
    }
    if (ended <= kWatchKeptItems) {
        return;
    }
    std::size_t drop = ended - kWatchKeptItems;
    std::vector<TBatchItem> items;
    std::vector<TKorvaneDevice*> records;
    items.reserve(FItems.size() - drop);
    records.reserve(FItems.size() - drop);
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        if (drop > 0 && FItems[i].Ended) {
            --drop;
            continue;
        }
        items.push_back(std::move(FItems[i]));
        // Moved in step with the items, since both vectors are read with the same index.
        records.push_back(FItemRecords[i]);
    }
    FItems = std::move(items);
    FItemRecords = std::move(records);
    // Dropping items shifts those behind them, so the map is built again from the open ones. FOpen
    // stays as it is, because only ended items have left.
    FPending.clear();
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        if (!FItems[i].Ended) {
            FPending.emplace(TKey{FItems[i].IP, FItems[i].ID}, i);
        }
    }
}
