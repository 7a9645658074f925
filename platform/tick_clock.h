#pragma once

#include <atomic>
#include <cstdint>

#include "platform/export.h"

namespace quillan::platform {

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

}  // namespace quillan::platform
