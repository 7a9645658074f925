#pragma once

// TfrmSetup of the Consolia source: the server's port and host and the four switches.

#include "plugins/ConsoliaQuill/consolia_settings.h"
#include "plugins/DeviceKit/ui/device_dialog.h"

namespace quillan::plugins::consolia::ui {

class TfrmSetup : public device::ui::TDeviceDialog {
 public:
  explicit TfrmSetup(QWidget* Owner = nullptr);

  // The port only when it lies in 1..65535.
  void LoadSettings(const TConsoliaSettings& Settings);
  void SaveSettings(TConsoliaSettings& Settings) const;
  // "Include parameter names" and "Wrap Indices" only while the tree box is checked.
  void UpdateControls();

  controls::TkzSpinEditInteger* spinPort;
  controls::TkzCustomEdit* edHost;
  controls::TkzCheckBox* cbLogging;
  controls::TkzCheckBox* cbTree;
  controls::TkzCheckBox* cbParams;
  controls::TkzCheckBox* cbWrap;
  controls::TkzButton* buttOk;
  controls::TkzButton* buttCancel;
};

// Shows the dialog modally on Settings (false without a window system); true, Settings
// written, on OK.
bool RunConsoliaSetupDialog(TConsoliaSettings& Settings);

}  // namespace quillan::plugins::consolia::ui
