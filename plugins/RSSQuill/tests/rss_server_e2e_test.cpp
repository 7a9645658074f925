// The RSS/HTTP source end to end: the real server program loading the real RSSQuill.qpl,
// a protocol client on loopback and a Python feed server whose bodies change under it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "contract/tests/logged_in_session.h"
#include "contract/tests/unknown_tables.h"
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

// The name under which the server offers this source; the AddSource calls below pick the plug-in
// by it.
constexpr const char* kType = "RSS / HTTP Quillan Source";

using TSession = contract::testing::TLoggedInSession;
using contract::testing::GetConfig;
using contract::testing::SetConfig;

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
  // A change push tells that the source's first body is loaded; reading a cell before it could
  // find nothing.
  ASSERT_TRUE(c.WaitForChange("Rss", ""));
  ASSERT_TRUE(c.WaitForChange("Json", ""));
  ASSERT_TRUE(c.WaitForChange("Csv", ""));

  EXPECT_EQ(c.GetText("Rss", R"(t="" c="channel\item\title" r="")"), "One");
  // The path sits in an XML attribute, so the angle brackets around the index of the first item
  // are escaped.
  EXPECT_EQ(c.GetText("Rss", R"(t="" c="channel\item&lt;1&gt;" r="guid")"), "a");
  EXPECT_EQ(c.GetText("Json", R"(t="" c="game" r="home")"), "Lions");
  EXPECT_EQ(c.GetText("Json", R"(t="" c="game" r="score")"), "21");
  EXPECT_EQ(c.GetText("Csv", R"(t="" c="name" r="B")"), "Bears");
  // The row is an expression over N: with N="0" it becomes row 1, whose third column is 12. The
  // next request names its column by a parameter instead: %col% becomes score, and the cell is the
  // same 12.
  EXPECT_EQ(c.GetText("Csv", R"(t="" c="3" r="&lt;N+1&gt;" N="0")"), "12");
  EXPECT_EQ(c.GetText("Csv", R"(t="" c="%col%" r="1")", R"(<params><param name="col" value="score"/></params>)"),
            "12");

  // A batch of text cells through the multi-cell read.
  ASSERT_TRUE(c.Send(R"(<packet type="u" id="7"><l n="Csv"><r o="y" m="3" t="">)"
                     R"(<mr c="name" r="2"/><mr c="2" r="A"/><mr c="score" r="B"/></r></l></packet>)"));
  // The reply must keep the order asked: name in row 2 is Bears, column 2 of row A is Lions, score
  // of row B is 7.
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

  // The client goes first, then the server stops. WIFEXITED tells an ordinary exit from death by a
  // signal, so a crash during shutdown fails the test.
  s.Client.reset();
  const int status = s.Server.Stop();
  EXPECT_TRUE(WIFEXITED(status)) << s.Server.LogText();
}

TEST(RSSSourceEndToEnd, SettingsSurviveTheConfigurationFile) {
  TTempFolder dir;
  TServerProcess::TOptions options;
  // Both servers below get the same two folders, so the second one finds what the first one
  // stored, and the user's own folders stay untouched.
  options.Env = {{"XDG_DATA_HOME", dir.File("data")}, {"XDG_CONFIG_HOME", dir.File("config")}};
  // With interval 0 the source does not fetch by time, so the address need not answer. The control
  // byte in TXTNewLine has to survive storing, while the two secrets must not come back in clear.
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
    // The first server has to be gone before the second starts, since both work on the same files.
    s.Client.reset();
    s.Server.Stop();
  }
  EXPECT_NE(first.find("<TXTNewLine>\x01</TXTNewLine>"), std::string::npos) << first;
  EXPECT_NE(first.find("<TXTDelimiter>59</TXTDelimiter>"), std::string::npos);
  EXPECT_EQ(first.find("plain-pw"), std::string::npos);
  EXPECT_EQ(first.find("key-value"), std::string::npos);
  TSession again(options);
  ASSERT_TRUE(again.Client) << "server did not start";
  // Compares the whole text, so a setting changed by storing and loading shows up even if no check
  // above names it.
  EXPECT_EQ(GetConfig(*again.Client, "Stored"), first);
}


