// The stream over wss against the scripted Beast server: target, authentication bytes,
// messages into tables, reconnection by the monitor on a fake clock, a foreign CA.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/tick_clock.h"
#include "plugins/NBAQuill/nba_connection.h"
#include "plugins/NBAQuill/tests/nba_test_support.h"
#include "plugins/WebSocketQuill/tests/peer/websocket_peer.h"

namespace quillan::plugins::nba {
namespace {

using namespace testing;
using plugins::testing::TPeerOptions;
using plugins::testing::TWebSocketPeer;

// Creates the CA before a test makes its connection, so SSL_CERT_FILE is already set by then. Each
// test keeps its connection as a local, which is destroyed before the Log and LogLock that the log
// callback uses.
struct TStreamClientFixture : ::testing::Test {
  TStreamClientFixture() {
    TTestCA::Instance();
    // WriteSelection appends to this path directly, so it needs the closing slash.
    Data = Folder.File("") + "/";
    WriteSelection(Data, "", "", "g&1", "1", "2");
  }
  void Setup(TNBAConnection& C, int Port, const std::string& Key) {
    C.Host = "localhost";
    C.StreamPort = Port;
    C.APIKey = Key;
    // Set before the configuration is loaded, so messages from loading are kept too. The lock is
    // needed because the callback may run on another thread than the test's.
    C.OnLog = [this](const std::string& m) {
      std::lock_guard lock(LogLock);
      Log.push_back(m);
    };
    C.SetDataFolder(Data);
    C.LoadConfig();
  }
  // Polls for up to 200 x 25 ms, or 5 seconds. It searches the log from its beginning, so a text
  // logged earlier counts at once. The lock is released before each sleep so that new messages can
  // get in.
  bool WaitForLog(const std::string& Text) {
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard lock(LogLock);
        for (const auto& l : Log)
          if (l.find(Text) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  TTempFolder Folder;
  std::string Data;
  std::mutex LogLock;
  std::vector<std::string> Log;
};

// Polls for up to 5 seconds and returns the last value read, even if it is not the expected one,
// so a failed comparison shows what was there instead.
std::string WaitForValue(TNBAConnection& C, const std::string& Table, const std::string& Column,
                         const std::string& Row, const std::string& Expected) {
  std::string v;
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard lock(C.Lock());
      if (!C.GetData(Column, Row, Table, v)) v = "<none>";
    }
    if (v == Expected) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return v;
}

TEST_F(TStreamClientFixture, AuthenticatesReceivesAndReconnects) {
  TWebSocketPeer peer(TPeerOptions::WithTls(ReadAll(TTestCA::Instance().File("cert.pem")),
                                            ReadAll(TTestCA::Instance().File("key.pem"))));
  platform::TFakeTickClock clock;
  TNBAConnection conn(clock);
  // The quote in the key makes the next check cover its escaping in the authentication message.
  Setup(conn, peer.Port(), "k\"1");
  conn.SetConnectionEnabled(true);
  ASSERT_TRUE(peer.WaitForReceived(1));
  // Compared byte for byte, including the comma after the last member and the line breaks.
  EXPECT_EQ(peer.Received()[0], "{\n \"type\": \"authentication\",\n \"apikey\": \"k\\\"1\",\n}\n");
  // The match ID is "g&1". Its ampersand has to arrive as %26, or it would end the gameId
  // parameter early.
  EXPECT_EQ(peer.LastTarget(), "/ws?gameId=g%261&format=json&fromMessageId=0&types=sc,bxa,of,gi,te,ev");
  EXPECT_EQ(peer.LastSNI(), "localhost");
  ASSERT_TRUE(WaitForLog("Connected to NBA Streaming Feed."));
  // The description may change a little later than the log line appears, so it is polled for up to
  // 2 seconds.
  for (int i = 0; i < 200 && !conn.GetConfigDescription().starts_with("NGSS"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(conn.GetConfigDescription(), "NGSS Connection established for m");

  ASSERT_TRUE(peer.SendText(R"({"type":"scoreboard","clock":"PT03M00.00S","homeTeam":{"score":12}})"));
  EXPECT_EQ(WaitForValue(conn, "scoreboard", "homeTeam", "score", "12"), "12");
  ASSERT_TRUE(peer.SendText(R"({"type":"event","messageId":55,"eventType":"foul"})"));
  for (int i = 0; i < 200 && conn.LastMessageID() != 55; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(conn.LastMessageID(), 55);

  // Dropped: the next monitor check reconnects, from the resume point of the last enable.
  peer.DropAll();
  ASSERT_TRUE(WaitForLog("Disconnected from NBA Streaming Feed."));
  // The connection was given the fake clock, so the time that clock shows moves only by this call
  // and not by waiting.
  clock.Advance(5000);
  ASSERT_TRUE(WaitForLog("Not currently connected.  Starting websocket."));
  ASSERT_TRUE(peer.WaitForReceived(2));
  EXPECT_EQ(peer.Received()[1], peer.Received()[0]);
  EXPECT_EQ(peer.Sessions(), 2);
  // The description is checked without polling: it must be right as soon as the call returns.
  conn.SetConnectionEnabled(false);
  EXPECT_EQ(conn.GetConfigDescription(), "Live Stream Connection not started.");
}

TEST_F(TStreamClientFixture, CertificateOfAnotherCAIsRefusedAndLogged) {
  // The name matches the host the client connects to, which leaves the unknown CA as the reason
  // for the refusal.
  const auto other = plugins::testing::MakeTestPKI({"DNS:localhost"});
  TWebSocketPeer peer(TPeerOptions::WithTls(other.ServerCertificate, other.ServerKey));
  platform::TFakeTickClock clock;
  TNBAConnection conn(clock);
  Setup(conn, peer.Port(), "k");
  conn.SetConnectionEnabled(true);
  EXPECT_TRUE(WaitForLog("WebSocket Error: TLS handshake failed"));
  // With no session and nothing received, the API key did not reach the server.
  EXPECT_EQ(peer.Sessions(), 0);
  EXPECT_TRUE(peer.Received().empty());
}

TEST_F(TStreamClientFixture, KeyWithLineBreakNeverStartsTheStream) {
  TWebSocketPeer peer(TPeerOptions::WithTls(ReadAll(TTestCA::Instance().File("cert.pem")),
                                            ReadAll(TTestCA::Instance().File("key.pem"))));
  TNBAConnection conn;
  Setup(conn, peer.Port(), "a\r\nb");
  conn.SetConnectionEnabled(true);
  EXPECT_TRUE(WaitForLog("The API key holds a line break"));
  // Not even a connection was opened: the key is rejected before the network is used.
  EXPECT_EQ(peer.Connections(), 0);
}

}  // namespace
}  // namespace quillan::plugins::nba
