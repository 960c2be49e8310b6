/*
 * Keeps an open entry for an IP and ID pair from UploadStarted until its result is known.
 * UploadDone turns the entry from sending to waiting; then DeviceRegistered compares the versions,
 * or Tick lets the verify time run out. UploadEnded closes an entry that is still sending. These
 * paths take the record out of the open list and hand it to Report, which adds the detail, logs,
 * journals and calls the listeners. A journal row may be parked until the release watch gives its
 * verdict, and a bounded store keeps recent results for LastResult.
 */
#include "link/updateVerifier.h"

#include <algorithm>
#include <exception>

#include "link/bufferHelper.h"
#include "link/classKorvaneDevice.h"
#include "link/logMain.h"
#include "link/releaseWatch.h"
#include "link/sha256.h"
#include "link/updateJournal.h"
#include "texts/language.h"

namespace {

// The log line of a result, or "" where the link already writes one.
std::string ResultLine(const TUploadRecord& r, TUploadFailure cause, int verifySeconds)
{
    const std::string model = ModelText(r.Model);
    switch (r.Result) {
    case TUploadResult::Verified:
        return FillText(lUpdateVerified, {model, r.ID, r.IP, r.VersionReported});
    case TUploadResult::Mismatch:
        return FillText(lUpdateMismatch, {model, r.ID, r.IP, r.VersionReported, r.VersionSent});
    case TUploadResult::NotSeen:
        return FillText(lUpdateNotSeen, {model, r.ID, r.IP, std::to_string(verifySeconds)});
    case TUploadResult::Refused:
        return FillText(lUpdateRefused, {model, r.ID, r.IP, std::to_string(r.LinesSent), std::to_string(r.Lines)});
    case TUploadResult::Failed:
        // lUpdateDuplicated, from the record, which names the cause.
        if (IsDuplicateEvidence(cause)) {
            // An empty text tells Report to write no log line; the journal row and the listeners
            // still follow.
            return {};
        }
        return FillText(lUpdateFailed, {model, r.ID, r.IP});
    case TUploadResult::Timeout:   // lRemovedTimeout, from the record's time-out
    case TUploadResult::Cancelled: // lCanceledByUser, from whoever cancels
        return {};
    }
    return {};
}

// The journal's detail of a result: why it is what it is.
std::string Detail(const TUploadRecord& r, TUploadFailure cause, int verifySeconds)
{
    const std::string sent = std::to_string(r.LinesSent);
    const std::string lines = std::to_string(r.Lines);
    switch (r.Result) {
    case TUploadResult::Verified:
        return {};
    case TUploadResult::Mismatch:
        return FillText(lDetailMismatch, {r.VersionReported, r.VersionSent});
    case TUploadResult::NotSeen:
        return FillText(lDetailNotSeen, {std::to_string(verifySeconds)});
    case TUploadResult::Timeout:
        return FillText(lDetailTimeout, {sent, lines});
    case TUploadResult::Cancelled:
        return FillText(lDetailCancelled, {sent, lines});
    case TUploadResult::Refused:
        return FillText(lDetailRefused, {sent, lines});
    case TUploadResult::Failed:
        break;
    }
    // Only a Failed result gets this far; the other results have returned their text above.
    switch (cause) {
    case TUploadFailure::FileProblem:
        return FillText(lDetailFileProblem, {sent, lines});
    case TUploadFailure::FileChanged:
        return FillText(lDetailFileChanged, {sent, lines});
    case TUploadFailure::LineNotSent:
        return FillText(lDetailLineNotSent, {sent, lines});
    case TUploadFailure::AnsweredPing:
        return FillText(lDetailAnsweredPing, {sent, lines});
    case TUploadFailure::AckReceivedEarly:
        return FillText(lDetailAckReceivedEarly, {sent, lines});
    case TUploadFailure::AckReadEarly:
        return FillText(lDetailAckReadEarly, {sent, lines});
    case TUploadFailure::AckAfterLastLine:
        return FillText(lDetailAckAfterLastLine, {lines});
    case TUploadFailure::LineTooLong:
        return FillText(lDetailLineTooLong, {std::to_string(r.LineTooLong)});
    case TUploadFailure::Unknown:
        break;
    }
    return FillText(lDetailFailed, {sent, lines});
}

} // namespace

TUpdateVerifier::TUpdateVerifier(int verifySeconds)
{
    SetVerifySeconds(verifySeconds);
}

void TUpdateVerifier::SetVerifySeconds(int seconds)
{
    FVerifySeconds = std::max(1, seconds);
}

