// The device sources' transports through the real server and the real plug-ins: a UDP port
// that one source holds is refused to every other, which says why; and the TCP clients of
// the device kit, connecting to a host that never answers, let a reconfiguration, a delete
// and the server's shutdown go at once.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "plugins/DeviceKit/tests/device_session.h"
#include "plugins/DeviceKit/tests/loopback.h"

namespace quillan::e2e {
namespace {

using plugins::device::testing::FreePort;
using plugins::device::testing::TUnansweringListener;
using plugins::testing::Cfg;
using TSession = plugins::device::testing::TDeviceSession;

struct TSourceCase {
  const char* Factory;
  std::vector<std::pair<std::string, std::string>> Settings;
};

// Occurrences of Text in the server's log files, waited for until there are Count (ten
// seconds at most); the count reached.
std::size_t WaitForCount(TServerProcess& Server, const std::string& Text, std::size_t Count) {
  std::size_t found = 0;
  for (int i = 0; i < 1000; ++i) {
    const std::string log = Server.LogFileText();
    found = 0;
    for (std::size_t at = log.find(Text); at != std::string::npos; at = log.find(Text, at + 1)) ++found;
    if (found >= Count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return found;
}

TEST(DeviceSourcesEndToEnd, AUdpPortOneSourceHoldsIsRefusedToEveryOther) {
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  const std::string port = std::to_string(FreePort(SOCK_DGRAM));
  ASSERT_TRUE(s.Client->AddSource("Holder", "OES Scoreboards Quillan Source",
                                  Cfg({{"ConnectionType", "0"}, {"UDPPort", port}})));
  ASSERT_TRUE(s.Server.WaitForLog("UDP Port " + port + " was successfully opened"));
  const TSourceCase cases[] = {
      {"OES Scoreboards Quillan Source", {{"ConnectionType", "0"}, {"UDPPort", port}}},
      {"White Way Quillan Source", {{"ConnectionType", "0"}, {"UDPPort", port}}},
      {"Daktronics RTD Quillan Source", {{"mode", "2"}, {"tcpport", port}}},
      {"Captioning Quillan Source", {{"mode", "2"}, {"tcpport", port}}},
      {"NHL Hits Quillan Source", {{"mode", "2"}, {"tcpport", port}}},
      {"Teleview Quillan Source", {{"mode", "2"}, {"tcpport", port}}},
      {"Teletimer Quillan Source", {{"mode", "2"}, {"tcpport", port}}},
      {"Sportech Quillan Source", {{"ConnectionType", "0"}, {"UDPPort", port}}},
      {"Amtote Quillan Source", {{"ConnectionType", "0"}, {"UDPPort", port}}},
  };
  std::size_t n = 0;
  for (const TSourceCase& k : cases) {
    SCOPED_TRACE(k.Factory);
    ++n;
    ASSERT_TRUE(s.Client->AddSource("Second" + std::to_string(n), k.Factory, Cfg(k.Settings)));
    EXPECT_EQ(WaitForCount(s.Server, "added: Not Connected, error connecting to port " + port, n), n);
    EXPECT_EQ(WaitForCount(s.Server, "cannot bind UDP port " + port + ": Address already in use", n), n);
  }
}

// A connect to a host that never answers is given up at once by whatever stops the source;
// each request is answered well within the connect's own time-out.
TEST(DeviceSourcesEndToEnd, TcpClientsToAHostThatNeverAnswersStopAtOnce) {
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TUnansweringListener silent;
  ASSERT_TRUE(silent.Ready());
  const std::string port = std::to_string(silent.Port);
  const TSourceCase cases[] = {
      {"Genius Sports InArena Quillan Source", {{"port", port}, {"ipAddress", "127.0.0.1"}}},
      {"Captioning Quillan Source", {{"mode", "3"}, {"hostname", "127.0.0.1"}, {"tcpport", port}}},
      {"Consolia Quillan Source", {{"TCPPort", port}, {"Hostname", "127.0.0.1"}}},
      {"Sportech Quillan Source", {{"ConnectionType", "3"}, {"hostname", "127.0.0.1"}, {"UDPPort", port}}},
      {"Amtote Quillan Source", {{"ConnectionType", "3"}, {"hostname", "127.0.0.1"}, {"UDPPort", port}}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    ASSERT_TRUE(s.Client->AddSource("Client" + std::to_string(i), cases[i].Factory, Cfg(cases[i].Settings)));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // every first connect is under way
  constexpr auto kBound = std::chrono::seconds(5);              // the connect itself waits ten

  // New settings close the connection being made and open one to the new target.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].Factory);
    ASSERT_TRUE(s.Client->Send("<packet type=\"sc\" name=\"Client" + std::to_string(i) + "\"><cfg>" +
                               foundation::EncodeBase64(Cfg(cases[i].Settings)) + "</cfg></packet>"));
    auto reply = s.Client->WaitForType("sc", kBound);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->Root()->AttribExists("success"));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].Factory);
    ASSERT_TRUE(s.Client->Send("<packet type=\"delete\" name=\"Client" + std::to_string(i) + "\"/>"));
    auto reply = s.Client->WaitForType("delete", kBound);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->Root()->AttribExists("success"));
  }
  // The rest go with the server.
  ASSERT_EQ(::kill(s.Server.Pid(), SIGTERM), 0);
  bool alive = true;
  for (int i = 0; i < 500 && alive; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    alive = s.Server.Alive();
  }
  EXPECT_FALSE(alive);
}

}  // namespace
}  // namespace quillan::e2e
