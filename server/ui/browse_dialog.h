#pragma once

// The browse dialog: one table of one source, in tree form (element names beside their
// values) or grid form, and the pick of a cell as Column, Row and Table. The dialog never
// talks to the source: its owner hands it the browse document and answers its table-change
// and refresh events by calling SetData again.

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

#include "foundation/xml_document.h"
#include "platform/export.h"
#include "server/ui_logic/browse_model.h"

class QLabel;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace quillan::controls {
class TkzComboBox;
class TvoButton;
}  // namespace quillan::controls

namespace quillan::server::ui {

inline constexpr const char* kBrowseCaption = "Browse Quillan";
inline constexpr const char* kBrowseSaveFile = "browseQuillan.xml";

class QUILLAN_API TSelectQuillanFieldDialog : public QDialog {
  Q_OBJECT
 public:
  using TTableEvent = std::function<void(TSelectQuillanFieldDialog& Sender, const std::string& TableName)>;

  explicit TSelectQuillanFieldDialog(QWidget* Parent = nullptr);
  ~TSelectQuillanFieldDialog() override;

  // Shows a copy of Doc; the caller keeps both arguments.
  void SetData(const foundation::TXMLUnicode& Doc, const std::vector<std::string>& Tables);
  // Modal; true when closed with OK.
  bool Execute();

  const std::string& QuillName() const { return FQuillName; }
  void SetQuillName(const std::string& Value) { FQuillName = Value; }
  const std::string& Column() const { return FModel.Column(); }
  const std::string& Row() const { return FModel.RowText(); }
  const std::string& DataValue() const { return FModel.DataValue(); }
  bool ValidSelection() const { return FModel.ValidSelection(); }
  // The text of the table box.
  std::string Table() const;
  // A pick to re-select in the next data (the batch field dialog's kept cell).
  void SetPick(const std::string& Column, const std::string& Row) { FModel.SetPick(Column, Row); }

  TTableEvent OnTableChanged, OnRefresh;

  // Commands of the pop-up menus, buttons and toolbar.
  void CopyColumn();
  void CopyRow();
  void CopyValue();
  bool CopyPath();
  void ExpandSelection(bool Expand);
  void Refresh();
  bool SaveBrowseDocument(const std::string& FileName = kBrowseSaveFile);
  // The user picked or typed a table.
  void TableChosen(const std::string& Name);

  // The controls, for tests.
  QTreeWidget* BrowseTree() const { return FBrowseTree; }
  QTreeWidget* DataTree() const { return FDataTree; }
  controls::TkzComboBox* TablesBox() const { return FTables; }
  QLabel* ColumnLabel() const { return FLblColumn; }
  QLabel* RowLabel() const { return FLblRow; }
  QWidget* SaveButton() const;
  int RepMode() const { return FModel.RepMode(); }
  const std::vector<int>& ColumnWidths() const { return FColumnWidths; }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

 private:
  void FillTree();
  void FillGrid();
  void SelectCurrent();
  void ReadSelection();
  void ShowPick();
  void Mirror(QTreeWidget* From);
  QTreeWidgetItem* Twin(QTreeWidgetItem* Item, QTreeWidget* Other) const;
  static const TBrowseNode* NodeOf(QTreeWidgetItem* Item);

  foundation::TXMLUnicode FXML;
  TBrowseModel FModel;
  std::string FQuillName;
  std::vector<int> FColumnWidths;
  bool FSyncing = false;
  bool FExpanding = false;
  bool FFilling = false;
  QTreeWidgetItem* FCurrent = nullptr;

  QWidget* FSelectionGroup;
  QWidget* FUrlPanel;
  QLabel* FLblURL;
  QWidget* FTablePanel;
  controls::TkzComboBox* FTables;
  QLabel* FLblColumn;
  QLabel* FLblRow;
  QToolBar* FToolbar;
  QTreeWidget* FBrowseTree;
  QTreeWidget* FDataTree;
  QWidget* FSplitter;
  controls::TvoButton* FBtnSave;
};

}  // namespace quillan::server::ui
