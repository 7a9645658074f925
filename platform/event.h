#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/export.h"

namespace quillan::platform {

// An event over a condition variable. Auto-reset: one waiter is released per Set and the
// event clears itself as it releases it. Manual-reset: stays set, releasing every waiter,
// until Reset. Setting an event that is already set changes nothing (signals do not count).
class QUILLAN_API TEvent {
 public:
  explicit TEvent(bool ManualReset = false, bool InitialState = false);
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;

  // Waits without time limit.
  void Wait();
  // Waits at most Timeout; True when the event was set (and, auto-reset, taken).
  bool WaitFor(std::chrono::milliseconds Timeout);

 private:
  mutable std::mutex FLock;
  std::condition_variable FCondition;
  const bool FManualReset;
  bool FSignalled;
};

}  // namespace quillan::platform
