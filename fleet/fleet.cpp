/*
 * Keeps one entry per pair of address and ID, even after its record has left the device list, and
 * tells watchers what changed. Link events and verifier results update a slot and queue its index;
 * Tick then follows the records that may still move, looks up local firmware versions, evicts old
 * entries and lets Report send the queued indexes as one change set. The maps and queues all hold
 * slot indexes, so whoever moves slots must remap every one of them, as Evict does. FCounts holds
 * the number of entries per category and must follow each change of an entry's Category.
 */
#include "fleet/fleet.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <filesystem>
#include <system_error>

#include "fleet/updatePlan.h"
#include "link/bufferHelper.h"
#include "link/deviceLink.h"
#include "platform/taskPeriod.h"
#include "store/firmwareManager.h"
#include "texts/language.h"

namespace {

// Stands for no state followed yet: the next Follow then takes whatever state the record is in as
// a move.
constexpr std::uint8_t kNoRecordState = 0xFF;

// A record in one of these states moves on only through an event the fleet
// hears (a start, a reset, its removal): its entry needs no look per cycle.
bool Settled(TKorvaneDeviceSM state)
{
    return state == ldIsLockedUserMusTtart || state == ldNoFirmwareFileForThisDevice || state == ldInvalid ||
           state == ldSendUnlock;
}

// The results that stay an entry's category until the interface is
// registered anew (the others: until its next upload starts).
bool IsFailure(TBatchResult result)
{
    switch (result) {
    case TBatchResult::NotSeen:
    case TBatchResult::Timeout:
    case TBatchResult::Cancelled:
    case TBatchResult::Refused:
    case TBatchResult::Failed:
        return true;
    // Verified and Mismatch end here: the interface did report a version, so that result stays
    // shown when it registers again.
    default:
        return false;
    }
}

} // namespace

// The empty check comes first: with no local version, an interface that reports an empty version
// too would otherwise count as Current.
TFleetStanding StandingOf(const std::string& version, const std::string& newestLocal)
{
    if (newestLocal.empty()) {
        return TFleetStanding::NoFirmware;
    }
    if (version == newestLocal) {
        return TFleetStanding::Current;
    }
    // The plan's rule; anything else ("XX" too) is outdated.
    if (RunsNewer(version, newestLocal)) {
        return TFleetStanding::Newer;
    }
    return TFleetStanding::Outdated;
}

// With maxEntries 0 the bound is four times the device list's maximum, and at least 4, since a
// maximum of 0 is taken as 1.
TFleet::TFleet(TDeviceLink& link, std::size_t maxEntries)
    : FLink(link)
    , FMaxEntries(maxEntries != 0 ? maxEntries : 4 * std::max<std::size_t>(1, link.Devices.MaxCount()))
{
    FLink.Observers.Add(this);
    FResultToken = FLink.Verifier.AddResultListener([this](const TUploadRecord& record) { OnVerifierResult(record); });
    FWatchToken = FLink.Watch.AddListener(
        [this](const std::string& ip, const std::string& id, std::uint8_t, TReleaseWatch::TOutcome outcome) {
            if (outcome != TReleaseWatch::TOutcome::Unconfirmed) {
                return;
            }
            const std::optional<std::size_t> index = Find(ip, id);
            // The entry may have been evicted, or hold no result, by the time the watch gives its
            // outcome; there is nothing to flag then.
            if (index && FSlots[*index].Entry.Result) {
                FSlots[*index].Entry.Result->ReleaseUnconfirmed = true;
                MarkChanged(*index);
            }
        });
    // Records already in the list count as found now.
    for (std::size_t i = 0; i < FLink.Devices.Count(); ++i) {
        DeviceRegistered(FLink.Devices.Items(i));
    }
}

// Takes back the constructor's three registrations. The listeners hold this, so none may stay
// behind, and the link must outlive the fleet.
TFleet::~TFleet()
{
    FLink.Observers.Remove(this);
    FLink.Verifier.RemoveResultListener(FResultToken);
    FLink.Watch.RemoveListener(FWatchToken);
}

std::chrono::system_clock::time_point TFleet::Now() const
{
    return Clock ? Clock() : std::chrono::system_clock::now();
}

