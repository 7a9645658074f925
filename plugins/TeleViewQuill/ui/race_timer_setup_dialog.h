#pragma once

// TfrmSetup of the race-timer sources (TeleView, TeleTimer): transport, receive logging and
// the serial and network settings, on a copy of a source's settings.

#include <cstdint>

#include "plugins/DeviceKit/ui/device_dialog.h"
#include "plugins/TeleViewQuill/race_timer_settings.h"

namespace quillan::plugins::racetimer::ui {

class TfrmSetup : public device::ui::TTransportDialog {
 public:
  TfrmSetup(const QString& Caption, QWidget* Owner = nullptr);

  void LoadSettings(const TRaceTimerSettings& Settings);
  // Mode: serial, else UDP when checked, else TCP.
  void SaveSettings(TRaceTimerSettings& Settings) const;
  // The enabling rule: the serial group only with "Serial RS232", the network group with
  // "TCP" or "UDP", its label naming the protocol.
  void UpdateControls() override;

  controls::TkzRadioButton* rbSerial;
  controls::TkzRadioButton* rbTCP;
  controls::TkzRadioButton* rbUDP;
  controls::TkzComboBox* cbLogMode;
  device::ui::TSerialGroup* groupSerial;
  device::ui::TNetworkGroup* groupTCP;
};

// Shows the dialog modally on Settings (false without a window system); true, Settings
// written, on OK.
bool RunRaceTimerSetupDialog(const QString& Caption, TRaceTimerSettings& Settings);

}  // namespace quillan::plugins::racetimer::ui
