// The WebSocket source end to end: the real server program loading the real
// WebSocketQuill.qpl, a protocol client on loopback, and a live WebSocket peer (ws and wss).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <regex>

#include "plugins/FileSourceKit/tests/server_session.h"
#include "plugins/WebSocketQuill/tests/websocket_test_support.h"

namespace quillan::plugins {
namespace {

using testing::Cfg;
using testing::TPeerOptions;
using testing::TProtocolClient;
using testing::TServerProcess;
using testing::TTrustedPKI;
using testing::TWebSocketPeer;

void ServeThroughTheServer(TWebSocketPeer& Peer, const std::string& URL) {
  const auto& pki = TTrustedPKI::Get();
  TServerProcess::TOptions options;
  options.Env = {{"SSL_CERT_FILE", pki.CAFile}};
  TServerProcess server(options);
  ASSERT_NE(server.Port(), 0) << "server did not start";
  TProtocolClient c(server.Port());
  ASSERT_TRUE(c.Connected() && c.Login());
  ASSERT_TRUE(c.AddSource("Feed", "WebSocket Quillan Source", Cfg({{"hostURL", URL}, {"dataFormat", "2"}})));
  ASSERT_TRUE(Peer.WaitForOpenSessions(1)) << server.LogText();
  // The source logs under the name it has at that moment: the server loads its settings
  // before naming it, adds it as "Quillan1" and then renames it, and a fast connection can
  // come first. The "add" reply followed the rename, so the pushes below carry "Feed".
  ASSERT_TRUE(server.WaitForLog(std::regex(R"(WebSocket Quillan Source \((|Quillan1|Feed)\) Connected\.)")))
      << server.LogText();

  ASSERT_TRUE(Peer.SendText(R"({"game":{"home":{"city":"Zürich","score":3},"away":{"city":"Łódź","score":1}},)"
                            R"("players":[{"n":"Al"},{"n":"東京"}]})"));
  ASSERT_TRUE(c.WaitForChange("Feed", ""));
  EXPECT_EQ(c.GetText("Feed", R"(t="" c="game\home" r="city")"), "Zürich");
  EXPECT_EQ(c.GetText("Feed", R"(t="" c="players&lt;N+1&gt;" r="n" N="1")"), "東京");

  ASSERT_TRUE(c.Send(R"(<packet type="u" id="7"><l n="Feed"><r o="x" t="" c="game\away" r="score"/>)"
                     R"(<r o="y" m="2" t=""><mr c="game\home" r="score"/><mr c="players&lt;1&gt;" r="n"/></r>)"
                     R"(</l></packet>)"));
  auto batch = c.WaitForType("r");
  ASSERT_TRUE(batch);
  EXPECT_EQ(TProtocolClient::Text(*batch), R"(<packet type="r" id="7"><l n="Feed"><d o="x" s="1">1</d>)"
                                           R"(<d mr="2" o="y" s="1"><r>3</r><r>Al</r></d></l></packet>)");

  // One push per message, and each message replaces the document.
  c.ForgetChanges();
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(Peer.SendText(R"({"n":)" + std::to_string(i) + "}"));
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(c.WaitForChange("Feed", ""));
  EXPECT_FALSE(c.WaitForChange("Feed", "", std::chrono::milliseconds(300)));
  EXPECT_EQ(c.GetText("Feed", R"(t="" c="" r="n")"), "3");
  EXPECT_EQ(c.GetText("Feed", R"(t="" c="game\home" r="city")"), "");

  ASSERT_TRUE(c.Send(R"(<packet type="browse" quill="Feed" table=""/>)"));
  auto browse = c.WaitForType("browse");
  ASSERT_TRUE(browse);
  EXPECT_NE(TProtocolClient::Text(*browse).find(R"(<data><root n="3"/></data>)"), std::string::npos)
      << TProtocolClient::Text(*browse);

  const int status = server.Stop();
  EXPECT_TRUE(WIFEXITED(status)) << server.LogText();
  EXPECT_EQ(server.SanitizerReport(), "");
}

TEST(WebSocketSourceEndToEnd, ServesALivePeerOverWs) {
  TWebSocketPeer peer;
  ServeThroughTheServer(peer, peer.URL());
}

TEST(WebSocketSourceEndToEnd, ServesALivePeerOverWss) {
  const auto& pki = TTrustedPKI::Get();
  TWebSocketPeer peer(TPeerOptions::WithTls(pki.PKI.ServerCertificate, pki.PKI.ServerKey));
  ServeThroughTheServer(peer, peer.URL("localhost"));
  EXPECT_EQ(peer.LastSNI(), "localhost");
}

}  // namespace
}  // namespace quillan::plugins