// The index is keyed by upper-case ID, so an ID given as 0a1b2c3d finds the entry of 0A1B2C3D. The
// address must match exactly.
std::optional<std::size_t> TFleet::Find(const std::string& IP, const std::string& ID) const
{
    const auto it = FIndex.find({IP, UpperHex(ID)});
    if (it == FIndex.end()) {
        return std::nullopt;
    }
    return it->second;
}

// Looks only: an unknown record gives nullopt, where SlotOf would register it.
std::optional<std::size_t> TFleet::IndexOf(const TKorvaneDevice& device) const
{
    const auto it = FOfRecord.find(&device);
    if (it == FOfRecord.end()) {
        return std::nullopt;
    }
    return it->second;
}

// Gives nullptr for an entry whose record is gone; an index past the end throws std::out_of_range.
TKorvaneDevice* TFleet::Record(std::size_t index) const
{
    return FSlots.at(index).Record;
}

// Null and a watcher already in the list are ignored, so that none is told twice of one report.
void TFleet::AddWatcher(TFleetWatcher* watcher)
{
    if (watcher && std::find(FWatchers.begin(), FWatchers.end(), watcher) == FWatchers.end()) {
        FWatchers.push_back(watcher);
    }
}

void TFleet::RemoveWatcher(TFleetWatcher* watcher)
{
    FWatchers.erase(std::remove(FWatchers.begin(), FWatchers.end(), watcher), FWatchers.end());
}

// Rows go by ID alone, so entries with the same ID at different addresses share one row. The rows
// are kept for entries made later, too (DeviceRegistered). An entry whose ID has no new row keeps
// its old one, which its shared pointer holds alive past the clear.
void TFleet::SetJournalRows(std::map<std::string, TJournalRow> rows)
{
    FJournalRows.clear();
    for (auto& [id, row] : rows) {
        FJournalRows.emplace(id, std::make_shared<const TJournalRow>(std::move(row)));
    }
    for (std::size_t i = 0; i < FSlots.size(); ++i) {
        const auto it = FJournalRows.find(FSlots[i].Entry.ID);
        if (it != FJournalRows.end()) {
            FSlots[i].Entry.JournalRow = it->second;
            MarkChanged(i);
        }
    }
}

// The flag keeps an index from being queued twice. Flag and list belong together: Report empties
// the list and resets the flags in one go.
void TFleet::MarkChanged(std::size_t index)
{
    TSlot& slot = FSlots[index];
    if (!slot.Dirty) {
        slot.Dirty = true;
        FDirty.push_back(index);
    }
}

// For what a panel shows beside the entry's own fields. Without a record nothing is queued.
void TFleet::MarkMarks(std::size_t index)
{
    TSlot& slot = FSlots[index];
    if (slot.Record && !slot.MarksDirty) {
        slot.MarksDirty = true;
        FMarksDirty.push_back(index);
    }
}

// Forgetting the followed state matters even for a slot already watched: a record that left
// ldIsLockedUserMusTtart and came back between two cycles would otherwise look unmoved, and its
// firmware would not be checked again.
void TFleet::Watch(std::size_t index)
{
    TSlot& slot = FSlots[index];
    slot.RecordState = kNoRecordState;
    if (!slot.Watched) {
        slot.Watched = true;
        FWatched.push_back(index);
    }
}

// Gives an index, not a reference, because registering may grow FSlots and move every slot.
std::size_t TFleet::SlotOf(const TKorvaneDevice& device)
{
    const auto it = FOfRecord.find(&device);
    if (it != FOfRecord.end()) {
        return it->second;
    }
    // Not heard of yet (a record made before the fleet was): found now.
    DeviceRegistered(device);
    return FOfRecord.at(&device);
}

