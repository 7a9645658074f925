#pragma once

// TfrmStatsPerformConfig: the Stats Perform source's four-page settings dialog. Execute
// fills it from the settings and writes every edited value back on OK; Cancel leaves
// them as they were. Its decisions live in statsperform_config_logic.h.

#include <QDialog>
#include <QLabel>
#include <QTabWidget>

#include "contract/ui/feed_source_form.h"
#include "controls/combo_box.h"
#include "plugins/StatsPerformQuill/statsperform_settings.h"

namespace quillan::plugins::statsperform::ui {

class TfrmStatsPerformConfig : public QDialog, public contract::ui::TFeedSourceControls {
 public:
  explicit TfrmStatsPerformConfig(QWidget* Owner = nullptr);

  bool Execute(TStatsPerformSettings& Settings);
  void Fill(const TStatsPerformSettings& Settings);
  void WriteBack(TStatsPerformSettings& Settings) const;
  void ApplyEnableRules();
  void RefillTrees();

  // The feed source's controls are TFeedSourceControls'.
  QTabWidget* PageControl;
  QWidget* tsTablePresets;
  QLabel* lblURLInfo;
  controls::TkzRadioButton *rbXML, *rbJSON, *rbAutomatic;
  controls::TkzComboBox* cbEncoding;
  controls::TkzEdit *edtAPIKey, *edtSecret;
  QTableWidget *ParamTree, *MacroTree, *PresetTree;
  controls::TkzButton *btnAddParam, *btnDelete, *btnAddMacro, *btnDeleteMacro, *btnAddPreset, *btnDeletePreset;
  controls::TkzButton *btnOK, *btnCancel;

  contract::TNameValuePairs FParams, FURLMacros;
  TTablePresets FTables;
};

// The dialog runner of the plug-in: false (nothing written) without a widget application.
bool RunStatsPerformConfigDialog(TStatsPerformSettings& Settings);

}  // namespace quillan::plugins::statsperform::ui
