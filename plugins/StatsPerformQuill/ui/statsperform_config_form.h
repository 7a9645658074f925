#pragma once

// TfrmStatsPerformConfig: the Stats Perform source's four-page settings dialog. Execute
// fills it from the settings and writes every edited value back on OK; Cancel leaves
// them as they were. Its decisions live in statsperform_config_logic.h.

#include <QDialog>

#include "plugins/StatsPerformQuill/statsperform_settings.h"

class QLabel;
class QTabWidget;
class QTableWidget;
class QWidget;

namespace quillan::controls {
class TkzButton;
class TkzCheckBox;
class TkzComboBox;
class TkzEdit;
class TkzRadioButton;
class TkzSpinEditInteger;
}  // namespace quillan::controls

namespace quillan::contract::ui {
class TFileBrowseControl;
}

namespace quillan::plugins::statsperform::ui {

class TfrmStatsPerformConfig : public QDialog {
 public:
  explicit TfrmStatsPerformConfig(QWidget* Owner = nullptr);

  bool Execute(TStatsPerformSettings& Settings);
  void Fill(const TStatsPerformSettings& Settings);
  void WriteBack(TStatsPerformSettings& Settings) const;
  void ApplyEnableRules();
  void RefillTrees();

  QTabWidget* PageControl;
  QWidget* tsTablePresets;
  controls::TkzEdit* edtURL;
  QLabel* lblURLInfo;
  controls::TkzRadioButton *rbXML, *rbJSON, *rbAutomatic, *rbStaticURL, *rbDynamicURL;
  controls::TkzSpinEditInteger *spinInterval, *spinCacheTimeout, *spinDataTimeout, *spinProxyPort;
  controls::TkzCheckBox *cbUseTables, *cbWrap, *cbSaveData, *cbUseProxy;
  controls::TkzComboBox* cbEncoding;
  contract::ui::TFileBrowseControl* edtXSLT;
  controls::TkzEdit *edtAPIKey, *edtSecret, *edtProxyHost;
  QTableWidget *ParamTree, *MacroTree, *PresetTree;
  controls::TkzButton *btnAddParam, *btnDelete, *btnAddMacro, *btnDeleteMacro, *btnAddPreset, *btnDeletePreset;
  controls::TkzButton *btnOK, *btnCancel;

  contract::TNameValuePairs FParams, FURLMacros;
  TTablePresets FTables;
};

// The dialog runner of the plug-in: false (nothing written) without a widget application.
bool RunStatsPerformConfigDialog(TStatsPerformSettings& Settings);

}  // namespace quillan::plugins::statsperform::ui
