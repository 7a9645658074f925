// The NBA source's windows, offscreen: setup dialog, match selection against the fake
// service, the status window fed by posts, and the replay window.
#include <QLabel>
#include <QTabBar>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "contract/quillan_interfaces.h"
#include "contract/ui/typed_grid.h"
#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/edit.h"
#include "controls/kz_button.h"
#include "controls/memo.h"
#include "controls/tests/widget_test_support.h"
#include "platform/window_thread.h"
#include "plugins/NBAQuill/nba_recording.h"
#include "plugins/NBAQuill/tests/nba_test_support.h"
#include "plugins/NBAQuill/ui/main_form.h"
#include "plugins/NBAQuill/ui/nba_windows.h"
#include "plugins/NBAQuill/ui/playback_form.h"
#include "plugins/NBAQuill/ui/select_match_form.h"
#include "plugins/NBAQuill/ui/setup_form.h"

namespace quillan::plugins::nba::ui {

using contract::ui::GridRows;
namespace {

using controls::testing::App;
using namespace nba::testing;

// The games route is built on this path, so its league and season must agree with the codes
// LeagueGame writes and with the selection the match dialog test stores in the connection.
const std::string kBase = "/leagues/00/seasons/2025";

// A game of league 00, season 2025.
std::string LeagueGame(const std::string& ID, const std::string& Home, const std::string& Away, const std::string& When) {
  std::string game = GameRecord(ID, Home, Away, When);
  // rfind picks the last closing tag, so the league and season fields land inside the record.
  // GameRecord has to contain that tag: without it the position is npos and insert throws.
  game.insert(game.rfind("</game>"), "<leagueCode>00</leagueCode><seasonId>2025</seasonId><seasonName>2025-26</seasonName>");
  return game;
}

// Returns a connection that has not been initialised; a test that wants it set up calls Initialize
// itself. Callers pass Data with a trailing slash, as file paths under it are made by appending.
std::unique_ptr<TNBAConnection> Connection(int Port, const std::string& Data) {
  auto c = std::make_unique<TNBAConnection>();
  c->Host = "localhost";
  c->RestPort = Port;
  c->APIKey = "key-1";
  c->Timeouts = {2000, 5000};
  c->SetDataFolder(Data);
  return c;
}

// Only the host and the check box are edited between SetSettings and Settings, so the other values
// must come back through the form untouched, the two ports included.
TEST(NBASetupDialog, FourControlsRoundTripMaskedKeyAndCancel) {
  App();
  TfrmSetup form;
  TNBASettings s;
  s.Host = "ngss.test";
  s.APIKey = "secret-key";
  s.LocalDataFolder = "/data/NBA/";
  s.SaveMessages = true;
  s.RestPort = 4431;
  s.StreamPort = 4432;
  form.SetSettings(s);
  EXPECT_EQ(form.edtAPIKey->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(form.cbHost->isEditable());
  form.cbHost->setEditText("other.test");
  form.chkSaveMessages->SetChecked(false);
  const TNBASettings back = form.Settings();
  EXPECT_EQ(back.Host, "other.test");
  EXPECT_EQ(back.APIKey, "secret-key");
  EXPECT_EQ(back.LocalDataFolder, "/data/NBA/");
  EXPECT_FALSE(back.SaveMessages);
  EXPECT_EQ(back.RestPort, 4431);  // kept: not on the dialog
  EXPECT_EQ(back.StreamPort, 4432);

  // The factory's runner: Cancel leaves the settings as they were.
  TNBASettings runner = s;
  // Queued before the call because RunNBASetupDialog does not return until the dialog is answered;
  // the timer fires in the dialog's event loop. The isVisible test skips the form above, which is
  // also a top-level TfrmSetup but is never shown.
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = dynamic_cast<TfrmSetup*>(w); dialog != nullptr && dialog->isVisible()) {
        dialog->edtAPIKey->setText("changed");
        dialog->btnCancel->OnClick(dialog->btnCancel);
      }
  });
  // The key was edited before Cancel was pressed, so an unchanged runner shows that the edit
  // stayed in the dialog.
  EXPECT_FALSE(RunNBASetupDialog(runner));
  EXPECT_EQ(runner.APIKey, "secret-key");
  // A single-shot timer fires once, so the OK run needs its own.
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = dynamic_cast<TfrmSetup*>(w); dialog != nullptr && dialog->isVisible()) {
        dialog->edtAPIKey->setText("changed");
        dialog->btnOK->OnClick(dialog->btnOK);
      }
  });
  EXPECT_TRUE(RunNBASetupDialog(runner));
  EXPECT_EQ(runner.APIKey, "changed");
}