namespace {

// Verifying goes before the record's state: while the result is awaited, the record may be gone or
// be a new one that asks for its lock again. A shown result does not hide a live record either: a
// verified interface that is locked again is Ready here, while its category stays Verified.
TFleetState StateOf(const TKorvaneDevice* record, bool verifying, bool resultShown)
{
    if (verifying) {
        return TFleetState::Verifying;
    }
    if (record) {
        switch (record->State()) {
        case ldSendLock:
            return TFleetState::Found;
        case ldWaitLocked:
            return TFleetState::WaitingLock;
        case ldIsLockedUserMusTtart:
        case ldNoFirmwareFileForThisDevice:
            return TFleetState::Ready;
        case ldWaitNext:
            // A refused line ends the upload while the record waits for its
            // line time-out.
            return record->UploadOpen() || !resultShown ? TFleetState::Uploading : TFleetState::Finished;
        case ldSendDoneAndUnlock:
            return TFleetState::Uploading;
        // These states say nothing for themselves: the entry shows as if it had no record, by its
        // result alone.
        case ldInvalid:
        case ldSendUnlock:
        case ldRemoveFromList:
            break;
        }
    }
    return resultShown ? TFleetState::Finished : TFleetState::Found;
}

TFleetCategory CategoryOfResult(TBatchResult result, TFleetCategory standing)
{
    switch (result) {
    case TBatchResult::Verified:
        return TFleetCategory::Verified;
    case TBatchResult::Mismatch:
        return TFleetCategory::Mismatch;
    case TBatchResult::NotSeen:
        return TFleetCategory::NotSeen;
    case TBatchResult::Timeout:
        return TFleetCategory::TimedOut;
    case TBatchResult::Cancelled:
        return TFleetCategory::Cancelled;
    case TBatchResult::Refused:
        return TFleetCategory::Refused;
    case TBatchResult::Failed:
        return TFleetCategory::Failed;
    // No upload stands behind these four, so the entry keeps the category of its version standing.
    case TBatchResult::NotFound:
    case TBatchResult::NoFirmware:
    case TBatchResult::Current:
    case TBatchResult::Newer:
        break;
    }
    return standing;
}

TFleetCategory CategoryOfStanding(TFleetStanding standing)
{
    switch (standing) {
    case TFleetStanding::Outdated:
        return TFleetCategory::Outdated;
    case TFleetStanding::Current:
        return TFleetCategory::Current;
    case TFleetStanding::Newer:
        return TFleetCategory::Newer;
    case TFleetStanding::NoFirmware:
        return TFleetCategory::NoFirmware;
    }
    return TFleetCategory::NoFirmware;
}

} // namespace

// Derives State first, then Category from it: an upload under way goes before a shown result, and
// that before the standing. The entry must already be counted under its old category. With 3
// outdated and 5 verified, an outdated entry that is verified leaves 2 and 6.
void TFleet::UpdateCategory(std::size_t index)
{
    TSlot& slot = FSlots[index];
    TFleetEntry& e = slot.Entry;
    e.State = StateOf(slot.Record, slot.Verifying, slot.ResultShown && e.Result);
    TFleetCategory category = CategoryOfStanding(e.Standing);
    if (e.State == TFleetState::Uploading || e.State == TFleetState::Verifying) {
        category = TFleetCategory::Uploading;
    } else if (slot.ResultShown && e.Result) {
        category = CategoryOfResult(e.Result->Result, category);
    }
    if (category != e.Category) {
        --FCounts[static_cast<std::size_t>(e.Category)];
        ++FCounts[static_cast<std::size_t>(category)];
        e.Category = category;
    }
}

// Copies the record's state and line counts into the entry. Gives true only in the cycle in which
// the record is first found waiting for its start, which is Tick's sign to check the firmware once
// and not in every cycle.
bool TFleet::Follow(std::size_t index)
{
    TSlot& slot = FSlots[index];
    const TKorvaneDevice* record = slot.Record;
    if (!record) {
        return false;
    }
    TFleetEntry& e = slot.Entry;
    const TKorvaneDeviceSM state = record->State();
    const bool moved = state != slot.RecordState;
    const bool becameReady = moved && state == ldIsLockedUserMusTtart;
    slot.RecordState = state;
    bool changed = moved;
    // Read in the upload states only, so that the last upload's counts stay in the entry when the
    // record moves on.
    if (state == ldWaitNext || state == ldSendDoneAndUnlock) {
        if (e.Line != record->CurrentLine() || e.Lines != record->LineCount()) {
            e.Line = record->CurrentLine();
            e.Lines = record->LineCount();
            changed = true;
        }
    }
    if (changed) {
        UpdateCategory(index);
        MarkChanged(index);
    }
    return becameReady;
}

