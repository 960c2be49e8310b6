#pragma once
// Makes sure that what the program unlocks is let go. A released interface
// answers discovery again: an interface sent opUnlock that is not seen again
// (a ping reply of its pair) within kFirstWait gets opUnlock again, every
// kResendWait, at most kMaxResends times; when it is still not seen
// kResendWait after the last one, one log line (lReleaseUnconfirmed) says
// that it may stay locked, and the listeners hear that it is unconfirmed.
// An opUnlock that could not be sent (no route, the adapter down) is kept
// and sent again at every task cycle until it goes out (its error logged
// once), and by SendUnsent at the end of the program; once out, it is
// watched as above. opDoneAndUnlock is never sent again: an upload's final
// datagram is the verifier's to judge.
//
// It observes the device list (TDeviceLink wires it) and is ticked once per
// task cycle after the state machines.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "link/defines.h"
#include "link/uploadObserver.h"
#include "platform/peerAddress.h"
#include "platform/taskPeriod.h"
#include "platform/udpEndpoint.h"

class TReleaseWatch : public TUploadObserver {
public:
    // Two discovery rounds (the pinger broadcasts every 11th cycle), then
    // every two seconds: five resends over about ten seconds.
    static constexpr std::int32_t kFirstWait = 2 * 11;
    static constexpr std::int32_t kResendWait = TaskCycles(std::chrono::seconds(2));
    static constexpr int kMaxResends = 5;

    explicit TReleaseWatch(TUdpEndpoint& udpServer);

    // How one watched release ended.
    enum class TOutcome {
        Confirmed,   // the interface was seen again
        Unconfirmed, // not seen after every resend: it may stay locked
        SentLate,    // an opUnlock that could not be sent went out now (still watched)
    };
    // Who hears each watched release end (IP text, ID as 8 upper-case
    // hexadecimal digits, model byte): the verifier, the fleet, a test.
    using TListener = std::function<void(const std::string& ip, const std::string& id, std::uint8_t model, TOutcome)>;
    // AddListener gives the token RemoveListener takes.
    std::size_t AddListener(TListener listener)
    {
        FListeners.emplace_back(++FLastToken, std::move(listener));
        return FLastToken;
    }
    void RemoveListener(std::size_t token)
    {
        std::erase_if(FListeners, [token](const auto& entry) { return entry.first == token; });
    }

    // True while a release of the pair (IP text, ID text in any case) is
    // watched: sent and not seen again yet, or not sent yet.
    bool IsWatching(const std::string& ip, const std::string& id) const;
    std::size_t Count() const { return FEntries.size(); }
    // How many watched releases could not be sent yet.
    std::size_t UnsentCount() const;

    // One task cycle: the unsent ones are tried, the others counted, resent
    // or given up (see above).
    void Tick();
    // The end of the program: every release not sent yet is tried once
    // more (a failure logged); the watch is emptied without a verdict.
    void SendUnsent();

    // TUploadObserver.
    void DeviceRegistered(const TKorvaneDevice& device) override;
    void DeviceReset(const TKorvaneDevice& device) override;
    void LockRequesting(const TKorvaneDevice& device) override;
    void Releasing(const TKorvaneDevice& device, TRelease how) override;

private:
    struct TEntry {
        std::string IP;
        std::string IDText;
        TIdBytes ID;
        TPeerAddress Peer;
        std::uint8_t Model = 0;
        bool Sent = false;      // an opUnlock of it has gone out
        bool ErrorLogged = false;
        int Resends = 0;        // opUnlock sent again by the watch
        std::int32_t Cycles = 0; // since the last opUnlock went out
    };

    std::vector<TEntry>::iterator Find(const std::string& ip, const std::string& id);
    // The pair answered discovery or is asked for its lock again: its
    // release is settled.
    void Seen(const TKorvaneDevice& device);
    // Sends the entry's opUnlock; false (its error logged once) when it
    // cannot.
    bool Send(TEntry& entry);
    void Tell(const TEntry& entry, TOutcome outcome);

    TUdpEndpoint& FudpServer;
    std::vector<TEntry> FEntries;
    std::vector<std::pair<std::size_t, TListener>> FListeners;
    std::size_t FLastToken = 0;
};
