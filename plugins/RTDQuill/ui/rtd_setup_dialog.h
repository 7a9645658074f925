#pragma once

// TfrmSetup of the RTD source: transport, the serial and network settings, receive logging,
// a description and the field list, filled by importing an ITF template. Edits the
// configuration UpdateSettings hands it (the source's copy); OK writes the lists into it.

#include <cstdint>

#include "plugins/DeviceKit/ui/device_dialog.h"
#include "plugins/RTDQuill/rtd_config.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace quillan::plugins::rtd::ui {

class TfrmSetup : public device::ui::TDeviceDialog {
 public:
  explicit TfrmSetup(QWidget* Owner = nullptr);

  // Keeps Config as the edited configuration and shows it.
  void UpdateSettings(TRTDConfig& Config);
  // The enabling rule: the serial group in serial mode, the network group otherwise, the
  // port label by mode.
  void UpdateControls();
  // Writes the transport, lists and description into the edited configuration (a list
  // without a selection keeps its stored value) and closes the dialog with OK.
  void btnOKClick();
  // Step 2 and 3 of the import: the field list and description from Path, then shown.
  void ImportITFFile(const QString& Path);

  // The Trim editor of row Row: a check box in the cell. Enter ends the edit and focuses the
  // tree, Esc cancels it, the box losing the focus ends it.
  bool StartTrimEdit(int Row);
  void EndTrimEdit();
  void CancelTrimEdit();
  controls::TkzCheckBox* TrimEditor() const { return FTrimEditor; }

  controls::TkzRadioButton* rbSerial;
  controls::TkzRadioButton* rbTCP;
  controls::TkzRadioButton* rbUDP;
  controls::TkzComboBox* cbLogMode;
  device::ui::TNetworkGroup* groupTCP;
  device::ui::TSerialGroup* groupSerial;
  controls::TkzEdit* editDescription;
  QTreeWidget* FieldTree;
  controls::TkzButton* btnImport;
  controls::TkzButton* btnOK;
  controls::TkzButton* btnCancel;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void ShowFields();
  void ShowRow(int Row);
  void btnImportClick();

  TRTDConfig* FConfig = nullptr;
  controls::TkzCheckBox* FTrimEditor = nullptr;
  int FTrimRow = -1;
};

// Shows the dialog modally on Config (false without a window system); true, Config written,
// on OK.
bool RunRTDSetupDialog(TRTDConfig& Config);

}  // namespace quillan::plugins::rtd::ui
