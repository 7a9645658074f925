/*
 * Builds the configuration dialog in code and moves values between its controls and a settings
 * struct the caller owns. UpdateSettings loads the struct and keeps a pointer to it; nothing is
 * written back until done receives the OK result. The preset grid only displays: FEditor owns the
 * rows and their rules, a temporary widget laid over a cell collects the text, and RefillGrid
 * redraws the cells after each change. FEditor's edit state and FCellEditor have to open and close
 * together. Enter, Tab, a focus change, a page change, Add, Delete and OK all end an open edit
 * through EndCellEdit, which can refuse.
 */
#include "contract/ui/setup_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/edit.h"
#include "controls/group_box.h"
#include "controls/kz_button.h"
#include "controls/radio_button.h"
#include "controls/spin_edit.h"
#include "controls/vo_button.h"

namespace quillan::contract::ui {

namespace {

// Equals QDialog::Accepted, so the OK button's modal result and the value exec returns can be
// compared with the same constant.
constexpr int mrOk = 1;

// The lowest byte is red and the third is blue, so 0x0000FF gives pure red. The colours used in
// this file are greys with three equal bytes.
QColor FromTColor(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

struct TEncodingItem {
  const char* Text;
  int Value;
};

// The XML variant's list; the JSON variant has no automatic entry of its own in stored
// files, so its "<automatic>" stands for any value outside the list (stored as 255).
constexpr TEncodingItem kXMLEncodings[] = {{"<automatic>", 0}, {"UTF-8", 1},    {"UTF-16-BE", 2}, {"UTF-16-LE", 3},
                                           {"ISO-8859", 4},    {"UCS2", 5},     {"ASCII", 6}};
// Values 1 to 5 mean the same encoding in both lists, but ASCII is 6 for XML and 0 here, while 0
// is automatic for XML. A stored number therefore has a meaning only together with its variant.
constexpr TEncodingItem kJSONEncodings[] = {{"<automatic>", 255}, {"ASCII", 0},    {"UTF-8", 1}, {"UTF-16-BE", 2},
                                            {"UTF-16-LE", 3},     {"ISO-8859", 4}, {"UCS2", 5}};

// Q and S convert as UTF-8 in both directions, so file paths and preset names outside ASCII
// survive the round trip between the settings and the controls.
QString Q(const std::string& Text) { return QString::fromStdString(Text); }
std::string S(const QString& Text) { return Text.toStdString(); }

controls::TkzButton* MakeButton(const QString& Caption, QWidget* Parent) {
  auto* b = new controls::TkzButton(Parent);
  b->SetCaption(Caption);
  b->setMinimumSize(75, 25);
  return b;
}

}  // namespace

void PaintTreeHeader(QPainter& Painter, const QRect& Rect, bool IsColumn) {
  Painter.save();
  if (IsColumn) {
    Painter.setPen(FromTColor(0x7A7A7A));
    // QRect::right() is already the last pixel inside the rectangle, so the divider stands one
    // pixel in from the edge: a section from 0 with width 120 has right() 119 and its line at x =
    // 118.
    const int x = Rect.right() - 1;
    Painter.drawLine(x, Rect.top() + 1, x, Rect.bottom() - 2);
  } else {
    // The gradient leaves out the last pixel row, which the bottom line drawn below takes.
    QRect area = Rect.adjusted(0, 0, 0, -1);
    QLinearGradient gradient(area.topLeft(), area.bottomLeft());
    gradient.setColorAt(0, FromTColor(0xC1C1C1));
    gradient.setColorAt(1, FromTColor(0xA6A6A6));
    Painter.fillRect(area, gradient);
    Painter.setPen(FromTColor(0x7A7A7A));
    Painter.drawLine(Rect.left(), Rect.bottom(), Rect.right(), Rect.bottom());
  }
  Painter.restore();
}

// ---- TTreeHeaderView ---------------------------------------------------------------

TTreeHeaderView::TTreeHeaderView(QWidget* Parent, TStyle Style) : QHeaderView(Qt::Horizontal, Parent), FStyle(Style) {}

// The background goes down first, across the full viewport and so also to the right of the last
// column; the base class then calls paintSection for the columns. The painter sits in its own
// block because it must be finished before the base class opens another one on the same viewport.
void TTreeHeaderView::paintEvent(QPaintEvent* Event) {
  if (!FStyle.BackgroundPerSection) {
    QPainter p(viewport());
    PaintTreeHeader(p, viewport()->rect(), false);
  }
  QHeaderView::paintEvent(Event);
}

// The order matters: the background would cover the caption and the divider if it came later. The
// caption is inset by 4 pixels on both sides so that it does not touch the divider.
void TTreeHeaderView::paintSection(QPainter* Painter, const QRect& Rect, int Section) const {
  Painter->save();
  if (FStyle.BackgroundPerSection) PaintTreeHeader(*Painter, Rect, false);
  Painter->setPen(Qt::black);
  Painter->drawText(Rect.adjusted(4, 0, -4, 0), Qt::AlignVCenter | FStyle.Alignment,
                    model()->headerData(Section, Qt::Horizontal).toString());
  PaintTreeHeader(*Painter, Rect, true);
  Painter->restore();
}

// ---- TFileBrowseControl ------------------------------------------------------------

TFileBrowseControl::TFileBrowseControl(QWidget* Owner, const QString& FilePath) : QWidget(Owner) {
  // A child widget does not fill its background by default; without this the text of the grid cell
  // under the control could show through.
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, FromTColor(0xC2C2C2));
  setPalette(palette);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FEdtFilePath = new controls::TkzEdit(this);
  FEdtFilePath->setText(FilePath);
  FSelectFileBtn = new controls::TvoBitButton(this);
  FSelectFileBtn->SetCaption("...");
  FSelectFileBtn->setToolTip("Select File");
  FSelectFileBtn->setFixedWidth(26);
  layout->addWidget(FEdtFilePath, 1);
  layout->addWidget(FSelectFileBtn);
  // The dialog starts from the path now in the edit, and the filter is read at the click, so
  // SetFileFilter may be called after construction. A cancelled dialog returns an empty string,
  // and the old path stays.
  FSelectFileBtn->OnClick = [this](QWidget*) {
    const QString file = QFileDialog::getOpenFileName(this, QString(), FEdtFilePath->text(), FFileFilter);
    if (!file.isEmpty()) FEdtFilePath->setText(file);
  };
}

QString TFileBrowseControl::FilePath() const { return FEdtFilePath->text(); }
void TFileBrowseControl::SetFilePath(const QString& Value) { FEdtFilePath->setText(Value); }

// ---- TfrmSetup -----------------------------------------------------------------------

TfrmSetup::TfrmSetup(TSetupVariant Variant, QWidget* Owner) : QDialog(Owner), FVariant(Variant) {
  const bool xml = Variant == TSetupVariant::svXML;
  setWindowTitle(xml ? "XML Quill - Configuration" : "JSON Quill - Configuration");
  QFont font("Tahoma");
  font.setPointSize(8);
  setFont(font);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, FromTColor(0x939393));
  setPalette(palette);
  setAutoFillBackground(true);
  resize(xml ? 739 : 566, xml ? 274 : 244);

