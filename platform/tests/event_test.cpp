#include "platform/event.h"

#include <gtest/gtest.h>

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
  event.Set();
  a.join();
  b.join();
  EXPECT_TRUE(event.IsSet());
}

TEST(Event, AutoResetHandsEachSetToOneWaiter) {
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

}  // namespace
}  // namespace quillan::platform
