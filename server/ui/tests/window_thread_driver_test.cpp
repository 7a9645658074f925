// The toolkit's loop on the main thread drives the window thread, as the windowed server
// runs: work from other threads runs there in order, sends wait for it, timers fire, a
// nested loop (a modal dialog) keeps serving, and the window thread's Quit ends the loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <thread>
#include <vector>

#include "controls/tests/widget_test_support.h"
#include "platform/window_thread.h"
#include "server/ui/window_thread_driver.h"

namespace quillan::server::ui {
namespace {

TEST(WindowThreadDriver, TheToolkitsLoopRunsPostsSendsTimersAndEndsOnQuit) {
  controls::testing::App();
  platform::TWindowThread window;
  std::vector<int> order;
  ASSERT_TRUE(window.Post([&] { order.push_back(-1); }));  // queued before the loop takes over
  TWindowThreadDriver driver(window);
  EXPECT_TRUE(window.IsWindowThread());
  const auto mainThread = std::this_thread::get_id();

  std::atomic<bool> sendRanOnMain{false}, nestedSendDone{false};
  std::atomic<int> ticks{0};
  std::thread other([&] {
    for (int i = 0; i < 20; ++i) window.Post([&, i] { order.push_back(i); });
    // The sender waits until the loop has run it, on the main thread.
    EXPECT_TRUE(window.Send([&] {
      sendRanOnMain = std::this_thread::get_id() == mainThread;
      // A send from the window thread itself runs at once.
      bool inner = false;
      EXPECT_TRUE(window.Send([&] { inner = true; }));
      EXPECT_TRUE(inner);
    }));
    // While a closure runs a nested loop, sends from here are still served by it.
    std::atomic<bool> nestedRunning{false};
    window.Post([&] {
      QEventLoop nested;
      nestedRunning = true;
      QTimer poll;
      QObject::connect(&poll, &QTimer::timeout, [&] {
        if (nestedSendDone) nested.quit();
      });
      poll.start(1);
      nested.exec();
    });
    for (int i = 0; i < 5000 && !nestedRunning; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(window.Send([] {}));
    nestedSendDone = true;
    // A timer set from here fires on the loop; its third tick quits with 9.
    window.SetTimer(2, [&] {
      if (++ticks == 3) window.Quit(9);
    });
  });
  // A guard, not a measure: a broken driver ends the test instead of hanging it.
  QTimer::singleShot(20000, [] { QCoreApplication::exit(-1); });
  const int code = QCoreApplication::exec();
  other.join();

  EXPECT_EQ(code, 9);
  EXPECT_EQ(ticks.load(), 3);
  EXPECT_TRUE(sendRanOnMain);
  ASSERT_EQ(order.size(), 21u);
  for (int i = 0; i < 21; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i - 1);
  EXPECT_FALSE(window.Post([] {}));
}

}  // namespace
}  // namespace quillan::server::ui
