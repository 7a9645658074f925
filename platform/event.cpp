#include "platform/event.h"

#include <algorithm>

namespace quillan::platform {

namespace {
constexpr int64_t kLongestSliceMs = 24 * 60 * 60 * 1000;
}  // namespace

TEvent::TEvent(bool ManualReset, bool InitialState, TTickClock& Clock)
    : FClock(&Clock), FManualReset(ManualReset), FSignalled(InitialState) {}

void TEvent::Set() {
  // Notified under the lock: a waiter released by this Set may destroy the event as soon
  // as it returns, so Set must be done with it before the waiter can get the lock.
  std::lock_guard<std::mutex> guard(FLock);
  if (FSignalled) return;
  FSignalled = true;
  if (FManualReset)
    FCondition.notify_all();
  else
    FCondition.notify_one();
}

void TEvent::Reset() {
  std::lock_guard<std::mutex> guard(FLock);
  FSignalled = false;
}

bool TEvent::IsSet() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FSignalled;
}

bool TEvent::Take() {
  if (!FSignalled) return false;
  if (!FManualReset) FSignalled = false;
  return true;
}

void TEvent::Wait() {
  std::unique_lock<std::mutex> guard(FLock);
  FCondition.wait(guard, [this] { return FSignalled; });
  Take();
}

bool TEvent::WaitFor(std::chrono::milliseconds Timeout) {
  // Saturated so that a "practically endless" time-out cannot overflow the deadline.
  const int64_t limit = INT64_MAX / 2;
  return WaitUntil(FClock->NowMs() + std::clamp<int64_t>(Timeout.count(), -limit, limit));
}

bool TEvent::WaitUntil(int64_t DeadlineMs) {
  std::unique_lock<std::mutex> guard(FLock);
  for (;;) {
    if (Take()) return true;
    const int64_t now = FClock->NowMs();
    if (now >= DeadlineMs) return false;
    // Capped so the condition variable's own deadline (in nanoseconds) cannot overflow.
    const int64_t slice = std::min({DeadlineMs - now, FClock->MaxWaitSliceMs(), kLongestSliceMs});
    FCondition.wait_for(guard, std::chrono::milliseconds(slice));
  }
}

}  // namespace quillan::platform
