/*
 * An event that times its waits by a TTickClock; a successful wait clears the signal, so one
 * SetEvent releases one waiter although all are notified.
 */
#include "foundation/tick_clock.h"

#include <algorithm>
#include <chrono>

namespace quillan::foundation {

int64_t TTickClock::NowMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TTickClock& TTickClock::Default() {
    static TTickClock clock;
    return clock;
}

void TClockEvent::SetEvent() {
    {
        std::lock_guard lock(FMutex);
        FSignalled = true;
    }
    FCond.notify_all();
}

void TClockEvent::ResetEvent() {
    std::lock_guard lock(FMutex);
    FSignalled = false;
}

bool TClockEvent::WaitFor(int64_t TimeoutMs) {
    if (TimeoutMs < 0) {
        std::unique_lock lock(FMutex);
        FCond.wait(lock, [this] { return FSignalled; });
        FSignalled = false;
        return true;
    }
    return WaitUntil(FClock->NowMs() + TimeoutMs);
}

bool TClockEvent::WaitUntil(int64_t DeadlineMs) {
    std::unique_lock lock(FMutex);
    for (;;) {
        if (FSignalled) {
            FSignalled = false;
            return true;
        }
        const int64_t now = FClock->NowMs();
        if (now >= DeadlineMs) return false;
        // Sliced so that FClock is read again during a long wait: 250 ms left with a limit of 100
        // gives slices of 100, 100 and 50 if the clock keeps real time. The signal is tested
        // before the deadline, so it wins even with a timeout of 0.
        const int64_t slice = std::min(DeadlineMs - now, FClock->MaxWaitSliceMs());
        FCond.wait_for(lock, std::chrono::milliseconds(slice));
    }
}

}  // namespace quillan::foundation