void TFleet::SetResult(std::size_t index, const TFleetResult& result)
{
    TSlot& slot = FSlots[index];
    slot.Entry.Result = result;
    slot.ResultShown = true;
    // Must be cleared before UpdateCategory, or StateOf would still answer Verifying and the
    // result would not show.
    slot.Verifying = false;
    UpdateCategory(index);
    MarkChanged(index);
}

// For results that do not come through the verifier's listener. A pair without an entry is passed
// over.
void TFleet::NoteResult(const std::string& IP, const std::string& ID, const TFleetResult& result)
{
    if (const std::optional<std::size_t> index = Find(IP, ID)) {
        SetResult(*index, result);
    }
}

void TFleet::OnVerifierResult(const TUploadRecord& r)
{
    // Kept as the pair's last result, it may have pushed another pair's out.
    if (FLink.Verifier.LastResultCount() >= FLink.Verifier.MaxLastResults()) {
        FollowDroppedResults();
    }
    const std::optional<std::size_t> index = Find(r.IP, r.ID);
    if (!index) {
        return;
    }
    // Marked notes that the verifier holds a last result for the pair; FollowDroppedResults
    // compares against it later to find the results that went.
    FSlots[*index].Marked = FLink.Verifier.LastResult(r.IP, r.ID).has_value();
    TFleetResult result;
    result.Result = BatchResultOf(r.Result);
    switch (r.Result) {
    case TUploadResult::Verified:
    case TUploadResult::Mismatch:
        result.Reason = TFleetReason::Reported;
        break;
    case TUploadResult::NotSeen:
        result.Reason = TFleetReason::NotSeenInTime;
        break;
    case TUploadResult::Timeout:
        result.Reason = TFleetReason::LineTimeout;
        break;
    case TUploadResult::Cancelled:
        result.Reason = TFleetReason::Cancelled;
        break;
    case TUploadResult::Refused:
        result.Reason = TFleetReason::LineRefused;
        break;
    case TUploadResult::Failed:
        result.Reason = TFleetReason::Stopped;
        break;
    }
    result.Line = r.LinesSent;
    result.Lines = r.Lines;
    result.VersionSent = r.VersionSent;
    result.VersionReported = r.VersionReported;
    result.VerifySeconds = FLink.Verifier.VerifySeconds();
    result.When = Now();
    // The lines as they stood at the end (the record may be gone already).
    FSlots[*index].Entry.Line = r.LinesSent;
    FSlots[*index].Entry.Lines = r.Lines;
    SetResult(*index, result);
}

// Finds the slots whose last result the verifier held and holds no more. Only their marks are
// queued: the entry keeps its own copy of the result.
void TFleet::FollowDroppedResults()
{
    for (std::size_t i = 0; i < FSlots.size(); ++i) {
        TSlot& slot = FSlots[i];
        if (slot.Marked && !FLink.Verifier.LastResult(slot.Entry.IP, slot.Entry.ID)) {
            slot.Marked = false;
            MarkMarks(i);
        }
    }
}

void TFleet::DeviceRegistered(const TKorvaneDevice& device)
{
    TKey key{device.IP(), device.GetIDAsText()};
    const auto found = FIndex.find(key);
    std::size_t index = 0;
    if (found == FIndex.end()) {
        index = FSlots.size();
        TSlot slot;
        TFleetEntry& e = slot.Entry;
        e.IP = key.first;
        e.ID = key.second;
        e.FirstSeen = Now();
        const auto row = FJournalRows.find(e.ID);
        if (row != FJournalRows.end()) {
            e.JournalRow = row->second;
        }
        // Findings made before the entry existed are fetched here, since TakeFindings passes over
        // pairs without an entry.
        e.Findings = FLink.Doctor.Findings(e.IP, e.ID);
        slot.Marked = FLink.Verifier.LastResult(e.IP, e.ID).has_value();
        FSlots.push_back(std::move(slot));
        // Counted under its initial category first, because UpdateCategory below takes one off
        // that count when it moves the entry.
        ++FCounts[static_cast<std::size_t>(FSlots.back().Entry.Category)];
        FIndex.emplace(std::move(key), index);
    } else {
        index = found->second;
    }
    TSlot& slot = FSlots[index];
    // The pair may come back with a new record before the old one's removal is heard. The old
    // pointer must leave the map, or that removal would take the new record from the slot.
    if (slot.Record && slot.Record != &device) {
        FOfRecord.erase(slot.Record);
    }
    // The record as the device list holds it, changeable (the no-firmware
    // step).
    slot.Record = FLink.Devices.GetByIPID(device.IP(), device.ID());
    FOfRecord[&device] = index;
    TFleetEntry& e = slot.Entry;
    e.Present = true;
    e.Model = device.ModelIdentifier();
    e.Version = device.CurrentVersion();
    e.LastSeen = Now();
    // A new entry has no local version yet and stands as NoFirmware until Tick looks it up through
    // FNeedCatalogue.
    e.Standing = StandingOf(e.Version, e.LocalVersion);
    // Seen again: a failure is no longer what the entry shows.
    if (slot.ResultShown && e.Result && IsFailure(e.Result->Result)) {
        slot.ResultShown = false;
    }
    if (!slot.NeedsCatalogue) {
        slot.NeedsCatalogue = true;
        FNeedCatalogue.push_back(index);
    }
    Watch(index);
    // Verifying is left as it is: an interface that registers again after its upload still waits
    // for the verifier's result.
    UpdateCategory(index);
    MarkChanged(index);
}