  auto* root = new QVBoxLayout(this);
  PageControl = new QTabWidget(this);
  root->addWidget(PageControl, 1);

  // Page "Settings".
  auto* settings = new QWidget(PageControl);
  auto* settingsLayout = new QVBoxLayout(settings);
  // Makes one caption, edit and browse button row and hands the two controls back through the
  // reference parameters, which are the form's members.
  auto fileRow = [&](const QString& Caption, controls::TkzEdit*& Edit, controls::TkzButton*& Button,
                     const QString& Filter) {
    auto* row = new QHBoxLayout();
    auto* label = new QLabel(Caption, settings);
    label->setMinimumWidth(90);
    Edit = new controls::TkzEdit(settings);
    Button = MakeButton("...", settings);
    Button->setMinimumSize(26, 21);
    Button->setMaximumWidth(26);
    // The click handler runs long after this call has returned, so it captures a copy of the
    // pointer and not the reference parameter.
    controls::TkzEdit* edit = Edit;
    Button->OnClick = [this, edit, Filter](QWidget*) {
      const QString file = QFileDialog::getOpenFileName(this, QString(), edit->text(), Filter);
      if (!file.isEmpty()) edit->setText(file);
    };
    row->addWidget(label);
    row->addWidget(Edit, 1);
    row->addWidget(Button);
    settingsLayout->addLayout(row);
  };
  // Null marks the controls that the JSON variant does not have. The methods that load, enable or
  // write back the XSLT path test for it first.
  editXSLFileName = nullptr;
  btnBrowseXSL = nullptr;
  if (xml) {
    fileRow("XML Filename:", editFileName, btnBrowse, "XML Files (*.xml)");
    fileRow("XSLT Filename:", editXSLFileName, btnBrowseXSL, "XSLT Files (*.xslt)");
  } else {
    fileRow("File Path:", editFileName, btnBrowse, "JSON Files (*.json);;All Files (*)");
  }

