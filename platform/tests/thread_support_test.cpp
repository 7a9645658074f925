/*
 * Checks thread names and priorities, first the cutting of names as a plain string function, then
 * what the kernel reports for live threads. The changes are made inside short-lived threads, so
 * the test's main thread keeps its own name and priority.
 */
#include "platform/thread_support.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <thread>

namespace quillan::platform {
namespace {

TEST(ThreadSupport, NamesAreCutToFifteenBytesOnCharacterBoundaries) {
  // Eight two-byte letters take 16 bytes, so seven (14 bytes) remain. Fourteen letters and a
  // three-byte euro sign make 17, and the sign is dropped whole.
  const struct {
    std::string In, Out;
  } cases[] = {
      {"short", "short"},
      {"exactly15bytes!", "exactly15bytes!"},
      {"HttpDownloaderPool", "HttpDownloaderP"},
      {"\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4", "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4"},
      {"abcdefghijklmn\xE2\x82\xAC", "abcdefghijklmn"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TruncateThreadName(c.In), c.Out) << c.In;
}

TEST(ThreadSupport, NamesReachTheKernel) {
  std::string seen, other;
  std::thread t([&] {
    SetCurrentThreadName("HttpDownloaderPool");
    seen = GetCurrentThreadName();
  });
  t.join();
  EXPECT_EQ(seen, "HttpDownloaderP");
  std::thread u([&] {
    SetThreadName(pthread_self(), "HttpResolve");
    other = GetCurrentThreadName();
  });
  u.join();
  EXPECT_EQ(other, "HttpResolve");
}

TEST(ThreadSupport, LowerPrioritiesAreAlwaysAllowed) {
  // Going from a higher nice value back down to 5 needs privilege: only from 5 or less.
  if (getpriority(PRIO_PROCESS, 0) > 5) GTEST_SKIP() << "the test runs already niced above 5";
  // Start values outside the valid ranges, so a thread that set nothing cannot pass.
  int nice = -100, policy = -1;
  bool lowered = false, idle = false;
  std::thread t([&] {
    lowered = SetThreadPriority(CurrentThreadId(), TThreadPriority::tpLower);
    // On Linux the nice value belongs to the single thread, so its id is asked for here.
    nice = getpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadId()));
    idle = SetThreadPriority(CurrentThreadId(), TThreadPriority::tpIdle);
    policy = sched_getscheduler(0);
  });
  t.join();
  EXPECT_TRUE(lowered);
  EXPECT_EQ(nice, 5);
  EXPECT_TRUE(idle);
  EXPECT_EQ(policy, SCHED_IDLE);
  // Id 0 has to be refused, although the system calls would take it as the calling thread.
  EXPECT_FALSE(SetThreadPriority(0, TThreadPriority::tpNormal));
}

}  // namespace
}  // namespace quillan::platform
