// The Stats Perform API source end to end: the real server program loading the real
// StatsPerformQuill.qpl, a protocol client on loopback and the fake signed API.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <thread>

#include "contract/tests/logged_in_session.h"
#include "foundation/base64.h"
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

constexpr const char* kType = "Stats Perform API Quillan Source";

using TSession = contract::testing::TLoggedInSession;

std::string Signed(std::vector<std::pair<std::string, std::string>> E, const std::string& Extra = "") {
  E.emplace_back("apikey", "KEY");
  E.emplace_back("secret", statsperform::EncryptSecret("SECRET", statsperform::StatsPerformCryptKey()));
  return Cfg(E, Extra);
}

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
  ASSERT_TRUE(c.WaitForChange("Static", ""));
  EXPECT_EQ(c.GetText("Static", R"(t="" c="game" r="home")"), "Lions");
  EXPECT_EQ(c.GetText("Static", R"(t="" c="game" r="score")"), "21");
  ASSERT_TRUE(api.Set("/live", {200, "OK", "application/json", R"({"game":{"home":"Lions","score":28}})"}));
  c.ForgetChanges();
  ASSERT_TRUE(c.WaitForChange("Static", ""));
  EXPECT_EQ(c.GetText("Static", R"(t="" c="game" r="score")"), "28");

  ASSERT_TRUE(c.AddSource("OnDemand", kType,
                          Signed({{"url", api.URL("/od/%table%/%id%")}, {"ondemand", "1"}, {"interval", "0"}})));
  EXPECT_EQ(c.GetText("OnDemand", R"(t="game" c="s" r="v")", R"(<params><param name="id" value="7"/></params>)"),
            "14");
  EXPECT_EQ(api.Count("/od/game/7"), 1);

  ASSERT_TRUE(c.AddSource("Presets", kType,
                          Signed({{"url", api.URL("/tp/%table%")}, {"usetables", "1"}, {"interval", "500"}},
                                 R"(<tablepresets><item name="Home" val="home" interval="1"/>)"
                                 R"(<item name="Away" val="away" interval="1"/></tablepresets>)")));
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
  EXPECT_NE(text.find("<info><url>" + api.URL("/tp/home") + "</url></info>"), std::string::npos) << text;

  const std::string log = s.Server.LogText();
  EXPECT_EQ(log.find("api_key=KEY"), std::string::npos);
  EXPECT_EQ(log.find("SECRET"), std::string::npos);
  s.Client.reset();
  const int status = s.Server.Stop();
  EXPECT_TRUE(WIFEXITED(status)) << s.Server.LogText();
}

}  // namespace
}  // namespace quillan::plugins
