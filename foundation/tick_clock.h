#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/export.h"

namespace quillan::foundation {

// 64-bit monotonic milliseconds. Components with time-outs take a clock so tests can
// move time forward instead of sleeping.
class QUILLAN_API TTickClock {
public:
    virtual ~TTickClock() = default;
    virtual int64_t NowMs() const;
    // Longest real-time slice a waiter may sleep before looking at NowMs again; a fake
    // clock keeps this short so that advancing it is noticed.
    virtual int64_t MaxWaitSliceMs() const { return INT64_MAX / 4; }
    static TTickClock& Default();
};

// Test clock: stands still until advanced.
class QUILLAN_API TFakeTickClock : public TTickClock {
public:
    explicit TFakeTickClock(int64_t StartMs = 1000000) : FNow(StartMs) {}
    int64_t NowMs() const override {
        FReads.fetch_add(1);
        return FNow.load();
    }
    int64_t MaxWaitSliceMs() const override { return 2; }
    void Advance(int64_t Ms) { FNow.fetch_add(Ms); }
    void Set(int64_t Ms) { FNow.store(Ms); }
    // How often the clock was read: a waiter reads it every slice, so tests can tell
    // that a thread has reached its wait.
    int64_t Reads() const { return FReads.load(); }

private:
    std::atomic<int64_t> FNow;
    mutable std::atomic<int64_t> FReads{0};
};

// Auto-reset event whose timed waits are measured on a TTickClock.
class QUILLAN_API TClockEvent {
public:
    explicit TClockEvent(TTickClock& Clock = TTickClock::Default()) : FClock(&Clock) {}
    void SetEvent();
    void ResetEvent();
    // Waits until set (true, and the event resets) or TimeoutMs passed on the clock
    // (false). A negative time-out waits without limit.
    bool WaitFor(int64_t TimeoutMs);
    // Waits until set or the clock reaches DeadlineMs.
    bool WaitUntil(int64_t DeadlineMs);
    TTickClock& Clock() const { return *FClock; }

private:
    TTickClock* FClock;
    std::mutex FMutex;
    std::condition_variable FCond;
    bool FSignalled = false;
};

}  // namespace quillan::foundation
