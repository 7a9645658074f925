#include "foundation/named_thread_start.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/thread_support.h"

namespace quillan::foundation {
namespace {

TEST(NamedThreadStart, NamesTheThreadAndSwallowsWhatTheBodyThrows) {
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
    bool after = false;
    std::thread t = StartNamedThread(c.Name, [&] {
      seen = platform::GetCurrentThreadName();
      after = true;
      throw std::runtime_error("ends only the body");
    });
    t.join();
    EXPECT_EQ(seen, c.Seen) << c.Name;
    EXPECT_TRUE(after);
  }
}

}  // namespace
}  // namespace quillan::foundation
