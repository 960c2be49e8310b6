/*
 * Watches interfaces for address trouble and lock waits, and turns what it sees into findings that
 * are logged, kept and passed to a callback. DeviceRegistered compares a new pair of IP and ID
 * with the adapters and with earlier pairs, while Tick counts lock waits and explains them from
 * causes already reported. Both, like NoAnswer, go through Report, which suppresses repeats. FAll,
 * FOfPair and FReported must change together, because findings are referred to by running number
 * and dropping one has to undo all its traces. Adapters should be set before devices register,
 * since setting them rechecks nothing.
 */
#include "link/addressDoctor.h"

#include <algorithm>

#include "link/classKorvaneDevices.h"
#include "link/logMain.h"
#include "link/uploadRecord.h"
#include "texts/language.h"

namespace {

// Counts the leading one bits: 0xFFFFFF00 gives 24. Bits after the first zero are ignored.
int MaskLength(std::uint32_t mask)
{
    int n = 0;
    // The bound is tested first because shifting a 32-bit value by 32 is undefined.
    while (n < 32 && (mask & (0x80000000u >> n)) != 0) {
        ++n;
    }
    return n;
}

bool Counts(const TAdapterAddress& adapter)
{
    return adapter.Up && !adapter.Loopback;
}

} // namespace

std::string_view FindingWord(TFindingKind kind)
{
    switch (kind) {
    case TFindingKind::OutsideNetworks:
        return "outside-networks";
    case TFindingKind::SharedAddress:
        return "address-conflict";
    case TFindingKind::TwoAddresses:
        return "two-addresses";
    case TFindingKind::NoLock:
        return "no-lock";
    case TFindingKind::NoAnswer:
        return "no-answer";
    }
    return "no-lock";
}

std::string AdapterText(const TAdapterAddress& adapter)
{
    return DottedQuad(adapter.Address) + "/" + std::to_string(MaskLength(adapter.Mask));
}

bool InSubnet(std::uint32_t address, const TAdapterAddress& adapter)
{
    // Only the bits under the mask are compared; with 0xFFFFFF00 the last byte may differ. A zero
    // mask matches every address.
    return (address & adapter.Mask) == (adapter.Address & adapter.Mask);
}

std::string FindingText(const TAddressFinding& f)
{
    const std::string model = ModelText(f.Model);
    switch (f.Kind) {
    case TFindingKind::OutsideNetworks:
        return FillText(lFindingOutside, {model, f.ID, f.IP, f.Detail});
    case TFindingKind::SharedAddress:
        return f.Text; // names two interfaces and their models: kept as found
    case TFindingKind::TwoAddresses:
        return FillText(lFindingTwoAddresses, {model, f.ID, f.OtherIP, f.IP});
    case TFindingKind::NoLock:
        return FillText(lFindingNoLock, {model, f.ID, f.IP, f.Detail});
    case TFindingKind::NoAnswer:
        return f.Text; // of no interface: kept as found
    }
    return f.Text;
}

TAddressDoctor::TAddressDoctor(const TKorvaneDevices& devices)
    : FDevices(devices)
{
}

void TAddressDoctor::SetAdapters(std::vector<TAdapterAddress> adapters)
{
    FAdapters = std::move(adapters);
    // Set even for an empty list: from then on every valid IPv4 address counts as outside.
    FAdaptersKnown = true;
}

void TAddressDoctor::SetChosenAdapter(const std::string& localAddress)
{
    std::uint32_t address = 0;
    // Text that does not parse gives 0, the same as the wildcard address, so every counted adapter
    // applies.
    FChosen = ParseDottedQuad(localAddress, address) ? address : 0;
}

bool TAddressDoctor::IsOutside(const std::string& IP, std::string* networks) const
{
    std::uint32_t address = 0;
    // This return leaves networks untouched, so a caller may use that text only when the result is
    // true or its string started empty.
    if (!FAdaptersKnown || !ParseDottedQuad(IP, address)) {
        return false; // nothing to compare with, or not an IPv4 text
    }
    std::vector<std::string> texts;
    bool inside = false;
    for (const TAdapterAddress& adapter : FAdapters) {
        if (!Counts(adapter) || (FChosen != 0 && adapter.Address != FChosen)) {
            continue;
        }
        texts.push_back(AdapterText(adapter));
        // The loop does not stop at a match, because the text must list every subnet compared.
        inside = inside || InSubnet(address, adapter);
    }
    if (networks) {
        networks->clear();
        for (const std::string& t : texts) {
            *networks += (networks->empty() ? "" : ", ") + t;
        }
        if (texts.empty()) {
            *networks = lNoNetworkUp;
        }
    }
    return !inside;
}

