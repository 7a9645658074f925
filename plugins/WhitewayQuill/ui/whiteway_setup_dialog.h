#pragma once

// TfrmSetup of the White Way source: game, transport, the UDP port and the serial settings,
// trimming and receive logging, on a copy of the source's settings. Every control stays
// enabled whatever the transport.

#include <cstdint>

#include "plugins/DeviceKit/ui/device_dialog.h"
#include "plugins/WhitewayQuill/whiteway_settings.h"

namespace quillan::plugins::whiteway::ui {

class TfrmSetup : public device::ui::TDeviceDialog {
 public:
  explicit TfrmSetup(QWidget* Owner = nullptr);

  // Lists take the item of the value's index (low seven bits).
  void SetGameFeed(std::int32_t Value);
  std::int32_t GameFeed() const;
  void SetConnectionType(std::int32_t Value);  // ctSerial: "Serial", anything else "UDP"
  std::int32_t ConnectionType() const;
  void SetUDPPort(std::int32_t Value);  // ignores a value outside 1..65535
  std::int32_t UDPPort() const;
  void SetTrimText(bool Value);
  bool TrimText() const;
  void SetLogMode(std::int32_t Value);
  std::int32_t LogMode() const;

  void LoadSettings(const TWhitewaySettings& Settings);
  // A list without a selection keeps the stored value.
  void SaveSettings(TWhitewaySettings& Settings) const;

  controls::TkzComboBox* cbGameFeed;
  controls::TkzRadioButton* rbUDP;
  controls::TkzRadioButton* rbSerial;
  controls::TkzSpinEditInteger* spinUDPPort;
  device::ui::TSerialGroup* groupSerial;
  controls::TkzCheckBox* cbTrimText;
  controls::TkzComboBox* cbLogMode;
  controls::TkzButton* buttOk;
  controls::TkzButton* buttCancel;
};

// Shows the dialog modally on Settings (false without a window system); true, Settings
// written, on OK.
bool RunWhitewaySetupDialog(TWhitewaySettings& Settings);

}  // namespace quillan::plugins::whiteway::ui
