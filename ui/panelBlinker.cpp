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
    if (!added) {
        FQueue.erase({it->second.Due, owner});
    }
    it->second.Due = due;
    it->second.Toggle = std::move(toggle);
    FQueue.insert({due, owner});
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
    FQueue.erase({it->second.Due, owner});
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
    // The owners due, taken out first: a toggle may start or stop others.
    std::vector<std::pair<std::int64_t, const void*>> due;
    for (auto it = FQueue.begin(); it != FQueue.end() && it->first <= limit; ++it) {
        due.push_back(*it);
    }
    for (const auto& [when, owner] : due) {
        FQueue.erase({when, owner});
        // The next toggle in the owner's own phase, past this wake-up and
        // its slack: a missed toggle is skipped, none is made twice.
        std::int64_t next = when + IntervalMs;
        if (next <= limit) {
            next += ((limit - next) / IntervalMs + 1) * IntervalMs;
        }
        FOwners[owner].Due = next;
        FQueue.insert({next, owner});
    }
    for (const auto& entry : due) {
        const auto it = FOwners.find(entry.second);
        if (it != FOwners.end() && it->second.Toggle) {
            // A copy: the toggle may stop its own owner.
            const std::function<void()> toggle = it->second.Toggle;
            toggle();
        }
    }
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