  auto* options = new controls::TkzGroupBox(settings);
  options->SetCaption("Options");
  auto* optionsLayout = new QVBoxLayout(options);
  optionsLayout->setContentsMargins(8, 18, 8, 8);
  rbWatcher = new controls::TkzRadioButton(options);
  rbWatcher->SetCaption("Wait for file change events  (not recommended for network drives)");
  auto* pollRow = new QHBoxLayout();
  rbPolled = new controls::TkzRadioButton(options);
  rbPolled->SetCaption("Poll every:");
  spinPollTime = new controls::TkzSpinEditInteger(options);
  spinPollTime->SetMinValue(1);
  spinPollTime->SetMaxValue(999999);
  pollRow->addWidget(rbPolled);
  pollRow->addWidget(spinPollTime);
  pollRow->addWidget(new QLabel("seconds", options));
  pollRow->addStretch(1);
  auto* encodingRow = new QHBoxLayout();
  encodingRow->addWidget(new QLabel("Encoding:", options));
  cbEncoding = new controls::TkzComboBox(options);
  cbEncoding->SetStyle(controls::TComboBoxStyle::csDropDownList);
  // The stored value travels with each item as its object, so Encoding and SetEncoding work with
  // that value and not with the position in the list.
  if (xml)
    for (const auto& item : kXMLEncodings) cbEncoding->AddObject(item.Text, item.Value);
  else
    for (const auto& item : kJSONEncodings) cbEncoding->AddObject(item.Text, item.Value);
  encodingRow->addWidget(cbEncoding);
  encodingRow->addStretch(1);
  cbIgnoreEmpty = nullptr;
  if (xml) {
    cbIgnoreEmpty = new controls::TkzCheckBox(options);
    cbIgnoreEmpty->SetCaption("Ignore empty files (0 bytes)");
  }
  cbEnableTablePresets = new controls::TkzCheckBox(options);
  cbEnableTablePresets->SetCaption("Enable Table Presets");
  cbEnableLogging = new controls::TkzCheckBox(options);
  cbEnableLogging->SetCaption("Enable Logging");
  cbWrap = new controls::TkzCheckBox(options);
  cbWrap->SetCaption("Wrap Indices");
  cbWrap->setToolTip("Enable when using looping queries");
  btnClearData = MakeButton("Clear Data", options);
  optionsLayout->addWidget(rbWatcher);
  optionsLayout->addLayout(pollRow);
  optionsLayout->addLayout(encodingRow);
  if (cbIgnoreEmpty != nullptr) optionsLayout->addWidget(cbIgnoreEmpty);
  optionsLayout->addWidget(cbEnableTablePresets);
  optionsLayout->addWidget(cbEnableLogging);
  optionsLayout->addWidget(cbWrap);
  optionsLayout->addWidget(btnClearData, 0, Qt::AlignLeft);
  settingsLayout->addWidget(options, 1);
  PageControl->addTab(settings, "Settings");