TEST(RSSSourceEndToEnd, OnDemandPresetsAndOAuth2) {
  TFeedServer feed;
  ASSERT_GT(feed.Port(), 0);
  ASSERT_TRUE(feed.Set("/od/game/7.xml", {200, "OK", "application/xml", "<g><s v=\"21\"/></g>"}));
  ASSERT_TRUE(feed.Set("/tp/home.xml", {200, "OK", "application/xml", "<t n=\"Lions\"/>"}));
  ASSERT_TRUE(feed.Set("/tp/away.xml", {200, "OK", "application/xml", "<t n=\"Bears\"/>"}));
  // The X-Expect entries state what a request must carry: key=k in the query for the token, the
  // bearer token for the page.
  ASSERT_TRUE(feed.Set("/token", {200, "OK", "application/json", R"({"access_token":"e2e-tok","expires_in":3600})",
                                  {"X-Expect-Query: key=k"}}));
  ASSERT_TRUE(feed.Set("/secure.xml", {200, "OK", "application/xml", "<p v=\"open\"/>",
                                       {"X-Expect-Authorization: Bearer e2e-tok"}}));
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;
  // The URL is a pattern filled in per request: table game and id 7 give /od/game/7.xml. Interval
  // 0 leaves the request itself as the cause of the fetch.
  ASSERT_TRUE(c.AddSource("OnDemand", kType,
                          Cfg({{"url", feed.URL("/od/%table%/%id%.xml")}, {"ondemand", "1"}, {"interval", "0"}})));
  EXPECT_EQ(c.GetText("OnDemand", R"(t="game" c="s" r="v")", R"(<params><param name="id" value="7"/></params>)"),
            "21");

  ASSERT_TRUE(c.AddSource("Presets", kType,
                          Cfg({{"url", feed.URL("/tp/%table%.xml")}, {"usetables", "1"}, {"interval", "500"}},
                              R"(<tablepresets><item name="Home" val="home"/><item name="Away" val="away"/></tablepresets>)")));
  ASSERT_TRUE(c.WaitForChange("Presets", ""));
  // The two presets are fetched separately, so the push above may stand for just one of them. The
  // loop asks again until both have their values, for at most 300 rounds.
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
  // The count rises when the token request arrives, not when its answer has been taken in; the
  // further 100 ms leaves time for that before the page is asked for.
  for (int i = 0; i < 300 && feed.Count("/token") == 0; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(c.GetText("Secure", R"(t="" c="" r="v")"), "open");
  EXPECT_EQ(s.Server.LogText().find("e2e-tok"), std::string::npos);

  s.Client.reset();
  const int status = s.Server.Stop();
  EXPECT_TRUE(WIFEXITED(status)) << s.Server.LogText();
}

// Presets holding whole URLs (no URL setting) with credentials that a client's "sc" then
// changes: every download after the change carries the new settings' credentials only.
TEST(RSSSourceEndToEnd, ChangedSettingsTakeTheirCredentialsAndTokensWithThem) {
  TFeedServer feed;
  ASSERT_GT(feed.Port(), 0);
  ASSERT_TRUE(feed.Set("/token-one", {200, "OK", "application/json", R"({"access_token":"tok-one","expires_in":3600})"}));
  ASSERT_TRUE(feed.Set("/token-two", {500, "Broken", "text/plain", ""}));
  // p + 1 skips the slash, so /p1 serves v="p1" and a value read later names the path it came
  // from.
  for (const char* p : {"/p1", "/p2", "/p3", "/p4"})
    ASSERT_TRUE(feed.Set(p, {200, "OK", "application/xml", std::string("<d v=\"") + (p + 1) + "\"/>"}));
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;
  // Builds settings where the preset Data holds the whole URL and the url setting is empty. A new
  // path in each step means that the count and headers of that path belong to the new settings
  // alone.
  const auto settings = [&](const std::string& Path, std::vector<std::pair<std::string, std::string>> E) {
    E.insert(E.end(), {{"url", ""}, {"usetables", "1"}, {"interval", "500"}});
    return Cfg(E, "<tablepresets><item name=\"Data\" val=\"" + feed.URL(Path) + "\"/></tablepresets>");
  };
  // Waits up to 5 s for the first request to a path; Headers is read after it, because there is
  // nothing to look at earlier.
  const auto fetched = [&](const std::string& Path) {
    for (int i = 0; i < 500 && feed.Count(Path) == 0; ++i) std::this_thread::sleep_for(10ms);
    return feed.Count(Path) > 0;
  };
  const std::vector<std::pair<std::string, std::string>> oauth = {
      {"OAuth2Authorization", "1"}, {"OAuth2AuthType", "1"}, {"OAuth2APIKeyAuthKey", "key"},
      {"OAuth2APIKeyAuthValue", "k"}};
  auto first = oauth;
  first.emplace_back("OAuth2Resource", feed.URL("/token-one"));
  ASSERT_TRUE(c.AddSource("Feed", kType, settings("/p1", first)));
  ASSERT_TRUE(fetched("/p1")) << s.Server.LogText();
  EXPECT_NE(feed.Headers("/p1").find("Authorization: Bearer tok-one"), std::string::npos) << feed.Headers("/p1");

  // A new token endpoint that fails: the old token is not sent on.
  auto second = oauth;
  second.emplace_back("OAuth2Resource", feed.URL("/token-two"));
  // The second endpoint answers 500, so no new token exists. The fetch of /p2 must still happen,
  // with no Authorization header, rather than fall back on tok-one.
  ASSERT_TRUE(SetConfig(c, "Feed", settings("/p2", second)));
  ASSERT_TRUE(fetched("/p2")) << s.Server.LogText();
  EXPECT_EQ(feed.Headers("/p2").find("Authorization"), std::string::npos) << feed.Headers("/p2");
  EXPECT_GE(feed.Count("/token-two"), 1);

  // Basic authentication sent pre-emptively, then switched off.
  ASSERT_TRUE(SetConfig(c, "Feed", settings("/p3", {{"useauth", "1"}, {"preemptiveauth", "1"}, {"authusername", "alice"},
                                                    {"authpassword", "pw"}})));
  ASSERT_TRUE(fetched("/p3")) << s.Server.LogText();
  EXPECT_NE(feed.Headers("/p3").find("Authorization: Basic YWxpY2U6cHc="), std::string::npos) << feed.Headers("/p3");
  // The user name stays in the settings to show that it does not bring back the header once
  // useauth is 0.
  ASSERT_TRUE(SetConfig(c, "Feed", settings("/p4", {{"useauth", "0"}, {"authusername", "alice"}})));
  ASSERT_TRUE(fetched("/p4")) << s.Server.LogText();
  EXPECT_EQ(feed.Headers("/p4").find("Authorization"), std::string::npos) << feed.Headers("/p4");
  std::string value;
  // A request counted for /p4 does not mean that its body is loaded, so earlier data may still be
  // answered for a while.
  for (int i = 0; i < 500 && (value = c.GetText("Feed", R"(t="Data" c="" r="v")")) != "p4"; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(value, "p4");
  EXPECT_EQ(s.Server.LogText().find("tok-one"), std::string::npos);

  s.Client.reset();
  const int status = s.Server.Stop();
  EXPECT_TRUE(WIFEXITED(status)) << s.Server.LogText();
}

// Table presets keep their entries for good, so a request for a table no preset names must
// not make one: 100,000 distinct tables leave the server's memory where it was.
TEST(RSSSourceEndToEnd, RequestsForUnknownTablesDoNotGrowTheServer) {
  TFeedServer feed;
  ASSERT_GT(feed.Port(), 0);
  ASSERT_TRUE(feed.Set("/scores", {200, "OK", "application/xml", "<s home=\"21\"/>"}));
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;
  // A minute between fetches keeps repeated downloads of the preset largely out of the
  // measurement.
  ASSERT_TRUE(c.AddSource("Feed", kType,
                          Cfg({{"url", ""}, {"usetables", "1"}, {"interval", "60000"}},
                              "<tablepresets><item name=\"Scores\" val=\"" + feed.URL("/scores") + "\"/></tablepresets>")));
  for (int i = 0; i < 500 && c.GetText("Feed", R"(t="Scores" c="" r="home")") != "21"; ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(c.GetText("Feed", R"(t="Scores" c="" r="home")"), "21") << s.Server.LogText();
  // Taken after the preset has loaded, so that its own data is part of the base.
  const std::int64_t before = contract::testing::ResidentBytes(s.Server.Pid());
  EXPECT_EQ(contract::testing::AskUnknownTables(c, "Feed", 100000), 0);
  const std::int64_t after = contract::testing::ResidentBytes(s.Server.Pid());
  // 48 << 20 is 48 MiB, or about 503 bytes for each of the 100000 tables. Builds with sanitizers
  // are left out, since those hold freed memory back and add their own, which would drown the
  // difference.
  if (!contract::testing::kSanitizedBuild) EXPECT_LT(after - before, 48 << 20) << before << " -> " << after;
  // The preset still answers, also under its own URL (a table that names no preset is read
  // as a URL).
  EXPECT_EQ(c.GetText("Feed", R"(t="Scores" c="" r="home")"), "21");
  EXPECT_EQ(c.GetText("Feed", "t=\"" + feed.URL("/scores") + "\" c=\"\" r=\"home\""), "21");
  // An unknown name must not turn into a download either.
  EXPECT_EQ(feed.Count("/t1"), 0);

  s.Client.reset();
  const int status = s.Server.Stop();
  EXPECT_TRUE(WIFEXITED(status)) << s.Server.LogText();
}

}  // namespace
}  // namespace quillan::plugins
