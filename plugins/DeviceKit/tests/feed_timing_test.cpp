// Stale/fresh monitor, change throttle and the reconnect monitor's schedules and log
// policies, on a fake clock.
#include "plugins/DeviceKit/feed_timing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "plugins/DeviceKit/reconnect_monitor.h"

namespace quillan::plugins::device {
namespace {

TEST(FeedTiming, StaleAndFreshAreReportedOnce) {
  TStaleMonitor stale(3000);
  stale.Reset(1000);
  EXPECT_TRUE(stale.Stale());
  EXPECT_FALSE(stale.Check(9000));     // already stale
  EXPECT_TRUE(stale.PacketSeen(9000));   // fresh
  EXPECT_FALSE(stale.PacketSeen(9100));
  EXPECT_FALSE(stale.Check(12100));    // not more than 3000
  EXPECT_TRUE(stale.Check(12101));
  EXPECT_FALSE(stale.Check(20000));
}

TEST(FeedTiming, ThrottleReportsChangesAndUnchangedEveryInterval) {
  TChangeThrottle throttle(500);
  EXPECT_TRUE(throttle.ShouldReport(false, 0));  // "none yet" is not time 0
  EXPECT_FALSE(throttle.ShouldReport(false, 100));
  EXPECT_TRUE(throttle.ShouldReport(true, 200));
  EXPECT_FALSE(throttle.ShouldReport(false, 700));
  EXPECT_TRUE(throttle.ShouldReport(false, 701));
}

// Runs a monitor on a fake clock and records what it does.
struct TMonitorRun {
  platform::TFakeTickClock Clock;
  std::mutex Lock;
  std::vector<std::int64_t> Attempts;
  std::vector<int> FailureLines;
  std::vector<int> CheckLines;
  std::atomic<bool> Peer{false};
  std::atomic<bool> Connected{false};
  std::atomic<int> OnConnect{0};
  std::unique_ptr<TReconnectMonitor> Monitor;

  explicit TMonitorRun(TReconnectPolicy Policy, bool HostSet = true) {
    TReconnectHooks hooks;
    hooks.Precondition = [HostSet] { return HostSet; };
    hooks.IsConnected = [this] { return Connected.load(); };
    hooks.Connect = [this](std::string& Error) {
      std::lock_guard lock(Lock);
      Attempts.push_back(Clock.NowMs());
      Error = "refused";
      if (Peer.load()) Connected.store(true);
      return Peer.load();
    };
    hooks.OnConnected = [this] { ++OnConnect; };
    hooks.LogFailure = [this](const std::string&, int Failed) {
      std::lock_guard lock(Lock);
      FailureLines.push_back(Failed);
    };
    hooks.LogCheck = [this](int Check) {
      std::lock_guard lock(Lock);
      CheckLines.push_back(Check);
    };
    Monitor = std::make_unique<TReconnectMonitor>(Policy, std::move(hooks), Clock, [](std::int64_t) { return 400; });
    Monitor->Start();
  }
  // Lets the monitor finish Checks checks, advancing the clock between them.
  void RunChecks(int Checks) {
    for (int i = 0; i < 100000 && Monitor->Checks() < Checks; ++i) {
      // Wait until the monitor waits (it reads the clock in its wait), then move time on.
      const auto reads = Clock.Reads();
      // A loaded machine (sanitizers, parallel tests) can keep the monitor away for a while;
      // moving time on before it reads would stretch the gap under test.
      for (int j = 0; j < 25000 && Clock.Reads() == reads; ++j) std::this_thread::sleep_for(std::chrono::microseconds(200));
      Clock.Advance(100);
    }
  }
};

TEST(ReconnectMonitor, ChecksAtOnceThenEveryBasePlusJitter) {
  TReconnectPolicy policy;
  policy.BaseMs = 3500;
  policy.JitterMs = 1000;
  policy.EveryNth = 6;  // failure lines at checks 1, 7, 13, ...
  TMonitorRun run(policy);
  const std::int64_t start = run.Clock.NowMs();
  run.RunChecks(14);
  run.Monitor->Stop();
  std::lock_guard lock(run.Lock);
  ASSERT_GE(run.Attempts.size(), 14u);
  EXPECT_EQ(run.Attempts[0], start);
  for (std::size_t i = 1; i < 14; ++i) {
    const std::int64_t gap = run.Attempts[i] - run.Attempts[i - 1];
    // 3500 + the fixed random 400, give or take the test's 100 ms steps: far from both 3500
    // (no jitter) and 4500 (the whole jitter range).
    EXPECT_GE(gap, 3900);
    EXPECT_LT(gap, 4300);
  }
  EXPECT_EQ(std::vector<int>(run.FailureLines.begin(), run.FailureLines.begin() + 3), (std::vector<int>{1, 7, 13}));
}

TEST(ReconnectMonitor, OncePerIntervalCheckLinesPreconditionAndConnect) {
  TReconnectPolicy policy;
  policy.BaseMs = 1000;
  policy.FailureLog = TFailureLog::flOncePer;
  policy.OncePerMs = 300000;
  policy.CheckLogEveryNth = 6;
  TMonitorRun run(policy);
  run.RunChecks(12);
  run.Peer.store(true);  // the peer comes late
  run.RunChecks(16);
  run.Monitor->Stop();
  std::lock_guard lock(run.Lock);
  EXPECT_EQ(run.FailureLines, std::vector<int>{1});
  EXPECT_EQ(std::vector<int>(run.CheckLines.begin(), run.CheckLines.begin() + 2), (std::vector<int>{6, 12}));
  EXPECT_EQ(run.OnConnect.load(), 1);  // connected once, then only checked

  TReconnectPolicy never;
  never.FailureLog = TFailureLog::flNever;
  TMonitorRun noHost(never, false);
  noHost.RunChecks(3);
  noHost.Monitor->Stop();
  std::lock_guard noHostLock(noHost.Lock);
  EXPECT_TRUE(noHost.Attempts.empty());  // no host: no attempt
}

TEST(ReconnectMonitor, StopWakesTheWait) {
  TReconnectPolicy policy;
  policy.BaseMs = 24 * 3600 * 1000;
  TReconnectMonitor monitor(policy, {}, platform::TTickClock::Default());
  monitor.Start();
  for (int i = 0; i < 1000 && monitor.Checks() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  monitor.Stop();  // returns although the wait has a day left
  EXPECT_EQ(monitor.Checks(), 1);
}

}  // namespace
}  // namespace quillan::plugins::device