  // Page "Table Presets".
  auto* presets = new QWidget(PageControl);
  auto* presetsLayout = new QVBoxLayout(presets);
  auto* note = new QLabel(
      "This list represents Tables that will be available in the Tables dropdown option when browsing for data.",
      presets);
  note->setWordWrap(true);
  presetsLayout->addWidget(note);
  auto* group = new controls::TkzGroupBox(presets);
  group->SetCaption("Table Presets");
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->setContentsMargins(8, 18, 8, 8);
  TableTree = new QTableWidget(group);
  TableTree->setHorizontalHeader(new TTreeHeaderView(TableTree));
  TableTree->setColumnCount(xml ? 3 : 2);
  TableTree->setHorizontalHeaderLabels(xml ? QStringList{"Name", "XML File Path", "XSLT File Path"}
                                           : QStringList{"Name", "File Path"});
  TableTree->setColumnWidth(0, 120);
  TableTree->setColumnWidth(1, xml ? 295 : 421);
  if (xml) TableTree->setColumnWidth(2, 296);
  TableTree->verticalHeader()->setVisible(false);
  TableTree->verticalHeader()->setDefaultSectionSize(20);
  TableTree->setSelectionBehavior(QAbstractItemView::SelectRows);
  TableTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Qt's own cell editor is switched off: it would change the item's text without FEditor knowing,
  // and the next RefillGrid would discard it. Double click and F2 go to StartCellEdit instead.
  TableTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TableTree->setTextElideMode(Qt::ElideRight);
  TableTree->installEventFilter(this);
  groupLayout->addWidget(TableTree, 1);
  auto* presetButtons = new QHBoxLayout();
  btnAddPreset = MakeButton("Add", group);
  btnDeletePreset = MakeButton("Delete", group);
  lblError = new QLabel("Error: Can not have tables with similar name.", group);
  lblError->setStyleSheet("color: red");
  lblError->setVisible(false);
  presetButtons->addWidget(btnAddPreset);
  presetButtons->addWidget(btnDeletePreset);
  presetButtons->addWidget(lblError, 1);
  groupLayout->addLayout(presetButtons);
  presetsLayout->addWidget(group, 1);
  PageControl->addTab(presets, "Table Presets");

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  btnOK = MakeButton("&OK", this);
  btnOK->SetDefault(true);
  btnOK->SetModalResult(mrOk);
  btnCancel = MakeButton("&Cancel", this);
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(2);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  root->addLayout(buttons);

  rbWatcher->OnClick = [this](QWidget*) { SetPolled(false); };
  rbPolled->OnClick = [this](QWidget*) { SetPolled(true); };
  // The click only sets a flag. WriteBack passes it on as ClearData, so Cancel drops the request.
  btnClearData->OnClick = [this](QWidget*) { FClearData = true; };
  cbEnableTablePresets->OnClick = [this](QWidget*) { PresetsEnabledChanged(); };
  btnAddPreset->OnClick = [this](QWidget*) { AddPreset(); };
  btnDeletePreset->OnClick = [this](QWidget*) { DeleteSelectedPresets(); };
  QObject::connect(TableTree, &QTableWidget::cellDoubleClicked, this,
                   [this](int Row, int Column) { StartCellEdit(Row, Column); });
  QObject::connect(PageControl, &QTabWidget::currentChanged, this, [this](int Index) {
    if (FRevertingPage) return;
    // The page stays while an edit cannot end or a duplicate name is pending.
    if (FEditor.DuplicateError() || (FCellEditor != nullptr && !EndCellEdit())) {
      // The signal arrives when the page has already changed, so a refusal means switching back to
      // FCurrentPage, the last page accepted. That switch raises the same signal again, and the
      // flag makes the nested call return at once.
      FRevertingPage = true;
      PageControl->setCurrentIndex(FCurrentPage);
      FRevertingPage = false;
      TableTree->setFocus();
      return;
    }
    FCurrentPage = Index;
  });
  // Leaving the cell editor for another control of the dialog ends the edit; another window
  // (the file dialog of its "..." button) does not.
  FFocusWatch = QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget* Old, QWidget* Now) {
    const auto inEditor = [this](QWidget* W) { return W == FCellEditor || FCellEditor->isAncestorOf(W); };
    // The null test of FCellEditor has to come first, because inEditor dereferences it. A null Now
    // means that the focus left the application, and moving between the edit and its "..." button
    // stays inside the editor; neither ends the edit.
    if (FCellEditor == nullptr || Old == nullptr || Now == nullptr || !inEditor(Old) || inEditor(Now) ||
        Now->window() != this)
      return;
    EndCellEdit();
  });
}

// The focus moves while the controls go: the watch goes first.
TfrmSetup::~TfrmSetup() { QObject::disconnect(FFocusWatch); }

std::int32_t TfrmSetup::Encoding() const {
  const int index = cbEncoding->ItemIndex();
  return index < 0 ? 0 : cbEncoding->Objects(index).toInt();
}

