#include "foundation/named_thread_start.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/thread_support.h"
#include "platform/unhandled_exception.h"

namespace quillan::foundation {
namespace {

// What the body throws ends only the body, and reaches the process's report hook with the
// thread's whole name.
TEST(NamedThreadStart, NamesTheThreadAndReportsWhatTheBodyThrows) {
  std::string reported;
  platform::SetUnhandledExceptionHook([&](std::exception_ptr, std::string_view Thread) { reported = Thread; });
  const struct {
    std::string Name, Seen;
  } cases[] = {
      {"SocketReconnect", "SocketReconnect"},
      {"SocketReconnectPool", "SocketReconnect"},
      // The cut never splits a character: "ä" at bytes 15-16 is left out whole.
      {"abcdefghijklmn\xC3\xA4", "abcdefghijklmn"},
  };
  for (const auto& c : cases) {
    std::string seen;
    pid_t id = 0;
    bool after = false;
    std::thread t = StartNamedThread(c.Name, [&] {
      seen = platform::GetCurrentThreadName();
      id = platform::CurrentThreadId();
      after = true;
      throw std::runtime_error("ends only the body");
    });
    t.join();
    EXPECT_EQ(seen, c.Seen) << c.Name;
    EXPECT_TRUE(after);
    EXPECT_EQ(reported, c.Name + " (ID " + std::to_string(id) + ")");
  }
  platform::SetUnhandledExceptionHook(nullptr);
}

}  // namespace
}  // namespace quillan::foundation
