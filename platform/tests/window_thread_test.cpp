#include "platform/window_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

using quillan::platform::TWindowThread;
using namespace std::chrono_literals;

namespace {

// Runs the loop on a thread of its own, as the main thread does in the program.
struct TLoop {
  TWindowThread Window;
  std::thread Thread;
  std::future<int> Result;
  TLoop() {
    std::packaged_task<int()> run([this] { return Window.Run(); });
    Result = run.get_future();
    Thread = std::thread(std::move(run));
  }
  ~TLoop() {
    Window.Quit();
    Thread.join();
  }
};

}  // namespace

TEST(WindowThread, PostsRunInOrderOnTheLoopThreadAndSendWaits) {
  TLoop loop;
  std::vector<int> order;
  std::thread::id ranOn;
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(loop.Window.Post([&, i] { order.push_back(i); }));
  ASSERT_TRUE(loop.Window.Post([] { throw std::runtime_error("dropped"); }));
  ASSERT_TRUE(loop.Window.Send([&] {
    ranOn = std::this_thread::get_id();
    EXPECT_TRUE(loop.Window.IsWindowThread());
    // A send from the window thread itself runs at once instead of waiting for itself.
    bool inner = false;
    EXPECT_TRUE(loop.Window.Send([&] { inner = true; }));
    EXPECT_TRUE(inner);
  }));
  EXPECT_EQ(ranOn, loop.Thread.get_id());
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  EXPECT_FALSE(loop.Window.IsWindowThread());
}

TEST(WindowThread, QuitReleasesWaitingSendersAndRefusesLaterWork) {
  TLoop loop;
  std::atomic<bool> blockEntered{false}, release{false};
  ASSERT_TRUE(loop.Window.Post([&] {
    blockEntered = true;
    for (int i = 0; i < 5000 && !release; ++i) std::this_thread::sleep_for(1ms);
  }));
  for (int i = 0; i < 5000 && !blockEntered; ++i) std::this_thread::sleep_for(1ms);
  // This sender waits behind the blocked closure; Quit must release it unrun.
  std::atomic<bool> ran{false};
  auto sender = std::async(std::launch::async, [&] { return loop.Window.Send([&] { ran = true; }); });
  std::this_thread::sleep_for(20ms);
  loop.Window.Quit(7);
  EXPECT_FALSE(sender.get());
  release = true;
  EXPECT_EQ(loop.Result.get(), 7);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(loop.Window.Post([] {}));
  EXPECT_FALSE(loop.Window.Send([] {}));
}

TEST(WindowThread, TimersRepeatUntilKilled) {
  TLoop loop;
  std::atomic<int> ticks{0};
  const auto id = loop.Window.SetTimer(2, [&] { ++ticks; });
  for (int i = 0; i < 5000 && ticks < 3; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_GE(ticks.load(), 3);
  // Killed on the window thread, so no tick can be running while we read the count.
  ASSERT_TRUE(loop.Window.Send([&] { loop.Window.KillTimer(id); }));
  const int after = ticks;
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(ticks.load(), after);
}