// An unknown number selects the first item, and Encoding then returns that item's value: 9 comes
// back as 0 in the XML variant and as 255 in the JSON variant.
void TfrmSetup::SetEncoding(std::int32_t Value) {
  int index = cbEncoding->IndexOfObject(Value);
  if (index < 0 && FVariant == TSetupVariant::svJSON && (Value < 0 || Value > 5))
    index = cbEncoding->IndexOfObject(255);
  cbEncoding->SetItemIndex(index < 0 ? 0 : index);
}

bool TfrmSetup::Polled() const { return rbPolled->Checked(); }

void TfrmSetup::SetPolled(bool Value) {
  rbPolled->SetChecked(Value);
  rbWatcher->SetChecked(!Value);
}

// Config is kept by pointer and must outlive the dialog's use of it. The check box and FEditor are
// loaded before PresetsEnabledChanged and RefillGrid, which read from them.
void TfrmSetup::UpdateSettings(TSetupSettings& Config) {
  FConfig = &Config;
  editFileName->setText(Q(Config.FileName));
  if (editXSLFileName != nullptr) editXSLFileName->setText(Q(Config.XSLTFileName));
  cbWrap->SetChecked(Config.WrapIndices);
  SetEncoding(Config.Encoding);
  SetPolled(Config.Polled);
  spinPollTime->SetValue(Config.PollingTime);
  cbEnableTablePresets->SetChecked(Config.UseTables);
  if (cbIgnoreEmpty != nullptr) cbIgnoreEmpty->SetChecked(Config.IgnoreEmpty);
  cbEnableLogging->SetChecked(Config.Logging);
  FEditor.SetPresets(Config.Presets);
  PresetsEnabledChanged();
  RefillGrid();
}

// Presets replace the single file, so its edits and buttons are disabled while they are on. Index
// 1 is the presets page, the second one added; a change in the order of the tabs has to be matched
// here.
void TfrmSetup::PresetsEnabledChanged() {
  const bool on = cbEnableTablePresets->Checked();
  editFileName->setEnabled(!on);
  btnBrowse->setEnabled(!on);
  if (editXSLFileName != nullptr) editXSLFileName->setEnabled(!on);
  if (btnBrowseXSL != nullptr) btnBrowseXSL->setEnabled(!on);
  PageControl->setTabVisible(1, on);
}

// Builds new items for all the cells; setItem takes ownership and deletes the item that was there.
// Call it after each change in FEditor, since the grid keeps no link to the presets.
void TfrmSetup::RefillGrid() {
  const auto& presets = FEditor.Presets();
  TableTree->setRowCount(static_cast<int>(presets.size()));
  for (int row = 0; row < static_cast<int>(presets.size()); ++row) {
    for (int column = 0; column < TableTree->columnCount(); ++column) {
      auto* item = new QTableWidgetItem(Q(FEditor.CellText(row, column)));
      item->setBackground(FromTColor(FVariant == TSetupVariant::svJSON && column == 0 ? 0xBBBBBB : 0xC7C7C7));
      item->setForeground(Qt::black);
      TableTree->setItem(row, column, item);
    }
  }
}

// While a cell is edited, Enter and Escape belong to the cell editor, so OK stops being the
// default button and Cancel the cancel button. Both get their roles back when the edit ends.
void TfrmSetup::SetEditingButtons(bool Editing) {
  btnOK->SetDefault(!Editing);
  btnCancel->SetCancel(!Editing);
}

bool TfrmSetup::StartCellEdit(int Row, int Column) {
  // The earlier edit has to end before FEditor moves to another cell, or its text would be lost or
  // stored in the wrong cell.
  if (FCellEditor != nullptr && !EndCellEdit()) return false;
  if (!FEditor.BeginEdit(Row, Column)) return false;
  SetEditingButtons(true);
  // visualRect gives viewport coordinates, which is why the editors are created as children of the
  // viewport and not of the table.
  const QRect rect = TableTree->visualRect(TableTree->model()->index(Row, Column));
  const QString text = Q(FEditor.CellText(Row, Column));
  QWidget* focus;
  if (Column == 0) {
    auto* edit = new controls::TkzEdit(TableTree->viewport());
    edit->setText(text);
    edit->installEventFilter(this);
    FCellEditor = edit;
    focus = edit;
  } else {
    auto* browse = new TFileBrowseControl(TableTree->viewport(), text);
    browse->SetFileFilter(FVariant == TSetupVariant::svXML
                              ? (Column == 1 ? "XML Files (*.xml)" : "XSLT Files (*.xslt)")
                              : "JSON Files (*.json);;All Files (*)");
    // The inner edit has the focus and receives the keys, so the filter goes on it; on the
    // surrounding control it would not see Enter, Escape or Tab.
    browse->Edit()->installEventFilter(this);
    FCellEditor = browse;
    focus = browse->Edit();
  }
  FCellEditor->setGeometry(rect);
  FCellEditor->show();
  focus->setFocus();
  return true;
}

