#pragma once

// TfrmSetup of the caption source: mode, serial and network settings, display options,
// time-out and logging of one source, on a copy of its settings.

#include "plugins/CaptionQuill/caption_settings.h"
#include "plugins/DeviceKit/ui/device_dialog.h"

namespace quillan::plugins::caption::ui {

class TfrmSetup : public device::ui::TTransportDialog {
 public:
  explicit TfrmSetup(QWidget* Owner = nullptr);

  void LoadSettings(const TCaptionConfig& Config);
  // The controls into Config (the mode is "TCP Server" when no other is chosen).
  void SaveSettings(TCaptionConfig& Config) const;
  // Serial group only for "Serial RS232", network group for the others, the host name only
  // for "TCP Client", the port label by mode, the time-out only while it is switched on.
  void UpdateControls() override;

  controls::TkzRadioButton* rbSerial;
  controls::TkzRadioButton* rbTCPServer;
  controls::TkzRadioButton* rbUDP;
  controls::TkzRadioButton* rbTCPClient;
  device::ui::TSerialGroup* groupSerial;
  device::ui::TNetworkGroup* groupNetwork;
  controls::TkzCustomEdit* edHostname;
  controls::TkzSpinEditInteger* spinChars;
  controls::TkzSpinEditInteger* spinDelay;
  controls::TkzSpinEditInteger* spinMaxLines;  // hidden: carries the line count through
  controls::TkzCheckBox* cbIgnoreCR;
  controls::TkzCheckBox* cbCustomNewline;
  controls::TkzCustomEdit* edCustomNewline;
  controls::TkzCheckBox* cbTimeout;
  controls::TkzSpinEditInteger* spinTimeout;
  controls::TkzComboBox* cbLogMode;
  controls::TkzButton* buttOk;
  controls::TkzButton* buttCancel;
};

// Shows the dialog modally on Config (false without a window system); true, Config
// written, on OK.
bool RunCaptionSetupDialog(TCaptionConfig& Config);

}  // namespace quillan::plugins::caption::ui