// A settled record has left the watched list, so the reset must put it back for its new states to
// be followed.
void TFleet::DeviceReset(const TKorvaneDevice& device)
{
    const std::size_t index = SlotOf(device);
    FSlots[index].Entry.LastSeen = Now();
    Watch(index);
    UpdateCategory(index);
    MarkChanged(index);
}

// No upload began, so the result is made here and carries no lines or versions. SetResult shows it
// until the interface registers again or starts an upload.
void TFleet::LockTimedOut(const TKorvaneDevice& device)
{
    TFleetResult result;
    result.Result = TBatchResult::Timeout;
    result.Reason = TFleetReason::LockNotGranted;
    result.When = Now();
    SetResult(SlotOf(device), result);
}

// An unknown record is ignored; SlotOf would enter one that is just going away. The slot may stay
// in FWatched, where the next Tick drops it for having no record.
void TFleet::DeviceRemoved(const TKorvaneDevice& device)
{
    const auto it = FOfRecord.find(&device);
    if (it == FOfRecord.end()) {
        return;
    }
    const std::size_t index = it->second;
    FOfRecord.erase(it);
    TSlot& slot = FSlots[index];
    slot.Record = nullptr;
    slot.RecordState = kNoRecordState;
    slot.Entry.Present = false;
    UpdateCategory(index);
    MarkChanged(index);
}

void TFleet::UploadStarted(const TKorvaneDevice& device)
{
    const std::size_t index = SlotOf(device);
    TSlot& slot = FSlots[index];
    TFleetEntry& e = slot.Entry;
    // The result before is hidden, not erased. Both flags must be down before UpdateCategory,
    // which would otherwise go by the last upload.
    slot.ResultShown = false;
    slot.Verifying = false;
    // The verifier, which hears of the start first, has dropped the pair's
    // last result.
    slot.Marked = FLink.Verifier.LastResult(e.IP, e.ID).has_value();
    e.VersionSent = device.NewVersion();
    e.Line = device.CurrentLine();
    e.Lines = device.LineCount();
    Watch(index);
    UpdateCategory(index);
    // The record waits for its first line still: uploading from here.
    if (e.State != TFleetState::Uploading) {
        // Set by hand because UpdateCategory goes by the record's state and would call it Ready;
        // the counts are moved here as there.
        e.State = TFleetState::Uploading;
        --FCounts[static_cast<std::size_t>(e.Category)];
        e.Category = TFleetCategory::Uploading;
        ++FCounts[static_cast<std::size_t>(e.Category)];
    }
    MarkChanged(index);
}

void TFleet::UploadDone(const TKorvaneDevice& device)
{
    const std::size_t index = SlotOf(device);
    TSlot& slot = FSlots[index];
    // From here until a result or a new start, the entry is Verifying and still counts as
    // Uploading. The lines are taken now because the record may be gone before the next Follow.
    slot.Verifying = true;
    slot.Entry.Line = device.CurrentLine();
    slot.Entry.Lines = device.LineCount();
    UpdateCategory(index);
    MarkChanged(index);
}

