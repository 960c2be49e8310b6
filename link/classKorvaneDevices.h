#pragma once
// The device list: owns the device records, in discovery order. It holds at
// most MaxCount records: past that a new interface is not registered, and
// one log line (lInterfaceLimitReached) says so, once until the count has
// fallen below the bound again.
//
// It asks the endpoint for a receive buffer that holds a reply of every
// interface it may register (kReceiveBytesPerInterface each, at least
// kReceiveBufferFloor), and when the system grants less than the interfaces
// registered need, one log line (lReceiveBufferSmall, once per run) names
// the setting to raise. It paces the lock requests: at most
// kLockRequestsPerCycle go out per task cycle, so that the lock replies of
// a thousand interfaces do not all arrive at once.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/classKorvaneDevice.h"

// The most interfaces registered at once unless the program is told otherwise.
constexpr std::size_t kDefaultMaxInterfaces = 1000;
// Receive buffer per interface, as Linux counts it: a ping reply and a lock
// reply may wait together, each about 830 bytes with its bookkeeping.
constexpr std::size_t kReceiveBytesPerInterface = 2048;
// The receive buffer asked for however few interfaces there may be.
constexpr std::size_t kReceiveBufferFloor = 8u << 20;

// What TKorvaneDevices::ReleaseAll did.
struct TReleaseCount {
    std::size_t Unlocked = 0;  // interfaces that were not uploading, sent opUnlock
    std::size_t Cancelled = 0; // uploads stopped with opUnlock (result Cancelled)
    std::size_t Finished = 0;  // uploads sent whole, given their final datagram
    std::size_t Failed = 0;    // records whose datagram could not be sent (logged)
};

class TKorvaneDevices {
public:
    explicit TKorvaneDevices(TUdpEndpoint& udpServer, std::size_t maxCount = kDefaultMaxInterfaces);
    virtual ~TKorvaneDevices();
    TKorvaneDevices(const TKorvaneDevices&) = delete;
    TKorvaneDevices& operator=(const TKorvaneDevices&) = delete;

    std::size_t Count() const { return FItems.size(); }
    // The most records the list holds (at least 1).
    std::size_t MaxCount() const { return FMaxCount; }
    // Changes the bound; records beyond a lowered bound stay until they
    // leave the list as any record does.
    void SetMaxCount(std::size_t value);
    const TKorvaneDevice& Items(std::size_t index) const { return *FItems.at(index); }
    TKorvaneDevice& Items(std::size_t index) { return *FItems.at(index); }

    // First record whose IP equals IP exactly and whose CompareID(ID) holds.
    TKorvaneDevice* GetByIPID(const std::string& IP, const TIdBytes& ID);
    const TKorvaneDevice* GetByIPID(const std::string& IP, const TIdBytes& ID) const;
    // Registers a ping reply: resets a known pair (then tells the observer:
    // DeviceReset), or creates, appends and logs a new record (then tells the
    // observer: DeviceRegistered); with the list full, registers nothing (see
    // above).
    void CreateNew(const std::string& IP, const TIdBytes& ID, const std::string& Version, std::uint8_t ModelIdentifier);
    // ProcessSM of every record, last to first. A record that throws does
    // not stop the others; the first exception is raised after the last
    // record has had its step. When more than kLockRequestsPerCycle records
    // are to send their lock request (ldSendLock), only the first
    // kLockRequestsPerCycle of them in the list (the longest registered) are
    // stepped; the others keep their state and send theirs in a later cycle.
    // With fewer, every record is stepped as before. Before the first
    // step the observer hears LocksRequesting of the records that are to
    // send their lock request in this cycle (none: not told).
    void ProcessSM();
    // The same for the records for which which() holds.
    void ProcessSM(const std::function<bool(const TKorvaneDevice&)>& which);
    // See ProcessSM: 100 per cycle of 50 ms, 2,000 a second; the lock
    // requests of 1,000 interfaces found at once leave over 10 cycles (the
    // last 450 ms after the first).
    static constexpr std::size_t kLockRequestsPerCycle = 100;
    // CancelProcess of every record in ldWaitLocked, last to first.
    void CancelAll();
    // The end of the program's hold on its interfaces: every record whose
    // interface was asked for its lock (LockRequested) and that is not
    // finished lets it go, last to first, and ends in ldRemoveFromList:
    //  - waiting for the lock, for the operator's start (with or without a
    //    firmware file), for the time-out after a refused line, or back in
    //    ldSendLock after a ping reply: CancelProcess (opUnlock), no log line;
    //  - uploading (ldWaitNext, upload open): lCanceledByUser and the IP
    //    address logged, then CancelProcess: the upload ends as Cancelled;
    //  - sent whole (ldSendDoneAndUnlock): its last step at once, without
    //    the rest of the quiet window (TKorvaneDevice::SendDoneNow, the file
    //    still checked): opDoneAndUnlock with the new version (which unlocks
    //    the interface too) and lUploadingSuccess; the upload then waits to
    //    be seen again.
    // A record never asked for its lock (a new one in ldSendLock) or already
    // finished (ldRemoveFromList) is left alone. A datagram that cannot be
    // sent is logged with the endpoint's text and the others go on. Only
    // the records for which which() holds (empty: every record).
    TReleaseCount ReleaseAll(const std::function<bool(const TKorvaneDevice&)>& which = {});
    // Frees every record, last to first.
    virtual void Clear();
    // Takes the record at index out of the list; the caller frees it.
    std::unique_ptr<TKorvaneDevice> Extract(std::size_t index);
    // Puts a record taken out by Extract back at index (when its removal
    // could not be completed).
    void Reinsert(std::size_t index, std::unique_ptr<TKorvaneDevice> device);

    // Who hears of registrations and uploads: handed to every record, those
    // in the list and those created later. nullptr (the default): nobody, and
    // everything goes on as without one. The observer must outlive the list
    // or be taken back (nullptr) first.
    void SetObserver(TUploadObserver* observer);
    TUploadObserver* Observer() const { return FObserver; }

private:
    // The index of the first record of the pair; Count() when none.
    std::size_t IndexOf(const std::string& IP, const TIdBytes& ID) const;
    void CreateNewKorvaneDevice(const std::string& IP, const TIdBytes& ID, const std::string& Version,
                                std::uint8_t ModelIdentifier);

    // Lets the next refusal at the bound be logged once the count is below it.
    void NoteCountFell();

    // Asks the endpoint for the receive buffer of MaxCount interfaces.
    void WantReceiveBuffer();
    // Logs lReceiveBufferSmall (once) when the interfaces registered need
    // more receive buffer than the system granted.
    void CheckReceiveBuffer();

    TUdpEndpoint& FudpServer;
    std::vector<std::unique_ptr<TKorvaneDevice>> FItems;
    TUploadObserver* FObserver = nullptr;
    std::size_t FMaxCount;
    bool FLimitLogged = false;
    bool FReceiveBufferLogged = false;
};