std::string TAddressDoctor::ListenedNetworks() const
{
    std::string text;
    for (const TAdapterAddress& adapter : FAdapters) {
        if (Counts(adapter) && (FChosen == 0 || adapter.Address == FChosen)) {
            text += (text.empty() ? "" : ", ") + AdapterText(adapter);
        }
    }
    if (text.empty() && FChosen != 0) {
        return DottedQuad(FChosen); // chosen, but no longer among the adapters
    }
    return text.empty() ? lNoNetworkUp : text;
}

void TAddressDoctor::NoAnswer(int seconds)
{
    TAddressFinding f;
    f.Kind = TFindingKind::NoAnswer;
    f.Detail = ListenedNetworks();
    f.Text = FillText(lFindingNoAnswer, {std::to_string(seconds), f.Detail});
    // The empty pair stands for no interface. It lets Report's once-only rule work here too, so a
    // second call with other seconds adds nothing while the first finding is kept.
    Report(f, {{std::string(), std::string()}});
}

std::vector<TAddressFinding> TAddressDoctor::Findings(const std::string& IP, const std::string& ID) const
{
    std::vector<TAddressFinding> out;
    const auto it = FOfPair.find({IP, ID});
    if (it != FOfPair.end()) {
        // Number of the front finding, which turns running numbers into positions: with 10 made
        // and 4 kept, first is 6 and finding 8 is FAll[2].
        const std::size_t first = FMade - FAll.size();
        for (const std::size_t number : it->second) {
            out.push_back(FAll[number - first]);
        }
    }
    return out;
}

void TAddressDoctor::SetMaxFindings(std::size_t count)
{
    // At least one must stay, because Report reads FAll.back() after dropping old findings.
    FMaxFindings = std::max<std::size_t>(1, count);
    DropOldFindings();
}

// Must return the same pairs that were given to Report for this finding; DropOldFindings uses them
// to find the index entries to remove.
std::vector<TAddressDoctor::TKey> TAddressDoctor::Concerned(const TAddressFinding& finding)
{
    std::vector<TKey> keys{{finding.IP, finding.ID}};
    if (finding.Kind == TFindingKind::SharedAddress || finding.Kind == TFindingKind::TwoAddresses) {
        keys.emplace_back(finding.OtherIP, finding.OtherID);
    }
    return keys;
}

void TAddressDoctor::DropOldFindings()
{
    while (FAll.size() > FMaxFindings) {
        // Worked out anew on each pass, since the front moves on by one with every finding
        // dropped.
        const std::size_t number = FMade - FAll.size();
        const TAddressFinding& oldest = FAll.front();
        for (const TKey& key : Concerned(oldest)) {
            const auto of = FOfPair.find(key);
            if (of == FOfPair.end()) {
                continue;
            }
            std::vector<std::size_t>& numbers = of->second;
            // The number goes first, so that the check below sees only the pair's remaining
            // findings.
            numbers.erase(std::remove(numbers.begin(), numbers.end(), number), numbers.end());
            // The pair may be reported again for this cause once none of its
            // kept findings names it.
            const bool still = std::any_of(numbers.begin(), numbers.end(),
                                           [&](std::size_t n) { return FAll[n - number].Kind == oldest.Kind; });
            if (!still) {
                // Clearing the mark also takes this cause out of what NoLockCause can name for the
                // pair.
                FReported.erase({key, oldest.Kind});
            }
            if (numbers.empty()) {
                // Ends the life of numbers, so it comes last.
                FOfPair.erase(of);
            }
        }
        // Only after all pairs are handled, because oldest refers to this element.
        FAll.pop_front();
    }
}

void TAddressDoctor::Report(TAddressFinding finding, const std::vector<TKey>& concerned)
{
    // Once per interface and cause: a finding that concerns only pairs that
    // already have it is not logged again.
    bool fresh = false;
    for (const TKey& key : concerned) {
        // emplace stands left of the || so that every pair is marked; the other way round, the
        // first fresh pair would keep later ones from being recorded.
        fresh = FReported.emplace(key, finding.Kind).second || fresh;
    }
    if (!fresh) {
        return;
    }
    if (LogFindings) {
        LogMain(finding.Text);
    }
    // Taken before the push: the new finding's number is the old count, and FMade minus
    // FAll.size() still names the front.
    const std::size_t number = FMade++;
    FAll.push_back(std::move(finding));
    for (const TKey& key : concerned) {
        FOfPair[key].push_back(number);
    }
    // Before the callback, so that OnFinding sees the list within its bound. The new finding is at
    // the back and survives.
    DropOldFindings();
    if (OnFinding) {
        OnFinding(FAll.back());
    }
}

