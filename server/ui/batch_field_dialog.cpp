/*
 * Binds a field name to one cell of a source's data. Prepare fills the source box and, in edit
 * mode, the edits from the public strings; Browse runs a second dialog on the chosen source and
 * copies an accepted pick back into those strings; Ok asks BatchFieldOk whether to close or where
 * to put the focus. FQuillanFieldsSetup links the steps: edit mode or an accepted browse sets it,
 * the start of Browse and Cancel clear it, and Ok passes it to the check. Sources are reached by
 * name through FHost.
 */
#include "server/ui/batch_field_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "controls/combo_box.h"
#include "controls/edit.h"
#include "controls/group_box.h"
#include "controls/vo_button.h"
#include "server/ui/browse_dialog.h"
#include "server/ui_logic/batch_field_logic.h"
#include "server/ui_logic/browse_packet.h"

namespace quillan::server::ui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Drops every key the field name does not accept, and filters pasted text.
class TFieldNameFilter : public QObject {
 public:
  using QObject::QObject;
  // Returning true swallows the key press before the edit sees it; returning false hands it on.
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(Event);
      const QString text = key->text();
      // Backspace carries a control character as its text, so it has to pass before the character
      // test.
      if (key->key() == Qt::Key_Backspace) return false;
      // Navigation and shortcut keys carry no text: leave them to the edit.
      if (text.isEmpty() || key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
      // Converting to UCS-4 tests a character beyond the 16-bit range as one code point instead of
      // as half of a surrogate pair.
      const char32_t ch = text.toUcs4().value(0);
      return !IsFieldNameKey(ch);
    }
    return QObject::eventFilter(Watched, Event);
  }
};

}  // namespace

TFrmSetBatchQuillan::TFrmSetBatchQuillan(ISourceHost& Host, QWidget* Parent) : QDialog(Parent), FHost(Host) {
  setWindowTitle(kBatchFieldCaption);
  resize(600, 178);
  setMinimumSize(600, 166);
  auto* outer = new QVBoxLayout(this);
  auto* grid = new QGridLayout();
  FQuillan = new controls::TkzComboBox(this);
  FQuillan->setObjectName("cbQuillan");
  // Only the sources offered can be picked.
  FQuillan->SetStyle(controls::TComboBoxStyle::csOwnerDrawFixed);
  FFieldName = new controls::TkzEdit(this);
  FFieldName->setObjectName("editFieldName");
  // The edit is the filter's parent, so the filter is deleted together with it.
  FFieldName->installEventFilter(new TFieldNameFilter(FFieldName));
  // Catches what the key filter lets through, such as Ctrl+V. textEdited is not raised by setText,
  // so the correction does not call this handler again, and the text is replaced only when it
  // differs because setText moves the cursor to the end.
  connect(FFieldName, &QLineEdit::textEdited, this, [this](const QString& t) {
    const std::string filtered = FilterFieldName(t.toStdString());
    if (filtered != t.toStdString()) FFieldName->setText(Q(filtered));
  });
  grid->addWidget(new QLabel("Quil&lan:", this), 0, 0);
  grid->addWidget(FQuillan, 0, 1);
  grid->addWidget(new QLabel("Field Name:", this), 0, 2);
  grid->addWidget(FFieldName, 0, 3);
  outer->addLayout(grid);

  auto* cell = new controls::TkzGroupBox(this);
  auto* cellRow = new QHBoxLayout(cell);
  cellRow->setContentsMargins(8, 10, 8, 8);
  auto addEdit = [&](const char* label, const char* name) {
    cellRow->addWidget(new QLabel(label, cell));
    auto* e = new controls::TkzEdit(cell);
    e->setObjectName(name);
    e->setReadOnly(true);
    cellRow->addWidget(e, 1);
    return e;
  };
  FColumn = addEdit("Colu&mn:", "editColumn");
  FRow = addEdit("&Row:", "editRow");
  FRow->setToolTip("Quillan keys can be used like %Key%.  ");
  FTable = addEdit("&Table:", "editTable");
  auto* browse = new controls::TvoButton(cell);
  browse->setObjectName("btnBrowse");
  browse->SetCaption("&Browse...");
  browse->setToolTip("Visually select a Column and/or Row from the dataset");
  browse->setFixedSize(80, 25);
  browse->OnClick = [this](QWidget*) { Browse(); };
  cellRow->addWidget(browse);
  outer->addWidget(cell);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* ok = new controls::TvoButton(this);
  ok->setObjectName("btnOK");
  ok->SetCaption("&OK");
  ok->SetDefault(true);
  ok->setFixedSize(80, 25);
  ok->OnClick = [this](QWidget*) { Ok(); };
  auto* cancel = new controls::TvoButton(this);
  cancel->setObjectName("btnCancel");
  cancel->SetCaption("&Cancel");
  cancel->SetCancel(true);
  cancel->setFixedSize(80, 25);
  cancel->OnClick = [this](QWidget*) { Cancel(); };
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  outer->addLayout(buttons);
}

