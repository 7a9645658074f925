// The status window and the match selection offscreen: one window per source, events from
// the reader thread reaching the window by posts, the 51-line log, the Select and Connect
// commands, the lists sorted by header and in their colours, the match list from the fake
// service with its filter, manual id and failures, and the source freed while a modal
// window of its status window is open.
#include "plugins/GeniusQuill/ui/genius_status_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <thread>

#include "controls/check_box.h"
#include "controls/color_utils.h"
#include "controls/combo_box.h"
#include "controls/kz_button.h"
#include "controls/memo.h"
#include "controls/tests/widget_test_support.h"
#include "plugins/GeniusQuill/genius_source.h"
#include "plugins/GeniusQuill/tests/fake_genius_service.h"
#include "plugins/GeniusQuill/ui/genius_select_match.h"

namespace quillan::plugins::genius::ui {
namespace {

using controls::testing::App;
using controls::testing::Grab;
using controls::testing::Pixel;

// The cell texts of one column, top to bottom.
std::vector<std::string> Column(const QTreeWidget* Tree, int Index) {
  std::vector<std::string> cells;
  for (int i = 0; i < Tree->topLevelItemCount(); ++i) cells.push_back(Tree->topLevelItem(i)->text(Index).toStdString());
  return cells;
}
using TCells = std::vector<std::string>;

void ClickHeader(QTreeWidget* Tree, int Section) {
  QHeaderView* header = Tree->header();
  controls::testing::ClickAt(header->viewport(), {header->sectionViewportPosition(Section) + 4, header->height() / 2});
}

template <class F>
bool Pump(F Condition) {
  for (int i = 0; i < 300; ++i) {
    QApplication::processEvents();
    if (Condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The fake service and a connection to it, with league 7 chosen.
struct TGeniusServiceFixture : ::testing::Test {
  TGeniusServiceFixture() {
    App();
    Genius.SetParams(Params("secret"));
    TUserSettings u;
    u.League = 7;
    Genius.SetUserSettings(u);
  }
  void SetUp() override { ASSERT_GT(Service.Port(), 0); }
  // RestURL empty: the fake service's.
  TGeniusParams Params(const std::string& Key, const std::string& RestURL = "") const {
    return {Key, "", Service.Base() + "/v2", RestURL.empty() ? Service.Base() + "/v1" : RestURL, true};
  }
  testing::TFakeGenius Service;
  TGeniusConnection Genius;
};

TEST(GeniusStatusWindow, OneWindowPerSourceFedByPostsFromTheReader) {
  App();
  contract::TInterfacePtr<TGeniusSource> a{new TGeniusSource()}, b{new TGeniusSource()};
  a->SetWindows({}, ShowGeniusStatusWindow, FreeGeniusStatusWindow);
  b->SetWindows({}, ShowGeniusStatusWindow, FreeGeniusStatusWindow);
  a->ShowRuntime();
  b->ShowRuntime();
  void* wa = a->StatusWindow();
  void* wb = b->StatusWindow();
  a->ShowRuntime();
  EXPECT_EQ(a->StatusWindow(), wa);
  ASSERT_NE(wa, nullptr);
  ASSERT_NE(wa, wb);
  auto* fa = static_cast<TfrmGenius*>(wa);
  auto* fb = static_cast<TfrmGenius*>(wb);

  // Lines handled on another thread reach only the window of their connection.
  std::thread reader([&] {
    a->Connection().Received(
        "{\"type\":\"teams\",\"teams\":[{\"detail\":{\"isHomeCompetitor\":true,\"teamName\":\"Lions\"},"
        "\"players\":[{\"pno\":\"1\",\"shirtNumber\":\"23\",\"firstName\":\"Ann\"}]}]}\n"
        "{\"type\":\"connection\",\"status\":\"READY\"}\n");
  });
  reader.join();
  EXPECT_TRUE(Pump([&] { return fa->lblVenueStatus->text() == "READY"; }));
  EXPECT_EQ(fa->lblMessages->text(), "Messages Received: 2");
  EXPECT_EQ(fa->lvPlayers->topLevelItemCount(), 1);
  EXPECT_EQ(fa->lvPlayers->topLevelItem(0)->text(0), "23");
  EXPECT_EQ(fb->lblVenueStatus->text(), "");

  for (int i = 0; i < 60; ++i) fa->AddLog(QString::number(i));
  EXPECT_EQ(fa->memoLog->Lines().size(), kMaxLogLines);
  EXPECT_TRUE(fa->memoLog->Lines().back().endsWith(" - 59"));

  // Select: the stream stops, the match is taken, nothing starts.
  fa->SelectMatch = [](TGeniusConnection&, TUserSettings& S) {
    S.MatchID = 42;
    S.League = 7;
    return true;
  };
  fa->SelectCommand();
  EXPECT_EQ(fa->lblMatch->text(), "42");
  EXPECT_EQ(fa->buttConnect->Caption(), "Connect");
  EXPECT_FALSE(a->Connection().ConnectionEnabled());

  a = nullptr;  // the source goes: its window is detached and freed, the other stays
  EXPECT_TRUE(Pump([&] { return true; }));
  fb->Refresh();
  b = nullptr;
  QApplication::processEvents();
}

// A Refresh the service refuses, or a league change it cannot serve, shows an error box and
// logs the same line. A refused Refresh keeps the league's matches; a league change that
// fails shows none of the league before.
TEST_F(TGeniusServiceFixture, AFailedMatchRefreshOrLeagueChangeSaysSoAndLogs) {
  std::vector<std::string> log;
  Genius.OnLog = [&](const std::string& Line) { log.push_back(Line); };
  TfrmSelectMatch form(Genius);
  std::string error;
  ASSERT_TRUE(form.Open(error)) << error;
  ASSERT_EQ(form.lvMatches->topLevelItemCount(), 2);
  EXPECT_EQ(form.lvMatches->palette().color(QPalette::Base), QColor(0xC2, 0xC2, 0xC2));

  QStringList boxes;
  QTimer ticks;
  ticks.setInterval(20);
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      boxes << box->text();
      box->close();
    }
  });
  ticks.start();
  const std::string failed = "Could not retrieve the matches from Genius Sports.";

  Genius.SetParams(Params("wrong"));
  form.buttRefresh->OnClick(form.buttRefresh);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0].toStdString(), failed);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), failed);
  EXPECT_EQ(form.lvMatches->topLevelItemCount(), 2);

  Genius.SetParams(Params("secret", "http://127.0.0.1:1/v1"));  // nothing listens
  ASSERT_EQ(form.cbLeague->count(), 2);
  form.cbLeague->SetItemIndex(1);
  emit form.cbLeague->activated(1);
  ASSERT_EQ(boxes.size(), 2);
  EXPECT_EQ(boxes[1].toStdString().rfind(failed + " ", 0), 0u) << boxes[1].toStdString();
  EXPECT_EQ(log.back(), boxes[1].toStdString());
  EXPECT_EQ(form.lvMatches->topLevelItemCount(), 0);
}

