#pragma once

// TfrmSetup of the live-stream source: endpoints, key (masked), environment, message types
// and options.

#include <QDialog>

#include "plugins/GeniusQuill/genius_source.h"

namespace quillan::controls {
class TkzButton;
class TkzCheckBox;
class TkzComboBox;
class TkzCustomEdit;
class TkzRadioButton;
}  // namespace quillan::controls

namespace quillan::plugins::genius::ui {

class TMessageTypesGroup;

class TfrmGeniusSetup : public QDialog {
 public:
  explicit TfrmGeniusSetup(QWidget* Owner = nullptr);

  // A URL not in its list is added and selected, so OK keeps it.
  void SetSetup(const TGeniusSetup& Setup);
  void GetSetup(TGeniusSetup& Setup) const;
  // Test (0) or Production (1) in both URL lists.
  void SelectEnvironment(int Index);

  controls::TkzComboBox* cbStreamURL;
  controls::TkzComboBox* cbRestURL;
  controls::TkzCustomEdit* edAPIKey;
  controls::TkzRadioButton* rbTest;
  controls::TkzRadioButton* rbProduction;
  TMessageTypesGroup* grpTypes;
  controls::TkzCheckBox* cbWrapIndices;
  controls::TkzCheckBox* cbEnableLogging;
  controls::TkzButton* buttClearData;
  controls::TkzButton* buttOk;
  controls::TkzButton* buttCancel;
  bool FClearData = false;
};

bool RunGeniusSetupDialog(TGeniusSetup& Setup);

}  // namespace quillan::plugins::genius::ui
