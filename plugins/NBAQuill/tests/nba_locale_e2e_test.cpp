// A served number does not follow the environment's locale: the real server under a German
// locale serves the NBA shot chart's percentage with a point, headless and with a display
// (where the toolkit starts and would otherwise take the locale's decimal comma).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "plugins/NBAQuill/tests/nba_served_game.h"
#include "tests/e2e/virtual_display.h"

namespace quillan::plugins::nba {
namespace {

using namespace testing;
using plugins::testing::TProtocolClient;
using plugins::testing::TServerProcess;

// de_DE.UTF-8 compiled into a private folder (LOCPATH), once per run: the machine need not
// have it installed, only the locale sources (package "locales").
class TGermanLocale {
 public:
  static const TGermanLocale& Instance() {
    static TGermanLocale locale;
    return locale;
  }
  bool Built() const { return FBuilt; }
  std::vector<std::pair<std::string, std::string>> Env() const {
    return {{"LOCPATH", FFolder.File("")}, {"LC_ALL", "de_DE.UTF-8"}, {"LANG", "de_DE.UTF-8"}};
  }

 private:
  TGermanLocale() {
    const std::string command = "localedef -i de_DE -f UTF-8 '" + FFolder.File("de_DE.UTF-8") + "' >/dev/null 2>&1";
    FBuilt = std::system(command.c_str()) == 0 && fs::exists(FFolder.File("de_DE.UTF-8/LC_NUMERIC"));
  }
  TTempFolder FFolder;
  bool FBuilt = false;
};

std::string Shot(int Action, int Success) {
  return R"({"type":"event","messageId":)" + std::to_string(100 + Action) + R"(,"actionNumber":)" +
         std::to_string(Action) + R"(,"eventType":"3pt","teamId":"1","personId":"10","period":1,"success":)" +
         std::to_string(Success) + R"(,"x":12.5,"y":"98.75","clock":"PT05M00.00S"})";
}

// The home team's three-point percentage after one made shot of three, as the server serves
// it under the German locale; Display empty: headless.
std::string ServedPercentage(const std::string& Display) {
  TServedGame game;
  TServerProcess::TOptions options;
  options.Env = TGermanLocale::Instance().Env();
  if (!Display.empty()) {
    options.Env.push_back({"DISPLAY", Display});
    options.Env.push_back({"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + game.Data.File("no-bus")});
  }
  TServerProcess server(options);
  if (server.Port() == 0) return "<server did not start>\n" + server.LogText();
  if (!Display.empty() && !server.WaitForLog("Windows shown on display " + Display))
    return "<no windows>\n" + server.LogText();
  TProtocolClient c(server.Port());
  if (!c.Connected() || !c.Login()) return "<no login>";
  if (!c.AddSource("NBA", "NBA NGSS Quillan Source", game.Settings("key"))) return "<no source>";
  // The stream opens once the refresh has the game's teams; its plays make the chart on the
  // next tick.
  if (!game.Stream.WaitForOpenSessions(1)) return "<no stream>\n" + server.LogText();
  for (int action = 1; action <= 3; ++action) game.Stream.SendText(Shot(action, action == 1 ? 1 : 0));
  std::string percentage;
  for (int i = 0; i < 40; ++i) {
    percentage = c.GetText("NBA", R"(t="shotchart" c="home\overall\threepoints" r="percentage")");
    if (percentage != "0.0%" && percentage != "<none>" && !percentage.empty()) break;
    c.WaitForChange("NBA", "", std::chrono::milliseconds(250));
  }
  return percentage;
}

TEST(NBALocaleEndToEnd, ShotChartPercentageKeepsItsPointHeadless) {
  ASSERT_TRUE(TGermanLocale::Instance().Built()) << "localedef could not build de_DE.UTF-8 (package \"locales\")";
  EXPECT_EQ(ServedPercentage(""), "33.3%");
}

TEST(NBALocaleEndToEnd, ShotChartPercentageKeepsItsPointWithADisplay) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the toolkit's own threads cannot be checked by the thread sanitizer";
#endif
  ASSERT_TRUE(TGermanLocale::Instance().Built()) << "localedef could not build de_DE.UTF-8 (package \"locales\")";
  e2e::TVirtualDisplay x;
  if (x.Display().empty()) GTEST_SKIP() << "Xvfb could not start here, so there is no display";
  EXPECT_EQ(ServedPercentage(x.Display()), "33.3%");
}

}  // namespace
}  // namespace quillan::plugins::nba
