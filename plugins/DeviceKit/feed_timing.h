#pragma once

// Time rules of the device feeds, on the injectable 64-bit clock: the stale/fresh monitor
// and the change throttle. Both are safe to call from the receive thread and a request
// thread at once.

#include <atomic>
#include <cstdint>
#include <limits>

#include "platform/export.h"

namespace quillan::plugins::device {

// Stale once no packet came for longer than StaleMs; fresh again with the next packet.
// Starts stale. Each turn is reported once.
class QUILLAN_API TStaleMonitor {
 public:
  explicit TStaleMonitor(std::int64_t StaleMs) : FStaleMs(StaleMs) {}
  // Stale again, counting from Now (creation, Init).
  void Reset(std::int64_t Now) {
    FLastPacket.store(Now);
    FStale.store(true);
  }
  // A packet arrived: true when the feed was stale (report "fresh" once).
  bool PacketSeen(std::int64_t Now) {
    FLastPacket.store(Now, std::memory_order_relaxed);
    return FStale.load(std::memory_order_relaxed) && FStale.exchange(false);
  }
  // True exactly when the feed turns stale now (report "stale" once).
  bool Check(std::int64_t Now) {
    if (FStale.load(std::memory_order_relaxed) || Now <= FLastPacket.load(std::memory_order_relaxed) + FStaleMs)
      return false;
    return !FStale.exchange(true);
  }
  bool Stale() const { return FStale.load(); }

 private:
  const std::int64_t FStaleMs;
  std::atomic<std::int64_t> FLastPacket{0};
  std::atomic<bool> FStale{true};
};

// Reports every change, and an unchanged feed at most once per IntervalMs.
class QUILLAN_API TChangeThrottle {
 public:
  explicit TChangeThrottle(std::int64_t IntervalMs) : FIntervalMs(IntervalMs) {}
  // True when a report is due now; a report restarts the interval.
  bool ShouldReport(bool Changed, std::int64_t Now) {
    const std::int64_t last = FLastReport.load(std::memory_order_relaxed);
    if (!Changed && last != kNone && Now - last <= FIntervalMs) return false;
    FLastReport.store(Now, std::memory_order_relaxed);
    return true;
  }
  void Reset() { FLastReport.store(kNone); }

 private:
  static constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();  // no report yet
  const std::int64_t FIntervalMs;
  std::atomic<std::int64_t> FLastReport{kNone};
};

}  // namespace quillan::plugins::device
