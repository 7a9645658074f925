// The Stats Perform API source end to end: the real server program loading the real
// StatsPerformQuill.qpl, a protocol client on loopback and the fake signed API.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <thread>

#include "contract/tests/logged_in_session.h"
#include "contract/tests/unknown_tables.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"
#include "plugins/StatsPerformQuill/statsperform_settings.h"
#include "plugins/StatsPerformQuill/tests/stats_server.h"

namespace quillan::plugins {
namespace {

using statsperform::testing::TStatsServer;
using testing::Cfg;
using testing::TProtocolClient;
using testing::TServerProcess;
using namespace std::chrono_literals;

// This string goes into each AddSource call below as the source type, so it has to equal the type
// name under which the plugin offers its source, or no source is made.
constexpr const char* kType = "Stats Perform API Quillan Source";

using TSession = contract::testing::TLoggedInSession;

// E is taken by value, so the key and secret are added to the caller's list only for this
// configuration. The secret goes in encrypted because the source decrypts it on load, and Extra
// carries XML that is not a plain name and value pair, such as the table presets.
std::string Signed(std::vector<std::pair<std::string, std::string>> E, const std::string& Extra = "") {
  E.emplace_back("apikey", "KEY");
  E.emplace_back("secret", statsperform::EncryptSecret("SECRET", statsperform::StatsPerformCryptKey()));
  return Cfg(E, Extra);
}

// One server process hosts three sources at once, one per mode, against a single fake API, so a
// mix-up of documents between sources would show as a wrong value.
TEST(StatsPerformEndToEnd, SignedValuesInAllThreeModesAndBrowseInfo) {
  TStatsServer api;
  ASSERT_GT(api.Port(), 0);
  ASSERT_TRUE(api.Set("/live", {200, "OK", "application/json", R"({"game":{"home":"Lions","score":21}})"}));
  ASSERT_TRUE(api.Set("/od/game/7", {200, "OK", "text/xml", "<g><s v=\"14\"/></g>"}));
  ASSERT_TRUE(api.Set("/tp/home", {200, "OK", "text/xml", "<t n=\"Lions\"/>"}));
  ASSERT_TRUE(api.Set("/tp/away", {200, "OK", "text/xml", "<t n=\"Bears\"/>"}));
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;

  ASSERT_TRUE(c.AddSource("Static", kType, Signed({{"url", api.URL("/live")}, {"interval", "500"}})));
  // A static source has no document until its first poll has ended, so the reads wait for the
  // change notice.
  ASSERT_TRUE(c.WaitForChange("Static", ""));
  EXPECT_EQ(c.GetText("Static", R"(t="" c="game" r="home")"), "Lions");
  EXPECT_EQ(c.GetText("Static", R"(t="" c="game" r="score")"), "21");
  ASSERT_TRUE(api.Set("/live", {200, "OK", "application/json", R"({"game":{"home":"Lions","score":28}})"}));
  // Notices from the first document are dropped here, so the wait below needs a fresh one, sent
  // once a poll brings the score 28.
  c.ForgetChanges();
  ASSERT_TRUE(c.WaitForChange("Static", ""));
  EXPECT_EQ(c.GetText("Static", R"(t="" c="game" r="score")"), "28");

  // No wait is needed after this source is added, because the read itself starts the download and
  // blocks for it. Table "game" and parameter id=7 turn the template into /od/game/7, where
  // attribute v of element s is 14.
  ASSERT_TRUE(c.AddSource("OnDemand", kType,
                          Signed({{"url", api.URL("/od/%table%/%id%")}, {"ondemand", "1"}, {"interval", "0"}})));
  EXPECT_EQ(c.GetText("OnDemand", R"(t="game" c="s" r="v")", R"(<params><param name="id" value="7"/></params>)"),
            "14");
  EXPECT_EQ(api.Count("/od/game/7"), 1);

  ASSERT_TRUE(c.AddSource("Presets", kType,
                          Signed({{"url", api.URL("/tp/%table%")}, {"usetables", "1"}, {"interval", "500"}},
                                 R"(<tablepresets><item name="Home" val="home" interval="1"/>)"
                                 R"(<item name="Away" val="away" interval="1"/></tablepresets>)")));
  // Each preset is downloaded by itself and in no fixed order, so the loop ends only when both
  // values are there or after 300 tries, with at least 3 seconds of sleep.
  for (int i = 0; i < 300 && (c.GetText("Presets", R"(t="Away" c="" r="n")") != "Bears" ||
                              c.GetText("Presets", R"(t="Home" c="" r="n")") != "Lions");
       ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(c.GetText("Presets", R"(t="Home" c="" r="n")"), "Lions") << s.Server.LogText();
  EXPECT_EQ(c.GetText("Presets", R"(t="Away" c="" r="n")"), "Bears");

  ASSERT_TRUE(c.Send(R"(<packet type="browse" quill="Presets" table="Home"/>)"));
  auto browse = c.WaitForType("browse");
  ASSERT_TRUE(browse);
  const std::string text = TProtocolClient::Text(*browse);
  // The closing tag follows the path directly, so the URL shown to clients is the resolved preset
  // address without the key or signature that the real request carries.
  EXPECT_NE(text.find("<info><url>" + api.URL("/tp/home") + "</url></info>"), std::string::npos) << text;

  const std::string log = s.Server.LogText();
  EXPECT_EQ(log.find("api_key=KEY"), std::string::npos);
  EXPECT_EQ(log.find("SECRET"), std::string::npos);
  // The reset destroys the object that c refers to, so c must not be used from here on.
  s.Client.reset();
  const int status = s.Server.Stop();
  // WIFEXITED is true only for a process that ended by exiting. A crash in the server or the
  // plugin during shutdown would end it by a signal and fail here.
  EXPECT_TRUE(WIFEXITED(status)) << s.Server.LogText();
}

// The server prefetches every cell of an on-demand batch before it reads them: the
// downloads run side by side and each cell is answered from its own.
TEST(StatsPerformEndToEnd, AnOnDemandBatchIsPrefetchedSideBySide) {
  TStatsServer api;
  ASSERT_GT(api.Port(), 0);
  for (const char* game : {"1", "2", "3"}) {
    // Each game gets its own value, 10, 20 or 30, so a cell answered from another cell's download
    // would be noticed. The half-second delay keeps the downloads open long enough to overlap.
    TStatsServer::TAnswer slow(200, "OK", "text/xml", std::string("<g><s v=\"") + game + "0\"/></g>");
    slow.DelaySeconds = 0.5;
    ASSERT_TRUE(api.Set(std::string("/od/") + game, slow));
  }
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;
  // The time-out of 5000 ms would cover even three downloads in a row, about 1.5 seconds. The
  // proof of parallel work is therefore the in-flight count below and not the time taken.
  ASSERT_TRUE(c.AddSource("Games", kType,
                          Signed({{"url", api.URL("/od/%table%")}, {"ondemand", "1"}, {"interval", "0"},
                                  {"datatimeout", "5000"}})));
  // Cells a, b and c are single reads of three tables. Entry d is a multi-cell read of table 1,
  // which comes back with s="0" and an empty row while the others are still answered.
  ASSERT_TRUE(c.Send(R"(<packet type="u" id="3"><l n="Games"><r o="a" t="1" c="s" r="v"/><r o="b" t="2" c="s" r="v"/>)"
                     R"(<r o="c" t="3" c="s" r="v"/><r o="d" m="1" t="1"><mr c="s" r="v"/></r></l></packet>)"));
  auto batch = c.WaitForType("r");
  ASSERT_TRUE(batch);
  // Multi-cell reads are not served in this mode.
  EXPECT_EQ(TProtocolClient::Text(*batch),
            R"(<packet type="r" id="3"><l n="Games"><d o="a" s="1">10</d><d o="b" s="1">20</d><d o="c" s="1">30</d>)"
            R"(<d mr="1" o="d" s="0"><r/></d></l></packet>)");
  EXPECT_EQ(api.MostInFlight(), 3);
  // Table 1 is named by both a and d, yet it is downloaded once.
  for (const char* game : {"/od/1", "/od/2", "/od/3"}) EXPECT_EQ(api.Count(game), 1) << game;
  EXPECT_NE(s.Server.LogText().find("Prefetch: Add URL to HTTP pool: " + api.URL("/od/2")), std::string::npos);

  s.Client.reset();
  const int status = s.Server.Stop();
  EXPECT_TRUE(WIFEXITED(status)) << s.Server.LogText();
}

TEST(StatsPerformEndToEnd, ChangedSettingsAndUnknownTablesThroughClients) {
  TStatsServer api;
  ASSERT_GT(api.Port(), 0);
  // The fake API is relied on to give the 401 only when the expected header is absent, so reading
  // "P" shows that the credentials were sent.
  ASSERT_TRUE(api.Set("/tp/private", {401, "Unauthorized", "text/xml", "<t n=\"P\"/>",
                                      {"X-Expect-Authorization: Basic YWxpY2U6cHc="}}));
  ASSERT_TRUE(api.Set("/tp/public", {200, "OK", "text/xml", "<t n=\"O\"/>"}));
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;
  // With an empty url the preset's val is the whole address. User name and password stay in both
  // configurations, so useauth alone decides whether they are sent. The preset's 60 second
  // interval keeps a second scheduled download out of the test.
  const auto settings = [&](const std::string& Path, std::vector<std::pair<std::string, std::string>> E) {
    E.insert(E.end(), {{"url", ""}, {"usetables", "1"}, {"interval", "1000"}, {"authusername", "alice"},
                       {"authpassword", "pw"}});
    return Signed(E, "<tablepresets><item name=\"T\" val=\"" + api.URL(Path) + "\" interval=\"60\"/></tablepresets>");
  };
  // Reads until the wanted value appears, for at most 500 tries, and returns the last value read,
  // so a failed comparison prints what the server really answered.
  const auto value = [&](const std::string& Want) {
    std::string v;
    for (int i = 0; i < 500 && (v = c.GetText("Presets", R"(t="T" c="" r="n")")) != Want; ++i)
      std::this_thread::sleep_for(10ms);
    return v;
  };
  ASSERT_TRUE(c.AddSource("Presets", kType, settings("/tp/private", {{"useauth", "1"}})));
  EXPECT_EQ(value("P"), "P") << s.Server.LogText();
  ASSERT_TRUE(contract::testing::SetConfig(c, "Presets", settings("/tp/public", {{"useauth", "0"}})));
  // "O" is served only at the public address, so it proves that the new settings replaced the old
  // ones in the running source.
  EXPECT_EQ(value("O"), "O") << s.Server.LogText();
  EXPECT_EQ(api.Headers("/tp/public").find("Authorization"), std::string::npos) << api.Headers("/tp/public");

  const std::int64_t before = contract::testing::ResidentBytes(s.Server.Pid());
  EXPECT_EQ(contract::testing::AskUnknownTables(c, "Presets", 100000), 0);
  const std::int64_t after = contract::testing::ResidentBytes(s.Server.Pid());
  // The limit is 48 * 1048576 = 50331648 bytes, about 503 bytes for each of the 100000 unknown
  // tables. Sanitizer builds are left out because their own bookkeeping inflates resident memory.
  if (!contract::testing::kSanitizedBuild) EXPECT_LT(after - before, 48 << 20) << before << " -> " << after;
  // The flood of unknown names must not have pushed out the entry of the real preset.
  EXPECT_EQ(c.GetText("Presets", R"(t="T" c="" r="n")"), "O");

  s.Client.reset();
  const int status = s.Server.Stop();
  EXPECT_TRUE(WIFEXITED(status)) << s.Server.LogText();
}

}  // namespace
}  // namespace quillan::plugins
