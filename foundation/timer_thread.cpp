#include "foundation/timer_thread.h"

#include "foundation/guarded_call.h"
#include "foundation/named_thread_start.h"

namespace quillan::foundation {

TTimerThread::TTimerThread(std::string Name, TTickClock& Clock) : FName(std::move(Name)), FEvent(false, false, Clock) {}

TTimerThread::~TTimerThread() {
    Shutdown();
    if (FThread.joinable()) FThread.detach();  // destroyed from its own handler
}

void TTimerThread::Start() {
    std::lock_guard lock(FStateLock);
    if (FThread.joinable() || FTerminated.load()) return;
    FThread = StartNamedThread(FName, [this] { Execute(); });
}

void TTimerThread::ResetTimer(int Duration, bool RunNow) {
    FDuration.store(Duration > 0 ? Duration : 0);
    if (RunNow) FRunNow.store(true);
    FEvent.Set();
}

void TTimerThread::Cancel() {
    FDuration.store(0);
    FEvent.Set();
}

void TTimerThread::Shutdown() {
    std::lock_guard lock(FStateLock);
    if (!FTerminated.exchange(true)) Cancel();
    // Called from its own handler the thread cannot be joined; the destructor does that.
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

void TTimerThread::CallOnTimer() { CallHandler(OnTimer); }

void TTimerThread::Execute() {
    CallHandler(OnThreadStart, this);
    while (!FTerminated.load()) {
        // Taken before the call, so a RunNow requested during the handler is kept.
        if (FRunNow.exchange(false)) CallOnTimer();
        if (FTerminated.load()) break;
        const int duration = FDuration.load();
        if (duration <= 0) {
            FEvent.Wait();
        } else if (!FEvent.WaitFor(std::chrono::milliseconds(duration)) && !FTerminated.load()) {
            CallOnTimer();
        }
    }
    CallHandler(OnThreadStop, this);
}

}  // namespace quillan::foundation