// The league box is a drop-down list: a league is chosen, never typed.
TEST(GeniusSelectMatch, LeagueListRefusesTyping) {
  App();
  TGeniusConnection genius;
  TfrmSelectMatch form(genius);
  form.cbLeague->AddObject("Test League", 7);
  EXPECT_FALSE(controls::testing::TakesTyping(form.cbLeague, "typed"));
  EXPECT_EQ(form.cbLeague->currentText().toStdString(), "Test League");
}

// The match list sorts by a header click: the id as a number, the other columns ignoring case.
TEST_F(TGeniusServiceFixture, MatchListSortsByHeader) {
  TfrmSelectMatch form(Genius);
  form.resize(700, 400);
  form.show();
  std::string error;
  ASSERT_TRUE(form.Open(error)) << error;
  ClickHeader(form.lvMatches, 1);
  EXPECT_EQ(Column(form.lvMatches, 1), TCells({"Lions vs Bears", "Only a name"}));
  ClickHeader(form.lvMatches, 1);
  EXPECT_EQ(Column(form.lvMatches, 1), TCells({"Only a name", "Lions vs Bears"}));
  ClickHeader(form.lvMatches, 0);
  EXPECT_EQ(Column(form.lvMatches, 0), TCells({"101", "102"}));
}

TEST_F(TGeniusServiceFixture, MatchesFilteredAndManualIdWithin32Bits) {
  TfrmSelectMatch form(Genius);
  std::string error;
  ASSERT_TRUE(form.Open(error)) << error;
  EXPECT_EQ(form.lvMatches->topLevelItemCount(), 2);
  EXPECT_FALSE(form.buttOk->isEnabled());
  form.edFilter->setText("vs");
  ASSERT_EQ(form.lvMatches->topLevelItemCount(), 1);
  form.lvMatches->topLevelItem(0)->setSelected(true);
  EXPECT_TRUE(form.buttOk->isEnabled());
  TUserSettings out;
  ASSERT_TRUE(form.Result(out));
  EXPECT_EQ(out.MatchID, 101);
  EXPECT_EQ(out.MatchName, "Lions vs Bears");
  EXPECT_EQ(out.LeagueName, "Test League");

  form.cbManual->SetChecked(true);
  form.cbManual->OnClick(form.cbManual);
  form.edMatchID->setText("4294967296");  // beyond 32 bits: refused
  EXPECT_FALSE(form.buttOk->isEnabled());
  EXPECT_FALSE(form.Result(out));
  form.edMatchID->setText("123");
  EXPECT_TRUE(form.buttOk->isEnabled());
  ASSERT_TRUE(form.Result(out));
  EXPECT_EQ(out.MatchID, 123);
  EXPECT_EQ(out.MatchName, "Match set manually.");

  TGeniusConnection down;
  down.SetParams(Params("wrong"));
  TfrmSelectMatch refused(down);
  EXPECT_FALSE(refused.Open(error));
  EXPECT_EQ(error, "Could not retrieve League info from Genius Sports.");
}

