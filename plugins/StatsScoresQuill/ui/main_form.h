#pragma once

// TfrmMainForm: the operator's window of one scores source. It shows the kept leagues and
// the games of the league of the current tab; the operator includes or excludes leagues
// and games, orders the leagues and can flush all data. The engine reaches the window only
// through posts to the window thread, owned by a token the window drops when it goes.

#include <QMainWindow>
#include <memory>
#include <string>

#include "contract/event_links.h"
#include "plugins/StatsScoresQuill/stats_engine.h"
#include "plugins/StatsScoresQuill/stats_source.h"

class QTreeWidget;
class QTreeWidgetItem;
class QTabBar;
class QLabel;

namespace quillan::controls {
class TkzButton;
}

namespace quillan::plugins::stats::ui {

class TfrmMainForm : public QMainWindow {
 public:
  explicit TfrmMainForm(QWidget* Owner = nullptr);
  ~TfrmMainForm() override;

  void SetStats(TStats* Stats);
  // Message 0x4C8 and showing: league tree, tabs, games tree, buttons.
  void RefreshAll();
  void SetStatusText(const QString& Text);

  // Operator actions.
  void SetLeagueIncluded(int Row, bool Include);
  void FocusLeague(int Row);
  void MoveFocusedLeague(bool Up);
  void SelectGames(const std::vector<int>& Rows);
  void SetGameIncluded(int Row, bool Include);
  void FlushData();

  QTreeWidget* LeagueTree;
  QTreeWidget* GamesTree;
  QTabBar* Tabs;
  controls::TkzButton* btnMoveUp;
  controls::TkzButton* btnMoveDown;
  QLabel* StatusText;

 private:
  void OnEngineEvent(int State, void* Data);
  void RefreshLeagues();
  void RefreshTabs();
  void RefreshGames();
  void RefreshButtons();
  TLeague* CurrentTabLeague();  // under the engine lock
  // The game a row of the games tree shows; null when the row or its game is gone. Under
  // the engine lock.
  TGame* GameOfRow(TLeague& League, int Row);
  void OutputChanged();         // GenerateOutput and Save

  TStats* FStats = nullptr;
  std::shared_ptr<int> FToken = std::make_shared<int>(0);  // posts run only while it lives
  bool FUpdating = false;
  TLeague* FShownLeague = nullptr;
};

// The runtime window of a source: the form, shown and hidden, freed with the source.
class TStatsRuntimeWindow final : public TRuntimeWindow {
 public:
  explicit TStatsRuntimeWindow(TStats& Stats);
  ~TStatsRuntimeWindow() override;
  void Show() override;
  TfrmMainForm* Form() const { return FForm; }

 private:
  TfrmMainForm* FForm;
};

}  // namespace quillan::plugins::stats::ui
