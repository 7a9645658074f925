// The in-arena source end to end: the real server loading the real plug-in, connected to a
// loopback listener playing the in-arena data server, which checks the request line, sends
// lines split and joined, and closes to force a reconnect.
#include <gtest/gtest.h>

#include <string>

#include "plugins/DeviceKit/tests/device_session.h"
#include "plugins/DeviceKit/tests/loopback_listener.h"
#include "plugins/GeniusSportsInArenaQuill/inarena_source.h"

namespace quillan::plugins::genius {
namespace {

using device::testing::TLoopbackListener;
using plugins::testing::Cfg;

struct TArenaSession : device::testing::TDeviceSession {
  std::string Cell(const std::string& T, const std::string& C, const std::string& R) {
    return Client->GetText("Arena", "t=\"" + T + "\" c=\"" + e2e::XmlAttr(C) + "\" r=\"" + e2e::XmlAttr(R) + "\"");
  }
  bool WaitForCell(const std::string& T, const std::string& C, const std::string& R, const std::string& Want) {
    for (int i = 0; i < 20; ++i) {
      if (Cell(T, C, R) == Want) return true;
      Client->WaitForChange("Arena", "", std::chrono::milliseconds(500));
    }
    return false;
  }
};

TEST(InArenaEndToEnd, RequestLineLinesAndReconnect) {
  TArenaSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TLoopbackListener peer;
  ASSERT_TRUE(s.Client->AddSource(
      "Arena", kInArenaName,
      Cfg({{"port", std::to_string(peer.Port)}, {"ipAddress", "127.0.0.1"}, {"messageTypes", "ac,te\"x"}})));
  ASSERT_TRUE(peer.Accept());
  EXPECT_EQ(peer.Receive(), "{\"type\":\"parameters\",\"types\":\"ac,te\\\"x\"}\r\n");

  // A line split in three, then a bad line and a good one in one write.
  ASSERT_TRUE(peer.Send("{\"type\":\"act"));
  ASSERT_TRUE(peer.Send("ion\",\"actionType\":\"2pt\",\"actionNumber\":1,\"teamNumber\":1,\"success\":\"1\""));
  ASSERT_TRUE(peer.Send("}\r\nnot json\n{\"type\":\"box\",\"home\":{\"pts\":\"12\"}}\n"));
  EXPECT_TRUE(s.WaitForCell("box", "home", "pts", "12"));
  EXPECT_EQ(s.Cell("ACTION", "", "actionType"), "2pt");  // tables by any case
  EXPECT_TRUE(s.Server.WaitForLog("WndMethod > UseTables: Error parsing JSON Data."));
  EXPECT_EQ(s.Cell("shotchart", "away\\overall\\allshots", "shots"), "0");

  // The server goes; the source connects again, asks again, and the stream goes on.
  peer.CloseClient();
  EXPECT_TRUE(s.Server.WaitForLog("TCP Server disconnected: 127.0.0.1:" + std::to_string(peer.Port)));
  ASSERT_TRUE(peer.Accept(15000));
  EXPECT_NE(peer.Receive().find("\"parameters\""), std::string::npos);
  ASSERT_TRUE(peer.Send("{\"type\":\"box\",\"home\":{\"pts\":\"14\"}}\n"));
  EXPECT_TRUE(s.WaitForCell("box", "home", "pts", "14"));
}

}  // namespace
}  // namespace quillan::plugins::genius
