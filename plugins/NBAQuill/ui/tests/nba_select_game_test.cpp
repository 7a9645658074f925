// "Select Game" end to end, offscreen: a source with its status window, pointed through its
// settings at the fake HTTPS service and the wss stream, the game picked in the real match
// dialog while the stream and the request thread are busy; afterwards the source serves the
// new game's teams and stream. Every wait is bounded, and a call that never returns ends
// the process with the step it hung in.
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "controls/kz_button.h"
#include "controls/tests/widget_test_support.h"
#include "platform/window_thread.h"
#include "plugins/NBAQuill/tests/nba_test_support.h"
#include "plugins/NBAQuill/ui/main_form.h"
#include "plugins/NBAQuill/ui/nba_windows.h"
#include "plugins/NBAQuill/ui/playback_form.h"
#include "plugins/NBAQuill/ui/select_match_form.h"
#include "plugins/WebSocketQuill/tests/peer/websocket_peer.h"

namespace quillan::plugins::nba::ui {
namespace {

using controls::testing::App;
using namespace nba::testing;
using namespace std::chrono_literals;

const std::string kBase = "/leagues/00/seasons/2025";

std::string LeagueGame(const std::string& ID, const std::string& Home, const std::string& Away, int Hour) {
  std::string game = GameRecord(ID, Home, Away, TodayAt(Hour));
  game.insert(game.rfind("</game>"), "<leagueCode>00</leagueCode><seasonId>2025</seasonId><seasonName>2025-26</seasonName>");
  return game;
}

// Runs the Qt loop (and with it the window thread) until Done or the time is up.
template <typename F>
bool PumpUntil(F&& Done, std::chrono::milliseconds Timeout = 10s) {
  const auto end = std::chrono::steady_clock::now() + Timeout;
  for (;;) {
    if (Done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(5ms);
  }
}

std::string Value(TNBASource& Source, const std::string& Table, const std::string& Column, const std::string& Row) {
  std::string v;
  return plugins::testing::Request(Source, {{{"t", Table}, {"c", Column}, {"r", Row}}, {}, {}}, v) ? v : "<none>";
}

TfrmMainForm* VisibleStatusWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* form = dynamic_cast<TfrmMainForm*>(w); form != nullptr && form->isVisible()) return form;
  return nullptr;
}

// The window thread driven by the Qt loop of the test, as the server's window driver does.
struct TAttachedWindowThread {
  TAttachedWindowThread() {
    platform::MainWindowThread().Attach([] {
      QMetaObject::invokeMethod(qApp, [] { platform::MainWindowThread().ProcessPending(); }, Qt::QueuedConnection);
    });
  }
  ~TAttachedWindowThread() {
    platform::MainWindowThread().ProcessPending();
    platform::MainWindowThread().Attach(nullptr);
  }
};

struct TSelectGameFixture : ::testing::Test {
  TSelectGameFixture()
      : Stream(plugins::testing::TPeerOptions::WithTls(ReadAll(TTestCA::Instance().File("cert.pem")),
                                                       ReadAll(TTestCA::Instance().File("key.pem")))) {
    App();
    Service.Route("/leagues", XmlPage("<league><leagueCode>00</leagueCode><leagueName>NBA</leagueName></league>"));
    Service.Route("/leagues/00/seasons", XmlPage("<season><seasonId>2025</seasonId><seasonName>2025-26</seasonName>"
                                                 "<seasonType>Regular</seasonType></season>"));
    Service.Route(kBase + "/games", XmlPage(LeagueGame("g1", "1", "2", 19) + LeagueGame("g2", "3", "4", 20)));
    Service.Route(kBase + "/teams", XmlPage(TeamRecord("1", "Boston", "Celtics", "BOS") + TeamRecord("2", "Miami", "Heat", "MIA") +
                                            TeamRecord("3", "Chicago", "Bulls", "CHI") +
                                            TeamRecord("4", "Denver", "Nuggets", "DEN")));
    Service.Route(kBase + "/persons@0",
                  XmlPage(PersonRecord("10", "1", "Jay", "Tatum", "0") + PersonRecord("30", "3", "Zach", "LaVine", "8"), 200, 2));
    Service.Route("/games/g1/scoreboard", ScoreboardBody("g1", 88, 80, "PT02M03.00S"));
    Service.Route("/games/g2/scoreboard", ScoreboardBody("g2", 12, 10, "PT09M00.00S"));
    Folder = Data.File("nba") + "/";
    WriteSelection(Folder, "00", "2025", "g1", "1", "2");
    contract::AdoptApplicationHandle(App());
    OpenSource();
  }
  ~TSelectGameFixture() override {
    contract::AdoptApplicationHandle(nullptr);
    Source.Reset();
  }
  // A source as the server adds it, its status window shown.
  void OpenSource() {
    Source = contract::TInterfacePtr<TNBASource>(new TNBASource({}, MakeRuntimeWindow));
    plugins::testing::TSettingsSpec settings;
    settings.Elements = {{"URL", "localhost"},
                         {"restport", std::to_string(Service.Port())},
                         {"streamport", std::to_string(Stream.Port())},
                         {"apikey", "key-1"},
                         {"localdata", Folder}};
    plugins::testing::LoadSettings(*Source, settings);
    Source->ShowRuntime();
    Form = VisibleStatusWindow();
  }
  // Runs Act on the match dialog (or on any other modal window, an error box) once it is
  // up, from within its loop; a modal window Act leaves open is closed, so nothing waits
  // for input that never comes.
  void WhenModal(std::function<void(QWidget*)> Act) {
    Picker.setInterval(20);
    QObject::connect(&Picker, &QTimer::timeout, [this, Act] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr) return;
      ++Modals;
      QPointer<QWidget> guard(modal);
      Act(modal);
      if (guard && guard->isVisible()) guard->close();
    });
    Picker.start();
  }

  TTempFolder Data;
  std::string Folder;
  TFakeNBAService Service;
  plugins::testing::TWebSocketPeer Stream;
  TAttachedWindowThread Window;
  contract::TInterfacePtr<TNBASource> Source;
  TfrmMainForm* Form = nullptr;
  QTimer Picker;
  int Modals = 0;
};

