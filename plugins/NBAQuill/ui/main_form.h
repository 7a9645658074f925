#pragma once

// TfrmMainForm: the status window of one NBA source: the selected game, its live state,
// rosters, the day's other games and the shots; the operator picks the game and replays
// recordings. The connection reaches the window only through posts to the window thread,
// owned by a token the window drops when it goes.

#include <QMainWindow>
#include <functional>
#include <memory>

#include "plugins/NBAQuill/nba_source.h"
#include "plugins/NBAQuill/ui/select_match_form.h"

class QLabel;
class QTabBar;
class QTimer;
class QTreeWidget;

namespace quillan::controls {
class TkzButton;
class TkzMemo;
class TkzRadioButton;
}  // namespace quillan::controls

namespace quillan::plugins::nba::ui {

class TfrmPlayback;

inline constexpr int kMaxLogLines = 50;

class TfrmMainForm : public QMainWindow {
 public:
  explicit TfrmMainForm(QWidget* Owner = nullptr);
  ~TfrmMainForm() override;

  void SetGenius(TNBAConnection* Genius);
  void UpdateSelectionLabels();
  void ScheduleUpdate();  // one refresh 25 ms after the last call
  void Refresh();         // labels and the current grid
  void AddLogLine(const QString& Text);
  void RefreshGrid();

  // Operator actions.
  void SelectGame();
  void ApplyMatchSelection(const TMatchSelection& Selection);
  void ResetGame();
  void RefreshTeamsAndRosters();
  void FlushData();
  void PlaybackGame();
  void SetStatsSelection(TStatsType Value);
  void SetOutOfTownIncluded(int Row, bool Include);

  // The match dialog; replaced by the tests.
  std::function<bool(TMatchSelection&)> MatchSelector;
  int RefreshCount() const { return FRefreshCount; }
  TfrmPlayback* Playback() const { return FPlayback; }

  QLabel *lblLeague, *lblMatch, *lblGameID;
  QLabel *lblAwayCity, *lblHomeCity, *lblAwayScore, *lblHomeScore, *lblPeriod, *lblClock;
  controls::TkzButton* btnSelectGame;
  controls::TkzMemo* memLog;
  QTabBar* Tabs;
  controls::TkzRadioButton* rbSeasonStats;
  controls::TkzRadioButton* rbGameStats;
  QTreeWidget* PlayerGrid;
  QTreeWidget* OutOfTownGrid;
  QTreeWidget* ShotGrid;

 private:
  void OnEventLink(int State, const std::string* Text);
  void FillPlayers(const TTeam* Team);
  void FillOutOfTown();
  void FillShots();

  TNBAConnection* FNBA = nullptr;
  std::shared_ptr<int> FToken = std::make_shared<int>(0);  // posts run only while it lives
  QTimer* FUpdateTimer;
  TfrmPlayback* FPlayback = nullptr;
  int FRefreshCount = 0;
  bool FFilling = false;
};

class TNBAStatusWindow final : public TNBARuntimeWindow {
 public:
  explicit TNBAStatusWindow(TNBAConnection& Connection);
  ~TNBAStatusWindow() override;
  void Show() override;
  TfrmMainForm* Form() const { return FForm; }

 private:
  TfrmMainForm* FForm;
};

}  // namespace quillan::plugins::nba::ui