// The match dialog's league and season boxes are drop-down lists; the setup dialog's host
// box is editable, so a host it does not list can be typed.
TEST(NBAWindows, DropDownListsRefuseTypingAndTheHostBoxTakesIt) {
  App();
  TfrmSelectMatch match;
  // The only entry is also the current text. If typing got through, the text would no longer read
  // "NBA".
  for (controls::TkzComboBox* box : {match.cbLeague, match.cbSeason}) {
    box->AddObject("NBA", 0);
    EXPECT_FALSE(controls::testing::TakesTyping(box, "typed"));
    EXPECT_EQ(box->currentText().toStdString(), "NBA");
  }
  TfrmSetup setup;
  EXPECT_TRUE(controls::testing::TakesTyping(setup.cbHost, "stats.example"));
}

// Gives each test a temporary data folder and a service of its own. The members are constructed
// before the constructor body runs, so Folder is ready when Data is derived from it.
struct TMatchFixture : ::testing::Test {
  TMatchFixture() {
    TTestCA::Instance();
    App();
    Data = Folder.File("") + "/";
  }
  // Answers the chain the dialog walks: leagues, then seasons of league 00, then games of season
  // 2025. Only that league and season lead to games, so a test has to select them to see any rows.
  void RouteLeagues() {
    Service.Route("/leagues", XmlPage("<league><leagueCode>00</leagueCode><leagueName>NBA</leagueName></league>"
                                      "<league><leagueCode>10</leagueCode><leagueName>WNBA</leagueName></league>"));
    Service.Route("/leagues/00/seasons", XmlPage("<season><seasonId>2024</seasonId><seasonName>2024-25</seasonName>"
                                                 "<seasonType>Regular</seasonType></season>"
                                                 "<season><seasonId>2025</seasonId><seasonName>2025-26</seasonName>"
                                                 "<seasonType>Regular</seasonType></season>"));
    // Both games are dated today so that a today-only list keeps them. Their hours differ, 19 and
    // 20, which lets a time filter tell them apart.
    Service.Route(kBase + "/games", XmlPage(LeagueGame("g1", "1", "2", TodayAt(19)) +
                                            LeagueGame("g2", "3", "4", TodayAt(20))));
  }
  TTempFolder Folder;
  std::string Data;
  TFakeNBAService Service;
};

TEST_F(TMatchFixture, DialogBrowsesFiltersAndReturnsTheSelection) {
  RouteLeagues();
  auto conn = Connection(Service.Port(), Data);
  conn->Initialize();
  {
    // The selection is stored before the form sees the connection, so the form has a league and
    // season to preselect. The inner scope releases the lock before SetGenius is called.
    std::lock_guard lock(conn->Lock());
    conn->UserSettings().LeagueID = "00";
    conn->UserSettings().SeasonID = "2025";
  }
  TfrmSelectMatch form;
  ASSERT_TRUE(form.SetGenius(conn.get()));
  EXPECT_EQ(form.cbLeague->count(), 2);
  EXPECT_EQ(form.cbLeague->currentText(), "NBA");
  EXPECT_EQ(form.cbSeason->currentText(), "2025-26 Regular");
  ASSERT_EQ(form.MatchGrid->topLevelItemCount(), 2);
  // LeagueGame takes the home team first, while the grid shows the away team first: home "1" and
  // away "2" become "Miami @ Boston".
  EXPECT_EQ(form.MatchGrid->topLevelItem(0)->text(1), "Miami @ Boston");
  // With no row selected, OK is disabled and GetSelection returns false, so an empty selection
  // cannot be accepted.
  EXPECT_FALSE(form.btnOK->isEnabled());
  TMatchSelection none;
  EXPECT_FALSE(form.GetSelection(none));
  // The filter is case-blind over the name, season, time and date.
  form.edtFilter->setText("8:00 p");
  // g2 starts at hour 20, shown as 8:00 in the evening; g1 at hour 19 shows 7:00 and drops out.
  ASSERT_EQ(form.MatchGrid->topLevelItemCount(), 1);
  EXPECT_EQ(form.MatchGrid->topLevelItem(0)->text(0), "g2");
  // A filter of spaces alone counts as no filter, so both games return.
  form.edtFilter->setText("  ");
  ASSERT_EQ(form.MatchGrid->topLevelItemCount(), 2);
  // Row 1 is g2, so the selection below must carry that game's home team, "3", together with the
  // league and season chosen in the boxes.
  form.MatchGrid->topLevelItem(1)->setSelected(true);
  EXPECT_TRUE(form.btnOK->isEnabled());
  TMatchSelection s;
  ASSERT_TRUE(form.GetSelection(s));
  EXPECT_EQ(s.MatchID, "g2");
  EXPECT_EQ(s.LeagueID, "00");
  EXPECT_EQ(s.SeasonID, "2025");
  EXPECT_EQ(s.HomeID, "3");
  EXPECT_EQ(s.LeagueName, "NBA");
  // "Today Only" goes to the connection at once, kept even when the dialog is cancelled.
  form.SetTodayOnly(false);
  // Declared after the form and the connection, so at the end of the test this lock is released
  // before either of them is destroyed.
  std::lock_guard lock(conn->Lock());
  EXPECT_FALSE(conn->UserSettings().TodayOnly);
}

