#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/tick_clock.h"
#include "platform/event.h"
#include "platform/export.h"

namespace quillan::foundation {

using TOnTimerEvent = std::function<void()>;

// Interval timer: calls OnTimer on its own thread every Duration ms without a new
// ResetTimer. Created suspended: set the events, ResetTimer, then Start.
class QUILLAN_API TTimerThread {
public:
    using TNotifyEvent = std::function<void(TTimerThread* Sender)>;

    explicit TTimerThread(std::string Name = "TimerThread", TTickClock& Clock = TTickClock::Default());
    ~TTimerThread();
    TTimerThread(const TTimerThread&) = delete;
    TTimerThread& operator=(const TTimerThread&) = delete;

    void Start();
    // Duration <= 0: no period. RunNow: call OnTimer once at the next wake-up. The
    // current wait restarts, so the next periodic call is a full Duration away.
    void ResetTimer(int Duration, bool RunNow);
    void Cancel();
    // Ends and waits for the thread; a second call, or one on a never-started timer,
    // returns at once.
    void Shutdown();

    int Duration() const { return FDuration.load(); }
    bool Terminated() const { return FTerminated.load(); }

    TOnTimerEvent OnTimer;
    TNotifyEvent OnThreadStart;
    TNotifyEvent OnThreadStop;

private:
    void Execute();
    void CallOnTimer();

    std::string FName;
    platform::TEvent FEvent;
    std::atomic<int> FDuration{0};
    std::atomic<bool> FRunNow{false};
    std::atomic<bool> FTerminated{false};
    std::mutex FStateLock;  // Start against Shutdown
    std::thread FThread;
};

}  // namespace quillan::foundation
