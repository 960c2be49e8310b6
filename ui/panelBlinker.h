#pragma once
// One timer for the highlight of every device panel that waits for the
// operator's start, instead of one timer per panel. Each panel keeps its own
// phase: its toggle is called IntervalMs after Start, and every IntervalMs
// from then on, until Stop. Toggles that fall within SlackMs of each other
// are made in one wake-up (panels that reached the waiting state in the same
// task cycle blink together). The timer runs only while at least one panel
// blinks; a toggle that was missed (the event loop was held up) is not made
// up for, as with a repeating QTimer. Start, Stop and a wake-up cost
// O(log N) per panel touched, never a walk through every panel.
//
// The main window owns it and hands it to the panels; a panel stops itself
// when it is freed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class TPanelBlinker : public QObject {
    Q_OBJECT

public:
    // The time between two toggles of one panel.
    static constexpr int IntervalMs = 500;
    // Toggles due this much after a wake-up are made at that wake-up.
    static constexpr int SlackMs = 25;

    explicit TPanelBlinker(QObject* parent = nullptr);

    // owner blinks from now on: toggle is called every IntervalMs, the first
    // time IntervalMs from now. An owner that blinks already starts its
    // phase again, with the new toggle.
    void Start(const void* owner, std::function<void()> toggle);
    // owner blinks no more (nothing for an owner that does not blink).
    void Stop(const void* owner);
    bool Blinks(const void* owner) const { return FOwners.count(owner) != 0; }
    // How many owners blink.
    std::size_t Count() const { return FOwners.size(); }
    // True while the one timer runs (exactly while Count() > 0).
    bool IsActive() const { return FTimer->isActive(); }

    // The clock of the due times, in milliseconds; a steady clock unless a
    // test sets another (before the first Start).
    using TClock = std::function<std::int64_t()>;
    void SetClock(TClock clock) { FNow = std::move(clock); }
    // What the timer's wake-up does: toggles every owner due by now (and
    // within SlackMs), once each, and sets the timer for the next one.
    // Public so that a test can step its own clock.
    void Wake();

private:
    struct TOwner {
        std::int64_t Due = 0; // the next toggle, in ms of FClock
        std::function<void()> Toggle;
    };
    // A queue entry: (due, the owner's entry in FOwners; its address stays
    // put while the owner blinks), so that a wake-up looks nothing up.
    using TEntry = std::pair<std::int64_t, TOwner*>;

    std::int64_t Now() const { return FNow ? FNow() : FClock.elapsed(); }
    // Starts the timer for the first toggle due, or stops it with none.
    void Schedule();

    QElapsedTimer FClock;
    TClock FNow;
    QTimer* FTimer = nullptr;
    std::unordered_map<const void*, TOwner> FOwners;
    std::set<TEntry> FQueue; // earliest first
    // Owners stopped by a toggle during a wake-up: their entries are gone,
    // and the wake-up's list of toggles leaves them out.
    bool FWaking = false;
    std::vector<const TOwner*> FStoppedWhileWaking;
    std::int64_t FScheduledFor = -1; // the due time the timer waits for; -1: none
};
