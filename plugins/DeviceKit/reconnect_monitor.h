#pragma once

// The connection monitor of the device sources that connect out: a thread that checks at
// once, then every Base + random(Jitter) ms, connects when the host precondition holds and
// no connection stands, runs the on-connect action after a connect, and logs failures by
// the plug-in's policy. Stop wakes it from its wait and joins it. Waits run on the
// injectable clock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/event.h"
#include "platform/export.h"
#include "platform/tick_clock.h"

namespace quillan::plugins::device {

enum class TFailureLog : std::uint8_t {
  flEveryNth,  // failed checks 1, 1 + N, 1 + 2N, ...
  flOncePer,   // at most once per OncePerMs
  flNever,
};

struct TReconnectPolicy {
  std::int64_t BaseMs = 2500;
  std::int64_t JitterMs = 0;  // random(JitterMs) is added to each wait
  TFailureLog FailureLog = TFailureLog::flEveryNth;
  int EveryNth = 1;
  std::int64_t OncePerMs = 0;
  int CheckLogEveryNth = 0;  // a check line every Nth check; 0: none
};

struct TReconnectHooks {
  std::function<bool()> Precondition;  // e.g. a host is set; none: always
  std::function<bool()> IsConnected;
  std::function<bool(std::string& Error)> Connect;
  std::function<void()> OnConnected;
  std::function<void(const std::string& Error, int FailedCheck)> LogFailure;
  std::function<void(int Check)> LogCheck;
};

class QUILLAN_API TReconnectMonitor {
 public:
  // Random(n): a number in [0, n); tests fix it.
  using TRandom = std::function<std::int64_t(std::int64_t)>;

  TReconnectMonitor(TReconnectPolicy Policy, TReconnectHooks Hooks,
                    platform::TTickClock& Clock = platform::TTickClock::Default(), TRandom Random = {});
  ~TReconnectMonitor();
  TReconnectMonitor(const TReconnectMonitor&) = delete;
  TReconnectMonitor& operator=(const TReconnectMonitor&) = delete;

  void Start();
  void Stop();
  // Checks done so far (tests).
  int Checks() const { return FChecks.load(); }

 private:
  void Execute();
  void Check();

  TReconnectPolicy FPolicy;
  TReconnectHooks FHooks;
  platform::TTickClock& FClock;
  TRandom FRandom;
  platform::TEvent FWake;
  std::atomic<bool> FTerminated{false};
  std::thread FThread;
  std::atomic<int> FChecks{0};
  int FFailures = 0;
  std::optional<std::int64_t> FLastFailureLog;
};

}  // namespace quillan::plugins::device
