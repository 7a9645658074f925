/*
 * Exercises an event that threads wait on, in its two modes: auto-reset, where a successful wait
 * consumes the signal, and manual-reset, where the signal stays until Reset. Zero-length waits
 * serve as probes of the state, and threads show how waiters are woken. Timed waits run on a fake
 * clock handed to the constructor, so the test decides when a timeout is due.
 */
#include "platform/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace quillan::platform {
namespace {

using std::chrono::milliseconds;

TEST(Event, AutoResetReleasesOneWaitPerSet) {
  TEvent event;
  EXPECT_FALSE(event.WaitFor(milliseconds(0)));
  event.Set();
  event.Set();  // signals do not count up
  EXPECT_TRUE(event.WaitFor(milliseconds(0)));
  EXPECT_FALSE(event.WaitFor(milliseconds(0)));
  // The second argument makes the event start out set; the Wait returns at once and takes that
  // signal.
  TEvent initially(false, true);
  EXPECT_TRUE(initially.IsSet());
  initially.Wait();
  EXPECT_FALSE(initially.IsSet());
}

TEST(Event, ManualResetStaysSetUntilReset) {
  TEvent event(true);
  event.Set();
  EXPECT_TRUE(event.WaitFor(milliseconds(0)));
  EXPECT_TRUE(event.WaitFor(milliseconds(0)));
  event.Wait();
  event.Reset();
  EXPECT_FALSE(event.WaitFor(milliseconds(0)));
}

TEST(Event, SetFromAnotherThreadWakesEveryManualWaiter) {
  TEvent event(true);
  std::thread a([&] { event.Wait(); });
  std::thread b([&] { event.Wait(); });
  // Set may come before either thread has reached its Wait. Both still get through, because a
  // manual event stays set.
  event.Set();
  a.join();
  b.join();
  EXPECT_TRUE(event.IsSet());
}

TEST(Event, AutoResetHandsEachSetToOneWaiter) {
  // Two auto-reset events pass the turn back and forth. The ack must be awaited before the next
  // Set, or two Sets could merge into one signal and leave the worker waiting. The handover also
  // orders the accesses to the plain int runs.
  TEvent go, ack;
  int runs = 0;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) {
      go.Wait();
      ++runs;
      ack.Set();
    }
  });
  for (int i = 0; i < 3; ++i) {
    go.Set();
    ASSERT_TRUE(ack.WaitFor(milliseconds(10000)));
  }
  worker.join();
  EXPECT_EQ(runs, 3);
  EXPECT_FALSE(go.IsSet());
}

TEST(Event, TimedWaitsRunOnTheEventsClock) {
  TFakeTickClock clock(0);
  TEvent event(false, false, clock);
  // Nothing set and the clock standing still: the wait ends only once time is advanced,
  // however long it takes in real time.
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = event.WaitFor(milliseconds(5000)) ? 1 : 0; });
  // Reads is used as a sign of life: when it has grown by five, the clock has been looked at again
  // and the waiter has still not given up. The loop is bounded at 5000 sleeps so that it cannot
  // hang.
  const int64_t reads = clock.Reads();
  for (int i = 0; i < 5000 && clock.Reads() < reads + 5; ++i) std::this_thread::sleep_for(milliseconds(1));
  EXPECT_EQ(result.load(), -1);
  // One millisecond short of the 5000 ms timeout; the Advance(1) further down reaches it exactly.
  clock.Advance(4999);
  for (int i = 0; i < 5000 && clock.Reads() < reads + 10; ++i) std::this_thread::sleep_for(milliseconds(1));
  EXPECT_EQ(result.load(), -1);
  clock.Advance(1);
  waiter.join();
  EXPECT_EQ(result.load(), 0);

  // A Set wakes a clocked wait at once, and a deadline already passed only looks.
  std::thread setter([&] { event.Set(); });
  // The fake clock never gets to this deadline, so only the Set can end the wait.
  EXPECT_TRUE(event.WaitUntil(INT64_MAX));
  setter.join();
  EXPECT_FALSE(event.WaitUntil(clock.NowMs()));
  event.Set();
  // A negative timeout still takes a signal that is already there.
  EXPECT_TRUE(event.WaitFor(milliseconds(-1)));
  EXPECT_EQ(&event.Clock(), &clock);
}

}  // namespace
}  // namespace quillan::platform
