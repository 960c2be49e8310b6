#include "link/releaseWatch.h"

#include <algorithm>
#include <exception>

#include "link/bufferHelper.h"
#include "link/classKorvaneDevice.h"
#include "link/logMain.h"
#include "link/uploadRecord.h"
#include "platform/udpEndpoint.h"
#include "texts/language.h"

TReleaseWatch::TReleaseWatch(TUdpEndpoint& udpServer)
    : FudpServer(udpServer)
{
}

bool TReleaseWatch::IsWatching(const std::string& ip, const std::string& id) const
{
    const std::string upper = UpperHex(id);
    return std::any_of(FEntries.begin(), FEntries.end(),
                       [&](const TEntry& e) { return e.IP == ip && e.IDText == upper; });
}

std::size_t TReleaseWatch::UnsentCount() const
{
    return static_cast<std::size_t>(
        std::count_if(FEntries.begin(), FEntries.end(), [](const TEntry& e) { return !e.Sent; }));
}

std::vector<TReleaseWatch::TEntry>::iterator TReleaseWatch::Find(const std::string& ip, const std::string& id)
{
    return std::find_if(FEntries.begin(), FEntries.end(),
                        [&](const TEntry& e) { return e.IP == ip && e.IDText == id; });
}

void TReleaseWatch::Tick()
{
    std::vector<TEntry> ended;
    std::vector<TEntry> late;
    for (auto it = FEntries.begin(); it != FEntries.end();) {
        TEntry& entry = *it;
        if (!entry.Sent) {
            // Tried at every cycle until the endpoint can send again.
            if (Send(entry)) {
                entry.Sent = true;
                entry.Cycles = 0;
                late.push_back(entry);
            }
            ++it;
            continue;
        }
        ++entry.Cycles;
        const std::int32_t wait = entry.Resends == 0 ? kFirstWait : kResendWait;
        if (entry.Cycles < wait) {
            ++it;
            continue;
        }
        if (entry.Resends >= kMaxResends) {
            ended.push_back(std::move(entry));
            it = FEntries.erase(it);
            continue;
        }
        if (Send(entry)) {
            ++entry.Resends;
            entry.Cycles = 0;
        } else {
            // Lost its route meanwhile: back to the unsent ones.
            entry.Sent = false;
        }
        ++it;
    }
    // Told once the list is settled: a listener may start something new.
    for (const TEntry& entry : late) {
        Tell(entry, TOutcome::SentLate);
    }
    for (const TEntry& entry : ended) {
        try {
            LogMain(FillText(lReleaseUnconfirmed, {ModelText(entry.Model), entry.IDText, entry.IP}));
        } catch (...) {
        }
        Tell(entry, TOutcome::Unconfirmed);
    }
}

void TReleaseWatch::SendUnsent()
{
    std::vector<TEntry> late;
    for (TEntry& entry : FEntries) {
        if (!entry.Sent && Send(entry)) {
            late.push_back(entry);
        }
    }
    FEntries.clear();
    for (const TEntry& entry : late) {
        Tell(entry, TOutcome::SentLate);
    }
}

bool TReleaseWatch::Send(TEntry& entry)
{
    try {
        const TIdBytes datagram = UnlockDatagram(entry.ID);
        FudpServer.SendTo(entry.Peer, FudpServer.DefaultPort(), TByteSpan(datagram.data(), datagram.size()));
        return true;
    } catch (const std::exception& e) {
        if (!entry.ErrorLogged) {
            entry.ErrorLogged = true;
            try {
                LogMain(e.what());
            } catch (...) {
            }
        }
        return false;
    }
}

void TReleaseWatch::Tell(const TEntry& entry, TOutcome outcome)
{
    // A copy: a listener may add listeners.
    const auto listeners = FListeners;
    for (const auto& [token, listener] : listeners) {
        (void)token;
        try {
            listener(entry.IP, entry.IDText, entry.Model, outcome);
        } catch (...) {
        }
    }
}

void TReleaseWatch::Seen(const TKorvaneDevice& device)
{
    const auto it = Find(device.IP(), device.GetIDAsText());
    if (it == FEntries.end()) {
        return;
    }
    // Also one whose opUnlock could not be sent yet: answering discovery,
    // it is not locked any more.
    const TEntry entry = std::move(*it);
    FEntries.erase(it);
    Tell(entry, TOutcome::Confirmed);
}

void TReleaseWatch::DeviceRegistered(const TKorvaneDevice& device)
{
    Seen(device);
}

void TReleaseWatch::DeviceReset(const TKorvaneDevice& device)
{
    Seen(device);
}

void TReleaseWatch::LockRequesting(const TKorvaneDevice& device)
{
    // Asked for its lock again: an opUnlock now would undo that lock.
    Seen(device);
}

void TReleaseWatch::Releasing(const TKorvaneDevice& device, TRelease how)
{
    if (how == TRelease::DoneSent) {
        // Never sent again; the verifier waits to see the interface.
        const auto it = Find(device.IP(), device.GetIDAsText());
        if (it != FEntries.end()) {
            FEntries.erase(it);
        }
        return;
    }
    auto it = Find(device.IP(), device.GetIDAsText());
    if (it == FEntries.end()) {
        TEntry entry;
        entry.IP = device.IP();
        entry.IDText = device.GetIDAsText();
        entry.ID = device.ID();
        entry.Peer = device.Peer();
        entry.Model = device.ModelIdentifier();
        FEntries.push_back(std::move(entry));
        it = std::prev(FEntries.end());
    }
    it->Sent = how == TRelease::UnlockSent;
    it->Cycles = 0;
    // The record's own failure reaches its caller, who logs it: the watch
    // logs only a later error of a send of its own.
    it->ErrorLogged = !it->Sent;
}
