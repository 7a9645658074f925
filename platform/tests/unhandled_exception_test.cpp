/*
 * Follows exceptions that escape from window tasks, timers and threads to the process-wide hook. A
 * probe installs the hook for its lifetime and records each report under a lock, since reports
 * come from other threads. The tests compare the recorded list, which also shows that the window
 * loop and the reporting thread carry on afterwards.
 */
#include "platform/unhandled_exception.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_support.h"
#include "platform/window_thread.h"

namespace quillan::platform {
namespace {

// Collects what reaches the hook as "<thread>|<message>".
class THookProbe {
 public:
  THookProbe() {
    SetUnhandledExceptionHook([this](std::exception_ptr Exception, std::string_view Thread) {
      std::string message;
      try {
        std::rethrow_exception(Exception);
      } catch (const std::exception& e) {
        message = e.what();
      }
      std::lock_guard lock(FLock);
      // Recorded before the throw below, so the report that makes the hook fail is still seen.
      FSeen.push_back(std::string(Thread) + "|" + message);
      if (message == "hook throws") throw std::logic_error("dropped");
    });
  }
  // The hook captures this object and must be gone before its members are.
  ~THookProbe() { SetUnhandledExceptionHook(nullptr); }
  std::vector<std::string> Seen() {
    std::lock_guard lock(FLock);
    return FSeen;
  }
  // Bounded: true once Count reports arrived.
  bool WaitFor(size_t Count) {
    for (int i = 0; i < 1000 && Seen().size() < Count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return Seen().size() >= Count;
  }

 private:
  std::mutex FLock;
  std::vector<std::string> FSeen;
};

TEST(UnhandledException, WindowTasksAndTimersReportWhatEscapesAndTheLoopGoesOn) {
  THookProbe probe;
  TWindowThread window;
  std::thread loop([&] { window.Run(); });
  ASSERT_TRUE(window.Post([] { throw std::runtime_error("task"); }));
  ASSERT_TRUE(window.Send([] { throw std::runtime_error("sent"); }));  // the sender is released
  std::mutex lock;
  TWindowThread::TTimerId id = 0;
  {
    // The timer may fire before SetTimer's result is stored in id. Holding the lock over the
    // assignment makes the callback wait until it can read the right id.
    std::lock_guard guard(lock);
    id = window.SetTimer(1, [&] {
      std::lock_guard inner(lock);
      // Killed before the throw, which would skip anything after it; a timer left running would
      // add further "|timer" entries to the list.
      window.KillTimer(id);
      throw std::runtime_error("timer");
    });
  }
  ASSERT_TRUE(probe.WaitFor(3));
  bool after = false;
  // Send returns after the task has run, so this proves that the loop survived all three
  // exceptions and that after can be read without a lock.
  EXPECT_TRUE(window.Send([&] { after = true; }));
  EXPECT_TRUE(after);
  window.Quit();
  loop.join();
  EXPECT_EQ(probe.Seen(), (std::vector<std::string>{"|task", "|sent", "|timer"}));
}

TEST(UnhandledException, ThreadsAreDescribedByNameAndIdAndAThrowingHookIsHarmless) {
  THookProbe probe;
  pid_t id = 0;
  std::thread([&] {
    SetCurrentThreadName("Reporter");
    id = CurrentThreadId();
    try {
      throw std::runtime_error("body");
    } catch (...) {
      ReportThreadException(std::current_exception());
      // A given name replaces the thread's own, which the kernel limits to 15 bytes; the id is
      // still added.
      ReportThreadException(std::current_exception(), "Reporter of a longer name");
    }
    try {
      throw std::runtime_error("hook throws");
    } catch (...) {
      // No thread is described here, so the entry starts with "|". If the hook's own exception
      // came out of this call, it would leave the thread function and terminate the process.
      ReportUnhandledException(std::current_exception());
    }
  }).join();
  const std::string suffix = " (ID " + std::to_string(id) + ")|body";
  EXPECT_EQ(probe.Seen(), (std::vector<std::string>{"Reporter" + suffix, "Reporter of a longer name" + suffix,
                                                    "|hook throws"}));
}

}  // namespace
}  // namespace quillan::platform