// Finds the kind of editor by its type: a plain edit for names, the browse control for paths.
// Without an open editor both casts give null and nothing happens.
void TfrmSetup::SetCellEditorText(const QString& Text) {
  if (auto* edit = dynamic_cast<controls::TkzEdit*>(FCellEditor))
    edit->setText(Text);
  else if (auto* browse = dynamic_cast<TFileBrowseControl*>(FCellEditor))
    browse->SetFilePath(Text);
}

void TfrmSetup::CloseCellEditor() {
  if (FCellEditor == nullptr) return;
  QWidget* editor = FCellEditor;
  // Cleared before the widget is hidden: hiding the focused editor moves the focus, and the focus
  // watch would otherwise call EndCellEdit again for an editor that is already closing.
  FCellEditor = nullptr;
  editor->hide();
  // The call can come from a key event of this very editor, so the widget is deleted only once
  // control is back in the event loop.
  editor->deleteLater();
}

bool TfrmSetup::EndCellEdit() {
  if (FCellEditor == nullptr) return true;
  QString text;
  if (auto* edit = dynamic_cast<controls::TkzEdit*>(FCellEditor))
    text = edit->text();
  else if (auto* browse = dynamic_cast<TFileBrowseControl*>(FCellEditor))
    text = browse->FilePath();
  // FEditor decides before any widget changes. When it refuses, the editor stays open with the
  // typed text, so the user can correct it, and the error label appears.
  if (!FEditor.EndEdit(S(text))) {
    lblError->setVisible(true);
    FCellEditor->setFocus();
    return false;
  }
  lblError->setVisible(false);
  CloseCellEditor();
  RefillGrid();
  SetEditingButtons(false);
  return true;
}

bool TfrmSetup::CommitCellEdit() {
  // The row is read first, because a successful EndCellEdit resets EditRow to -1.
  const int row = FEditor.EditRow();
  if (!EndCellEdit()) return false;
  if (row >= 0 && row < TableTree->rowCount()) TableTree->selectRow(row);
  TableTree->setFocus();
  return true;
}

void TfrmSetup::CancelCellEdit() {
  // Cancelling may remove a row that was just added, so the grid is refilled afterwards. The typed
  // text is never read.
  FEditor.CancelEdit();
  CloseCellEditor();
  RefillGrid();
  lblError->setVisible(false);
  SetEditingButtons(false);
  TableTree->setFocus();
}

void TfrmSetup::AddPreset() {
  // A duplicate being typed keeps the editor, and the focus, where they are.
  if (FCellEditor != nullptr && !EndCellEdit()) return;
  const int row = FEditor.Add();
  if (row < 0) return;
  // The grid needs the new row before it can be selected and before visualRect can place the
  // editor on it.
  RefillGrid();
  TableTree->selectRow(row);
  // Editing the new row's name: the editor opens on it in the adding state.
  const int column = 0;
  SetEditingButtons(true);
  auto* edit = new controls::TkzEdit(TableTree->viewport());
  edit->setText(Q(FEditor.CellText(row, column)));
  edit->installEventFilter(this);
  FCellEditor = edit;
  edit->setGeometry(TableTree->visualRect(TableTree->model()->index(row, column)));
  edit->show();
  edit->setFocus();
}