TEST_F(TSelectGameFixture, TheChosenGameIsServedAndStreamedWhileTheOldOneWasBusy) {
  TStepWatchdog watchdog(60s);
  // Slow season statistics keep the request thread busy while the game changes.
  Service.Route(kBase + "/statistics/players@0", R"({"meta":{"limit":200,"count":0},"data":[]})", 200, 0.3);
  ASSERT_NE(Form, nullptr);

  // The first game: its teams, then its stream.
  watchdog.Step("first game");
  ASSERT_TRUE(PumpUntil([&] { return Stream.OpenSessions() == 1; }, 20s));
  EXPECT_EQ(Stream.LastTarget(), "/ws?gameId=g1&format=json&fromMessageId=0&types=sc,bxa,of,gi,te,ev");
  ASSERT_TRUE(Stream.SendText(R"({"type":"event","messageId":41,"eventType":"2pt","actionNumber":3,"teamId":"1"})"));
  ASSERT_TRUE(Stream.SendText(R"({"type":"scoreboard","clock":"PT01M00.00S","homeTeam":{"score":88}})"));
  ASSERT_TRUE(PumpUntil([&] { return Value(*Source, "scoreboard", "homeTeam", "score") == "88"; }));
  EXPECT_EQ(Value(*Source, "hometeam", "<city>", ""), "Boston");
  EXPECT_EQ(Source->Connection().LastMessageID(), 41);

  // Busy: the stream floods the old game and a refresh is under way on the request thread.
  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    for (int i = 0; i < 2000 && flooding.load(); ++i) {
      Stream.SendText(R"({"type":"scoreboard","clock":"PT00M59.00S","homeTeam":{"score":89}})");
      std::this_thread::sleep_for(1ms);
    }
  });
  Form->RefreshTeamsAndRosters();

  // The operator picks the second game in the match dialog and confirms.
  watchdog.Step("Select Game");
  WhenModal([](QWidget* Modal) {
    auto* dialog = dynamic_cast<TfrmSelectMatch*>(Modal);
    if (dialog == nullptr) return;
    for (int i = 0; i < dialog->MatchGrid->topLevelItemCount(); ++i)
      if (dialog->MatchGrid->topLevelItem(i)->text(0) == "g2") dialog->MatchGrid->topLevelItem(i)->setSelected(true);
    if (dialog->btnOK->isEnabled()) dialog->btnOK->OnClick(dialog->btnOK);
  });
  Form->btnSelectGame->OnClick(Form->btnSelectGame);
  Picker.stop();
  EXPECT_EQ(Modals, 1);
  flooding.store(false);
  flood.join();

  // The window shows the new selection at once; the stream restarts for the new game, from
  // its start, after the new game's teams arrived.
  watchdog.Step("second game");
  EXPECT_EQ(Form->lblGameID->text(), "g2");
  EXPECT_EQ(Form->lblMatch->text(), "Miami @ Boston");
  ASSERT_TRUE(PumpUntil([&] {
    return Stream.LastTarget() == "/ws?gameId=g2&format=json&fromMessageId=0&types=sc,bxa,of,gi,te,ev" &&
           Stream.OpenSessions() == 1;
  }, 20s)) << Stream.LastTarget();
  EXPECT_EQ(Value(*Source, "hometeam", "<city>", ""), "Chicago");
  EXPECT_EQ(Value(*Source, "awayteam", "<tricode>", ""), "DEN");
  EXPECT_EQ(Value(*Source, "hometeam", "players\\player", "lastName"), "LaVine");
  // The old game's stream state is gone: its scoreboard and plays are not served.
  EXPECT_EQ(Value(*Source, "scoreboard", "homeTeam", "score"), "<none>");
  {
    std::lock_guard lock(Source->Connection().Lock());
    EXPECT_EQ(Source->Connection().GameEvents().Count(), 0u);
    EXPECT_EQ(Source->Connection().Match().GameID, "g2");
  }
  ASSERT_TRUE(Stream.SendText(R"({"type":"scoreboard","clock":"PT08M00.00S","homeTeam":{"score":14},"awayTeam":{"score":11}})"));
  ASSERT_TRUE(PumpUntil([&] { return Value(*Source, "scoreboard", "homeTeam", "score") == "14"; }));
  ASSERT_TRUE(PumpUntil([&] { return Form->lblHomeScore->text() == "14" && Form->lblHomeCity->text() == "Chicago"; }))
      << Form->lblHomeScore->text().toStdString() << " " << Form->lblHomeCity->text().toStdString();
  EXPECT_EQ(Form->lblAwayScore->text(), "11");
  EXPECT_EQ(Form->lblClock->text(), "08:00.00");
  EXPECT_NE(ReadAll(Folder + "Internal/config.xml").find("<matchID>g2</matchID>"), std::string::npos);

  watchdog.Step("tear-down");
}