void TUpdateVerifier::Tick()
{
    // With 60 seconds and 20 cycles per second the limit is 1200 Tick calls. The product is formed
    // in 64 bits, so a large setting cannot overflow an int.
    const std::int64_t limit = static_cast<std::int64_t>(FVerifySeconds) * kCyclesPerSecond;
    std::vector<TUploadRecord> expired;
    for (auto it = FOpen.begin(); it != FOpen.end();) {
        // The count goes up only once Done is set, so an upload that is still sending never
        // expires here, however long it takes.
        if (it->Done && ++it->Cycles >= limit) {
            expired.push_back(std::move(it->Record));
            it = FOpen.erase(it);
        } else {
            ++it;
        }
    }
    // Reported once the list is settled: a callback may start another upload.
    for (TUploadRecord& record : expired) {
        Report(std::move(record), TUploadResult::NotSeen);
    }
}

void TUpdateVerifier::EndWaiting()
{
    // Entries still sending stay open. The waiting ones are moved out first, because a listener
    // called by Report may change FOpen and so invalidate the iterator.
    std::vector<TUploadRecord> waiting;
    for (auto it = FOpen.begin(); it != FOpen.end();) {
        if (it->Done) {
            waiting.push_back(std::move(it->Record));
            it = FOpen.erase(it);
        } else {
            ++it;
        }
    }
    for (TUploadRecord& record : waiting) {
        Report(std::move(record), TUploadResult::NotSeen);
    }
    // The rows are taken out of the member before they are written, and the clear gives the
    // moved-from vector a definite empty state.
    const std::vector<TUploadRecord> parked = std::move(FParked);
    FParked.clear();
    for (const TUploadRecord& record : parked) {
        if (FJournal) {
            // Goes straight to the journal: the private Journal method would park the row again
            // while the watch still watches the pair.
            FJournal->Append(record);
        }
    }
}

void TUpdateVerifier::JournalNotStarted(const TUploadRecord& record)
{
    if (FJournal) {
        FJournal->Append(record);
    }
}

void TUpdateVerifier::SetReleaseWatch(TReleaseWatch* watch)
{
    FWatch = watch;
    if (FWatch) {
        FWatch->AddListener([this](const std::string& ip, const std::string& id, std::uint8_t,
                                   TReleaseWatch::TOutcome outcome) {
            // SentLate is not a verdict, so the parked rows go on waiting for a later outcome.
            if (outcome != TReleaseWatch::TOutcome::SentLate) {
                Released(ip, id, outcome == TReleaseWatch::TOutcome::Confirmed);
            }
        });
    }
}

void TUpdateVerifier::Journal(const TUploadRecord& record)
{
    const bool released = record.Result == TUploadResult::Timeout || record.Result == TUploadResult::Cancelled ||
                          record.Result == TUploadResult::Failed;
    // Without a watch, or when it is not watching this pair, no verdict would come to free the
    // row, so it is written at once.
    if (FWatch && released && FWatch->IsWatching(record.IP, record.ID)) {
        FParked.push_back(record);
        return;
    }
    if (FJournal) {
        FJournal->Append(record);
    }
}

void TUpdateVerifier::Released(const std::string& ip, const std::string& id, bool confirmed)
{
    // One pair may have several parked rows, from uploads that ended one after another. All of
    // them are written, in the order they were parked.
    for (auto it = FParked.begin(); it != FParked.end();) {
        if (it->IP != ip || it->ID != id) {
            ++it;
            continue;
        }
        TUploadRecord record = std::move(*it);
        it = FParked.erase(it);
        if (!confirmed) {
            try {
                // The note follows an existing detail after "; " and stands alone when the detail
                // is empty. Should building it fail, the row is still written.
                record.Detail += (record.Detail.empty() ? "" : "; ") + lDetailReleaseUnconfirmed;
            } catch (...) {
            }
        }
        if (FJournal) {
            FJournal->Append(record);
        }
    }
}

std::optional<TUploadRecord> TUpdateVerifier::LastResult(const std::string& IP, const std::string& ID) const
{
    // The ID is brought to upper case because the map compares keys exactly, so "00ab12cd" finds
    // the entry kept under "00AB12CD".
    const auto it = FLast.find({IP, UpperHex(ID)});
    if (it == FLast.end()) {
        return std::nullopt;
    }
    return it->second.Record;
}

std::optional<TUploadRecord> TUpdateVerifier::LastResult(const TKorvaneDevice& device) const
{
    return LastResult(device.IP(), device.GetIDAsText());
}

bool TUpdateVerifier::IsOpen(const std::string& IP, const std::string& ID) const
{
    const TKey key{IP, UpperHex(ID)};
    return std::any_of(FOpen.begin(), FOpen.end(), [&key](const TOpenUpload& open) {
        return open.Record.IP == key.first && open.Record.ID == key.second;
    });
}

