/*
 * Builds the settings dialog of the database source and moves its values between the controls and
 * a TADOSettings. RunADOConfigDialog fills the form with SetSettings, runs it modally and reads it
 * back with GetSettings, writing to the caller's settings on OK alone. The chosen template decides
 * which line of the connection string the data-file button edits and which files it offers. Table
 * and field names come from FConnection, which the connection test, the table list and the sort
 * editors share. FSortFields holds the sort entries; the grid is redrawn from it, and a single
 * combo box laid over a cell edits one value at a time.
 */
#include "plugins/ADODBQuill/ui/ado_config_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "contract/ui/setup_form.h"
#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/group_box.h"
#include "controls/kz_button.h"
#include "plugins/ADODBQuill/ui/dialog_parts.h"
#include "controls/memo.h"
#include "controls/radio_button.h"
#include "controls/spin_edit.h"
#include "plugins/ADODBQuill/ado_source.h"
#include "plugins/ADODBQuill/ui/template_picker.h"

namespace quillan::plugins::adodb::ui {

namespace {

// Shared by the connection string memo and the query memo, since both can hold bracketed
// placeholders.
const char* const kBracketHint = "After selecting a template, replace all values within brackets, including the brackets themselves";

// Q and S convert between the UTF-8 std::string of the settings and connection code and the
// QString of the widgets.
QString Q(const std::string& Text) { return QString::fromStdString(Text); }
std::string S(const QString& Text) { return Text.toStdString(); }


controls::TkzCheckBox* MakeCheck(const QString& Caption, QWidget* Parent) {
  auto* c = new controls::TkzCheckBox(Parent);
  c->SetCaption(Caption);
  return c;
}

// "Access Files (*.mdb;*.accdb)|*.mdb;*.accdb" as the file dialog's filter list.
QString QtFilter(const std::string& Filter) {
  // The input alternates description and pattern, so the loop walks it in pairs. The example above
  // gives four parts with the appended entry and ends as "Access Files (*.mdb *.accdb);;All Files
  // (*)".
  const QStringList parts = Q(Filter + "|All Files (*.*)|*").split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i];
    // The description's own parenthesis is cut off because the pattern is added in new ones, with
    // the spaces Qt expects in place of semicolons.
    const int paren = description.indexOf('(');
    if (paren > 0) description = description.left(paren).trimmed();
    out << description + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
  }
  return out.join(";;");
}

}  // namespace

