#pragma once

// TfrmSetup of the tote sources: transport, serial and network settings, protocol version,
// options and (where the plug-in checks its frames) the checksum, version and meet-filter
// controls, on a copy of a source's settings.

#include <cstdint>

#include "platform/export.h"
#include "plugins/DeviceKit/ui/device_dialog.h"
#include "plugins/ToteSourceKit/tote_settings.h"

class QLabel;
class QLineEdit;

namespace quillan::plugins::tote::ui {

class QUILLAN_API TfrmSetup : public device::ui::TTransportDialog {
 public:
  explicit TfrmSetup(const TToteDialogVariant& Variant, QWidget* Owner = nullptr);

  // Settings into the controls and back. A list without a selection hands back the value
  // it was given.
  void LoadSettings(const TToteSettings& Settings);
  void SaveSettings(TToteSettings& Settings) const;
  std::int32_t ConnectionType() const;
  void SetConnectionType(std::int32_t Value);
  // Serial group only in serial mode, network group in the network modes, host name only
  // for the TCP client, the port label by mode.
  void UpdateControls() override;

  controls::TkzRadioButton* rbSerial;
  controls::TkzRadioButton* rbTCP;
  controls::TkzRadioButton* rbTCPClient;
  controls::TkzRadioButton* rbUDP;
  device::ui::TSerialGroup* groupSerial;
  device::ui::TNetworkGroup* groupTCP;
  QLabel* lblHostName;
  QLineEdit* editHostName;
  controls::TkzComboBox* cbGameFeed;
  controls::TkzCheckBox* cbIgnoreVersion = nullptr;
  controls::TkzCheckBox* kzTrimText;
  controls::TkzCheckBox* cbIgnoreChecksum = nullptr;
  controls::TkzCheckBox* kzSampleData;
  controls::TkzComboBox* cbLogMode;
  controls::TkzGroupBox* groupFilter = nullptr;
  QLineEdit* editFilterList = nullptr;
  controls::TkzButton* buttOk;
  controls::TkzButton* buttCancel;

 private:
  // Values given to lists that could not show them, handed back unchanged.
  TToteSettings FGiven;
};

// Shows the dialog modally on Settings (false without a window system); true, Settings
// written, on OK.
QUILLAN_API bool RunToteSetupDialog(const TToteDialogVariant& Variant, TToteSettings& Settings);

}  // namespace quillan::plugins::tote::ui
