#pragma once

// The batch field dialog: picks an enabled source, browses it for a cell and names the
// field. It asks the source for tables and browse data through the host, by name.

#include <QDialog>

#include <string>

#include "platform/export.h"
#include "server/ui_logic/source_host.h"

namespace quillan::controls {
class TkzComboBox;
class TkzEdit;
}  // namespace quillan::controls

namespace quillan::server::ui {

class TSelectQuillanFieldDialog;

class QUILLAN_API TFrmSetBatchQuillan : public QDialog {
  Q_OBJECT
 public:
  TFrmSetBatchQuillan(ISourceHost& Host, QWidget* Parent = nullptr);
  ~TFrmSetBatchQuillan() override;

  // Fills the source box (and in edit mode the edits from the properties); modal; true
  // when closed with OK.
  bool Execute(bool EditMode);
  // The steps of Execute before the dialog shows, for a caller that shows it itself.
  void Prepare(bool EditMode);

  std::string QuillanName, Column, Row, Table, FieldName;

  // Commands.
  void Browse();
  void Ok();
  void Cancel();
  // Lets a test answer the browse dialog: called after it was filled, instead of showing
  // it; returns what Execute would.
  std::function<bool(TSelectQuillanFieldDialog&)> RunBrowseDialog;

  bool CellChosen() const { return FQuillanFieldsSetup; }
  controls::TkzComboBox* SourceBox() const { return FQuillan; }
  controls::TkzEdit* FieldNameEdit() const { return FFieldName; }
  controls::TkzEdit* ColumnEdit() const { return FColumn; }
  controls::TkzEdit* RowEdit() const { return FRow; }
  controls::TkzEdit* TableEdit() const { return FTable; }

 private:
  void Reload(TSelectQuillanFieldDialog& Dialog, const std::string& Source, const std::string& Table);

  ISourceHost& FHost;
  bool FQuillanFieldsSetup = false;
  controls::TkzComboBox* FQuillan;
  controls::TkzEdit* FFieldName;
  controls::TkzEdit* FColumn;
  controls::TkzEdit* FRow;
  controls::TkzEdit* FTable;
};

}  // namespace quillan::server::ui