// Disconnect greys the button out until the stream has stopped; the refresh that follows
// the stop offers Connect again.
TEST_F(TGeniusServiceFixture, ConnectStaysDisabledUntilTheStreamHasStopped) {
  TfrmGenius form(Genius);
  form.ConnectCommand();
  EXPECT_EQ(form.buttConnect->Caption(), "Disconnect");
  EXPECT_TRUE(form.buttConnect->isEnabled());
  ASSERT_TRUE(Pump([&] { return Service.Streams() == 1; }));
  form.ConnectCommand();
  EXPECT_FALSE(form.buttConnect->isEnabled());
  ASSERT_TRUE(Pump([&] { return form.buttConnect->isEnabled(); }));
  EXPECT_EQ(form.buttConnect->Caption(), "Connect");
  EXPECT_FALSE(Genius.ConnectionEnabled());
}

// The player list sorts by a header click (the jersey as a number, names ignoring case) and
// paints its rows alternately in the window colour and that colour lightened.
TEST(GeniusStatusWindow, PlayerListSortsByHeaderAndAlternatesItsRowColours) {
  App();
  TGeniusConnection genius;
  TfrmGenius form(genius);
  form.resize(900, 700);
  form.show();
  genius.Received(
      "{\"type\":\"teams\",\"teams\":[{\"detail\":{\"isHomeCompetitor\":true,\"teamName\":\"Lions\"},\"players\":["
      "{\"pno\":\"1\",\"shirtNumber\":\"10\",\"firstName\":\"bob\",\"familyName\":\"Young\"},"
      "{\"pno\":\"2\",\"shirtNumber\":\"9\",\"firstName\":\"Alice\",\"familyName\":\"adams\"},"
      "{\"pno\":\"3\",\"shirtNumber\":\"23\",\"firstName\":\"carl\",\"familyName\":\"Zorn\"}]}]}\n");
  ASSERT_TRUE(Pump([&] { return form.lvPlayers->topLevelItemCount() == 3; }));
  ClickHeader(form.lvPlayers, 0);
  EXPECT_EQ(Column(form.lvPlayers, 0), TCells({"9", "10", "23"}));
  ClickHeader(form.lvPlayers, 1);
  EXPECT_EQ(Column(form.lvPlayers, 1), TCells({"Alice", "bob", "carl"}));
  ClickHeader(form.lvPlayers, 2);
  EXPECT_EQ(Column(form.lvPlayers, 2), TCells({"adams", "Young", "Zorn"}));

  // Sampled at the end of the "First Name" cells, past their texts.
  const QImage image = Grab(form.lvPlayers->viewport());
  const int x = form.lvPlayers->header()->sectionViewportPosition(1) + form.lvPlayers->header()->sectionSize(1) - 3;
  for (int row = 0; row < 3; ++row) {
    const int y = form.lvPlayers->visualItemRect(form.lvPlayers->topLevelItem(row)).center().y();
    EXPECT_EQ(Pixel(image, x, y), row % 2 == 1 ? 0xA6A6A6u : controls::LightenColor(0xA6A6A6, 12)) << row;
  }
}