// The match dialog, its error box and the replay's folder picker run loops of their own, in
// which the window thread goes on: a client deleting the source there frees the source, its
// windows and the modal window.
TEST_F(TSelectGameFixture, TheSourceFreedWhileAModalWindowOfItsStatusWindowIsOpen) {
  TStepWatchdog watchdog(60s);
  struct TCase {
    const char* Name;
    int LeaguesStatus;
    std::function<bool(QWidget*)> IsExpected;
    std::function<void(TfrmMainForm*)> Open;
  };
  const auto selectGame = [](TfrmMainForm* Form) { Form->btnSelectGame->OnClick(Form->btnSelectGame); };
  const std::vector<TCase> cases = {
      {"match dialog", 200, [](QWidget* w) { return dynamic_cast<TfrmSelectMatch*>(w) != nullptr; }, selectGame},
      {"error box", 500, [](QWidget* w) { return dynamic_cast<QMessageBox*>(w) != nullptr; }, selectGame},
      {"replay folder picker", 200, [](QWidget* w) { return dynamic_cast<QFileDialog*>(w) != nullptr; },
       [](TfrmMainForm* Form) {
         Form->PlaybackGame();
         Form->Playback()->btnBrowse->OnClick(Form->Playback()->btnBrowse);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    watchdog.Step(c.Name);
    if (!Source) OpenSource();
    ASSERT_NE(Form, nullptr);
    Service.Route("/leagues", XmlPage("<league><leagueCode>00</leagueCode></league>"), c.LeaguesStatus);
    Modals = 0;
    WhenModal([&](QWidget* Modal) {
      EXPECT_TRUE(c.IsExpected(Modal));
      // As the server deletes a source: on the window thread, the source's windows with it.
      Source.Reset();
    });
    c.Open(Form);
    Picker.stop();
    QObject::disconnect(&Picker, nullptr, nullptr, nullptr);
    EXPECT_EQ(Modals, 1);
    EXPECT_FALSE(Source);
    EXPECT_EQ(VisibleStatusWindow(), nullptr);
    EXPECT_NE(ReadAll(Folder + "Internal/config.xml").find("<matchID>g1</matchID>"), std::string::npos);
  }
}

}  // namespace
}  // namespace quillan::plugins::nba::ui
