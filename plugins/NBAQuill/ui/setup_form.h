#pragma once

// TfrmSetup: the NBA source's setup dialog; it checks nothing, the source applies.

#include <QDialog>

#include "plugins/NBAQuill/nba_source.h"

namespace quillan::controls {
class TkzEdit;
class TkzComboBox;
class TkzCheckBox;
class TkzButton;
}  // namespace quillan::controls

namespace quillan::plugins::nba::ui {

class TfrmSetup : public QDialog {
 public:
  explicit TfrmSetup(QWidget* Owner = nullptr);

  // Host, key, folder and recording switch go to and from the four controls; the ports
  // are kept as given.
  void SetSettings(const TNBASettings& Settings);
  TNBASettings Settings() const;

  controls::TkzComboBox* cbHost;
  controls::TkzEdit* edtLocalDataFolder;
  controls::TkzEdit* edtAPIKey;  // masked
  controls::TkzCheckBox* chkSaveMessages;
  controls::TkzButton* btnOK;
  controls::TkzButton* btnCancel;

 private:
  TNBASettings FSettings;
};

}  // namespace quillan::plugins::nba::ui