void TfrmSetup::DeleteSelectedPresets() {
  // A name being typed is taken first, as leaving its editor would.
  if (FEditor.DuplicateError() || (FCellEditor != nullptr && !EndCellEdit())) return;
  std::vector<int> rows;
  // selectedRows lists only rows selected in full, which the table's SelectRows behaviour
  // provides.
  for (const auto& index : TableTree->selectionModel()->selectedRows()) rows.push_back(index.row());
  int focus = -1;
  if (!FEditor.Delete(rows, focus)) return;
  RefillGrid();
  // The selection holds row positions and not presets, so after the removal it could point at rows
  // the user never chose.
  TableTree->clearSelection();
  if (focus >= 0) {
    TableTree->selectRow(focus);
    TableTree->setCurrentCell(focus, 0);
  }
}

// Watches the table for F2 and the open editor's edit for its keys. Returning true consumes the
// key, so Enter or Escape does not travel on to the dialog, even when a duplicate name is refused.
bool TfrmSetup::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(Event);
    if (Watched == TableTree) {
      if (key->key() == Qt::Key_F2 && TableTree->currentRow() >= 0) {
        StartCellEdit(TableTree->currentRow(), std::max(0, TableTree->currentColumn()));
        return true;
      }
      return false;
    }
    if (FCellEditor != nullptr) {
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        CommitCellEdit();
        return true;
      }
      if (key->key() == Qt::Key_Escape) {
        CancelCellEdit();
        return true;
      }
      // Tab ends the edit and moves one row down, Shift+Tab one row up.
      if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && !(key->modifiers() & Qt::ControlModifier)) {
        const int row = FEditor.EditRow();
        if (CommitCellEdit()) {
          const bool up = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
          // The target is kept inside the grid: with 3 rows, Tab on row 2 gives min(2, 3) = 2 and
          // Shift+Tab on row 0 gives max(0, -1) = 0. The row is only selected; no new editor
          // opens.
          const int next = up ? std::max(0, row - 1) : std::min(TableTree->rowCount() - 1, row + 1);
          if (next >= 0) TableTree->selectRow(next);
          TableTree->setFocus();
        }
        return true;
      }
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

// Fields whose controls the variant lacks keep the value they had. Without an earlier
// UpdateSettings there is no target, and nothing is written.
bool TfrmSetup::WriteBack() {
  if (FConfig == nullptr) return true;
  TSetupSettings& c = *FConfig;
  c.FileName = S(editFileName->text());
  if (editXSLFileName != nullptr) c.XSLTFileName = S(editXSLFileName->text());
  c.UseTables = cbEnableTablePresets->Checked();
  c.TableNameChanged = FEditor.TableNameChanged();
  c.Presets = FEditor.Presets();
  c.Encoding = Encoding();
  c.WrapIndices = cbWrap->Checked();
  c.Logging = cbEnableLogging->Checked();
  if (cbIgnoreEmpty != nullptr) c.IgnoreEmpty = cbIgnoreEmpty->Checked();
  c.ClearData = FClearData;
  c.Polled = Polled();
  c.PollingTime = spinPollTime->Value();
  return true;
}

void TfrmSetup::done(int Result) {
  if (Result == mrOk) {
    // A name still being typed is taken first; a duplicate keeps the dialog open.
    if (FEditor.DuplicateError() || (FCellEditor != nullptr && !EndCellEdit())) {
      // Returning without QDialog::done leaves the dialog open and its modal loop running; the
      // result is reset so that it does not read as accepted.
      setResult(0);
      return;
    }
    WriteBack();
  } else {
    // closeEvent refuses to close while this flag is set, so leaving without OK has to drop it. An
    // open edit is not committed and the settings stay untouched.
    FEditor.ClearDuplicateError();
  }
  QDialog::done(Result);
}

// Closing the window, unlike the Cancel button, does not get past a pending duplicate. Otherwise
// the base class rejects the dialog, which reaches done with a result other than OK.
void TfrmSetup::closeEvent(QCloseEvent* Event) {
  if (FEditor.DuplicateError()) {
    Event->ignore();
    return;
  }
  QDialog::closeEvent(Event);
}

bool RunFileSourceSetupDialog(TSetupSettings& Settings) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
  TfrmSetup form(Settings.Variant, QApplication::activeWindow());
  // The form writes into this copy through the pointer it keeps, and the caller's settings are
  // replaced in one step only after OK.
  TSetupSettings copy = Settings;
  form.UpdateSettings(copy);
  if (form.exec() != mrOk) return false;
  Settings = copy;
  return true;
}

}  // namespace quillan::contract::ui
