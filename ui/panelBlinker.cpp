#include "ui/panelBlinker.h"

#include <algorithm>
#include <vector>

TPanelBlinker::TPanelBlinker(QObject* parent)
    : QObject(parent)
    , FTimer(new QTimer(this))
{
    FTimer->setObjectName(QStringLiteral("tmrBlinker"));
    FTimer->setSingleShot(true);
    // The due times are computed here; the timer only has to wake up on time.
    FTimer->setTimerType(Qt::PreciseTimer);
    connect(FTimer, &QTimer::timeout, this, [this] { Wake(); });
    FClock.start();
}

void TPanelBlinker::Start(const void* owner, std::function<void()> toggle)
{
    const std::int64_t due = Now() + IntervalMs;
    auto [it, added] = FOwners.try_emplace(owner);
    TOwner* entry = &it->second;
    if (!added) {
        FQueue.erase({entry->Due, entry});
    }
    entry->Due = due;
    entry->Toggle = std::move(toggle);
    FQueue.insert({due, entry});
    // The timer is touched only when this toggle comes before the one it
    // waits for (a thousand panels starting in one cycle restart it once).
    if (FScheduledFor < 0 || due < FScheduledFor) {
        Schedule();
    }
}

void TPanelBlinker::Stop(const void* owner)
{
    const auto it = FOwners.find(owner);
    if (it == FOwners.end()) {
        return;
    }
    FQueue.erase({it->second.Due, &it->second});
    if (FWaking) {
        FStoppedWhileWaking.push_back(&it->second);
    }
    FOwners.erase(it);
    if (FOwners.empty()) {
        Schedule();
    }
    // Otherwise the timer may wake up for nothing once: cheaper than
    // finding the next due time at every Stop.
}

void TPanelBlinker::Wake()
{
    FScheduledFor = -1;
    const std::int64_t now = Now();
    const std::int64_t limit = now + SlackMs;
    // The owners due, moved to their next toggle first, in their own phase,
    // past this wake-up and its slack: a missed toggle is skipped, none is
    // made twice.
    std::vector<TEntry> due;
    while (!FQueue.empty() && FQueue.begin()->first <= limit) {
        auto node = FQueue.extract(FQueue.begin());
        TOwner* owner = node.value().second;
        due.push_back(node.value());
        std::int64_t next = node.value().first + IntervalMs;
        if (next <= limit) {
            next += ((limit - next) / IntervalMs + 1) * IntervalMs;
        }
        owner->Due = next;
        node.value().first = next;
        FQueue.insert(std::move(node));
    }
    // Then the toggles. One may stop an owner (its own or another): an owner
    // stopped meanwhile is left out.
    FWaking = true;
    FStoppedWhileWaking.clear();
    for (const auto& [when, owner] : due) {
        (void)when;
        if (!FStoppedWhileWaking.empty() &&
            std::find(FStoppedWhileWaking.begin(), FStoppedWhileWaking.end(), owner) != FStoppedWhileWaking.end()) {
            continue;
        }
        // A copy: the toggle may stop its own owner.
        const std::function<void()> toggle = owner->Toggle;
        if (toggle) {
            toggle();
        }
    }
    FWaking = false;
    FStoppedWhileWaking.clear();
    Schedule();
}

void TPanelBlinker::Schedule()
{
    if (FQueue.empty()) {
        FTimer->stop();
        FScheduledFor = -1;
        return;
    }
    const std::int64_t first = FQueue.begin()->first;
    if (FTimer->isActive() && FScheduledFor == first) {
        return;
    }
    FScheduledFor = first;
    FTimer->start(static_cast<int>(std::max<std::int64_t>(0, first - Now())));
}