void TAddressDoctor::DeviceRegistered(const TKorvaneDevice& device)
{
    const TKey key{device.IP(), device.GetIDAsText()};
    const std::string model = ModelText(device.ModelIdentifier());

    std::string networks;
    // Checked at every registration, even of a known pair or beyond kMaxRemembered; Report filters
    // the repeats.
    if (IsOutside(key.first, &networks)) {
        TAddressFinding f;
        f.Kind = TFindingKind::OutsideNetworks;
        f.IP = key.first;
        f.ID = key.second;
        f.Model = device.ModelIdentifier();
        f.Detail = networks;
        f.Text = FindingText(f);
        Report(f, {key});
    }

    // The bound is tested first, so a full memory adds no pair. emplace fails for a known pair, so
    // the comparisons below run once per pair.
    if (FRemembered < kMaxRemembered && FModels.emplace(key, device.ModelIdentifier()).second) {
        ++FRemembered;
        std::set<std::string>& ids = FIDsAt[key.first];
        std::set<std::string>& ips = FIPsOf[key.second];
        // With A and B already at this IP, a new C is reported against A. Its comparison with B
        // then adds nothing, as both pairs already carry this cause.
        for (const std::string& other : ids) {
            TAddressFinding f;
            f.Kind = TFindingKind::SharedAddress;
            f.IP = key.first;
            f.ID = key.second;
            f.Model = device.ModelIdentifier();
            f.OtherIP = key.first;
            f.OtherID = other;
            // Every ID in ids was stored along with its model, so the lookup in FModels finds an
            // entry and creates none.
            f.Text =
                FillText(lFindingSharedAddress, {ModelText(FModels[{key.first, other}]), other, model, f.ID, f.IP});
            Report(f, {key, {key.first, other}});
        }
        for (const std::string& other : ips) {
            TAddressFinding f;
            f.Kind = TFindingKind::TwoAddresses;
            f.IP = key.first;
            f.ID = key.second;
            f.Model = device.ModelIdentifier();
            f.OtherIP = other;
            f.OtherID = key.second;
            f.Text = FindingText(f);
            Report(f, {key, {other, key.second}});
        }
        // Added after both loops, so that the pair is not compared with itself.
        ids.insert(key.second);
        ips.insert(key.first);
    }
}

std::string TAddressDoctor::NoLockCause(const TKey& key) const
{
    // The set is ordered by pair, then kind. OutsideNetworks is the lowest kind, so this lands on
    // the pair's first entry; another enumerator placed before it would be skipped.
    const auto it = FReported.lower_bound({key, TFindingKind::OutsideNetworks});
    std::vector<std::string> causes;
    for (auto i = it; i != FReported.end() && i->first == key; ++i) {
        switch (i->second) {
        case TFindingKind::OutsideNetworks:
            causes.push_back(lCauseOutside);
            break;
        case TFindingKind::SharedAddress:
            causes.push_back(lCauseSharedAddress);
            break;
        case TFindingKind::TwoAddresses:
            causes.push_back(lCauseTwoAddresses);
            break;
        // These are symptoms, not causes, so they add no text.
        case TFindingKind::NoLock:
        case TFindingKind::NoAnswer:
            break;
        }
    }
    if (causes.empty()) {
        return lCauseUnknown;
    }
    std::string text;
    for (const std::string& c : causes) {
        text += (text.empty() ? "" : "; ") + c;
    }
    return text;
}

void TAddressDoctor::Tick()
{
    // Rebuilt on every tick: a pair that has left both lock states is not carried over, and its
    // next wait counts from the start.
    std::map<TKey, int> waiting;
    for (std::size_t i = 0; i < FDevices.Count(); ++i) {
        const TKorvaneDevice& device = FDevices.Items(i);
        const TKorvaneDeviceSM state = device.State();
        if (state != ldSendLock && state != ldWaitLocked) {
            continue;
        }
        const TKey key{device.IP(), device.GetIDAsText()};
        const auto before = FLockWait.find(key);
        // Counted from the first lock request on: a record that is never
        // stepped (the command line's discovery) never asks.
        if (before == FLockWait.end() && state != ldWaitLocked) {
            continue;
        }
        // Once counting has begun, a return to ldSendLock goes on with it: a first tick in
        // ldWaitLocked gives 1, the next in ldSendLock 2.
        const int cycles = (before == FLockWait.end() ? 0 : before->second) + 1;
        waiting[key] = cycles;
        // Equality, not "at least", so a long wait raises its finding on one tick only.
        if (cycles == kLockWaitCycles) {
            TAddressFinding f;
            f.Kind = TFindingKind::NoLock;
            f.IP = key.first;
            f.ID = key.second;
            f.Model = device.ModelIdentifier();
            f.Detail = NoLockCause(key);
            f.Text = FindingText(f);
            Report(f, {key});
        }
    }
    // Replaced only after the loop, which still reads the previous counts.
    FLockWait = std::move(waiting);
}
