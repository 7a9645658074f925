#include "platform/window_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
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

// A loop of another kind drives the queue: this one stands in for the toolkit's. It sleeps
// until woken or until the next timer is due, then calls ProcessPending, as the windowed
// server's loop does.
TEST(WindowThread, AForeignLoopDrivesPostsSendsTimersAndQuit) {
  TWindowThread window;
  std::mutex lock;
  std::condition_variable woken;
  int wakes = 0;
  std::thread::id loopThread;
  std::vector<int> order;
  std::atomic<int> ticks{0};
  std::promise<void> attached;
  std::thread loop([&] {
    window.Attach([&] {
      std::lock_guard l(lock);
      ++wakes;
      woken.notify_all();
    });
    loopThread = std::this_thread::get_id();
    attached.set_value();
    // Bounded: the test quits the window long before this runs out.
    for (int i = 0; i < 100000 && !window.Quitting(); ++i) {
      {
        std::unique_lock l(lock);
        const auto due = window.NextTimerDue();
        const auto until = due ? std::min(*due, std::chrono::steady_clock::now() + 100ms)
                               : std::chrono::steady_clock::now() + 100ms;
        woken.wait_until(l, until, [&] { return wakes > 0; });
        wakes = 0;
      }
      window.ProcessPending();
    }
  });
  attached.get_future().wait();
  EXPECT_FALSE(window.IsWindowThread());
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(window.Post([&, i] { order.push_back(i); }));
  std::thread::id ranOn;
  ASSERT_TRUE(window.Send([&] {
    ranOn = std::this_thread::get_id();
    // A nested loop (a modal dialog) processing again keeps the order and never waits on itself.
    window.Post([&] { order.push_back(100); });
    window.ProcessPending();
    bool inner = false;
    EXPECT_TRUE(window.Send([&] { inner = true; }));
    EXPECT_TRUE(inner);
  }));
  EXPECT_EQ(ranOn, loopThread);
  ASSERT_EQ(order.size(), 21u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  EXPECT_EQ(order.back(), 100);

  // A timer set from another thread wakes the loop, which then sleeps until it is due.
  const auto id = window.SetTimer(3, [&] { ++ticks; });
  for (int i = 0; i < 5000 && ticks < 3; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_GE(ticks.load(), 3);
  window.KillTimer(id);

  window.Quit(5);
  loop.join();
  EXPECT_EQ(window.ExitCode(), 5);
  EXPECT_FALSE(window.NextTimerDue().has_value());
  EXPECT_FALSE(window.Post([] {}));
}

// A closure on the window thread that waits for a thread which itself waits for the window
// thread (stopping connections whose readers send it work): RunAside keeps the window thread's
// queue and timers running meanwhile, so neither waits for good.
TEST(WindowThread, RunAsideKeepsTheWindowThreadRunningWhileItWaits) {
  TLoop loop;
  std::atomic<int> ticks{0};
  const auto timer = loop.Window.SetTimer(1, [&] { ticks.fetch_add(1); });
  std::promise<bool> senderDone;
  std::atomic<bool> senderRan{false};
  std::thread sender;
  std::thread::id asideOn;
  ASSERT_TRUE(loop.Window.Send([&] {
    // The sender's work is queued behind this closure: only a window thread that keeps
    // running its queue lets the sender, and so the wait below, end.
    sender = std::thread([&] { senderDone.set_value(loop.Window.Send([&] { senderRan = true; })); });
    const int ticksBefore = ticks.load();
    loop.Window.RunAside([&] {
      asideOn = std::this_thread::get_id();
      EXPECT_FALSE(loop.Window.IsWindowThread());
      sender.join();
      // Timers keep running too.
      for (int i = 0; i < 2000 && ticks.load() < ticksBefore + 2; ++i) std::this_thread::sleep_for(1ms);
    });
    EXPECT_TRUE(senderRan.load());
    EXPECT_GE(ticks.load(), ticksBefore + 2);
  }));
  EXPECT_TRUE(senderDone.get_future().get());
  EXPECT_NE(asideOn, loop.Thread.get_id());
  loop.Window.KillTimer(timer);
}

TEST(WindowThread, RunAsideOffTheWindowThreadRunsInPlaceAndPassesExceptionsOn) {
  TLoop loop;
  std::thread::id ranOn;
  loop.Window.RunAside([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  ASSERT_TRUE(loop.Window.Send([&] {
    EXPECT_THROW(loop.Window.RunAside([] { throw std::runtime_error("from aside"); }), std::runtime_error);
  }));
  // Quit while a closure waits aside: the wait still ends when the work does, and senders
  // are released meanwhile.
  std::atomic<bool> release{false};
  std::promise<void> entered;
  std::thread waiter([&] {
    loop.Window.Send([&] {
      loop.Window.RunAside([&] {
        entered.set_value();
        while (!release.load()) std::this_thread::sleep_for(1ms);
      });
    });
  });
  entered.get_future().wait();
  loop.Window.Quit();
  EXPECT_FALSE(loop.Window.Send([] {}));
  release = true;
  waiter.join();
}