void TUpdateVerifier::DeviceRegistered(const TKorvaneDevice& device)
{
    // A pair that is back keeps its mark longest.
    TouchLast(KeyOf(device));
    const auto it = Find(KeyOf(device));
    // A registration during sending says nothing about the new firmware, so the upload stays open
    // until its final datagram is out.
    if (it == FOpen.end() || !it->Done) {
        return;
    }
    // Moved out and erased before Report, whose listeners may start another upload and change
    // FOpen.
    TUploadRecord record = std::move(it->Record);
    FOpen.erase(it);
    record.VersionReported = device.CurrentVersion();
    // The version texts must be equal character for character: "1.2" reported for "1.20" sent is a
    // Mismatch.
    const TUploadResult result =
        record.VersionReported == record.VersionSent ? TUploadResult::Verified : TUploadResult::Mismatch;
    Report(std::move(record), result);
}

void TUpdateVerifier::UploadStarted(const TKorvaneDevice& device)
{
    const TKey key = KeyOf(device);
    // An upload of the pair still without a result cannot go on now.
    const auto previous = Find(key);
    // Closing the old entry keeps at most one open upload for a pair, which Find relies on as it
    // returns the first match. One that was waiting ends as NotSeen, one still sending as Failed
    // with cause Unknown.
    if (previous != FOpen.end()) {
        // Read before the erase, which invalidates the iterator.
        const bool waiting = previous->Done;
        TUploadRecord record = std::move(previous->Record);
        FOpen.erase(previous);
        Report(std::move(record), waiting ? TUploadResult::NotSeen : TUploadResult::Failed);
    }
    // While the new upload is open, LastResult must not give the outcome of an earlier one.
    DropLast(key);

    TOpenUpload open;
    TUploadRecord& r = open.Record;
    r.IP = key.first;
    r.ID = key.second;
    r.Model = device.ModelIdentifier();
    r.VersionBefore = device.CurrentVersion();
    r.VersionSent = device.NewVersion();
    r.File = device.FirmwareFilename();
    r.Attempt = device.Attempt();
    r.Lines = device.LineCount();
    r.Start = Now();
    // Stands until UploadDone or UploadEnded sets the real end. An upload replaced by another
    // while still sending is reported with this value.
    r.End = r.Start;
    // As the record read it when it opened the file: the file is read once
    // to be counted and hashed, once to be sent.
    r.Sha256 = device.OpenedSha256();
    if (r.Sha256.empty()) {
        // Not opened (refused at its opening): the file as it is now.
        try {
            // A file that cannot be read leaves the hash empty; the upload is followed all the
            // same.
            r.Sha256 = Sha256FileHex(r.File).value_or(std::string());
        } catch (const std::exception&) {
            r.Sha256.clear();
        }
    }
    // Added last, when the record is complete, so an exception above leaves no half-filled entry
    // in the list.
    FOpen.push_back(std::move(open));
}

void TUpdateVerifier::UploadDone(const TKorvaneDevice& device)
{
    const auto it = Find(KeyOf(device));
    // A second call for the same upload changes nothing: the first end time and the cycle count
    // stay.
    if (it == FOpen.end() || it->Done) {
        return;
    }
    it->Done = true;
    // The verify time starts here, at the final datagram and not at the start of the upload.
    it->Cycles = 0;
    it->Record.End = Now();
    it->Record.LinesSent = device.CurrentLine();
    it->Record.Seconds = std::chrono::duration<double>(it->Record.End - it->Record.Start).count();
    // Sent whole: the hash of the bytes that went out, not of the file as
    // it may be on disk now.
    if (!device.SentSha256().empty()) {
        it->Record.Sha256 = device.SentSha256();
    }
}

void TUpdateVerifier::UploadEnded(const TKorvaneDevice& device, TUploadResult result)
{
    const auto it = Find(KeyOf(device));
    // After the final datagram the result is left to DeviceRegistered, Tick, EndWaiting or a new
    // upload, so an end announced then is ignored.
    if (it == FOpen.end() || it->Done) {
        return;
    }
    TUploadRecord record = std::move(it->Record);
    FOpen.erase(it);
    record.End = Now();
    record.LinesSent = device.CurrentLine();
    record.Seconds = std::chrono::duration<double>(record.End - record.Start).count();
    // For this cause the detail names the refused line alone, and both counts are set to 0 so that
    // the record claims no progress.
    if (result == TUploadResult::Failed && device.FailureCause() == TUploadFailure::LineTooLong) {
        record.LineTooLong = device.RefusedLine();
        record.Lines = 0;
        record.LinesSent = 0;
    }
    Report(std::move(record), result,
           result == TUploadResult::Failed ? device.FailureCause() : TUploadFailure::Unknown);
}

TUpdateVerifier::TKey TUpdateVerifier::KeyOf(const TKorvaneDevice& device)
{
    return {device.IP(), device.GetIDAsText()};
}