// SetGenius is tried both before and after Initialize. In both states a failed league request must
// come back as false and not as an exception.
TEST_F(TMatchFixture, LeaguesUnreadableRefusesTheDialog) {
  Service.Route("/leagues", "down", 500);
  auto conn = Connection(Service.Port(), Data);
  TfrmSelectMatch form;
  EXPECT_FALSE(form.SetGenius(conn.get()));  // not set up: the failure stays in the dialog
  conn->Initialize();
  EXPECT_FALSE(form.SetGenius(conn.get()));
}

// A connection with two teams and a game in its model.
void FillModel(TNBAConnection& Conn) {
  // Held for the whole fill, including the UpdateHomeAwayTeam call, so the model is changed as one
  // step.
  std::lock_guard lock(Conn.Lock());
  for (auto [id, city, name] : {std::tuple{"1", "Boston", "Celtics"}, std::tuple{"2", "Miami", "Heat"}}) {
    TTeam* t = Conn.Teams().Add();
    t->ID = id;
    t->City = city;
    t->Name = name;
  }
  TTeam* away = Conn.Teams().ByID("2");
  // Players go to the away team only. p2 has a single space as jersey number, which is the blank
  // case the player grid leaves out, so p1 and p3 remain.
  for (auto [id, jersey, onCourt] : {std::tuple{"p1", "7", true}, std::tuple{"p2", " ", false}, std::tuple{"p3", "12", false}}) {
    TPlayer* p = away->Players.ByID(id, true);
    p->JerseyNumber = jersey;
    p->LastName = id;
    p->OnCourt = onCourt;
    // Season and game points differ, 20.5 against 4, so the grid shows which set of statistics it
    // is using.
    p->SeasonStats.AddStat("sPoints", "20.5");
    p->GameStats.AddStat("sPoints", "4");
  }
  // The IDs come first because UpdateHomeAwayTeam takes no arguments and works from what the
  // connection already holds.
  Conn.UserSettings().HomeID = "1";
  Conn.UserSettings().AwayID = "2";
  Conn.UpdateHomeAwayTeam();
  // One single-digit and one three-digit score: the window pads 7 to "07" and leaves 101 as it is.
  Conn.Match().AwayTeamScore = 7;
  Conn.Match().HomeTeamScore = 101;
  Conn.Match().Clock = "05:12.00";
  Conn.Match().Period = "3";
  // Values chosen for the sort checks: as text "10" comes before "9", as numbers it comes after,
  // and the names are added out of alphabetical order.
  for (auto [away, score] : {std::pair{"miami", 10}, std::pair{"Boston", 9}}) {
    TOutOfTownScoreMatch* m = Conn.OutOfTownScores().Add();
    m->AwayTeam = away;
    m->AwayTeamScore = score;
  }
  // Event 5 is added before event 2, so the shot grid has to order them itself. The first has no
  // subtype and relies on InThePaint for its description; the second leaves Success unset and gets
  // an empty success column.
  TRawEvent* e = Conn.GameEvents().AddEvent(5);
  e->InThePaint = true;
  e->EventType = et2Pt;
  e->Success = 1;
  TRawEvent* f = Conn.GameEvents().AddEvent(2);
  f->Subtype = "jump shot";
  f->EventType = et3Pt;
}

