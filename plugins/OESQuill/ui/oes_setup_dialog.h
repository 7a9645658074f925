#pragma once

// TfrmSetup of the OES source: sport, transport, the serial and network settings and the
// options of one source, on a copy of its settings.

#include <cstdint>

#include "plugins/DeviceKit/ui/device_dialog.h"
#include "plugins/OESQuill/oes_settings.h"

namespace quillan::plugins::oes::ui {

class TfrmSetup : public device::ui::TTransportDialog {
 public:
  explicit TfrmSetup(QWidget* Owner = nullptr);

  // The setters and getters Configure uses, one pair per setting.
  void SetGameFeed(std::int32_t Sport);
  std::int32_t GameFeed() const;
  void SetConnectionType(std::int32_t Value);
  std::int32_t ConnectionType() const;
  void SetPort(std::int32_t Value);
  std::int32_t Port() const;
  void SetTrimText(bool Value);
  bool TrimText() const;
  void SetIgnoreChecksum(bool Value);
  bool IgnoreChecksum() const;
  void SetGameTime99(bool Value);
  bool GameTime99() const;
  void SetLogMode(std::int32_t Value);
  std::int32_t LogMode() const;

  void LoadSettings(const TOESSettings& Settings);
  void SaveSettings(TOESSettings& Settings) const;
  // The enabling rule: serial group only in serial mode, network group otherwise, the port
  // label by mode, the game-time option only for Soccer.
  void UpdateControls() override;

  controls::TkzComboBox* cbGameFeed;
  controls::TkzRadioButton* rbSerial;
  controls::TkzRadioButton* rbTCP;
  controls::TkzRadioButton* rbUDP;
  device::ui::TSerialGroup* groupSerial;
  device::ui::TNetworkGroup* groupTCP;
  controls::TkzCheckBox* cbTrimText;
  controls::TkzCheckBox* cbIgnoreChecksum;
  controls::TkzCheckBox* cbGameTime99;
  controls::TkzComboBox* cbLogMode;
  controls::TkzButton* buttOk;
  controls::TkzButton* buttCancel;
};

// Shows the dialog modally on Settings (false without a window system); true, Settings
// written, on OK.
bool RunOESSetupDialog(TOESSettings& Settings);

}  // namespace quillan::plugins::oes::ui
