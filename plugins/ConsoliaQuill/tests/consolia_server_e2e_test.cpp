// The Consolia source end to end: the real server program loading the real
// ConsoliaQuill.qpl, connected to a loopback listener playing the Consolia server, which
// streams parameter elements, drops the connection and takes it back.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "plugins/ConsoliaQuill/consolia_source.h"
#include "plugins/DeviceKit/tests/device_session.h"
#include "plugins/DeviceKit/tests/loopback_listener.h"

namespace quillan::plugins::consolia {
namespace {

using plugins::testing::Cfg;
using plugins::testing::TProtocolClient;
using device::testing::TLoopbackListener;

std::string Settings(int Port, bool Tree) {
  return Cfg({{"TCPPort", std::to_string(Port)}, {"Hostname", "127.0.0.1"}, {"tree", Tree ? "1" : "0"}});
}

std::string El(const std::string& OID, const std::string& Value, const std::string& Name) {
  return "<p name=\"" + Name + "\" value=\"" + Value + "\" numeric=\"\" oid=\"" + OID + "\"/>";
}

using TSession = device::testing::TDeviceSession;

// The server with a source connected to a listener that plays the Consolia server.
struct TConnectedSource : TSession {
  TLoopbackListener Peer;
  // Adds the source Name, flat or as a tree, and accepts its connection.
  bool Add(const std::string& Name, bool Tree) {
    return Client && Client->AddSource(Name, kConsoliaName, Settings(Peer.Port, Tree)) && Peer.Accept();
  }
};

TEST(ConsoliaEndToEnd, FlatValuesPushedReadAndReconnected) {
  TConnectedSource s;
  ASSERT_TRUE(s.Add("Desk", false));
  TProtocolClient& c = *s.Client;
  TLoopbackListener& server = s.Peer;
  ASSERT_TRUE(server.Send(El("mix.fader.1", "-10 dB", "Fader 1") + El("mix.fader.2", "0 dB", "Fader 2")));
  ASSERT_TRUE(s.WaitForValue("Desk", "2", "Fader 1", "-10 dB"));
  // One write can arrive in two reads, and what the first brought is served at once.
  ASSERT_TRUE(s.WaitForValue("Desk", "2", "Fader 2", "0 dB"));
  EXPECT_EQ(s.Get("Desk", "Value", "OID:mix.fader.2"), "0 dB");
  EXPECT_EQ(s.Get("Desk", "OID", "<2>"), "mix.fader.2");

  // A batched read: the cells come back and the read itself is announced.
  c.ForgetChanges();
  c.Send("<packet type=\"u\" id=\"5\"><l n=\"Desk\"><r o=\"x\" m=\"2\"><mr c=\"2\" r=\"Fader 2\"/><mr c=\"2\" "
         "r=\"Nothing\"/></r></l></packet>");
  auto reply = c.WaitForType("r");
  ASSERT_TRUE(reply);
  EXPECT_NE(TProtocolClient::Text(*reply).find("<r>0 dB</r><r/>"), std::string::npos) << TProtocolClient::Text(*reply);
  EXPECT_TRUE(c.WaitForChange("Desk", "", std::chrono::milliseconds(2000)));

  // The server drops; the source connects again and the stream goes on.
  server.CloseClient();
  EXPECT_TRUE(s.Server.WaitForLog("was disconnected"));
  ASSERT_TRUE(server.Accept(15000));
  ASSERT_TRUE(server.Send(El("mix.fader.1", "+3 dB", "Fader 1")));
  EXPECT_TRUE(s.WaitForValue("Desk", "2", "Fader 1", "+3 dB"));
}

// One short element whose OID nests full arrays would build millions of elements under the
// source's lock: it is refused with one line, and the stream and requests go on.
TEST(ConsoliaEndToEnd, AnOIDOfNestedArraysIsRefusedAndTheStreamGoesOn) {
  TConnectedSource s;
  ASSERT_TRUE(s.Add("Tree", true));
  TLoopbackListener& server = s.Peer;
  std::string nested;
  while (nested.size() < 5400) nested += "a[4096].";
  ASSERT_TRUE(server.Send(El(nested + "z", "boom", "Bomb") + El("mix.fader", "-3 dB", "Fader")));
  EXPECT_TRUE(s.Server.WaitForLog("OID would create more than 16384 elements: a[4096].a[4096]."));
  EXPECT_TRUE(s.WaitForValue("Tree", "mix\\fader", "", "-3 dB"));
}

TEST(ConsoliaEndToEnd, TreeAndSettingsChangedMidStream) {
  TConnectedSource s;
  ASSERT_TRUE(s.Add("Tree", true));
  TLoopbackListener& server = s.Peer;
  ASSERT_TRUE(server.Send(El("inputs.2.gain", "g3", "Gain 3")));
  ASSERT_TRUE(s.WaitForValue("Tree", "inputs\\input<3>\\gain", "", "g3"));

  // The server keeps streaming while the settings change twice: nothing stalls.
  std::atomic<bool> stop{false};
  std::thread feed([&] {
    for (int i = 0; i < 400 && !stop.load(); ++i) {
      server.Send(El("inputs.1.gain", std::to_string(i), "Gain 2"));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  EXPECT_TRUE(s.SetConfig("Tree", Settings(server.Port, false)));
  EXPECT_TRUE(s.SetConfig("Tree", Settings(server.Port, true)));
  stop.store(true);
  feed.join();
  EXPECT_NE(s.Get("Tree", "inputs\\input<2>\\gain", ""), "<none>");
}

}  // namespace
}  // namespace quillan::plugins::consolia
