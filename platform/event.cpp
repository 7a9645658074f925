#include "platform/event.h"

namespace quillan::platform {

TEvent::TEvent(bool ManualReset, bool InitialState) : FManualReset(ManualReset), FSignalled(InitialState) {}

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

void TEvent::Wait() {
  std::unique_lock<std::mutex> guard(FLock);
  FCondition.wait(guard, [this] { return FSignalled; });
  if (!FManualReset) FSignalled = false;
}

bool TEvent::WaitFor(std::chrono::milliseconds Timeout) {
  std::unique_lock<std::mutex> guard(FLock);
  if (!FCondition.wait_for(guard, Timeout, [this] { return FSignalled; })) return false;
  if (!FManualReset) FSignalled = false;
  return true;
}

}  // namespace quillan::platform
