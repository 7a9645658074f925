#pragma once

// TfrmSetup: the setup dialog of the scores source, a plain property sheet of the nine
// settings; applying them stays with the source.

#include <QDialog>

#include "plugins/StatsScoresQuill/stats_settings.h"

namespace quillan::controls {
class TkzEdit;
class TkzSpinEditInteger;
class TkzComboBox;
class TkzButton;
}  // namespace quillan::controls

namespace quillan::plugins::stats::ui {

class TfrmSetup : public QDialog {
 public:
  explicit TfrmSetup(QWidget* Owner = nullptr);

  void SetSettings(const TStatsSettings& Settings);
  TStatsSettings Settings() const;
  // The selected zone name; empty when none is selected.
  std::string Timezone() const;
  // Selects the item of exactly that text; none when the list lacks it.
  void SetTimezone(const std::string& Value);

  controls::TkzEdit* edtURL;
  controls::TkzEdit* edtLocalDataFolder;
  controls::TkzButton* btnBrowse;
  controls::TkzEdit* edtUsername;
  controls::TkzEdit* edtPassword;
  controls::TkzSpinEditInteger* spnPastDays;
  controls::TkzSpinEditInteger* spnFutureDays;
  controls::TkzComboBox* cbTimezone;
  controls::TkzEdit* edtDateFormat;
  controls::TkzEdit* edtTimeFormat;
  controls::TkzButton* btnOK;
  controls::TkzButton* btnCancel;
};

}  // namespace quillan::plugins::stats::ui