void TFleet::UploadEnded(const TKorvaneDevice& /*device*/, TUploadResult /*result*/)
{
    // The verifier's result that follows tells the reason.
}

void TFleet::TakeFindings()
{
    // FFindingsSeen counts every finding made; the doctor keeps the latest
    // ones only, and those dropped before this look are not looked at.
    const std::deque<TAddressFinding>& all = FLink.Doctor.All();
    const std::size_t made = FLink.Doctor.FindingCount();
    // The number of the oldest finding still kept. With 120 made and 100 kept, first is 20: a
    // fleet that had seen 15 goes on at 20, and finding 25 is all[5].
    const std::size_t first = made - all.size();
    FFindingsSeen = std::max(FFindingsSeen, first);
    // Findings dropped past the doctor's bound: the panels that may have
    // shown them read theirs again (the entries keep what they had).
    if (first > FFindingsFirstKept) {
        FFindingsFirstKept = first;
        for (std::size_t i = 0; i < FSlots.size(); ++i) {
            if (!FSlots[i].Entry.Findings.empty()) {
                MarkMarks(i);
            }
        }
    }
    for (; FFindingsSeen < made; ++FFindingsSeen) {
        const TAddressFinding& f = all[FFindingsSeen - first];
        std::vector<TKey> concerned{{f.IP, f.ID}};
        // These kinds concern two interfaces, so both entries read their findings again.
        if (f.Kind == TFindingKind::SharedAddress || f.Kind == TFindingKind::TwoAddresses) {
            concerned.emplace_back(f.OtherIP, f.OtherID);
        }
        for (const TKey& key : concerned) {
            const auto it = FIndex.find(key);
            if (it != FIndex.end()) {
                // The whole list is read again, not added to, so a pair named by several findings
                // gets no duplicates.
                FSlots[it->second].Entry.Findings = FLink.Doctor.Findings(key.first, key.second);
                MarkChanged(it->second);
            }
        }
    }
}

// The text may be the catalogue's own: use or copy it before FCatalogue.Forget, as SetLocalVersion
// does.
const std::string& TFleet::NewestLocal(std::uint8_t model)
{
    return FCatalogue.Versions(model).Newest;
}

void TFleet::SetLocalVersion(std::size_t index, const std::string& newest)
{
    TFleetEntry& e = FSlots[index].Entry;
    const TFleetStanding standing = StandingOf(e.Version, newest);
    // Without this return, each reading of the folder would report every entry as changed.
    if (e.LocalVersion == newest && e.Standing == standing) {
        return;
    }
    e.LocalVersion = newest;
    e.Standing = standing;
    UpdateCategory(index);
    MarkChanged(index);
}

void TFleet::CheckFirmware(std::size_t index)
{
    TSlot& slot = FSlots[index];
    const std::uint8_t model = slot.Entry.Model;
    // As a panel's ready look reads it: a missing folder is said for every
    // interface that waits for its start. Its look lists every version of
    // the model, a batch's or not.
    const TLocalVersions& versions = FCatalogue.VersionsChecked(model);
    SetLocalVersion(index, versions.Newest);
    // Asks for any version, not for the newest: a record goes to the no-firmware step only when
    // its model has none at all.
    if (!versions.Any && slot.Record && slot.Record->NoFirmwareFound()) {
        // Noted here so that the next Follow does not take the step as a move. State needs no
        // update, as StateOf gives Ready before and after it.
        slot.RecordState = ldNoFirmwareFileForThisDevice;
        MarkChanged(index);
    }
}

void TFleet::MarkVersions(std::size_t index)
{
    TSlot& slot = FSlots[index];
    if (!slot.VersionsDue) {
        slot.VersionsDue = true;
        FVersionsDue.push_back(index);
    }
}

void TFleet::RefreshCatalogue()
{
    // What is read now is what the next look compares with.
    FFolderWatch.Changed();
    ReadCatalogue();
}