std::vector<TUpdateVerifier::TOpenUpload>::iterator TUpdateVerifier::Find(const TKey& key)
{
    return std::find_if(FOpen.begin(), FOpen.end(), [&key](const TOpenUpload& open) {
        return open.Record.IP == key.first && open.Record.ID == key.second;
    });
}

void TUpdateVerifier::Report(TUploadRecord record, TUploadResult result, TUploadFailure cause)
{
    record.Result = result;
    // A cause is kept for Failed only, so a record with another result always carries Unknown.
    record.Cause = result == TUploadResult::Failed ? cause : TUploadFailure::Unknown;
    try {
        // Made before the journal row and the listeners, which both use it. If the text cannot be
        // built, the result is still reported, with an empty detail.
        record.Detail = Detail(record, cause, FVerifySeconds);
    } catch (...) {
        record.Detail.clear();
    }
    // Only these three results are kept for LastResult; NotSeen, Timeout, Cancelled and Failed
    // leave no entry.
    if (result == TUploadResult::Verified || result == TUploadResult::Mismatch || result == TUploadResult::Refused) {
        KeepLast(record);
    }
    // Nothing of the reporting may reach the upload that caused it.
    try {
        const std::string line = ResultLine(record, cause, FVerifySeconds);
        if (!line.empty()) {
            LogMain(line);
        }
    } catch (...) {
    }
    Journal(record);
    const auto call = [&record](const TResultListener& listener) {
        // Each listener is guarded by itself, so one that throws does not keep the later ones from
        // hearing the result.
        try {
            listener(record);
        } catch (const std::exception& e) {
            try {
                LogMain(e.what());
            } catch (...) {
            }
        } catch (...) {
        }
    };
    // A copy: a listener may add or take back listeners.
    const auto listeners = FListeners;
    // As the copy is walked, a listener removed by an earlier one during this report is still
    // called once more, and one added now first hears the next result.
    for (const auto& [token, listener] : listeners) {
        (void)token;
        // Calling an empty std::function would throw.
        if (listener) {
            call(listener);
        }
    }
}

void TUpdateVerifier::SetMaxLastResults(std::size_t count)
{
    FMaxLastResults = std::max<std::size_t>(1, count);
    if (FLast.size() > FMaxLastResults) {
        DropOldLast();
    }
}

void TUpdateVerifier::KeepLast(const TUploadRecord& record)
{
    const TKey key{record.IP, record.ID};
    // The old entry must go first: emplace does not replace an existing key, and its old stamp
    // would stay behind in FLastOrder.
    DropLast(key);
    // The counter only goes up, so each stamp belongs to one pair and the smallest stamp in
    // FLastOrder marks the oldest entry.
    const std::uint64_t touched = ++FTouches;
    FLast.emplace(key, TLast{record, touched});
    FLastOrder.emplace(touched, key);
    DropOldLast();
}

void TUpdateVerifier::TouchLast(const TKey& key)
{
    const auto it = FLast.find(key);
    if (it == FLast.end()) {
        return;
    }
    // The stamp is the key in FLastOrder and cannot be changed in place, so the entry is taken out
    // and put back under the new one.
    FLastOrder.erase(it->second.Touched);
    it->second.Touched = ++FTouches;
    FLastOrder.emplace(it->second.Touched, key);
}

bool TUpdateVerifier::DropLast(const TKey& key)
{
    const auto it = FLast.find(key);
    if (it == FLast.end()) {
        return false;
    }
    // Both maps must lose the pair together. The stamp is read here, before its entry is erased.
    FLastOrder.erase(it->second.Touched);
    FLast.erase(it);
    return true;
}

void TUpdateVerifier::DropOldLast()
{
    // With a bound of 2, keep A (stamp 1) and B (2), register A again (3), then keep C (4): the
    // smallest stamp is now 2, so B is dropped.
    while (FLast.size() > FMaxLastResults && !FLastOrder.empty()) {
        // The key is read from the first entry of FLastOrder, so that entry may be erased only
        // afterwards.
        FLast.erase(FLastOrder.begin()->second);
        FLastOrder.erase(FLastOrder.begin());
    }
}

std::size_t TUpdateVerifier::AddResultListener(TResultListener listener)
{
    // Tokens are counted up and not reused, so an old token cannot remove a listener added later.
    const std::size_t token = FNextToken++;
    FListeners.emplace_back(token, std::move(listener));
    return token;
}

void TUpdateVerifier::RemoveResultListener(std::size_t token)
{
    // A token that is not in the list removes nothing, and the order of the remaining listeners is
    // kept.
    FListeners.erase(std::remove_if(FListeners.begin(), FListeners.end(),
                                    [token](const auto& entry) { return entry.first == token; }),
                     FListeners.end());
}

std::chrono::system_clock::time_point TUpdateVerifier::Now() const
{
    return Clock ? Clock() : std::chrono::system_clock::now();
}