// Creates the four tabs first, then the click handlers, and last brings visibility and enabled
// states in line with the controls. The values set here, such as the sample query, stand until
// SetSettings replaces them.
TfrmConfig::TfrmConfig(QWidget* Owner) : QDialog(Owner) {
  setWindowTitle("ADODB Quillan Configuration");
  setModal(true);
  QFont font("Tahoma");
  font.setPixelSize(11);
  setFont(font);
  resize(550, 293);
  // Held as a replaceable function so that SelectDataFile can run without opening a real file
  // dialog.
  ChooseFile = [this](const QString& Filter, const QString& Preset) {
    return QFileDialog::getOpenFileName(this, QString(), Preset, Filter);
  };
  auto* root = new QVBoxLayout(this);
  PageControl = new QTabWidget(this);
  root->addWidget(PageControl, 1);

  // "Connection".
  auto* connection = new QWidget(PageControl);
  auto* cl = new QVBoxLayout(connection);
  cl->addWidget(new QLabel("Connection String:", connection));
  auto* memoRow = new QHBoxLayout();
  editConnectionString = new controls::TkzMemo(connection);
  editConnectionString->SetScrollBars(controls::TScrollStyle::ssVertical);
  editConnectionString->setToolTip(kBracketHint);
  editConnectionString->setMinimumHeight(100);
  memoRow->addWidget(editConnectionString, 1);
  auto* side = new QVBoxLayout();
  btnSelectTemplate = MakeButton("&Select Template...", connection);
  btnSelectDataSource = MakeButton("Select Data File..", connection);
  btnTestConnection = MakeButton("&Test Connection", connection);
  side->addWidget(btnSelectTemplate);
  side->addWidget(btnSelectDataSource);
  side->addWidget(btnTestConnection);
  side->addStretch(1);
  memoRow->addLayout(side);
  cl->addLayout(memoRow, 1);
  auto* refreshRow = new QHBoxLayout();
  refreshRow->addWidget(new QLabel("Refresh Every:", connection));
  spinRefreshTime = new controls::TkzSpinEditInteger(connection);
  spinRefreshTime->SetMinValue(0);
  spinRefreshTime->SetMaxValue(999999999);
  refreshRow->addWidget(spinRefreshTime);
  refreshRow->addWidget(new QLabel("Seconds", connection));
  cbWrap = MakeCheck("Wrap Indices:", connection);
  cbWrap->setToolTip("Enable when using looping queries");
  refreshRow->addWidget(cbWrap);
  refreshRow->addStretch(1);
  cl->addLayout(refreshRow);
  PageControl->addTab(connection, "Connection");

  // "Table Sorting".
  auto* sorting = new QWidget(PageControl);
  auto* sl = new QVBoxLayout(sorting);
  auto* fields = new controls::TkzGroupBox(sorting);
  fields->SetCaption("Fields");
  auto* fl = new QVBoxLayout(fields);
  fl->setContentsMargins(8, 18, 8, 8);
  FFieldTree = new QTableWidget(fields);
  FFieldTree->setHorizontalHeader(new contract::ui::TTreeHeaderView(FFieldTree, {.Alignment = Qt::AlignHCenter}));
  FFieldTree->setColumnCount(3);
  FFieldTree->setHorizontalHeaderLabels({"Table Name", "Sort Field", "Order"});
  FFieldTree->setColumnWidth(0, 242);
  FFieldTree->setColumnWidth(1, 100);
  FFieldTree->setColumnWidth(2, 100);
  FFieldTree->verticalHeader()->setVisible(false);
  FFieldTree->setSelectionBehavior(QAbstractItemView::SelectRows);
  FFieldTree->setSelectionMode(QAbstractItemView::SingleSelection);
  // The grid's built-in text editing is off because StartSortEdit puts its own combo box over the
  // cell. Text typed straight into an item would never reach FSortFields and would vanish at the
  // next refill.
  FFieldTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FFieldTree->setStyleSheet("QTableWidget { background: #C2C2C2; }");
  fl->addWidget(FFieldTree, 1);
  auto* sortButtons = new QHBoxLayout();
  auto* add = MakeButton("Add", fields);
  auto* del = MakeButton("Delete", fields);
  auto* up = MakeButton("Move Up", fields);
  auto* down = MakeButton("Move Down", fields);
  for (auto* b : {add, del, up, down}) sortButtons->addWidget(b);
  sortButtons->addStretch(1);
  fl->addLayout(sortButtons);
  sl->addWidget(fields, 1);
  PageControl->addTab(sorting, "Table Sorting");

  // "Fixed Tables".
  auto* fixed = new QWidget(PageControl);
  auto* xl = new QVBoxLayout(fixed);
  cbFixedTable = MakeCheck("Force Quillan to use a fixed table (overrides tables chosen through Vorpane)", fixed);
  cbAsyncRefresh = MakeCheck("Asynchronously refresh and cache data", fixed);
  xl->addWidget(cbFixedTable);
  xl->addWidget(cbAsyncRefresh);
  auto* tableRow = new QHBoxLayout();
  rbTable = new controls::TkzRadioButton(fixed);
  rbTable->SetCaption("Table");
  cbTables = new controls::TkzComboBox(fixed);
  cbTables->SetStyle(controls::TComboBoxStyle::csDropDown);
  btnRefresh = MakeButton("R&efresh", fixed);
  tableRow->addWidget(rbTable);
  tableRow->addWidget(cbTables, 1);
  tableRow->addWidget(btnRefresh);
  xl->addLayout(tableRow);
  rbQuery = new controls::TkzRadioButton(fixed);
  rbQuery->SetCaption("SQL Query");
  rbQuery->SetChecked(true);
  xl->addWidget(rbQuery);
  editQuery = new controls::TkzMemo(fixed);
  editQuery->SetText("SELECT * FROM [TABLENAME]");
  editQuery->setToolTip(kBracketHint);
  xl->addWidget(editQuery, 1);
  PageControl->addTab(fixed, "Fixed Tables");

  // "Advanced".
  auto* advanced = new QWidget(PageControl);
  auto* al = new QVBoxLayout(advanced);
  auto* database = new controls::TkzGroupBox(advanced);
  database->SetCaption("Database Settings");
  auto* dl = new QVBoxLayout(database);
  dl->setContentsMargins(8, 18, 8, 8);
  auto* modeRow = new QHBoxLayout();
  modeRow->addWidget(new QLabel("Compatibility:", database));
  cbDBMode = new controls::TkzComboBox(database);
  cbDBMode->SetStyle(controls::TComboBoxStyle::csDropDownList);
  // The number stored with each caption is what GetSettings casts to TDBMode and what SetSettings
  // searches for. It has to match the enum value; the caption and the position in the list are
  // free to change.
  cbDBMode->AddObject("MS SQL (Access/Excel)", 0);
  cbDBMode->AddObject("MySQL", 1);
  cbDBMode->AddObject("Standard SQL", 2);
  modeRow->addWidget(cbDBMode);
  modeRow->addStretch(1);
  dl->addLayout(modeRow);
  cbLimitRecord = MakeCheck("Use Record Limiting clause (TOP / LIMIT)", database);
  cbOptimizeQuery = MakeCheck("Optimize custom queries to use Record Limiting clause", database);
  cbPersistent = MakeCheck("Use a persistent connection", database);
  cbSystemTables = MakeCheck("Include System Tables", database);
  for (auto* c : {cbLimitRecord, cbOptimizeQuery, cbPersistent, cbSystemTables}) dl->addWidget(c);
  al->addWidget(database);
  auto* debug = new controls::TkzGroupBox(advanced);
  debug->SetCaption("Debug Tools");
  auto* gl = new QVBoxLayout(debug);
  gl->setContentsMargins(8, 18, 8, 8);
  cbLogSQL = MakeCheck("Log SQL Queries (recommended for debug only)", debug);
  gl->addWidget(cbLogSQL);
  al->addWidget(debug);
  auto* browseRow = new QHBoxLayout();
  browseRow->addWidget(new QLabel("Maximium Records to Display in Browser:", advanced));
  spinMaxBrowse = new controls::TkzSpinEditInteger(advanced);
  spinMaxBrowse->SetMinValue(200);
  spinMaxBrowse->SetMaxValue(2000);
  spinMaxBrowse->SetValue(200);
  browseRow->addWidget(spinMaxBrowse);
  browseRow->addStretch(1);
  al->addLayout(browseRow);
  al->addStretch(1);
  PageControl->addTab(advanced, "Advanced");
  PageControl->setCurrentIndex(0);

  auto* ok = AddOkCancel(this, root);
  ok->SetModalResult(0);  // OK first ends an open edit in the tree

  // The open cell editor is written to FSortFields before the dialog closes, because GetSettings
  // reads that list and not the editor. Without this step a choice still showing in the combo box
  // would be lost.
  ok->OnClick = [this](QWidget*) {
    EndSortEdit();
    done(mrOk);
  };
  // The picker opens on the current template. When it is accepted, its string replaces the whole
  // memo text and the template is copied by value, so nothing refers to the picker after it leaves
  // scope.
  btnSelectTemplate->OnClick = [this](QWidget*) {
    TfrmTemplates picker(this);
    picker.SetSelectedTemplate(FSelectedTemplate.GUID);
    if (picker.Execute() && picker.Template() != nullptr) {
      editConnectionString->SetText(picker.ConnectionString());
      FSelectedTemplate = *picker.Template();
    }
    UpdateDataSourceButton();
  };
  btnSelectDataSource->OnClick = [this](QWidget*) { SelectDataFile(); };
  btnTestConnection->OnClick = [this](QWidget*) { ConnectDialog(true); };
  btnRefresh->OnClick = [this](QWidget*) { RefreshTables(); };
  cbFixedTable->OnClick = [this](QWidget*) { UpdateControls(); };
  cbAsyncRefresh->OnClick = [this](QWidget*) { UpdateControls(); };
  rbTable->OnClick = [this](QWidget*) { UpdateControls(); };
  rbQuery->OnClick = [this](QWidget*) { UpdateControls(); };
  add->OnClick = [this](QWidget*) { AddSortField(); };
  // The row is checked before the question is asked, so no confirmation appears when nothing is
  // selected. DeleteSortField gets the answer as a parameter and therefore needs no message box
  // itself.
  del->OnClick = [this](QWidget*) {
    if (FFieldTree->currentRow() < 0) return;
    DeleteSortField(QMessageBox::warning(this, windowTitle(), "Are you sure you want to delete this row?",
                                         QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes);
  };
  up->OnClick = [this](QWidget*) { MoveSortField(-1); };
  down->OnClick = [this](QWidget*) { MoveSortField(1); };
  QObject::connect(FFieldTree, &QTableWidget::cellDoubleClicked, this, [this](int Row, int Column) { StartSortEdit(Row, Column); });
  // Both calls read controls and the template, so they must come after everything above has been
  // created.
  UpdateDataSourceButton();
  UpdateControls();
}

TfrmConfig::~TfrmConfig() = default;

// The memo works with "\n" while the settings carry "\r\n"; this pair converts in each direction.
// GetDataSourceValue and SetDataSourceValue read the memo directly and so split on "\n".
QString TfrmConfig::ConnectionString() const { return editConnectionString->Text().replace("\n", "\r\n"); }
void TfrmConfig::SetConnectionString(const QString& Value) { editConnectionString->SetText(QString(Value).replace("\r\n", "\n")); }

// A GUID that the template list doesn't know leaves the current template in place.
void TfrmConfig::SetSelectedTemplate(const foundation::TGUID& GUID) {
  if (const TTemplate* t = FTemplateList.ByGUID(GUID)) FSelectedTemplate = *t;
  UpdateDataSourceButton();
}

// Sets both radio buttons explicitly, as one the opposite of the other, then refreshes the enabled
// states that depend on them.
void TfrmConfig::SetQueryMode(bool Value) {
  rbQuery->SetChecked(Value);
  rbTable->SetChecked(!Value);
  UpdateControls();
}

void TfrmConfig::SetFixedTable(bool Value) {
  cbFixedTable->SetChecked(Value);
  UpdateControls();
}

// The parameter S hides the helper function S in this body, so only Q can be called here. Query
// mode and fixed table are set near the end through their setters, which also update the enabled
// states, and the grid is redrawn once FSortFields has been assigned.
void TfrmConfig::SetSettings(const TADOSettings& S) {
  SetConnectionString(Q(S.ConnectionString));
  SetSelectedTemplate(S.SelectedTemplate);
  editQuery->SetText(Q(S.Query));
  spinRefreshTime->SetValue(S.RefreshTime);
  cbTables->setEditText(Q(S.TableName));
  cbWrap->SetChecked(S.WrapIndices);
  cbAsyncRefresh->SetChecked(S.UseLocalCache);
  // Looks the mode up by its stored number, not by position. A value that isn't in the list
  // selects the first entry.
  const int mode = cbDBMode->IndexOfObject(static_cast<int>(S.DBMode));
  cbDBMode->SetItemIndex(mode < 0 ? 0 : mode);
  cbLimitRecord->SetChecked(S.LimitRecord);
  cbOptimizeQuery->SetChecked(S.OptimizeQuery);
  cbLogSQL->SetChecked(S.LogSQL);
  cbPersistent->SetChecked(S.UsePersistentConnection);
  cbSystemTables->SetChecked(S.IncludeSystemTables);
  spinMaxBrowse->SetValue(S.MaxBrowseRecords);
  FSortFields.Assign(S.SortFields);
  SetQueryMode(S.QueryMode);
  SetFixedTable(S.FixedTable);
  RefillSortTree();
}

// Writes only the fields that have a control here, so Out should already hold the settings being
// edited. An open sort editor is not included; EndSortEdit has to run first, as the OK button
// does.
void TfrmConfig::GetSettings(TADOSettings& Out) const {
  Out.ConnectionString = S(ConnectionString());
  Out.SelectedTemplate = FSelectedTemplate.GUID;
  Out.QueryMode = rbQuery->Checked();
  Out.Query = S(editQuery->Text().trimmed());
  Out.RefreshTime = spinRefreshTime->Value();
  Out.TableName = S(cbTables->currentText());
  Out.WrapIndices = cbWrap->Checked();
  Out.FixedTable = cbFixedTable->Checked();
  // The source keeps the cache only together with a fixed table.
  Out.UseLocalCache = cbAsyncRefresh->Checked() && Out.FixedTable;
  // With no entry selected the index is -1, and max turns that into the first entry.
  Out.DBMode = static_cast<TDBMode>(cbDBMode->Objects(std::max(0, cbDBMode->currentIndex())).toInt());
  Out.LimitRecord = cbLimitRecord->Checked();
  Out.OptimizeQuery = cbOptimizeQuery->Checked();
  Out.LogSQL = cbLogSQL->Checked();
  Out.UsePersistentConnection = cbPersistent->Checked();
  Out.IncludeSystemTables = cbSystemTables->Checked();
  Out.MaxBrowseRecords = spinMaxBrowse->Value();
  Out.SortFields.Assign(FSortFields);
}

// Without a fixed table, both radio buttons, the table list, the refresh button, the query and the
// async box are all disabled. With one, the selected radio button decides whether the table list
// or the query can be edited. cbTables must be set first, because the refresh button and the query
// take their state from it.
void TfrmConfig::UpdateControls() {
  const bool fixed = cbFixedTable->Checked();
  rbTable->setEnabled(fixed);
  rbQuery->setEnabled(fixed);
  cbTables->setEnabled(rbTable->Checked() && fixed);
  btnRefresh->setEnabled(cbTables->isEnabled());
  editQuery->setEnabled(!cbTables->isEnabled() && fixed);
  cbAsyncRefresh->setEnabled(fixed);
}

// A template without a DataKeyword has no file to choose, so the button is hidden. A template with
// no caption of its own gets the general one.
void TfrmConfig::UpdateDataSourceButton() {
  btnSelectDataSource->setVisible(!FSelectedTemplate.DataKeyword.empty());
  btnSelectDataSource->SetCaption(FSelectedTemplate.ButtonCaption.empty() ? QString("Select data source...")
                                                                           : Q(FSelectedTemplate.ButtonCaption));
}

// Expects one setting per line, closed by a semicolon. With the keyword "DBQ", the line
// "DBQ=/data/a.mdb;" is cut after the "=" and loses its last character, which gives "/data/a.mdb".
// The result is empty when the template has no keyword or no line contains it.
QString TfrmConfig::GetDataSourceValue() const {
  const QString key = Q(FSelectedTemplate.DataKeyword) + "=";
  for (const QString& line : editConnectionString->Text().split('\n')) {
    const QString trimmed = line.trimmed();
    if (FSelectedTemplate.DataKeyword.empty() || !trimmed.contains(key)) continue;
    QString value = trimmed.mid(trimmed.lastIndexOf('=') + 1).trimmed();
    value.chop(1);
    return value;
  }
  return {};
}

// Rewrites the first line that contains the keyword as keyword, file name and semicolon, dropping
// whatever else stood on it. If no line matches, the text stays the same. It needs a template with
// a DataKeyword; the button leading here is hidden without one.
void TfrmConfig::SetDataSourceValue(const QString& FileName) {
  const QString key = Q(FSelectedTemplate.DataKeyword) + "=";
  QStringList lines = editConnectionString->Text().split('\n');
  for (QString& line : lines)
    if (line.trimmed().contains(key)) {
      line = key + FileName + ";";
      break;
    }
  editConnectionString->SetText(lines.join('\n'));
}

void TfrmConfig::SelectDataFile() {
  const QString current = GetDataSourceValue();
  // A value starting with "[" is still the template's placeholder and not a path, so the chooser
  // opens without a preset.
  const QString preset = current.startsWith('[') ? QString() : current;
  const QString file = ChooseFile(QtFilter(FSelectedTemplate.FileFilter), preset);
  // An empty name means the chooser was cancelled, and the connection string is left alone.
  if (!file.isEmpty()) SetDataSourceValue(file);
}

// Connects with the text currently in the memo and keeps the connection in FConnection for later
// listings. RefreshTables and StartSortEdit pass false, so a failed attempt there shows no
// message.
bool TfrmConfig::ConnectDialog(bool ShowMessages) {
  std::string error;
  const bool ok = FConnection.Connect(S(ConnectionString()), error);
  if (ShowMessages) {
    if (ok)
      QMessageBox::information(this, windowTitle(), "Connection successfully established.");
    else
      QMessageBox::critical(this, windowTitle(), Q("Failure: " + error));
  }
  return ok;
}

void TfrmConfig::RefreshTables() {
  // Clearing and refilling the list can change the edit text, so the name is saved here and put
  // back at the end. It survives a failed connection too, and it need not be one of the listed
  // tables.
  const QString kept = cbTables->currentText();
  cbTables->clear();
  if (FConnection.Connected() || ConnectDialog(false)) {
    platform::odbc::TOdbcTable schema;
    std::string error;
    if (FConnection.Tables(schema, error))
      for (const auto& name : SchemaTableNames(schema, true)) cbTables->addItem(Q(name));
  }
  cbTables->setEditText(kept);
}

// --- sort fields -------------------------------------------------------------------------

void TfrmConfig::RefillSortTree() {
  // Grid row r always shows entry r of FSortFields; deleting, moving and editing use the row
  // number as the list index. Code that changes the list must call this afterwards to keep the two
  // in step. The table widget owns the items and deletes the ones it replaces.
  FFieldTree->setRowCount(FSortFields.Count());
  for (int r = 0; r < FSortFields.Count(); ++r) {
    const TSortField* f = FSortFields.Fields(r);
    const QString texts[3] = {Q(f->Table), Q(f->Field), f->Order ? "ASC" : "DESC"};
    for (int c = 0; c < 3; ++c) {
      auto* item = new QTableWidgetItem(texts[c]);
      item->setTextAlignment(c == 0 ? (Qt::AlignLeft | Qt::AlignVCenter) : Qt::AlignCenter);
      FFieldTree->setItem(r, c, item);
    }
  }
}

// Adds a default entry to be filled in afterwards by double-clicking its cells. The list takes
// ownership of it.
void TfrmConfig::AddSortField() {
  FSortFields.Add(std::make_unique<TSortField>());
  RefillSortTree();
}

void TfrmConfig::DeleteSortField(bool Confirmed) {
  const int row = FFieldTree->currentRow();
  if (row < 0 || row >= FSortFields.Count() || !Confirmed) return;
  // An open editor is dropped before the list changes, since FEditRow would otherwise point at a
  // different entry or past the end.
  CancelSortEdit();
  FSortFields.Remove(FSortFields.Fields(row));
  RefillSortTree();
}

// Delta is -1 for up and 1 for down. With three rows, moving row 0 up gives -1 and moving row 2
// down gives 3, and both are refused. The separate test on row matters when nothing is selected:
// -1 plus 1 would be the valid target 0.
void TfrmConfig::MoveSortField(int Delta) {
  const int row = FFieldTree->currentRow();
  const int to = row + Delta;
  if (row < 0 || to < 0 || to >= FSortFields.Count()) return;
  CancelSortEdit();
  FSortFields.MoveField(FSortFields.Fields(row), to);
  RefillSortTree();
  // Selects the moved entry at its new place, so repeated clicks keep moving the same one.
  FFieldTree->setCurrentCell(to, 0);
  FFieldTree->setFocus();
}

// Null while no cell is being edited.
QWidget* TfrmConfig::SortEditor() const { return FEditor; }

// Opens a combo box over one cell: column 0 lists tables, column 1 the fields of that row's table,
// column 2 the sort order. Returns false for a cell outside the list. An edit already in progress
// is stored first, because there is only one editor.
bool TfrmConfig::StartSortEdit(int Row, int Column) {
  if (Row < 0 || Row >= FSortFields.Count() || Column < 0 || Column > 2) return false;
  EndSortEdit();
  // Connects quietly if needed. When that fails, the table and field lists stay empty, while the
  // order column still works because its entries are fixed.
  if (!FConnection.Connected()) ConnectDialog(false);
  const TSortField* field = FSortFields.Fields(Row);
  FEditor = new controls::TkzComboBox(FFieldTree->viewport());
  FEditor->SetStyle(controls::TComboBoxStyle::csDropDownList);
  if (Column == 2) {
    // The stored number carries the meaning, 1 for ascending and 0 for descending, and EndSortEdit
    // reads it back instead of the position.
    FEditor->AddObject("ASC", 1);
    FEditor->AddObject("DESC", 0);
    FEditor->SetItemIndex(field->Order ? 0 : 1);
  } else if (FConnection.Connected()) {
    std::string error;
    if (Column == 0) {
      platform::odbc::TOdbcTable schema;
      if (FConnection.Tables(schema, error))
        for (const auto& name : SchemaTableNames(schema, true)) FEditor->addItem(Q(name));
      // A stored name that is not in the list gives -1, which leaves nothing selected.
      FEditor->SetItemIndex(FEditor->findText(Q(field->Table)));
    } else {
      std::vector<std::string> names;
      if (FConnection.Columns(field->Table, names, error))
        for (const auto& name : names) FEditor->addItem(Q(name));
      FEditor->SetItemIndex(FEditor->findText(Q(field->Field)));
    }
  }
  FEditRow = Row;
  FEditColumn = Column;
  // Lets eventFilter see Enter and Escape before the combo box does. Otherwise these keys could
  // reach the dialog, where they press the default button or close it.
  FEditor->installEventFilter(this);
  // visualRect is relative to the viewport, which is why the editor was created as a child of the
  // viewport and not of the table.
  FEditor->setGeometry(FFieldTree->visualRect(FFieldTree->model()->index(Row, Column)));
  FEditor->show();
  FEditor->setFocus();
  return true;
}

// Stores the choice in the entry being edited, then removes the editor through CancelSortEdit and
// redraws the grid. The order is changed only if an item is selected. Does nothing when no edit is
// open, so callers need not check.
void TfrmConfig::EndSortEdit() {
  if (FEditor == nullptr) return;
  if (FEditRow >= 0 && FEditRow < FSortFields.Count()) {
    TSortField* field = FSortFields.Fields(FEditRow);
    if (FEditColumn == 0)
      field->Table = S(FEditor->currentText());
    else if (FEditColumn == 1)
      field->Field = S(FEditor->currentText());
    else if (FEditor->currentIndex() >= 0)
      field->Order = FEditor->Objects(FEditor->currentIndex()).toInt() == 1;
  }
  CancelSortEdit();
  RefillSortTree();
}

// Removes the editor without storing its value. FEditor is cleared before the widget is hidden, so
// events set off by hiding it or moving the focus find no active edit.
void TfrmConfig::CancelSortEdit() {
  if (FEditor == nullptr) return;
  QWidget* editor = FEditor;
  FEditor = nullptr;
  FEditRow = FEditColumn = -1;
  editor->hide();
  // Deletion is deferred because this can run from eventFilter, while a key event of this same
  // widget is still being delivered.
  editor->deleteLater();
  FFieldTree->setFocus();
}

// Enter on the main keys or the keypad stores the edit and Escape drops it. Returning true
// consumes the key, so the dialog itself stays open; everything else takes the normal path.
bool TfrmConfig::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FEditor && Event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(Event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      EndSortEdit();
      return true;
    }
    if (key == Qt::Key_Escape) {
      CancelSortEdit();
      return true;
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

bool RunADOConfigDialog(TADOSettings& Settings) {
  // Widgets need a QApplication. In a process with none, or with just a QCoreApplication, this
  // returns false and leaves the settings untouched.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
  TfrmConfig form(QApplication::activeWindow());
  form.SetSettings(Settings);
  if (form.exec() != mrOk) return false;
  // Starts from a copy of the caller's settings, so that fields without a control keep their
  // values when GetSettings writes over the rest.
  TADOSettings edited = Settings;
  form.GetSettings(edited);
  Settings = std::move(edited);
  return true;
}

}  // namespace quillan::plugins::adodb::ui