TFrmSetBatchQuillan::~TFrmSetBatchQuillan() = default;

void TFrmSetBatchQuillan::Prepare(bool EditMode) {
  FQuillan->clear();
  // The no-source entry takes index 0, which is why Browse treats any index up to 0 as nothing
  // chosen.
  FQuillan->addItem(kNoSourceItem);
  for (const TSourceInfo& s : FHost.Sources())
    if (s.Enabled) FQuillan->addItem(Q(s.Name));
  FQuillan->setCurrentIndex(0);
  if (EditMode) {
    // Editing starts from a cell picked earlier, so Ok sees one as chosen without a new browse.
    FQuillanFieldsSetup = true;
    setWindowTitle(QString(kBatchFieldCaption) + ": Editing..");
    const int found = FQuillan->findText(Q(QuillanName), Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A source that is now disabled or gone is not in the box, which then stays on the no-source
    // entry while QuillanName keeps its value.
    if (found >= 0) FQuillan->setCurrentIndex(found);
    FFieldName->setText(Q(FieldName));
    FColumn->setText(Q(Column));
    FRow->setText(Q(Row));
    FTable->setText(Q(Table));
  }
}

bool TFrmSetBatchQuillan::Execute(bool EditMode) {
  Prepare(EditMode);
  return exec() == QDialog::Accepted;
}

// Serves a table change and a refresh alike: the table list is fetched anew, TableToShow settles
// which table to load from that list and the wanted name, and SetData replaces the dialog's
// content.
void TFrmSetBatchQuillan::Reload(TSelectQuillanFieldDialog& Dialog, const std::string& Source,
                                 const std::string& Table) {
  const std::vector<std::string> tables = FHost.GetTables(Source);
  foundation::TXMLUnicode doc;
  FHost.BrowseDocument(Source, TableToShow(tables, Table), doc);
  Dialog.SetData(doc, tables);
}

void TFrmSetBatchQuillan::Browse() {
  // Cleared before anything else, so a browse without a source, or one that is cancelled, leaves
  // no cell counted as chosen.
  FQuillanFieldsSetup = false;
  if (FQuillan->currentIndex() <= 0) {
    FQuillan->setFocus();
    return;
  }
  const std::string source = FQuillan->currentText().toStdString();
  const std::vector<std::string> tables = FHost.GetTables(source);
  foundation::TXMLUnicode doc;
  FHost.BrowseDocument(source, tables.empty() ? std::string() : tables.front(), doc);
  TSelectQuillanFieldDialog dialog(this);
  dialog.SetQuillName(source);
  // The earlier pick goes in before the data, because SetData ends by selecting the current pick
  // among the new items.
  dialog.SetPick(Column, Row);
  dialog.SetData(doc, tables);
  dialog.OnTableChanged = dialog.OnRefresh = [this, source](TSelectQuillanFieldDialog& d, const std::string& t) {
    Reload(d, source, t);
  };
  const bool ok = RunBrowseDialog ? RunBrowseDialog(dialog) : dialog.Execute();
  if (!ok) return;
  // Reached only after the browse was accepted; until here the strings and edits still hold the
  // earlier cell.
  FQuillanFieldsSetup = true;
  Column = dialog.Column();
  Row = dialog.Row();
  Table = dialog.Table();
  QuillanName = source;
  FColumn->setText(Q(Column));
  FRow->setText(Q(Row));
  FTable->setText(Q(Table));
}

void TFrmSetBatchQuillan::Ok() {
  // Only the Close result ends the dialog; the other two leave it open with the focus on the input
  // still needed.
  switch (BatchFieldOk(FQuillanFieldsSetup, FFieldName->text().toStdString(), FieldName)) {
    case TBatchOk::FocusSource: FQuillan->setFocus(); break;
    case TBatchOk::FocusFieldName: FFieldName->setFocus(); break;
    case TBatchOk::Close: accept(); break;
  }
}

void TFrmSetBatchQuillan::Cancel() {
  FQuillanFieldsSetup = false;
  reject();
}

}  // namespace quillan::server::ui