TEST(NBAStatusWindow, RefreshFillsLabelsAndGrids) {
  App();
  TTempFolder folder;
  // No service is started here; the window is filled purely from the model that FillModel builds.
  auto conn = Connection(1, folder.File("") + "/");
  FillModel(*conn);
  TfrmMainForm form;
  form.SetGenius(conn.get());
  form.Refresh();
  EXPECT_EQ(form.Tabs->tabText(0), "Miami Heat");
  EXPECT_EQ(form.Tabs->tabText(1), "Boston Celtics");
  EXPECT_EQ(form.lblAwayScore->text(), "07");
  EXPECT_EQ(form.lblHomeScore->text(), "101");
  EXPECT_EQ(form.lblClock->text(), "05:12.00");
  EXPECT_EQ(form.lblPeriod->text(), "3");
  // Away team; a blank jersey is not listed.
  auto rows = GridRows(form.PlayerGrid);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][4], "p1");
  EXPECT_EQ(rows[0][5], "20.5");
  // The grid must follow the new selection without another Refresh call, and the choice must also
  // reach the connection's settings.
  form.SetStatsSelection(ssGame);
  EXPECT_EQ(GridRows(form.PlayerGrid)[0][5], "4");
  {
    std::lock_guard lock(conn->Lock());
    EXPECT_EQ(conn->UserSettings().StatsSelection, ssGame);
  }

  // Tabs 0 and 1 are the away and home teams, 2 the out-of-town scores and 3 the shots.
  form.Tabs->setCurrentIndex(2);
  ASSERT_EQ(form.OutOfTownGrid->topLevelItemCount(), 2);
  // A numeric sort puts 9 above 10; a text sort would put "10" first.
  form.OutOfTownGrid->sortByColumn(8, Qt::AscendingOrder);
  EXPECT_EQ(GridRows(form.OutOfTownGrid)[0][8], "9");
  form.OutOfTownGrid->sortByColumn(1, Qt::AscendingOrder);
  EXPECT_EQ(GridRows(form.OutOfTownGrid)[0][1], "Boston");
  // Unchecking a row takes the game out of the output.
  form.OutOfTownGrid->topLevelItem(1)->setCheckState(0, Qt::Unchecked);  // "miami", list row 0
  {
    std::lock_guard lock(conn->Lock());
    EXPECT_FALSE(conn->OutOfTownScores().Match(0).IncludeInOutput);
    EXPECT_TRUE(conn->OutOfTownScores().Match(1).IncludeInOutput);
  }

  form.Tabs->setCurrentIndex(3);
  rows = GridRows(form.ShotGrid);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (QStringList{"2", "", "3pt", "jump shot", "", "0", ""}));
  EXPECT_EQ(rows[1], (QStringList{"5", "YES", "2pt", "in the paint", "", "0", ""}));
  form.FlushData();
  EXPECT_EQ(form.ShotGrid->topLevelItemCount(), 0);
  form.SetGenius(nullptr);
}

