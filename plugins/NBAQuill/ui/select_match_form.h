#pragma once

// TfrmSelectMatch: browses leagues, seasons and games of the service and returns the
// chosen game. Its requests run on the window thread while it is open.

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "plugins/NBAQuill/nba_connection.h"

class QTreeWidget;

namespace quillan::controls {
class TkzEdit;
class TkzComboBox;
class TkzCheckBox;
class TkzButton;
}  // namespace quillan::controls

namespace quillan::plugins::nba::ui {

class TfrmSelectMatch : public QDialog {
 public:
  explicit TfrmSelectMatch(QWidget* Owner = nullptr);

  // Reads the leagues; false (error logged, no box here) when they cannot be read.
  bool SetGenius(TNBAConnection* Genius);
  void ChooseLeague(int Index);
  void ChooseSeason(int Index);
  void SetTodayOnly(bool Value);
  void RefreshMatches();
  void Filter();
  // The first selected row's game; false with empty results when none is selected.
  bool GetSelection(TMatchSelection& Selection) const;

  controls::TkzComboBox* cbLeague;
  controls::TkzComboBox* cbSeason;
  controls::TkzEdit* edtFilter;
  controls::TkzCheckBox* chkTodayOnly;
  controls::TkzButton* btnRefresh;
  QTreeWidget* MatchGrid;
  controls::TkzButton* btnOK;
  controls::TkzButton* btnCancel;

 private:
  void RefreshSeasons();
  bool Request(const std::function<bool()>& Fn);
  void UpdateOK();

  TNBAConnection* FGenius = nullptr;
  std::string FLeagueID, FSeasonID, FLeagueName;
  std::vector<TMatch> FMatches;
  std::vector<TSeason> FSeasons;
};

// Shows the dialog modally over Owner; true and the selection on OK. False when the
// leagues cannot be read (after the error box), on Cancel, or when Owner was freed
// meanwhile (Genius may then be gone too).
bool SelectMatch(QWidget* Owner, TNBAConnection& Genius, TMatchSelection& Selection);

}  // namespace quillan::plugins::nba::ui