void TFleet::ReadCatalogue()
{
    // Forgotten first, so that the pass reads the folder and not versions remembered from earlier
    // in the cycle.
    FCatalogue.Forget();
    for (std::size_t i = 0; i < FSlots.size(); ++i) {
        const TKorvaneDevice* record = FSlots[i].Record;
        // A record waiting for its start gets the full check, which may move it to the no-firmware
        // step; hence the second look at its state. All other entries, also those without a
        // record, just get the newest version.
        if (record && record->State() == ldIsLockedUserMusTtart) {
            CheckFirmware(i);
            // Still waiting (it had some version): its panel's list.
            if (record->State() == ldIsLockedUserMusTtart) {
                MarkVersions(i);
            }
        } else {
            SetLocalVersion(i, NewestLocal(FSlots[i].Entry.Model));
        }
    }
    FCatalogue.Forget();
}

void TFleet::Tick()
{
    // The firmware folder, once a second: files added, removed or renamed
    // meanwhile are read into every entry and every waiting panel's list.
    if (FCyclesToFolderLook-- <= 0) {
        // One less because the look's own cycle counts: if TaskCycles gives 20, the counter is set
        // to 19, the next 19 cycles pass and the 20th looks again.
        FCyclesToFolderLook = TaskCycles(kFolderLookPeriod) - 1;
        if (FFolderWatch.Changed()) {
            ReadCatalogue();
        }
    }

    TakeFindings();

    // The entries whose records may move on by themselves; a settled one
    // leaves the list.
    std::size_t kept = 0;
    for (std::size_t k = 0; k < FWatched.size(); ++k) {
        const std::size_t index = FWatched[k];
        TSlot& slot = FSlots[index];
        if (slot.Record) {
            // Follow comes before the Settled test, so that the step into a settled state is still
            // taken over before the slot leaves the list. The list is packed in place; kept never
            // runs ahead of k.
            if (Follow(index)) {
                CheckFirmware(index);
            }
            if (!Settled(slot.Record->State())) {
                FWatched[kept++] = index;
                continue;
            }
        }
        slot.Watched = false;
    }
    FWatched.resize(kept);

    // Registrations only queue their slot, so that many interfaces found in one cycle share the
    // catalogue's reading of their model.
    for (const std::size_t index : FNeedCatalogue) {
        TSlot& slot = FSlots[index];
        if (slot.NeedsCatalogue) {
            slot.NeedsCatalogue = false;
            SetLocalVersion(index, NewestLocal(slot.Entry.Model));
        }
    }
    FNeedCatalogue.clear();
    // The catalogue is read afresh in the next cycle.
    FCatalogue.Forget();

    // Before Report, so that the removed places go out in this cycle's change set.
    if (FSlots.size() > FMaxEntries) {
        Evict();
    }
    Report();
}

