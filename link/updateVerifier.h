#pragma once
// Checks that an update took: after an upload's final datagram, the same
// interface (the pair IP text and ID, as everywhere in the link) must be
// registered anew within the verify time and report the version sent. Every
// upload started gets exactly one result, with one log line where the link
// does not already write one (a time-out logs lRemovedTimeout, the panel's
// cancel lCanceledByUser, the evidence of a duplicated datagram
// lUpdateDuplicated), then a row in the journal (when one is set, with the
// result's detail) and its listeners (AddResultListener).
//
// The verifier observes the device list (TKorvaneDevices::SetObserver) and is
// ticked once per task cycle (50 ms) by TTaskCycle; TDeviceLink wires both.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/uploadObserver.h"
#include "link/uploadRecord.h"
#include "platform/taskPeriod.h"

class TReleaseWatch;
class TUpdateJournal;

class TUpdateVerifier : public TUploadObserver {
public:
    // Task cycles per second of verify time.
    static constexpr int kCyclesPerSecond = TaskCycles(std::chrono::seconds(1));
    static constexpr int kDefaultVerifySeconds = 60;
    // Last results kept unless told otherwise (TDeviceLink keeps as many as
    // the device list holds records).
    static constexpr std::size_t kDefaultMaxLastResults = 1000;

    explicit TUpdateVerifier(int verifySeconds = kDefaultVerifySeconds);

    // How long an interface has to come back after the final datagram,
    // counted in Tick calls (20 per second); below 1 counts as 1. Applies to
    // the uploads already waiting too.
    void SetVerifySeconds(int seconds);
    int VerifySeconds() const { return FVerifySeconds; }

    // Where each result's row is appended; nullptr (the default): no journal.
    // Not owned; it must outlive the verifier or be taken back first.
    void SetJournal(TUpdateJournal* journal) { FJournal = journal; }

    // The watch of releases (nullptr, the default: none). The journal row
    // of a result that ended with opUnlock (timeout, cancelled, failed) is
    // then written once the watch knows whether the interface was let go:
    // at once when it is seen again, with lDetailReleaseUnconfirmed added to
    // its detail when it is not; EndWaiting writes the rows still waiting.
    // The result's log line and listeners do not wait. Not owned; it must
    // outlive the verifier.
    void SetReleaseWatch(TReleaseWatch* watch);
    // Rows waiting for the watch's verdict.
    std::size_t ParkedCount() const { return FParked.size(); }

    // The journal set (nullptr: none).
    TUpdateJournal* Journal() const { return FJournal; }
    // The row of an upload that never began (its lock not granted in time):
    // written as it is, to the journal set (none: nothing). The verifier
    // writes every row of the journal.
    void JournalNotStarted(const TUploadRecord& record);

    // Who hears each result, after its log line and its journal row: the
    // fleet, a batch, a test. Listeners are called in the order added; an
    // exception one throws is logged and goes no further. AddResultListener
    // gives the token RemoveResultListener takes.
    using TResultListener = std::function<void(const TUploadRecord&)>;
    std::size_t AddResultListener(TResultListener listener);
    void RemoveResultListener(std::size_t token);

    // The clock of the start and end times; the system clock unless a test
    // sets another.
    std::function<std::chrono::system_clock::time_point()> Clock;

    // One task cycle: uploads waiting longer than the verify time end as
    // NotSeen.
    void Tick();

    // Ends every upload that waits to be seen again as NotSeen at once (a
    // program that stops before the verify time is up), with its log line
    // and journal row; then writes the rows waiting for the release watch
    // as they are.
    void EndWaiting();

    // The last Verified, Mismatch or Refused result of the pair (ID: 8
    // hexadecimal digits, either case), until the next upload on the pair
    // starts, or until MaxLastResults() other pairs have had a result or have
    // been registered again since the pair's own last one (the pairs of a
    // long run come and go; the oldest result is dropped first).
    std::optional<TUploadRecord> LastResult(const std::string& IP, const std::string& ID) const;
    std::optional<TUploadRecord> LastResult(const TKorvaneDevice& device) const;
    // The most last results kept (at least 1); a lower bound drops the
    // oldest at once.
    void SetMaxLastResults(std::size_t count);
    std::size_t MaxLastResults() const { return FMaxLastResults; }
    std::size_t LastResultCount() const { return FLast.size(); }

    // Uploads without a result yet (uploading, or waiting to be seen again).
    std::size_t OpenCount() const { return FOpen.size(); }
    // True when the pair has an upload without a result yet.
    bool IsOpen(const std::string& IP, const std::string& ID) const;

    // TUploadObserver.
    void DeviceRegistered(const TKorvaneDevice& device) override;
    void UploadStarted(const TKorvaneDevice& device) override;
    void UploadDone(const TKorvaneDevice& device) override;
    void UploadEnded(const TKorvaneDevice& device, TUploadResult result) override;

private:
    using TKey = std::pair<std::string, std::string>; // IP text, ID text

    struct TOpenUpload {
        TUploadRecord Record;
        bool Done = false;       // final datagram sent: waiting to be seen again
        std::int64_t Cycles = 0; // Tick calls since the final datagram
    };

    static TKey KeyOf(const TKorvaneDevice& device);
    std::vector<TOpenUpload>::iterator Find(const TKey& key);
    // Takes the pair's open upload out of the list (nullopt when none).
    std::optional<TUploadRecord> Take(const TKey& key);
    // Ends a record taken out of the list: result, its detail, log line,
    // last result, journal row, listeners. cause: why a Failed one failed.
    void Report(TUploadRecord record, TUploadResult result, TUploadFailure cause = TUploadFailure::Unknown);
    std::chrono::system_clock::time_point Now() const;

    // The last results, each with the moment it was last kept or its pair
    // registered again (FLastOrder: oldest first).
    struct TLast {
        TUploadRecord Record;
        std::uint64_t Touched = 0;
    };
    void KeepLast(const TUploadRecord& record);
    void TouchLast(const TKey& key);
    bool DropLast(const TKey& key);
    void DropOldLast();

    // Appends the row now, or keeps it for the watch's verdict.
    void Journal(const TUploadRecord& record);
    void Released(const std::string& ip, const std::string& id, bool confirmed);

    int FVerifySeconds = kDefaultVerifySeconds;
    TUpdateJournal* FJournal = nullptr;
    TReleaseWatch* FWatch = nullptr;
    std::vector<TUploadRecord> FParked;
    std::vector<TOpenUpload> FOpen;
    std::map<TKey, TLast> FLast;
    std::map<std::uint64_t, TKey> FLastOrder;
    std::uint64_t FTouches = 0;
    std::size_t FMaxLastResults = kDefaultMaxLastResults;
    std::vector<std::pair<std::size_t, TResultListener>> FListeners;
    std::size_t FNextToken = 1;
};
