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
#include "plugins/ToteSourceKit/tests/tote_network_support.h"

namespace quillan::plugins::amtote {
namespace {

using plugins::testing::TProtocolClient;
using testing::Wire;
using tote::testing::StoredSettings;
using tote::testing::TTwoPeers;
using TSession = tote::testing::TToteSession;

using device::testing::FreePort;

// A protocol query: c is the element's path below the root and r the attribute to read there.
const std::string kPostTime = "t=\"\" c=\"time\\races\\race\" r=\"post_time\"";

// Follows one datagram from the socket to the values a client reads, through the plug-in as the
// server loads it.
TEST(AmtoteEndToEnd, UdpValuesBrowseAndChanges) {
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;
  const std::uint16_t port = FreePort(SOCK_DGRAM);
  ASSERT_TRUE(s.AddUdpSource("Tote", kAmtoteName, port));
  c.ForgetChanges();
  // Two frames in one datagram: the second starts right after the first one's ETX.
  const std::string datagram = Wire("TM|1|12:02|26|12:28") + Wire("DV|1|O|11,4/8|1,2\\W|11|500.85\\EXA|11-4|322.50");
  ASSERT_TRUE(s.SendUntilChanged("Tote", port, datagram));
  // The change may come from the first frame alone, so the second frame's value is polled, for at
  // most 100 times 20 ms, about two seconds.
  for (int i = 0; i < 100 && c.GetText("Tote", "t=\"\" c=\"dividends\\races\\race\\pools\\exa\" r=\"dividend\"") == "";
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(c.GetText("Tote", kPostTime), "12:28");
  EXPECT_EQ(c.GetText("Tote", "t=\"\" c=\"dividends\\races\\race\\pools\\exa\" r=\"dividend\""), "322.50");
  EXPECT_EQ(c.GetText("Tote", "t=\"\" c=\"dividends\\races\\race\" r=\"official_indicator\""), "Official");
  const auto browse = s.Browse("Tote", "Amtote");
  ASSERT_NE(browse.Feed, nullptr);
  // The path is looked up from the browsed feed element, not from the reply's root. The cast is
  // there because the lookup takes a non-const start element.
  const auto* win =
      browse.Reply->ByPath("dividends\\races\\race\\pools\\win", const_cast<foundation::TXMLElement*>(browse.Feed));
  ASSERT_NE(win, nullptr);
}

// Two peers send parts of different frames in turn. Both values can arrive only if the bytes of
// each connection are gathered apart; in one common buffer the parts would spoil each other.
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
  // Either peer's frame may be finished first, so the wait goes on until both values are there.
  for (int i = 0; i < 100 && (c.GetText("Arena", odds) == "" || c.GetText("Arena", kPostTime) == ""); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(c.GetText("Arena", kPostTime), "12:28");
  EXPECT_EQ(c.GetText("Arena", odds), "Morning Line");
  // The query travels as XML, so the index "<2>" has to be written with entities.
  EXPECT_EQ(c.GetText("Arena", "t=\"\" c=\"odds\\races\\race\\runners\\runner&lt;2&gt;\" r=\"odd\""), "3");
  // The disconnect line can appear only after the peers have closed.
  peers.Close();
  EXPECT_TRUE(s.Server.WaitForLog("Amtote TCP client disconnected: 127.0.0.1"));
}

}  // namespace
}  // namespace quillan::plugins::amtote
