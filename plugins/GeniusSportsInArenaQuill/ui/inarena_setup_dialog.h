#pragma once

// TfrmSetup of the in-arena source: the server's port and address, the options, the Clear
// Data request and the message types.

#include <QDialog>
#include <string>

#include "plugins/GeniusSportsInArenaQuill/inarena_source.h"

namespace quillan::controls {
class TkzButton;
class TkzCheckBox;
class TkzCustomEdit;
class TkzSpinEditInteger;
}  // namespace quillan::controls

namespace quillan::plugins::genius::ui {

class TMessageTypesGroup;

class TfrmInArenaSetup : public QDialog {
 public:
  explicit TfrmInArenaSetup(QWidget* Owner = nullptr);

  // Fills the controls from Config, remembers the types shown and resets the clear request.
  void UpdateSettings(const TQNConfig& Config);
  // The controls into Config; FClearData when Clear Data was pressed or the types changed
  // (ignoring case) from those shown.
  void SaveSettings(TQNConfig& Config) const;

  controls::TkzSpinEditInteger* spinPort;
  controls::TkzCustomEdit* edIPAddress;
  controls::TkzCheckBox* cbWrapIndices;
  controls::TkzCheckBox* cbEnableLogging;
  controls::TkzButton* buttClearData;
  TMessageTypesGroup* grpTypes;
  controls::TkzButton* buttOk;
  controls::TkzButton* buttCancel;
  bool FClearRequested = false;

 private:
  std::string FShownTypes;
};

// Shows the dialog modally on Config (false without a window system); true on OK.
bool RunInArenaSetupDialog(TQNConfig& Config);

}  // namespace quillan::plugins::genius::ui
