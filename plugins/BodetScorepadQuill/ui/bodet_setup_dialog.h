#pragma once

// TfrmSetup of the Bodet Scorepad source: game, transport, the serial and network settings
// and the options of one source, on a copy of its settings.

#include <cstdint>

#include "plugins/BodetScorepadQuill/bodet_settings.h"
#include "plugins/DeviceKit/ui/device_dialog.h"

namespace quillan::plugins::bodet::ui {

class TfrmSetup : public device::ui::TTransportDialog {
 public:
  explicit TfrmSetup(QWidget* Owner = nullptr);

  void LoadSettings(const TBodetSettings& Settings);
  // A game the list does not offer (basketball 3x3) leaves the list without a selection;
  // OK then keeps the stored game.
  void SaveSettings(TBodetSettings& Settings) const;
  // The enabling rule: the serial group only with "Serial RS232", the port only with
  // "TCP Server".
  void UpdateControls() override;

  controls::TkzComboBox* cbGameFeed;
  controls::TkzRadioButton* rbSerial;
  controls::TkzRadioButton* rbTCPServer;
  device::ui::TSerialGroup* groupSerial;
  device::ui::TNetworkGroup* groupTCP;
  controls::TkzCheckBox* cbTrimText;
  controls::TkzCheckBox* cbChecksum;
  controls::TkzComboBox* cbLogMode;
  controls::TkzButton* buttOk;
  controls::TkzButton* buttCancel;
};

// Shows the dialog modally on Settings (false without a window system); true, Settings
// written, on OK.
bool RunBodetSetupDialog(TBodetSettings& Settings);

}  // namespace quillan::plugins::bodet::ui
