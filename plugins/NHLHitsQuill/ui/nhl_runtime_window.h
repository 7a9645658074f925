#pragma once

// TfrmMainForm: the status window of the statistics-stream source: teams, score, period and
// clock, and the live list of received messages. It shows the containers of the source it
// is bound to and owns none of them.

#include <QWidget>

#include <memory>

#include "plugins/NHLHitsQuill/nhl_source.h"

class QLabel;

namespace quillan::controls {
class TkzMemo;
}

namespace quillan::plugins::nhl::ui {

class TfrmMainForm : public QWidget, public INHLRuntimeWindow {
 public:
  explicit TfrmMainForm(QWidget* Owner = nullptr);

  void Bind(const TOnIceData* IceData, const TTeamData* TeamData) override;
  // The line at the memo's end; the labels from the bound containers.
  void LogMessage(const std::string& Line) override;
  void ResetMainForm() override;
  void Show() override;

  QLabel* lblAway;
  QLabel* lblHome;
  QLabel* lblAwayScore;
  QLabel* lblHomeScore;
  QLabel* lblPeriod;
  QLabel* lblClock;
  controls::TkzMemo* kzMemoLiveMatchFeed;

 private:
  const TOnIceData* FIceData = nullptr;
  const TTeamData* FTeamData = nullptr;
};

// The runtime window of the plug-in (null without a window system).
std::unique_ptr<INHLRuntimeWindow> MakeNHLRuntimeWindow();

}  // namespace quillan::plugins::nhl::ui