// Select opens the match dialog, or the error box when the service refuses, each running the
// window thread's loop. A source deleted there (a client's delete, shutdown) frees its status
// window: the modal window goes with it, Select returns touching neither window nor
// connection, and no window of the freed source is left to reach its connection.
TEST(GeniusStatusWindow, TheSourceFreedWhileAModalWindowOfItsStatusWindowIsOpen) {
  App();
  testing::TFakeGenius service;
  ASSERT_GT(service.Port(), 0);
  struct TCase {
    const char* Name;
    const char* Key;
    bool OtherWindowActive;  // Select reached another way than by a click in the status window
    std::function<bool(QWidget*)> IsExpected;
  };
  const auto isDialog = [](QWidget* w) { return dynamic_cast<TfrmSelectMatch*>(w) != nullptr; };
  const std::vector<TCase> cases = {
      {"match dialog", "secret", false, isDialog},
      {"error box", "wrong", false, [](QWidget* w) { return dynamic_cast<QMessageBox*>(w) != nullptr; }},
      {"match dialog, another window active", "secret", true, isDialog},
  };
  QWidget other;
  other.setWindowTitle("Another window");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    contract::TInterfacePtr<TGeniusSource> source{new TGeniusSource()};
    source->SetWindows({}, ShowGeniusStatusWindow, FreeGeniusStatusWindow);
    source->ApplySettings({c.Key, kDefaultMessageTypes, service.Base() + "/v2", service.Base() + "/v1", true});
    source->ShowRuntime();
    QPointer<TfrmGenius> window = static_cast<TfrmGenius*>(source->StatusWindow());
    ASSERT_TRUE(window);
    QWidget* active = c.OtherWindowActive ? &other : window.data();
    active->show();
    active->activateWindow();
    ASSERT_TRUE(Pump([&] { return QApplication::activeWindow() == active; }));

    // First tick with the modal window up: the source goes, as the server deletes it, on the
    // window thread. Later ticks: a modal window still up is the freed source's; its Refresh
    // would reach the freed connection. It is closed so nothing waits for input.
    int modals = 0, leftOpen = 0;
    QTimer ticks;
    ticks.setInterval(20);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr) return;
      if (source) {
        ++modals;
        EXPECT_TRUE(c.IsExpected(modal));
        source = nullptr;
        return;
      }
      ++leftOpen;
      if (auto* dialog = dynamic_cast<TfrmSelectMatch*>(modal)) dialog->buttRefresh->OnClick(dialog->buttRefresh);
      modal->close();
    });
    ticks.start();
    controls::testing::ClickAt(window->buttSelect, {5, 5});
    ticks.stop();
    EXPECT_EQ(modals, 1);
    EXPECT_EQ(leftOpen, 0);
    EXPECT_FALSE(source);
    QApplication::processEvents();
    EXPECT_FALSE(window);
    other.hide();
  }

  // A match confirmed as the source goes: the unbound window and the freed connection are
  // left alone.
  contract::TInterfacePtr<TGeniusSource> source{new TGeniusSource()};
  source->SetWindows({}, ShowGeniusStatusWindow, FreeGeniusStatusWindow);
  source->ShowRuntime();
  QPointer<TfrmGenius> window = static_cast<TfrmGenius*>(source->StatusWindow());
  ASSERT_TRUE(window);
  window->SelectMatch = [&](TGeniusConnection&, TUserSettings& Settings) {
    Settings.MatchID = 42;
    source = nullptr;
    return true;
  };
  window->SelectCommand();
  EXPECT_FALSE(source);
  EXPECT_NE(window->lblMatch->text(), "42");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(window);
}

}  // namespace
}  // namespace quillan::plugins::genius::ui