TEST(NBAStatusWindow, PostsCoalesceKeepFiftyLogLinesAndDieWithTheWindow) {
  App();
  platform::TWindowThread& window = platform::MainWindowThread();
  // The wake callback does nothing, so posted work stays queued until the test calls
  // ProcessPending and the order of events is under its control.
  window.Attach([] {});
  TTempFolder folder;
  auto conn = Connection(1, folder.File("") + "/");
  auto form = std::make_unique<TfrmMainForm>();
  form->SetGenius(conn.get());
  // A burst of changes: one refresh.
  std::thread notifier([&] {
    // The messages and log lines come from another thread, so their effects reach the window only
    // as posts.
    for (int i = 0; i < 20; ++i) conn->ParseStreamingAPIMsg("not json");
    for (int i = 0; i < 52; ++i) conn->DoLog("line " + std::to_string(i), true);
  });
  // Joining first guarantees that everything the thread posted is queued before ProcessPending
  // runs.
  notifier.join();
  for (int i = 0; i < 5; ++i) form->ScheduleUpdate();
  window.ProcessPending();
  // Runs the event loop long enough for a delayed refresh to fire. The thread's burst and the five
  // direct requests must together cost one refresh.
  QTest::qWait(120);
  EXPECT_EQ(form->RefreshCount(), 1);
  const QStringList lines = form->memLog->Lines();
  ASSERT_EQ(lines.size(), 51);
  EXPECT_TRUE(lines.front().endsWith(" - line 1"));
  EXPECT_TRUE(lines.back().endsWith(" - line 51"));
  EXPECT_EQ(lines.back().indexOf(" - "), 8);  // "hh:nn:ss - "
  // Posted, then the window goes: the post is dropped, and no listener remains.
  conn->DoLog("late", true);
  // The form is destroyed while its "late" post is still queued. ProcessPending must then not
  // touch the dead form, and the "later" line must find no listener that belonged to it.
  form.reset();
  window.ProcessPending();
  conn->DoLog("later", true);
  window.ProcessPending();
  // Detaches the callback so that later tests do not inherit it from the shared window thread.
  window.Attach(nullptr);
}

TEST(NBAStatusWindow, EachSourceShowsItsOwnConnectionAndFreesItsWindow) {
  App();
  // ShowRuntime creates a window only while an application handle is adopted.
  contract::AdoptApplicationHandle(App());
  contract::TInterfacePtr<TNBASource> first(new TNBASource({}, MakeRuntimeWindow));
  contract::TInterfacePtr<TNBASource> second(new TNBASource({}, MakeRuntimeWindow));
  // Different match names let the windows be told apart by their match label.
  for (auto [source, name] : {std::pair{first.Get(), "first"}, std::pair{second.Get(), "second"}}) {
    std::lock_guard lock(source->Connection().Lock());
    source->Connection().UserSettings().MatchName = name;
  }
  first->ShowRuntime();
  second->ShowRuntime();
  // The repeated call must reuse the first window; a second one would add another "first" to the
  // names.
  first->ShowRuntime();
  std::vector<QString> names;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* form = dynamic_cast<TfrmMainForm*>(w); form != nullptr && form->isVisible())
      names.push_back(form->lblMatch->text());
  // topLevelWidgets promises no order, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<QString>{"first", "second"}));
  // The handle is process-wide state and HeadlessCreatesNoWindow depends on none being adopted.
  contract::AdoptApplicationHandle(nullptr);
  // Dropping the last reference must destroy the window too. Hidden windows are counted as well,
  // so merely hiding it would leave two.
  first.Reset();
  int left = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (dynamic_cast<TfrmMainForm*>(w) != nullptr) ++left;
  EXPECT_EQ(left, 1);
  second.Reset();
}

TEST(NBAStatusWindow, HeadlessCreatesNoWindow) {
  // No application handle adopted: ShowRuntime shows nothing.
  App();
  contract::TInterfacePtr<TNBASource> source(new TNBASource({}, MakeRuntimeWindow));
  // Compared with a count taken beforehand, since other top-level widgets may exist.
  const auto before = QApplication::topLevelWidgets().size();
  source->ShowRuntime();
  EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
}

