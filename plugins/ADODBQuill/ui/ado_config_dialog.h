#pragma once

// TfrmConfig: the settings dialog of the database source. Works on a copy of the settings;
// lists tables and fields through a connection of its own.

#include <QDialog>

#include <functional>
#include <memory>

#include "platform/export.h"
#include "platform/odbc/odbc_connection.h"
#include "plugins/ADODBQuill/ado_settings.h"
#include "plugins/ADODBQuill/template_list.h"

class QTabWidget;
class QTableWidget;

namespace quillan::controls {
class TkzButton;
class TkzCheckBox;
class TkzComboBox;
class TkzMemo;
class TkzRadioButton;
class TkzSpinEditInteger;
}  // namespace quillan::controls

namespace quillan::plugins::adodb::ui {

class QUILLAN_API TfrmConfig : public QDialog {
 public:
  explicit TfrmConfig(QWidget* Owner = nullptr);
  ~TfrmConfig() override;

  // Fills every control from Settings / writes every value back.
  void SetSettings(const TADOSettings& Settings);
  void GetSettings(TADOSettings& Settings) const;

  QString ConnectionString() const;
  void SetConnectionString(const QString& Value);
  foundation::TGUID SelectedTemplate() const { return FSelectedTemplate.GUID; }
  void SetSelectedTemplate(const foundation::TGUID& GUID);
  void SetQueryMode(bool Value);
  void SetFixedTable(bool Value);
  TSortFields& SortFields() { return FSortFields; }

  // Enabled states of the fixed-table controls.
  void UpdateControls();
  // The data-file button follows the current template.
  void UpdateDataSourceButton();
  QString GetDataSourceValue() const;
  void SetDataSourceValue(const QString& FileName);
  // Opens the dialog's own connection; messages only when ShowMessages.
  bool ConnectDialog(bool ShowMessages);
  void RefreshTables();
  void SelectDataFile();

  // Sort fields: the tree's buttons and in-place editors.
  void AddSortField();
  void DeleteSortField(bool Confirmed);
  void MoveSortField(int Delta);
  bool StartSortEdit(int Row, int Column);
  void EndSortEdit();
  void CancelSortEdit();
  void RefillSortTree();

  // The file chooser of "Select Data File.." (Filter in the dialog's form, preset name).
  std::function<QString(const QString& Filter, const QString& Preset)> ChooseFile;

  // Controls, for the tests.
  controls::TkzCheckBox* FixedTableBox() const { return cbFixedTable; }
  controls::TkzCheckBox* AsyncRefreshBox() const { return cbAsyncRefresh; }
  controls::TkzRadioButton* TableRadio() const { return rbTable; }
  controls::TkzRadioButton* QueryRadio() const { return rbQuery; }
  controls::TkzComboBox* Tables() const { return cbTables; }
  controls::TkzComboBox* DBModes() const { return cbDBMode; }
  controls::TkzButton* RefreshButton() const { return btnRefresh; }
  controls::TkzMemo* QueryMemo() const { return editQuery; }
  controls::TkzButton* DataSourceButton() const { return btnSelectDataSource; }
  QTableWidget* FieldTree() const { return FFieldTree; }
  QWidget* SortEditor() const;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  TSortFields FSortFields;
  TTemplate FSelectedTemplate;
  TTemplateList FTemplateList;
  platform::odbc::TOdbcConnection FConnection;
  int FEditRow = -1, FEditColumn = -1;
  controls::TkzComboBox* FEditor = nullptr;

  QTabWidget* PageControl;
  controls::TkzMemo* editConnectionString;
  controls::TkzButton* btnSelectTemplate;
  controls::TkzButton* btnSelectDataSource;
  controls::TkzButton* btnTestConnection;
  controls::TkzSpinEditInteger* spinRefreshTime;
  controls::TkzCheckBox* cbWrap;
  QTableWidget* FFieldTree;
  controls::TkzCheckBox* cbFixedTable;
  controls::TkzCheckBox* cbAsyncRefresh;
  controls::TkzRadioButton* rbTable;
  controls::TkzRadioButton* rbQuery;
  controls::TkzComboBox* cbTables;
  controls::TkzButton* btnRefresh;
  controls::TkzMemo* editQuery;
  controls::TkzComboBox* cbDBMode;
  controls::TkzCheckBox* cbLimitRecord;
  controls::TkzCheckBox* cbOptimizeQuery;
  controls::TkzCheckBox* cbPersistent;
  controls::TkzCheckBox* cbSystemTables;
  controls::TkzCheckBox* cbLogSQL;
  controls::TkzSpinEditInteger* spinMaxBrowse;
};

// The source's dialog runner: shows TfrmConfig on Settings; true (Settings written) on OK.
QUILLAN_API bool RunADOConfigDialog(TADOSettings& Settings);

}  // namespace quillan::plugins::adodb::ui
