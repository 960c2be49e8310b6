#pragma once
// What an observer of the device list hears about its records and their
// uploads: a new record registered from a ping reply, a known one answering
// again, a lock not granted in time, a record leaving the list, an upload
// started, its final datagram sent, and the other ways an upload ends. The
// device list, its records and the task cycle call these from the task cycle
// and the response processor; every method does nothing unless overridden.
// An observer must not throw: the calls happen in the middle of an upload's
// steps.
//
// Each started upload gets exactly one of UploadDone and UploadEnded.

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

class TKorvaneDevice;

// How an upload ended, as the journal, the log and the programs report it.
enum class TUploadResult {
    Verified,  // final datagram sent, and the interface came back with the version sent
    Mismatch,  // final datagram sent, but the interface came back with another version
    NotSeen,   // final datagram sent, and the interface did not come back in time
    Timeout,   // no acknowledgement of a line in time (the line time-out)
    Cancelled, // cancelled by the operator (or the program) during the upload
    Refused,   // the interface refused a line
    Failed,    // the upload could not go on (file changed or gone, record dropped, ...)
};

inline constexpr std::size_t kUploadResultCount = 7;

// Every result, in declaration order.
inline constexpr std::array<TUploadResult, kUploadResultCount> kUploadResults = {
    TUploadResult::Verified,  TUploadResult::Mismatch, TUploadResult::NotSeen, TUploadResult::Timeout,
    TUploadResult::Cancelled, TUploadResult::Refused,  TUploadResult::Failed,
};

// The result's word in the journal and in machine-readable output:
// verified, mismatch, not-seen, timeout, cancelled, refused, failed.
constexpr std::string_view UploadResultWord(TUploadResult result)
{
    switch (result) {
    case TUploadResult::Verified:
        return "verified";
    case TUploadResult::Mismatch:
        return "mismatch";
    case TUploadResult::NotSeen:
        return "not-seen";
    case TUploadResult::Timeout:
        return "timeout";
    case TUploadResult::Cancelled:
        return "cancelled";
    case TUploadResult::Refused:
        return "refused";
    case TUploadResult::Failed:
        return "failed";
    }
    return "failed";
}

// Why an upload ended as Failed, as far as the link knows (the device's
// FailureCause, read by an observer in UploadEnded).
enum class TUploadFailure {
    Unknown,          // the upload could not go on (record dropped, started again, ...)
    FileProblem,      // no firmware file open when a line was due
    FileChanged,      // the file changed in place while it was sent
    LineNotSent,      // the file ended after a line that could not be sent
    AnsweredPing,     // the interface answered discovery in the middle of the upload
    AckReceivedEarly, // an acknowledgement the system received before the line outstanding was sent
    AckReadEarly,     // a second acknowledgement read before the line outstanding was sent
    AckAfterLastLine, // an acknowledgement after the last line had been acknowledged
    LineTooLong,      // the file was refused at its opening: a line longer than one datagram holds
};

// True for the causes that prove a duplicated (or delayed) datagram.
constexpr bool IsDuplicateEvidence(TUploadFailure cause)
{
    return cause == TUploadFailure::AckReceivedEarly || cause == TUploadFailure::AckReadEarly ||
           cause == TUploadFailure::AckAfterLastLine;
}

// True for the causes the network gave: a duplicated or delayed datagram, a
// send that failed, the interface answering discovery in the middle (it
// started again). A retry may end them; the file's own causes it cannot.
constexpr bool IsNetworkEvidence(TUploadFailure cause)
{
    return IsDuplicateEvidence(cause) || cause == TUploadFailure::AnsweredPing || cause == TUploadFailure::LineNotSent;
}

// How a record let its interface go (TUploadObserver::Releasing).
enum class TRelease {
    UnlockSent,    // opUnlock went out
    UnlockNotSent, // opUnlock could not be sent (the endpoint's error reaches the caller)
    DoneSent,      // opDoneAndUnlock went out: the upload's final datagram, which unlocks too
};

class TUploadObserver {
public:
    virtual ~TUploadObserver() = default;

    // A new record was created from a ping reply (not a known pair reset).
    virtual void DeviceRegistered(const TKorvaneDevice& /*device*/) { }
    // A known pair answered a ping again: its record starts over from
    // ldSendLock (after the upload it may have ended as Failed).
    virtual void DeviceReset(const TKorvaneDevice& /*device*/) { }
    // The record's lock was not granted in time: it leaves the list
    // (ldRemoveFromList) without an upload.
    virtual void LockTimedOut(const TKorvaneDevice& /*device*/) { }
    // The record has left the list and is freed right after this call (the
    // task cycle's removal step); nothing may keep a reference to it.
    virtual void DeviceRemoved(const TKorvaneDevice& /*device*/) { }
    // The first line of an upload is about to be sent (the operator's start
    // on a locked device, or a batch doing the same); the record's file is
    // open and its version and line count are set.
    virtual void UploadStarted(const TKorvaneDevice& /*device*/) { }
    // The final datagram (opDoneAndUnlock) has been sent.
    virtual void UploadDone(const TKorvaneDevice& /*device*/) { }
    // opLock is about to go out to the record's interface: from now on it
    // may be locked by this program until a Releasing.
    virtual void LockRequesting(const TKorvaneDevice& /*device*/) { }
    // The records that are about to send their opLock in this task cycle,
    // told once before the first of them (each then has its LockRequesting
    // too): who writes them down can do it once for all.
    virtual void LocksRequesting(const std::vector<const TKorvaneDevice*>& /*devices*/) { }
    // The record tried to let its interface go (see TRelease); called once
    // per opUnlock or opDoneAndUnlock, after the send.
    virtual void Releasing(const TKorvaneDevice& /*device*/, TRelease /*how*/) { }
    // The upload ended without its final datagram: Timeout, Cancelled,
    // Refused or Failed (never Verified, Mismatch or NotSeen).
    virtual void UploadEnded(const TKorvaneDevice& /*device*/, TUploadResult /*result*/) { }
};
