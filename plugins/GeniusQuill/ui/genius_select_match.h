#pragma once

// TfrmSelectMatch: the leagues, the matches of the chosen league with a filter, or a match
// id typed by hand (digits only, within 32 bits).

#include <QDialog>
#include <vector>

#include "plugins/GeniusQuill/genius_connection.h"

class QLineEdit;
class QTreeWidget;

namespace quillan::controls {
class TkzButton;
class TkzCheckBox;
class TkzComboBox;
}  // namespace quillan::controls

namespace quillan::plugins::genius::ui {

class TfrmSelectMatch : public QDialog {
 public:
  explicit TfrmSelectMatch(TGeniusConnection& Connection, QWidget* Owner = nullptr);
  // Leagues and matches requested; false (an error box's text in Error) when the service failed.
  bool Open(std::string& Error);
  // The chosen league's matches; when the service fails, an error box over this dialog and
  // a log line. The dialog may be freed while the box is up.
  void LoadMatches();
  void FillList();
  void UpdateOk();
  // The chosen match into Settings; false when there is none or a typed id is out of range.
  bool Result(TUserSettings& Settings) const;

  controls::TkzComboBox* cbLeague;
  QLineEdit* edFilter;
  QTreeWidget* lvMatches;
  controls::TkzCheckBox* cbManual;
  QLineEdit* edMatchID;
  controls::TkzButton* buttRefresh;
  controls::TkzButton* buttOk;
  controls::TkzButton* buttCancel;

 private:
  TGeniusConnection& FGenius;
  std::int32_t FLeagueID = 0;
  std::string FLeagueName;
  std::vector<TMatch> FMatches;
  std::int32_t FMatchesLeague = 0;  // the league FMatches were read for
};

}  // namespace quillan::plugins::genius::ui
