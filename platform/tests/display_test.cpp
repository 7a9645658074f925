#include "platform/display.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quillan::platform {
namespace {

// A display server that only accepts: a listening socket named by WAYLAND_DISPLAY (an
// absolute path), with DISPLAY unset for the test's time.
class DisplayProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
      if (const char* v = std::getenv(name)) FSaved.emplace_back(name, v);
    ::unsetenv("DISPLAY");
    char pattern[] = "/tmp/quillan-display-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    FFolder = pattern;
    FPath = FFolder + "/display-0";
    FListener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(FListener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, FPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(FListener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(FListener, 4), 0);
    ::setenv("WAYLAND_DISPLAY", FPath.c_str(), 1);
  }
  void TearDown() override {
    if (FAccepted >= 0) ::close(FAccepted);
    if (FListener >= 0) ::close(FListener);
    std::filesystem::remove_all(FFolder);
    ::unsetenv("WAYLAND_DISPLAY");
    for (const auto& [name, value] : FSaved) ::setenv(name.c_str(), value.c_str(), 1);
  }

  // The server's side of the probe's connection.
  bool Accept() {
    pollfd p{FListener, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) return false;
    FAccepted = ::accept(FListener, nullptr, nullptr);
    return FAccepted >= 0;
  }
  // True when the probe's side was closed (end of stream within 10 s).
  bool ClosedByProbe() {
    pollfd p{FAccepted, POLLIN, 0};
    char byte = 0;
    return ::poll(&p, 1, 10000) == 1 && ::recv(FAccepted, &byte, 1, 0) == 0;
  }
  // True while the probe's side is open: nothing to read yet, not even the end.
  bool OpenNow() {
    char byte = 0;
    return ::recv(FAccepted, &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
  }

  std::vector<std::pair<std::string, std::string>> FSaved;
  std::string FFolder, FPath;
  int FListener = -1;
  int FAccepted = -1;
};

TEST_F(DisplayProbe, WithoutAHoldTheAskingConnectionEndsAtOnce) {
  std::string why;
  EXPECT_TRUE(DisplayReachable(&why));
  ASSERT_TRUE(Accept());
  EXPECT_TRUE(ClosedByProbe());
}

// An X server whose last client leaves resets, and turns away a toolkit that connects
// meanwhile: the asking connection stays open until the caller lets it go.
TEST_F(DisplayProbe, AHoldKeepsTheAskingConnectionUntilReleased) {
  TDisplayHold hold;
  EXPECT_TRUE(DisplayReachable(nullptr, &hold));
  EXPECT_TRUE(hold.Holding());
  ASSERT_TRUE(Accept());
  EXPECT_TRUE(OpenNow());
  hold.Release();
  EXPECT_FALSE(hold.Holding());
  EXPECT_TRUE(ClosedByProbe());
}

TEST_F(DisplayProbe, AnUnreachableDisplayHoldsNothing) {
  ::setenv("WAYLAND_DISPLAY", (FFolder + "/none").c_str(), 1);
  TDisplayHold hold;
  std::string why;
  EXPECT_FALSE(DisplayReachable(&why, &hold));
  EXPECT_FALSE(hold.Holding());
  EXPECT_NE(why.find("cannot be reached"), std::string::npos) << why;
}

}  // namespace
}  // namespace quillan::platform
