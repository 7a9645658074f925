// The RSS/HTTP source end to end: the real server program loading the real RSSQuill.qpl,
// a protocol client on loopback and a Python feed server whose bodies change under it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "contract/tests/logged_in_session.h"
#include "foundation/base64.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"
#include "plugins/RSSQuill/tests/feed_server.h"

namespace quillan::plugins {
namespace {

using rss::testing::TFeedServer;
using testing::Cfg;
using testing::TProtocolClient;
using testing::TServerProcess;
using testing::TTempFolder;
using namespace std::chrono_literals;

constexpr const char* kType = "RSS / HTTP Quillan Source";

using TSession = contract::testing::TLoggedInSession;

std::string GetConfig(TProtocolClient& C, const std::string& Name) {
  C.Send("<packet type=\"gc\" name=\"" + Name + "\"/>");
  auto reply = C.WaitForType("config");
  if (!reply || reply->Root()->ByName("cfg") == nullptr) return "<none>";
  return foundation::DecodeBase64(reply->Root()->ByName("cfg")->Text().Value());
}

TEST(RSSSourceEndToEnd, XmlJsonAndCsvValuesWithChangePushes) {
  TFeedServer feed;
  ASSERT_GT(feed.Port(), 0);
  ASSERT_TRUE(feed.Set("/live.xml", {200, "OK", "application/rss+xml",
                                     "<rss><channel><item guid=\"a\"><title>One</title></item></channel></rss>"}));
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;
  ASSERT_TRUE(c.AddSource("Rss", kType, Cfg({{"url", feed.URL("/live.xml")}, {"interval", "500"}})));
  ASSERT_TRUE(c.AddSource("Json", kType, Cfg({{"url", feed.URL("/json")}, {"interval", "500"}})));
  ASSERT_TRUE(c.AddSource("Csv", kType, Cfg({{"url", feed.URL("/csv")}, {"interval", "500"}, {"TXTHeaderRow", "1"}})));
  ASSERT_TRUE(c.WaitForChange("Rss", ""));
  ASSERT_TRUE(c.WaitForChange("Json", ""));
  ASSERT_TRUE(c.WaitForChange("Csv", ""));

  EXPECT_EQ(c.GetText("Rss", R"(t="" c="channel\item\title" r="")"), "One");
  EXPECT_EQ(c.GetText("Rss", R"(t="" c="channel\item&lt;1&gt;" r="guid")"), "a");
  EXPECT_EQ(c.GetText("Json", R"(t="" c="game" r="home")"), "Lions");
  EXPECT_EQ(c.GetText("Json", R"(t="" c="game" r="score")"), "21");
  EXPECT_EQ(c.GetText("Csv", R"(t="" c="name" r="B")"), "Bears");
  EXPECT_EQ(c.GetText("Csv", R"(t="" c="3" r="&lt;N+1&gt;" N="0")"), "12");
  EXPECT_EQ(c.GetText("Csv", R"(t="" c="%col%" r="1")", R"(<params><param name="col" value="score"/></params>)"),
            "12");

  // A batch of text cells through the multi-cell read.
  ASSERT_TRUE(c.Send(R"(<packet type="u" id="7"><l n="Csv"><r o="y" m="3" t="">)"
                     R"(<mr c="name" r="2"/><mr c="2" r="A"/><mr c="score" r="B"/></r></l></packet>)"));
  auto batch = c.WaitForType("r");
  ASSERT_TRUE(batch);
  EXPECT_NE(TProtocolClient::Text(*batch).find("<r>Bears</r><r>Lions</r><r>7</r>"), std::string::npos)
      << TProtocolClient::Text(*batch);

  ASSERT_TRUE(c.Send(R"(<packet type="browse" quill="Csv" table=""/>)"));
  auto browse = c.WaitForType("browse");
  ASSERT_TRUE(browse);
  EXPECT_NE(TProtocolClient::Text(*browse).find("<columns><v>id</v><v>name</v><v>score</v></columns>"),
            std::string::npos)
      << TProtocolClient::Text(*browse);

  // Unchanged bodies push nothing; a changed one pushes once and serves the new value.
  c.ForgetChanges();
  const int before = feed.Count("/live.xml");
  for (int i = 0; i < 400 && feed.Count("/live.xml") < before + 2; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(c.WaitForChange("Rss", "", 100ms));
  ASSERT_TRUE(feed.Set("/live.xml", {200, "OK", "application/rss+xml",
                                     "<rss><channel><item guid=\"b\"><title>Two</title></item></channel></rss>"}));
  ASSERT_TRUE(c.WaitForChange("Rss", ""));
  EXPECT_EQ(c.GetText("Rss", R"(t="" c="channel\item\title" r="")"), "Two");

  s.Client.reset();
  const int status = s.Server.Stop();
  EXPECT_TRUE(WIFEXITED(status)) << s.Server.LogText();
}

TEST(RSSSourceEndToEnd, SettingsSurviveTheConfigurationFile) {
  TTempFolder dir;
  TServerProcess::TOptions options;
  options.Env = {{"XDG_DATA_HOME", dir.File("data")}, {"XDG_CONFIG_HOME", dir.File("config")}};
  const std::string settings =
      Cfg({{"url", "http://127.0.0.1:9/never"}, {"interval", "0"}, {"TXTNewLine", "\x01"}, {"TXTDelimiter", "59"},
           {"authpasswordencrypted", "0"}, {"authpassword", "plain-pw"}, {"OAuth2APIKeyAuthValue", "key-value"}},
          "<headers><item name=\"X-A\" val=\"1\"/></headers>");
  std::string first;
  {
    TSession s(options);
    ASSERT_TRUE(s.Client) << "server did not start";
    ASSERT_TRUE(s.Client->AddSource("Stored", kType, settings));
    first = GetConfig(*s.Client, "Stored");
    s.Client.reset();
    s.Server.Stop();
  }
  EXPECT_NE(first.find("<TXTNewLine>\x01</TXTNewLine>"), std::string::npos) << first;
  EXPECT_NE(first.find("<TXTDelimiter>59</TXTDelimiter>"), std::string::npos);
  EXPECT_EQ(first.find("plain-pw"), std::string::npos);
  EXPECT_EQ(first.find("key-value"), std::string::npos);
  TSession again(options);
  ASSERT_TRUE(again.Client) << "server did not start";
  EXPECT_EQ(GetConfig(*again.Client, "Stored"), first);
}


TEST(RSSSourceEndToEnd, OnDemandPresetsAndOAuth2) {
  TFeedServer feed;
  ASSERT_GT(feed.Port(), 0);
  ASSERT_TRUE(feed.Set("/od/game/7.xml", {200, "OK", "application/xml", "<g><s v=\"21\"/></g>"}));
  ASSERT_TRUE(feed.Set("/tp/home.xml", {200, "OK", "application/xml", "<t n=\"Lions\"/>"}));
  ASSERT_TRUE(feed.Set("/tp/away.xml", {200, "OK", "application/xml", "<t n=\"Bears\"/>"}));
  ASSERT_TRUE(feed.Set("/token", {200, "OK", "application/json", R"({"access_token":"e2e-tok","expires_in":3600})",
                                  {"X-Expect-Query: key=k"}}));
  ASSERT_TRUE(feed.Set("/secure.xml", {200, "OK", "application/xml", "<p v=\"open\"/>",
                                       {"X-Expect-Authorization: Bearer e2e-tok"}}));
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;
  ASSERT_TRUE(c.AddSource("OnDemand", kType,
                          Cfg({{"url", feed.URL("/od/%table%/%id%.xml")}, {"ondemand", "1"}, {"interval", "0"}})));
  EXPECT_EQ(c.GetText("OnDemand", R"(t="game" c="s" r="v")", R"(<params><param name="id" value="7"/></params>)"),
            "21");

  ASSERT_TRUE(c.AddSource("Presets", kType,
                          Cfg({{"url", feed.URL("/tp/%table%.xml")}, {"usetables", "1"}, {"interval", "500"}},
                              R"(<tablepresets><item name="Home" val="home"/><item name="Away" val="away"/></tablepresets>)")));
  ASSERT_TRUE(c.WaitForChange("Presets", ""));
  for (int i = 0; i < 300 && (c.GetText("Presets", R"(t="Away" c="" r="n")") != "Bears" ||
                              c.GetText("Presets", R"(t="Home" c="" r="n")") != "Lions");
       ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(c.GetText("Presets", R"(t="Home" c="" r="n")"), "Lions") << s.Server.LogText();
  EXPECT_EQ(c.GetText("Presets", R"(t="Away" c="" r="n")"), "Bears");
  ASSERT_TRUE(feed.Set("/tp/home.xml", {200, "OK", "application/xml", "<t n=\"Tigers\"/>"}));
  c.ForgetChanges();
  ASSERT_TRUE(c.WaitForChange("Presets", ""));
  for (int i = 0; i < 300 && c.GetText("Presets", R"(t="Home" c="" r="n")") != "Tigers"; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(c.GetText("Presets", R"(t="Home" c="" r="n")"), "Tigers");

  ASSERT_TRUE(c.AddSource("Secure", kType,
                          Cfg({{"url", feed.URL("/secure.xml")}, {"ondemand", "1"}, {"interval", "500"},
                               {"OAuth2Authorization", "1"}, {"OAuth2Resource", feed.URL("/token")},
                               {"OAuth2AuthType", "1"}, {"OAuth2APIKeyAuthKey", "key"}, {"OAuth2APIKeyAuthValue", "k"}})));
  for (int i = 0; i < 300 && feed.Count("/token") == 0; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(c.GetText("Secure", R"(t="" c="" r="v")"), "open");
  EXPECT_EQ(s.Server.LogText().find("e2e-tok"), std::string::npos);

  s.Client.reset();
  const int status = s.Server.Stop();
  EXPECT_TRUE(WIFEXITED(status)) << s.Server.LogText();
}

}  // namespace
}  // namespace quillan::plugins
