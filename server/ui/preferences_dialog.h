#pragma once

// The preferences dialog: ports, logging switches, batch output settings and the batch
// field list (edited in place: changes to the list stay when the dialog is cancelled).

#include <QDialog>

#include <functional>
#include <string>

#include "platform/export.h"
#include "server/core/preferences.h"
#include "server/ui_logic/preferences_logic.h"
#include "server/ui_logic/source_host.h"

class QTabWidget;
class QTreeWidget;

namespace quillan::controls {
class TkzCheckBox;
class TkzEdit;
class TkzRadioButton;
class TkzSpinEditInteger;
class TvoButton;
}  // namespace quillan::controls

namespace quillan::server::ui {

class TFrmSetBatchQuillan;

class QUILLAN_API TfrmPreferences : public QDialog {
  Q_OBJECT
 public:
  TfrmPreferences(TQuillanServerPreferences& Prefs, ISourceHost& Host, QWidget* Parent = nullptr);
  ~TfrmPreferences() override;

  // Fills the controls from Values and the field list from the preferences.
  void Fill(const TPreferencesValues& Values);
  TPreferencesValues Values() const;
  void UpdateBatchControls();
  void PopulateTree();

  // Field list commands.
  void AddField();
  void EditField();
  void DeleteFields();

  // How messages and the batch field dialog are shown (tests answer them).
  std::function<void(const std::string&)> ShowError;
  std::function<bool(TFrmSetBatchQuillan&, bool EditMode)> RunBatchFieldDialog;

  // Closing (OK or Cancel) is refused while the ports are equal.
  void done(int Result) override;

  // Controls, for tests.
  controls::TkzSpinEditInteger* PortEdit() const { return FPort; }
  controls::TkzSpinEditInteger* BatchPortEdit() const { return FBatchPort; }
  controls::TkzCheckBox* BatchProcessingBox() const { return FBatchProcessing; }
  controls::TkzCheckBox* LogBatchBox() const { return FLogBatch; }
  controls::TvoButton* FolderButton() const { return FFolderButton; }
  QTabWidget* Tabs() const { return FTabs; }
  QWidget* BatchTab() const { return FBatchTab; }
  QTreeWidget* FieldList() const { return FFields; }

 private:
  TQuillanServerPreferences& FPrefs;
  ISourceHost& FHost;
  QTabWidget* FTabs;
  QWidget* FBatchTab;
  controls::TkzSpinEditInteger* FPort;
  controls::TkzCheckBox* FStartWithWindows;
  controls::TkzCheckBox* FLogData;
  controls::TkzCheckBox* FBatchProcessing;
  controls::TkzRadioButton* FXML;
  controls::TkzRadioButton* FJSON;
  QWidget* FFormatLabel;
  controls::TkzCheckBox* FLogBatch;
  controls::TkzEdit* FFolder;
  controls::TvoButton* FFolderButton;
  controls::TkzSpinEditInteger* FBatchPort;
  controls::TkzSpinEditInteger* FInterval;
  QTreeWidget* FFields;
};

// The whole command: fill, show, copy back on OK, write or remove the autostart entry.
// True when closed with OK.
QUILLAN_API bool ExecutePreferencesDialog(TQuillanServerPreferences& Prefs, ISourceHost& Host, QWidget* Parent);

}  // namespace quillan::server::ui