void TFleet::Evict()
{
    // Down to three quarters of the bound at once, so that it happens seldom:
    // the oldest entries without a record, those without a failure first.
    const std::size_t target = FMaxEntries - FMaxEntries / 4;
    // With a bound of 1000 the target is 750, so 1001 entries give an excess of 251. The min keeps
    // the unsigned difference from wrapping below zero.
    std::size_t excess = FSlots.size() - std::min(FSlots.size(), target);
    std::vector<bool> drop(FSlots.size(), false);
    // Slots stand in the order they were first registered, so going up by index takes the oldest
    // first. The second pass takes failures too. Entries with a record stay in both, so the fleet
    // can remain above its bound.
    for (int pass = 0; pass < 2 && excess > 0; ++pass) {
        for (std::size_t i = 0; i < FSlots.size() && excess > 0; ++i) {
            const TSlot& slot = FSlots[i];
            if (drop[i] || slot.Record) {
                continue;
            }
            const bool failure = slot.ResultShown && slot.Entry.Result && IsFailure(slot.Entry.Result->Result);
            if (pass == 0 && failure) {
                continue;
            }
            drop[i] = true;
            --excess;
        }
    }

    // Told while the entries are still in their places.
    std::vector<std::size_t> leaving;
    // Watchers know the first FKnown entries only; one dropped before it was ever reported is not
    // mentioned to them.
    for (std::size_t i = 0; i < FSlots.size() && i < FKnown; ++i) {
        if (drop[i]) {
            leaving.push_back(i);
        }
    }
    if (!leaving.empty()) {
        // A copy, so that the loop stays valid when a watcher adds or removes watchers in its
        // call.
        const std::vector<TFleetWatcher*> watchers = FWatchers;
        for (TFleetWatcher* watcher : watchers) {
            watcher->FleetRemoving(leaving);
        }
    }

    constexpr std::size_t kGone = static_cast<std::size_t>(-1);
    // Old index to new index. With five slots of which 1 and 4 are dropped, it reads 0, gone, 1,
    // 2, gone.
    std::vector<std::size_t> moved(FSlots.size(), kGone);
    std::vector<TSlot> kept;
    kept.reserve(FSlots.size());
    std::size_t knownDropped = 0;
    for (std::size_t i = 0; i < FSlots.size(); ++i) {
        if (drop[i]) {
            --FCounts[static_cast<std::size_t>(FSlots[i].Entry.Category)];
            if (i < FKnown) {
                // The old index, as that is the place under which the watchers know the entry.
                FRemoved.push_back(i);
                ++knownDropped;
            }
            continue;
        }
        moved[i] = kept.size();
        kept.push_back(std::move(FSlots[i]));
    }
    FSlots = std::move(kept);
    // The slots keep their order, so the known ones still come first. If 4 of those five were
    // known, only slot 1 counts here and FKnown becomes 3.
    FKnown -= knownDropped;

    FIndex.clear();
    FOfRecord.clear();
    for (std::size_t i = 0; i < FSlots.size(); ++i) {
        FIndex.emplace(TKey{FSlots[i].Entry.IP, FSlots[i].Entry.ID}, i);
        if (FSlots[i].Record) {
            FOfRecord.emplace(FSlots[i].Record, i);
        }
    }
    // Moves a queue over to the new indexes and leaves out dropped slots. The flags travel inside
    // the slots, so each queue must go through this or flag and list would disagree.
    const auto remap = [&moved](std::vector<std::size_t>& indexes) {
        std::size_t n = 0;
        for (const std::size_t i : indexes) {
            if (moved[i] != kGone) {
                indexes[n++] = moved[i];
            }
        }
        indexes.resize(n);
    };
    remap(FWatched);
    remap(FDirty);
    remap(FMarksDirty);
    remap(FNeedCatalogue);
    remap(FVersionsDue);
}

// Sends what is queued at once, without waiting for Tick and without following any record.
void TFleet::TellWatchers()
{
    Report();
}

void TFleet::Report()
{
    if (FDirty.empty() && FMarksDirty.empty() && FVersionsDue.empty() && FRemoved.empty() && FKnown == FSlots.size()) {
        return;
    }
    TFleetChanges changes;
    changes.Removed = std::move(FRemoved);
    std::sort(changes.Removed.begin(), changes.Removed.end());
    // Entries from here to the end are new to the watchers, so the lists below leave their indexes
    // out. Those lists use the places after the removal, Removed the places before it.
    changes.FirstNew = FKnown;
    for (const std::size_t index : FMarksDirty) {
        TSlot& slot = FSlots[index];
        slot.MarksDirty = false;
        // A changed entry is reported in Changed and needs no mark besides. This loop must run
        // before the one over FDirty, which resets the Dirty flags it reads.
        if (index < FKnown && !slot.Dirty && slot.Record) {
            changes.Marks.push_back(index);
        }
    }
    std::sort(changes.Marks.begin(), changes.Marks.end());
    FMarksDirty.clear();
    for (const std::size_t index : FVersionsDue) {
        TSlot& slot = FSlots[index];
        slot.VersionsDue = false;
        if (index < FKnown && slot.Record) {
            changes.Versions.push_back(index);
        }
    }
    std::sort(changes.Versions.begin(), changes.Versions.end());
    FVersionsDue.clear();
    for (const std::size_t index : FDirty) {
        FSlots[index].Dirty = false;
        if (index < FKnown) {
            changes.Changed.push_back(index);
        }
    }
    std::sort(changes.Changed.begin(), changes.Changed.end());
    FDirty.clear();
    // Cleared explicitly, since a vector that was moved from may hold anything.
    FRemoved.clear();
    FKnown = FSlots.size();
    // Queues, flags and FKnown are all settled by now, so a change a watcher causes in its call is
    // queued for the next report and not lost.
    const std::vector<TFleetWatcher*> watchers = FWatchers;
    for (TFleetWatcher* watcher : watchers) {
        watcher->FleetChanged(changes);
    }
}
