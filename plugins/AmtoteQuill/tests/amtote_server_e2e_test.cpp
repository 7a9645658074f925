// The AmTote source end to end: the real server program loading the real AmtoteQuill.qpl,
// sources added over the protocol, messages sent over UDP and by two TCP peers; values,
// browse and change pushes read back through the protocol.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "plugins/AmtoteQuill/amtote_source.h"
#include "plugins/AmtoteQuill/tests/amtote_test_support.h"
#include "plugins/DeviceKit/tests/device_session.h"
#include "plugins/ToteSourceKit/tests/tote_network_support.h"

namespace quillan::plugins::amtote {
namespace {

using plugins::testing::TProtocolClient;
using testing::Wire;
using tote::testing::StoredSettings;
using tote::testing::TTwoPeers;
using TSession = device::testing::TDeviceSession;

using device::testing::FreePort;
using device::testing::SendUdp;

const std::string kPostTime = "t=\"\" c=\"time\\races\\race\" r=\"post_time\"";

TEST(AmtoteEndToEnd, UdpValuesBrowseAndChanges) {
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;
  const std::uint16_t port = FreePort(SOCK_DGRAM);
  ASSERT_TRUE(c.AddSource("Tote", kAmtoteName, StoredSettings(tote::ctUDP, port)));
  ASSERT_TRUE(s.Server.WaitForLog("UDP Port " + std::to_string(port) + " was successfully opened"));
  c.ForgetChanges();
  // Two frames in one datagram: the second starts right after the first one's ETX.
  const std::string datagram = Wire("TM|1|12:02|26|12:28") + Wire("DV|1|O|11,4/8|1,2\\W|11|500.85\\EXA|11-4|322.50");
  bool changed = false;
  for (int attempt = 0; attempt < 20 && !changed; ++attempt) {
    SendUdp(port, datagram);
    changed = c.WaitForChange("Tote", "", std::chrono::milliseconds(500));
  }
  ASSERT_TRUE(changed);
  for (int i = 0; i < 100 && c.GetText("Tote", "t=\"\" c=\"dividends\\races\\race\\pools\\exa\" r=\"dividend\"") == "";
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(c.GetText("Tote", kPostTime), "12:28");
  EXPECT_EQ(c.GetText("Tote", "t=\"\" c=\"dividends\\races\\race\\pools\\exa\" r=\"dividend\""), "322.50");
  EXPECT_EQ(c.GetText("Tote", "t=\"\" c=\"dividends\\races\\race\" r=\"official_indicator\""), "Official");
  ASSERT_TRUE(c.Send("<packet type=\"browse\" quill=\"Tote\" table=\"\"/>"));
  auto browse = c.WaitForType("browse");
  ASSERT_TRUE(browse);
  const auto* root = browse->Root()->ByName("data");
  ASSERT_NE(root, nullptr);
  const auto* feed = root->ByName("Amtote");
  ASSERT_NE(feed, nullptr);
  const auto* win = browse->ByPath("dividends\\races\\race\\pools\\win", const_cast<foundation::TXMLElement*>(feed));
  ASSERT_NE(win, nullptr);
}

TEST(AmtoteEndToEnd, TwoTcpPeersInterleaving) {
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;
  const std::uint16_t port = FreePort(SOCK_STREAM);
  ASSERT_TRUE(c.AddSource("Arena", kAmtoteName, StoredSettings(tote::ctTCP, port)));
  TTwoPeers peers(port);
  ASSERT_TRUE(peers.Connected());
  ASSERT_TRUE(s.Server.WaitForLog("Amtote TCP client connected: 127.0.0.1"));
  c.ForgetChanges();
  ASSERT_TRUE(peers.SendInterleaved(Wire("TM|1|12:02|26|12:28"), 6, Wire("OD|2|M|5-2|3"), 4));
  ASSERT_TRUE(c.WaitForChange("Arena", ""));
  const std::string odds = "t=\"\" c=\"odds\\races\\race\" r=\"odds_type\"";
  for (int i = 0; i < 100 && (c.GetText("Arena", odds) == "" || c.GetText("Arena", kPostTime) == ""); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(c.GetText("Arena", kPostTime), "12:28");
  EXPECT_EQ(c.GetText("Arena", odds), "Morning Line");
  EXPECT_EQ(c.GetText("Arena", "t=\"\" c=\"odds\\races\\race\\runners\\runner&lt;2&gt;\" r=\"odd\""), "3");
  peers.Close();
  EXPECT_TRUE(s.Server.WaitForLog("Amtote TCP client disconnected: 127.0.0.1"));
}

}  // namespace
}  // namespace quillan::plugins::amtote
