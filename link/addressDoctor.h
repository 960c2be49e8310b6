#pragma once
// Why an interface may not be updatable because of the addresses, said before
// the lock time-out sends the operator to power-cycle hardware that is fine:
//   - outside every network of this PC: it answers from an address in no
//     subnet of an up, non-loopback IPv4 adapter (or, with an adapter chosen,
//     not in that adapter's subnet);
//   - two interfaces, one address: different IDs answer from one IP (a
//     possible conflict; each (IP, ID) pair stays an interface of its own);
//   - one interface, two addresses: one ID answers from two IPs;
//   - no lock: it has waited 10 s for its lock, with the likely cause when
//     one of the above applies;
//   - no answer: no interface answered discovery at all (said on request, by
//     a front end that has listened for a while: NoAnswer).
// Each finding is logged once per interface and cause, in the current
// language, and kept for the interface's panel: the latest MaxFindings() of
// them (the oldest goes first; an interface and cause whose findings are all
// gone may be reported again). The doctor observes the device list
// (registrations) and is ticked once per task cycle.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "link/uploadObserver.h"
#include "platform/networkAdapters.h"
#include "platform/peerAddress.h"
#include "platform/taskPeriod.h"

class TKorvaneDevices;

enum class TFindingKind {
    OutsideNetworks, // in no subnet of this PC (or of the chosen adapter)
    SharedAddress,   // another ID answers from the same IP
    TwoAddresses,    // the same ID answers from another IP too
    NoLock,          // 10 s without the lock
    NoAnswer,        // no interface answered (IP and ID empty)
};

// outside-networks, address-conflict, two-addresses, no-lock, no-answer.
std::string_view FindingWord(TFindingKind kind);

struct TAddressFinding {
    TFindingKind Kind = TFindingKind::OutsideNetworks;
    std::string IP;
    std::string ID; // 8 upper-case hexadecimal digits
    std::uint8_t Model = 0;
    std::string OtherIP; // SharedAddress: the same IP; TwoAddresses: the other IP
    std::string OtherID; // SharedAddress: the other ID; TwoAddresses: the same ID
    std::string Detail;  // OutsideNetworks, NoAnswer: this PC's networks listened on; NoLock: the likely cause
    std::string Text;    // the log line, in the language of the moment it was found
};

// The finding's text in the language loaded now (for a panel redrawn after
// a switch of language); the text of its log line when it was found.
std::string FindingText(const TAddressFinding& finding);

// "a.b.c.d/nn" of an adapter address (its own address and the mask's length).
std::string AdapterText(const TAdapterAddress& adapter);
// True when address lies in the adapter's subnet. A /32 holds only the
// adapter's own address; a /31 both of its addresses.
bool InSubnet(std::uint32_t address, const TAdapterAddress& adapter);

class TAddressDoctor : public TUploadObserver {
public:
    // How long an interface may wait for its lock before it is reported, and
    // that in task cycles.
    static constexpr std::chrono::seconds kLockWait{10};
    static constexpr int kLockWaitCycles = TaskCycles(kLockWait);
    // Pairs remembered for the address checks at the most (a flood of forged
    // replies stops being remembered, not being served).
    static constexpr std::size_t kMaxRemembered = 4096;
    // Findings kept unless told otherwise.
    static constexpr std::size_t kMaxFindings = 4096;

    explicit TAddressDoctor(const TKorvaneDevices& devices);

    // This PC's adapters (all of them; only up, non-loopback IPv4 ones count).
    // Until they are set, no interface is said to be outside them.
    void SetAdapters(std::vector<TAdapterAddress> adapters);
    // The local address the endpoint is bound to: "0.0.0.0" (or "") for every
    // adapter, or one adapter's address, whose subnet alone then counts.
    void SetChosenAdapter(const std::string& localAddress);

    // Called with each new finding, after its log line.
    std::function<void(const TAddressFinding&)> OnFinding;
    // False: findings go to OnFinding only, not to the main log (a front end
    // that shows them itself).
    bool LogFindings = true;

    // The outside-networks check of one address, with the subnets it was
    // compared with as text for the log ("198.51.100.1/24, ...").
    bool IsOutside(const std::string& IP, std::string* networks = nullptr) const;
    // The networks listened on, as text for the log: the chosen adapter's,
    // or every up, non-loopback IPv4 adapter's ("198.51.100.1/24, ...");
    // lNoNetworkUp when there is none.
    std::string ListenedNetworks() const;

    // The finding that no interface answered within seconds (NoAnswer, with
    // the networks listened on and the likely causes), reported once.
    void NoAnswer(int seconds);

    // The findings kept (the latest MaxFindings()), in the order found.
    const std::deque<TAddressFinding>& All() const { return FAll; }
    // The findings of one interface that are kept (for its panel).
    std::vector<TAddressFinding> Findings(const std::string& IP, const std::string& ID) const;
    // Every finding made so far, kept or not.
    std::size_t FindingCount() const { return FMade; }
    // The most findings kept (at least 1); a lower bound drops the oldest at
    // once.
    void SetMaxFindings(std::size_t count);
    std::size_t MaxFindings() const { return FMaxFindings; }

    // One task cycle: interfaces that have waited 10 s for their lock.
    void Tick();

    // TUploadObserver.
    void DeviceRegistered(const TKorvaneDevice& device) override;

private:
    using TKey = std::pair<std::string, std::string>; // IP text, ID text

    void Report(TAddressFinding finding, const std::vector<TKey>& concerned);
    std::string NoLockCause(const TKey& key) const;
    // The pairs a finding concerns: its own, and the other of a shared
    // address or of two addresses.
    static std::vector<TKey> Concerned(const TAddressFinding& finding);
    // Drops the oldest findings beyond the bound, with what refers to them.
    void DropOldFindings();

    const TKorvaneDevices& FDevices;
    std::vector<TAdapterAddress> FAdapters;
    bool FAdaptersKnown = false;
    std::uint32_t FChosen = 0; // 0: every adapter
    // The findings kept; the front one is finding number FMade - FAll.size()
    // (counted from 0 in the order made).
    std::deque<TAddressFinding> FAll;
    std::size_t FMade = 0;
    std::size_t FMaxFindings = kMaxFindings;
    std::map<TKey, std::vector<std::size_t>> FOfPair;    // numbers of the kept findings, oldest first
    std::set<std::pair<TKey, TFindingKind>> FReported;   // once per interface and cause (of kept findings)
    std::map<std::string, std::set<std::string>> FIDsAt; // IP -> IDs seen there
    std::map<std::string, std::set<std::string>> FIPsOf; // ID -> IPs it answered from
    std::map<TKey, std::uint8_t> FModels;
    std::size_t FRemembered = 0;
    std::map<TKey, int> FLockWait; // cycles waited for the lock, of pairs that asked for it
};
