// The setup dialog and the runtime window, offscreen.
#include <QLabel>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "contract/quillan_interfaces.h"
#include "controls/combo_box.h"
#include "controls/edit.h"
#include "controls/kz_button.h"
#include "controls/spin_edit.h"
#include "controls/tests/widget_test_support.h"
#include "platform/window_thread.h"
#include "plugins/StatsScoresQuill/tests/stats_test_support.h"
#include "plugins/StatsScoresQuill/ui/main_form.h"
#include "plugins/StatsScoresQuill/ui/setup_form.h"
#include "plugins/StatsScoresQuill/ui/stats_windows.h"

namespace quillan::plugins::stats::ui {
namespace {

using controls::testing::App;
using stats::testing::At;
using stats::testing::TestNow;
using stats::testing::TTempFolder;

TEST(StatsSetupDialog, NineFieldsRoundTripAndTheZoneList) {
  App();
  TfrmSetup form;
  EXPECT_EQ(form.windowTitle(), "Stats Perform - Configuration");
  EXPECT_GE(form.cbTimezone->findText("US Eastern Standard Time"), 0);  // the new-source default
  EXPECT_LT(form.cbTimezone->findText("America/Toronto"), form.cbTimezone->findText("US Eastern Standard Time"));
  TStatsSettings s;
  s.URL = "https://feed.example/";
  s.Username = "me";
  s.Password = "secret";
  s.LocalDataFolder = "/data/STATS/";
  s.PastDays = 2;
  s.FutureDays = 365;
  s.Timezone = "Europe/Berlin";
  s.DateFormat = "d/m/yy";
  s.TimeFormat = "hh:nn";
  form.SetSettings(s);
  EXPECT_EQ(form.edtPassword->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(form.edtLocalDataFolder->isReadOnly());
  const TStatsSettings back = form.Settings();
  EXPECT_EQ(back.URL, s.URL);
  EXPECT_EQ(back.Username, s.Username);
  EXPECT_EQ(back.Password, s.Password);
  EXPECT_EQ(back.LocalDataFolder, s.LocalDataFolder);
  EXPECT_EQ(back.PastDays, 2);
  EXPECT_EQ(back.FutureDays, 365);
  EXPECT_EQ(back.Timezone, "Europe/Berlin");
  EXPECT_EQ(back.DateFormat, s.DateFormat);
  EXPECT_EQ(back.TimeFormat, s.TimeFormat);

  // The zone list is a drop-down list: typing only moves between its zones.
  EXPECT_EQ(form.cbTimezone->Style(), controls::TComboBoxStyle::csDropDownList);
  EXPECT_FALSE(form.cbTimezone->isEditable());
  QTest::keyClicks(form.cbTimezone, "Nowhere/Zone");
  EXPECT_GE(form.cbTimezone->findText(form.cbTimezone->currentText()), 0);
  EXPECT_NE(form.Settings().Timezone, "Nowhere/Zone");

  // A zone the list lacks opens with no selection and gives an empty setting.
  s.Timezone = "Nowhere/Special";
  form.SetSettings(s);
  EXPECT_EQ(form.cbTimezone->currentIndex(), -1);
  EXPECT_EQ(form.Settings().Timezone, "");
  // Day counts stay within 0 to 365.
  EXPECT_EQ(form.spnPastDays->MaxValue(), 365);
  form.spnPastDays->SetValueForced(999);
  EXPECT_LE(form.spnPastDays->Value(), 365);
}

// An engine holding leagues NFL (two games) and CFB (three games), without a feed.
void Fill(TStats& Engine, const std::string& FirstAlias = "NFL") {
  Engine.Now = TestNow;
  for (const auto& [alias, games] : {std::pair{FirstAlias, 2}, std::pair{std::string("CFB"), 3}}) {
    TLeague* league = Engine.AddLeague();
    league->ID = alias;
    league->Alias = alias;
    league->Name = alias + " League";
    league->FSportType = SportTypeOfAlias(alias);
    for (int i = 0; i < games; ++i) {
      TGame* game = league->AddGame();
      game->ID = alias + std::to_string(i);
      game->LocalTime = At(2026, 3, 10 + i, 15, 5);
      game->HomeTeam.City = "Detroit";
      game->HomeTeam.Name = "Lions";
      game->HomeTeam.Conf = "Big";
      game->HomeTeam.Rank = i == 0 ? "0" : "4";
    }
  }
  Engine.GenerateOutput();
}

std::string Output(TStats& Engine, const std::string& Column, const std::string& Row) {
  std::string data;
  return Engine.GetData(Column, Row, "", data) ? data : "<none>";
}

TEST(StatsRuntimeWindow, LeaguesTabsAndGames) {
  App();
  TTempFolder data;
  TStats engine;
  engine.DataFolder = data.File("") + "/";
  Fill(engine);
  TfrmMainForm form;
  form.SetStats(&engine);
  form.RefreshAll();
  EXPECT_EQ(form.windowTitle(), "Stats Perform Quillan");
  ASSERT_EQ(form.LeagueTree->topLevelItemCount(), 2);
  EXPECT_EQ(form.LeagueTree->topLevelItem(0)->text(3), "2");
  EXPECT_EQ(form.LeagueTree->topLevelItem(0)->text(4), "Football");
  ASSERT_EQ(form.Tabs->count(), 2);
  EXPECT_EQ(form.Tabs->tabText(0), "NFL");
  EXPECT_EQ(form.GamesTree->topLevelItemCount(), 2);
  EXPECT_EQ(form.GamesTree->topLevelItem(0)->text(1), "Today");
  EXPECT_EQ(form.GamesTree->topLevelItem(1)->text(1), "11-Mar-26");
  EXPECT_EQ(form.GamesTree->topLevelItem(0)->text(2), "03:05:00 pm");
  EXPECT_EQ(form.GamesTree->topLevelItem(0)->text(9), "Detroit Lions");
  EXPECT_TRUE(form.GamesTree->isColumnHidden(7));  // "Conf (Rank)" only on CFB tabs

  // Move Up disabled on the first league, Move Down on the last.
  EXPECT_FALSE(form.btnMoveUp->isEnabled());
  EXPECT_TRUE(form.btnMoveDown->isEnabled());
  form.FocusLeague(1);
  EXPECT_TRUE(form.btnMoveUp->isEnabled());
  EXPECT_FALSE(form.btnMoveDown->isEnabled());
  form.MoveFocusedLeague(true);
  EXPECT_EQ(form.LeagueTree->topLevelItem(0)->text(1), "CFB");
  EXPECT_EQ(Output(engine, "game\\league", "alias"), "CFB");
  EXPECT_FALSE(form.btnMoveUp->isEnabled());

  // The CFB tab shows conference and rank ("0" is no rank).
  form.RefreshAll();
  form.Tabs->setCurrentIndex(0);
  ASSERT_EQ(form.Tabs->tabText(0), "CFB");
  EXPECT_FALSE(form.GamesTree->isColumnHidden(7));
  EXPECT_EQ(form.GamesTree->topLevelItem(0)->text(10), "Big");
  EXPECT_EQ(form.GamesTree->topLevelItem(1)->text(10), "Big (4)");

  // Checking one of several selected games checks them all; an unselected row goes alone.
  form.SelectGames({0, 2});
  form.SetGameIncluded(0, false);
  EXPECT_EQ(form.GamesTree->topLevelItem(2)->checkState(0), Qt::Unchecked);
  EXPECT_EQ(form.GamesTree->topLevelItem(1)->checkState(0), Qt::Checked);
  EXPECT_EQ(Output(engine, "", "gameCount"), "3");
  form.SetGameIncluded(1, false);
  EXPECT_TRUE(form.GamesTree->topLevelItem(1)->isSelected());
  EXPECT_FALSE(form.GamesTree->topLevelItem(0)->isSelected());
  EXPECT_EQ(Output(engine, "", "gameCount"), "2");

  // Unchecking a league removes its tab and its games from the output; with none left there
  // is no tab and no games tree.
  form.SetLeagueIncluded(1, false);
  EXPECT_EQ(form.Tabs->count(), 1);
  EXPECT_EQ(Output(engine, "", "gameCount"), "0");
  form.SetLeagueIncluded(0, false);
  EXPECT_EQ(form.Tabs->count(), 0);
  EXPECT_TRUE(form.GamesTree->isHidden());
  EXPECT_TRUE(std::filesystem::exists(data.File("Data.xml")));
}

// The cycle purges and adds games while the window still shows the rows of the last
// refresh: each row acts on the game it shows, and rows of purged games on nothing.
TEST(StatsRuntimeWindow, RowsKeepTheirGamesWhenTheCycleChangesTheLeague) {
  App();
  TTempFolder data;
  TStats engine;
  engine.DataFolder = data.File("") + "/";
  Fill(engine);
  TfrmMainForm form;
  form.SetStats(&engine);
  form.RefreshAll();
  form.Tabs->setCurrentIndex(1);
  ASSERT_EQ(form.Tabs->tabText(1), "CFB");
  ASSERT_EQ(form.GamesTree->topLevelItemCount(), 3);
  TLeague* cfb = nullptr;
  const auto game = [&](const char* ID) {
    std::lock_guard lock(engine.Mutex());
    return *cfb->GameByID(ID);
  };
  {
    std::lock_guard lock(engine.Mutex());
    cfb = engine.LeagueByAlias("CFB");
    cfb->FGames.erase(cfb->FGames.begin());  // CFB0 left the date window
  }
  form.SelectGames({0, 1, 2});
  EXPECT_TRUE(game("CFB1").FSelected);
  EXPECT_TRUE(game("CFB2").FSelected);
  form.SelectGames({1});
  EXPECT_TRUE(game("CFB1").FSelected);
  EXPECT_FALSE(game("CFB2").FSelected);
  EXPECT_TRUE(form.GamesTree->topLevelItem(1)->isSelected());
  EXPECT_FALSE(form.GamesTree->topLevelItem(2)->isSelected());
  form.SelectGames({1, 2});
  form.SetGameIncluded(2, false);  // a selected row carries the selected games
  EXPECT_FALSE(game("CFB1").FInclude);
  EXPECT_FALSE(game("CFB2").FInclude);
  EXPECT_EQ(form.GamesTree->topLevelItem(1)->checkState(0), Qt::Unchecked);
  form.SetGameIncluded(0, false);  // the row of a purged game
  {
    std::lock_guard lock(engine.Mutex());
    TGame* added = cfb->AddGame();  // a game the window does not show yet
    added->ID = "CFB9";
    added->FSelected = true;
  }
  form.SetGameIncluded(1, true);
  EXPECT_TRUE(game("CFB1").FInclude);
  EXPECT_TRUE(game("CFB2").FInclude);
  form.RefreshAll();
  ASSERT_EQ(form.GamesTree->topLevelItemCount(), 3);
  EXPECT_EQ(Output(engine, "", "gameCount"), "5");
}

TEST(StatsRuntimeWindow, PostsReachTheWindowAndAreDroppedAfterIt) {
  App();
  platform::TWindowThread& window = platform::MainWindowThread();
  window.Attach([] {});
  TStats engine;
  Fill(engine);
  auto form = std::make_unique<TfrmMainForm>();
  form->SetStats(&engine);
  std::string text = "12:00:00 pm - Idle...";
  engine.EventLinks().Notify(kStateStatusText, &text);
  engine.EventLinks().Notify(kStateDataChanged, nullptr);
  window.ProcessPending();
  EXPECT_EQ(form->StatusText->text(), "12:00:00 pm - Idle...");
  EXPECT_EQ(form->LeagueTree->topLevelItemCount(), 2);
  // Posted, then the window goes: the post is dropped.
  text = "later";
  engine.EventLinks().Notify(kStateStatusText, &text);
  form.reset();
  window.ProcessPending();
  engine.EventLinks().Notify(kStateStatusText, &text);  // no listener any more
  window.ProcessPending();
  window.Attach(nullptr);
}

TEST(StatsRuntimeWindow, EachSourceShowsItsOwnLeagues) {
  App();
  contract::AdoptApplicationHandle(App());
  contract::TInterfacePtr<TStatsSource> first(new TStatsSource({}, MakeRuntimeWindow));
  contract::TInterfacePtr<TStatsSource> second(new TStatsSource({}, MakeRuntimeWindow));
  Fill(first->Stats(), "NFL");
  Fill(second->Stats(), "NHL");
  first->ShowRuntime();
  second->ShowRuntime();
  std::vector<QString> aliases;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* form = dynamic_cast<TfrmMainForm*>(w); form != nullptr && form->isVisible())
      aliases.push_back(form->LeagueTree->topLevelItem(0)->text(1));
  std::sort(aliases.begin(), aliases.end());
  EXPECT_EQ(aliases, (std::vector<QString>{"NFL", "NHL"}));
  contract::AdoptApplicationHandle(nullptr);
  first.Reset();  // frees its window
  int left = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (dynamic_cast<TfrmMainForm*>(w) != nullptr) ++left;
  EXPECT_EQ(left, 1);
}

}  // namespace
}  // namespace quillan::plugins::stats::ui
