/*
 * Keeps an outgoing connection up from one thread that runs Check, waits and repeats until Stop.
 * Check leaves early while the precondition fails or a connection stands; otherwise it calls
 * Connect and then reports success or counts the failure. The hooks run on that thread, which
 * alone uses the failure count and log time.
 */
#include "plugins/DeviceKit/reconnect_monitor.h"

#include <random>

#include "platform/thread_support.h"

namespace quillan::plugins::device {

namespace {

std::int64_t SystemRandom(std::int64_t Range) {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  // Both bounds are inclusive, hence Range - 1; Range must be at least 1, and Execute asks only
  // when JitterMs is positive.
  return std::uniform_int_distribution<std::int64_t>(0, Range - 1)(engine);
}

}  // namespace

TReconnectMonitor::TReconnectMonitor(TReconnectPolicy Policy, TReconnectHooks Hooks, platform::TTickClock& Clock,
                                     TRandom Random)
    : FPolicy(Policy),
      FHooks(std::move(Hooks)),
      FClock(Clock),
      FRandom(Random ? std::move(Random) : TRandom(SystemRandom)),
      FWake(false, false, Clock) {}

TReconnectMonitor::~TReconnectMonitor() { Stop(); }

void TReconnectMonitor::Start() {
  if (FThread.joinable()) return;
  FTerminated.store(false);
  FThread = std::thread([this] {
    platform::SetCurrentThreadName("DeviceReconnect");
    Execute();
  });
}

void TReconnectMonitor::Stop() {
  // The flag is set before the event, so the woken loop sees it and ends.
  FTerminated.store(true);
  FWake.Set();
  // A hook may call Stop: a thread cannot join itself, so the loop then ends after the current
  // check.
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

void TReconnectMonitor::Execute() {
  while (!FTerminated.load()) {
    try {
      Check();
    } catch (...) {
    }
    const std::int64_t wait = FPolicy.BaseMs + (FPolicy.JitterMs > 0 ? FRandom(FPolicy.JitterMs) : 0);
    FWake.WaitFor(std::chrono::milliseconds(wait));
  }
}

void TReconnectMonitor::Check() {
  const int check = ++FChecks;
  if (FPolicy.CheckLogEveryNth > 0 && check % FPolicy.CheckLogEveryNth == 0 && FHooks.LogCheck) FHooks.LogCheck(check);
  if (FHooks.Precondition && !FHooks.Precondition()) return;
  if (FHooks.IsConnected && FHooks.IsConnected()) return;
  std::string error;
  if (FHooks.Connect && FHooks.Connect(error)) {
    FFailures = 0;
    if (FHooks.OnConnected) FHooks.OnConnected();
    return;
  }
  const int failed = ++FFailures;
  bool log = false;
  switch (FPolicy.FailureLog) {
    // With EveryNth 3, failures 1, 4 and 7 are logged; a successful connect restarts the count.
    case TFailureLog::flEveryNth: log = FPolicy.EveryNth <= 1 || (failed - 1) % FPolicy.EveryNth == 0; break;
    case TFailureLog::flOncePer: {
      const std::int64_t now = FClock.NowMs();
      log = !FLastFailureLog || now - *FLastFailureLog >= FPolicy.OncePerMs;
      if (log) FLastFailureLog = now;
      break;
    }
    case TFailureLog::flNever: break;
  }
  if (log && FHooks.LogFailure) FHooks.LogFailure(error, failed);
}

}  // namespace quillan::plugins::device