TEST(NBAReplayWindow, ListsPlaysIntoTheConnectionAndStoresTheFolder) {
  App();
  TTempFolder folder;
  const std::string data = folder.File("") + "/";
  const std::string recordings = folder.File("rec") + "/";
  std::filesystem::create_directories(recordings);
  int n = 0;
  // Each call returns ten more than the one before, starting at 0, so the two recordings get
  // different times.
  const auto elapsed = [&n] { return std::int64_t(n++ * 10); };
  ASSERT_FALSE(RecordMessageFile(recordings, "g1", "event", "{}", elapsed).empty());
  ASSERT_FALSE(RecordMessageFile(recordings, "g1", "scoreboard", "{}", elapsed).empty());
  auto conn = Connection(1, data);
  TfrmMainForm form;
  form.SetGenius(conn.get());
  {
    // The folder has to be in the settings before PlaybackGame, as the replay window opens on it.
    std::lock_guard lock(conn->Lock());
    conn->UserSettings().PlaybackFolder = recordings;
  }
  form.PlaybackGame();
  TfrmPlayback* replay = form.Playback();
  ASSERT_NE(replay, nullptr);
  EXPECT_EQ(replay->windowTitle(), "Replay Game");
  ASSERT_EQ(replay->EventTree->topLevelItemCount(), 2);
  EXPECT_EQ(replay->EventTree->topLevelItem(0)->text(1), "event");
  EXPECT_TRUE(replay->btnStart->isEnabled());
  EXPECT_FALSE(replay->btnStop->isEnabled());

  replay->Start();
  EXPECT_FALSE(replay->btnStart->isEnabled());
  EXPECT_TRUE(replay->btnStop->isEnabled());
  // Each qWait runs the event loop so the replay can deliver its messages. The loop ends as soon
  // as both have arrived and gives up after about two seconds.
  for (int i = 0; i < 200 && conn->MessagesReceived() < 2; ++i) QTest::qWait(10);
  EXPECT_EQ(conn->MessagesReceived(), 2);
  replay->UpdateView();
  EXPECT_EQ(replay->EventTree->topLevelItem(1)->text(2), "PLAYED");
  replay->Stop();
  EXPECT_TRUE(replay->btnStart->isEnabled());
  // Stop leaves the play marks in place; Reset is what clears them and sets the time back to zero.
  replay->Reset();
  EXPECT_EQ(replay->EventTree->topLevelItem(1)->text(2), "");
  EXPECT_EQ(replay->lblTime->text(), "00:00:00");

  // A new folder goes into the selection and its file.
  replay->edtFolder->setText(QString::fromStdString(data));
  // The recordings lie one level down, in rec, so this folder itself lists nothing.
  replay->FolderChanged();
  EXPECT_EQ(replay->EventTree->topLevelItemCount(), 0);
  {
    std::lock_guard lock(conn->Lock());
    EXPECT_EQ(conn->UserSettings().PlaybackFolder, data);
  }
  EXPECT_NE(ReadAll(data + "Internal/config.xml").find(data), std::string::npos);
  // A running replay stops when its window goes with the status window.
  replay->SetFolder(recordings);
  replay->Start();
}

// Ticking "Slow play events", by mouse or key, reloads the list at once with the events
// spaced from 5000 ms; unticking brings back the recorded times.
TEST(NBAReplayWindow, SlowPlayEventsReloadsTheList) {
  App();
  TTempFolder folder;
  const std::string recordings = folder.File("rec") + "/";
  std::filesystem::create_directories(recordings);
  for (const auto& [type, ms] : std::vector<std::pair<std::string, int>>{{"event", 10}, {"scoreboard", 20}, {"event", 30}})
    ASSERT_FALSE(RecordMessageFile(recordings, "g1", type, "{}", [ms = ms] { return std::int64_t(ms); }).empty());
  // The window runs without a connection here; both callbacks are empty because only the list is
  // examined.
  TfrmPlayback replay([](const std::string&) {}, [](const std::string&) {});
  replay.SetFolder(recordings);
  const auto times = [&] {
    std::vector<std::string> out;
    for (const QStringList& row : GridRows(replay.EventTree)) out.push_back((row[0] + " " + row[1]).toStdString());
    return out;
  };
  const std::vector<std::string> recorded = {"10 event", "20 scoreboard", "30 event"};
  ASSERT_EQ(times(), recorded);
  // The two events move to 5000 and 5750, 750 ms apart, while the scoreboard keeps its recorded 20
  // and so sorts to the top.
  const std::vector<std::string> slow = {"20 scoreboard", "5000 event", "5750 event"};
  controls::testing::ClickAt(replay.chkSlowPlay, {5, 5});
  ASSERT_TRUE(replay.chkSlowPlay->Checked());
  EXPECT_EQ(times(), slow);
  // Space toggles a check box that has the focus, so the window is shown and the box focused
  // before the key is sent.
  replay.show();
  replay.chkSlowPlay->setFocus();
  QTest::keyClick(replay.chkSlowPlay, Qt::Key_Space);
  ASSERT_FALSE(replay.chkSlowPlay->Checked());
  EXPECT_EQ(times(), recorded);
}

}  // namespace
}  // namespace quillan::plugins::nba::ui
