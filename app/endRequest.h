#pragma once
// A request to end the run that comes on another thread than the one that
// runs it, and that may have to wait until the run has let go of what it
// holds. On Windows the console's control handler runs on a thread of its
// own: Ctrl+C and Ctrl+Break only ask (the run sees Requested() at its next
// task cycle), while the console closing, a log-off or a shut-down end the
// process as soon as the handler returns, so the handler waits (bounded)
// until the run says Released().

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

class TEndRequest {
public:
    // From any thread: the run is asked to end. With a wait above zero,
    // blocks until Released() (also one before the request) or until the
    // time is up; gives true when released in time. Without a wait, gives
    // whether the run had been released already.
    bool Request(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    // True once Request has been called (from the thread of the run, each
    // task cycle).
    bool Requested() const;
    // From the thread of the run, when everything it held is let go: wakes a
    // waiting Request.
    void Released();
    // wake is called on the requesting thread, under the request's lock, at
    // each Request while it is set, so that a run waiting in an event loop
    // hears the request at once (wake may only do what is safe from another
    // thread); an empty one (the default) calls nothing. Setting it waits
    // for a call under way: once set empty, wake is not called again.
    void SetWake(std::function<void()> wake);

private:
    mutable std::mutex FMutex;
    std::condition_variable FReleasedChanged;
    bool FRequested = false;
    bool FReleased = false;
    std::function<void()> FWake;
};
