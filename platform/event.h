#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/export.h"
#include "platform/tick_clock.h"

namespace quillan::platform {

// An event over a condition variable. Auto-reset: one waiter is released per Set and the
// event clears itself as it releases it. Manual-reset: stays set, releasing every waiter,
// until Reset. Setting an event that is already set changes nothing (signals do not count).
// Timed waits are measured on Clock, so a test can let a time-out pass by advancing a
// TFakeTickClock instead of sleeping.
class QUILLAN_API TEvent {
 public:
  explicit TEvent(bool ManualReset = false, bool InitialState = false, TTickClock& Clock = TTickClock::Default());
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;

  // Waits without time limit.
  void Wait();
  // Waits at most Timeout on the clock (a negative one only looks); True when the event
  // was set (and, auto-reset, taken).
  bool WaitFor(std::chrono::milliseconds Timeout);
  // Waits until set or the clock reaches DeadlineMs.
  bool WaitUntil(int64_t DeadlineMs);
  TTickClock& Clock() const { return *FClock; }

 private:
  bool Take();  // with FLock held: True when signalled, clearing an auto-reset event

  mutable std::mutex FLock;
  std::condition_variable FCondition;
  TTickClock* const FClock;
  const bool FManualReset;
  bool FSignalled;
};

}  // namespace quillan::platform
