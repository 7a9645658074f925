#pragma once

// TfrmSetup of the statistics-stream source: data folder, recording and reset, the transport
// with its serial and network settings, on a copy of the source's settings.

#include <QDialog>

#include "plugins/NHLHitsQuill/nhl_settings.h"

class QLabel;

namespace quillan::controls {
class TkzCheckBox;
class TkzEdit;
class TkzRadioButton;
class TkzSpinEditInteger;
class TvoButton;
}  // namespace quillan::controls

namespace quillan::plugins::device::ui {
class TNetworkGroup;
class TSerialGroup;
}  // namespace quillan::plugins::device::ui

namespace quillan::plugins::nhl::ui {

class TfrmSetup : public QDialog {
 public:
  explicit TfrmSetup(QWidget* Owner = nullptr);

  void UpdateSettings(const TNHLHITSConfig& Config);
  // The controls into Config; a list left without a selection keeps Config's value.
  void ReadSettings(TNHLHITSConfig& Config) const;
  // Serial lists only for "Serial RS232", the port spin only for TCP or UDP, the label by mode.
  void UpdateControls();
  bool ResetData() const { return FResetData; }
  // The OK button's checks: the data folder is created when missing (a failure is shown and
  // the settings are still accepted).
  void AcceptSettings();
  // Where the folder edit's text lies on this machine (tests replace the server's folder).
  std::string DataRoot = ServerDataRoot();

  controls::TkzEdit* edtDataFolder;
  controls::TvoButton* btnSelectFolder;
  controls::TkzCheckBox* cbRecordGame;
  controls::TkzSpinEditInteger* spinHoursToResetGameData;
  controls::TvoButton* btnResetData;
  controls::TkzRadioButton* rbSerial;
  controls::TkzRadioButton* rbTCP;
  controls::TkzRadioButton* rbUDP;
  device::ui::TNetworkGroup* groupNet;
  device::ui::TSerialGroup* groupSerial;
  controls::TvoButton* btnOK;
  controls::TvoButton* btnCancel;
  QString LastMessage;  // the last message box text (tests)

 private:
  bool FResetData = false;
  TNHLHITSConfig FConfig;
};

// Shows the dialog modally on Config (false without a window system); true, Config written
// and ResetData set when asked for, on OK.
bool RunNHLSetupDialog(TNHLHITSConfig& Config, bool& ResetData);

}  // namespace quillan::plugins::nhl::ui
