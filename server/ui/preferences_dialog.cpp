/*
 * Shows the server's settings in a two-tab dialog and writes them back when it is accepted. Plain
 * settings travel as a TPreferencesValues: ExecutePreferencesDialog builds it, Fill puts it into
 * the controls, and after OK Values reads it back for ApplyTo. The batch fields take another path:
 * Add, Edit and Delete change FPrefs.BatchList directly, and PopulateTree redraws the rows from
 * it. UpdateBatchControls keeps the batch controls in step with the two check boxes that govern
 * them.
 */
#include "server/ui/preferences_dialog.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "controls/check_box.h"
#include "controls/edit.h"
#include "controls/group_box.h"
#include "controls/radio_button.h"
#include "controls/spin_edit.h"
#include "controls/vo_button.h"
#include "server/ui/batch_field_dialog.h"
#include "server/ui/ui_style.h"
#include "server/ui_logic/autorun.h"

namespace quillan::server::ui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

controls::TkzCheckBox* Check(QWidget* Parent, const char* Caption) {
  auto* c = new controls::TkzCheckBox(Parent);
  c->SetCaption(Caption);
  c->setFixedSize(200, 17);
  return c;
}

controls::TkzSpinEditInteger* Spin(QWidget* Parent, int Min, int Max) {
  auto* s = new controls::TkzSpinEditInteger(Parent);
  s->SetMinValue(Min);
  s->SetMaxValue(Max);
  s->setFixedWidth(100);
  return s;
}

controls::TvoButton* Button(QWidget* Parent, const char* Caption, int Width = 80) {
  auto* b = new controls::TvoButton(Parent);
  b->SetCaption(Caption);
  b->setFixedSize(Width, 25);
  return b;
}

// Sorts the field list's rows by the header's column with our order.
class TFieldItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // Works on the displayed texts and hands over both complete rows, so the comparison can look
  // beyond the sorted column. An item outside a tree compares by column 0.
  bool operator<(const QTreeWidgetItem& Other) const override {
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    std::vector<std::string> a, b;
    for (int c = 0; c < columnCount(); ++c) a.push_back(text(c).toStdString());
    for (int c = 0; c < Other.columnCount(); ++c) b.push_back(Other.text(c).toStdString());
    return CompareBatchRows(a, b, column) < 0;
  }
};

}  // namespace

// Prefs and Host are held by reference and must outlive the dialog. The constructor only builds
// the controls; they show real values after Fill.
TfrmPreferences::TfrmPreferences(TQuillanServerPreferences& Prefs, ISourceHost& Host, QWidget* Parent)
    : QDialog(Parent), FPrefs(Prefs), FHost(Host) {
  setWindowTitle(kPreferencesCaption);
  // Message box and field dialog are called through these members, so either can be replaced
  // without touching the methods that use them.
  ShowError = [this](const std::string& Text) { QMessageBox::critical(this, windowTitle(), Q(Text)); };
  RunBatchFieldDialog = [](TFrmSetBatchQuillan& Dialog, bool EditMode) { return Dialog.Execute(EditMode); };

  auto* outer = new QVBoxLayout(this);
  FTabs = new QTabWidget(this);
  outer->addWidget(FTabs);

  // "Quillan Settings"
  auto* settings = new QWidget(FTabs);
  auto* sv = new QVBoxLayout(settings);
  auto* network = new controls::TkzGroupBox(settings);
  network->SetCaption("Network Setup");
  auto* nl = new QHBoxLayout(network);
  nl->setContentsMargins(8, 20, 8, 8);
  nl->addWidget(new QLabel("Server Port (TCP):", network));
  FPort = Spin(network, kMinPort, kMaxPort);
  FPort->setObjectName("editPort");
  nl->addWidget(FPort);
  nl->addStretch(1);
  sv->addWidget(network);
  auto* options = new controls::TkzGroupBox(settings);
  options->SetCaption("Options");
  auto* ol = new QVBoxLayout(options);
  ol->setContentsMargins(8, 20, 8, 8);
  FStartWithWindows = Check(options, "Start With Windows");
  FLogData = Check(options, "Log all data requests");
  FBatchProcessing = Check(options, "Enable Batch Processing");
  ol->addWidget(FStartWithWindows);
  ol->addWidget(FLogData);
  ol->addWidget(FBatchProcessing);
  auto* sub = new controls::TkzGroupBox(options);
  auto* subl = new QGridLayout(sub);
  subl->setContentsMargins(8, 10, 8, 8);
  auto* format = new QLabel("Format:", sub);
  // Kept as a member so that the label can be greyed together with the two format buttons.
  FFormatLabel = format;
  FXML = new controls::TkzRadioButton(sub);
  FXML->SetCaption("XML");
  FXML->setFixedSize(60, 17);
  FJSON = new controls::TkzRadioButton(sub);
  FJSON->SetCaption("JSON");
  FJSON->setFixedSize(60, 17);
  FLogBatch = Check(sub, "Log Batch Data");
  FFolder = new controls::TkzEdit(sub);
  // The folder can't be typed; it comes from Fill or from the folder button.
  FFolder->setReadOnly(true);
  FFolderButton = Button(sub, "...", 25);
  subl->addWidget(format, 0, 0);
  subl->addWidget(FXML, 0, 1);
  subl->addWidget(FJSON, 0, 2);
  subl->addWidget(FLogBatch, 1, 0, 1, 3);
  subl->addWidget(FFolder, 2, 0, 1, 3);
  subl->addWidget(FFolderButton, 2, 3);
  ol->addWidget(sub);
  sv->addWidget(options);
  sv->addStretch(1);
  FTabs->addTab(settings, "Quillan Settings");

  // "Batch Server Settings"
  FBatchTab = new QWidget(FTabs);
  auto* bv = new QVBoxLayout(FBatchTab);
  auto* bp = new QGridLayout();
  bp->addWidget(new QLabel("Server Port (TCP):", FBatchTab), 0, 0);
  FBatchPort = Spin(FBatchTab, kMinPort, kMaxPort);
  FBatchPort->SetDefaultValue(TQuillanServerPreferences::kDefaultBatchPortNum);
  FBatchPort->setObjectName("editBatchPort");
  bp->addWidget(FBatchPort, 0, 1);
  bp->addWidget(new QLabel("Update Interval (ms):", FBatchTab), 1, 0);
  FInterval = Spin(FBatchTab, kMinInterval, kMaxInterval);
  bp->addWidget(FInterval, 1, 1);
  bp->setColumnStretch(2, 1);
  bv->addLayout(bp);
  auto* map = new controls::TkzGroupBox(FBatchTab);
  map->SetCaption("Map Quillan Fields:");
  auto* ml = new QVBoxLayout(map);
  ml->setContentsMargins(8, 20, 8, 8);
  FFields = new QTreeWidget(map);
  FFields->setObjectName("FieldList");
  FFields->setRootIsDecorated(false);
  // Several rows can be selected for Delete; Edit takes the first of the selected ones.
  FFields->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FFields->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QStringList titles;
  for (const auto& t : BatchFieldColumnTitles()) titles << Q(t);
  FFields->setHeaderLabels(titles);
  FFields->setSortingEnabled(true);
  FFields->sortByColumn(0, Qt::AscendingOrder);
  ApplyGreyHeader(FFields->header());
  ApplyListLook(FFields);
  ml->addWidget(FFields);
  auto* fb = new QHBoxLayout();
  auto* add = Button(map, "Add");
  auto* edit = Button(map, "Edit");
  auto* del = Button(map, "Delete");
  add->OnClick = [this](QWidget*) { AddField(); };
  edit->OnClick = [this](QWidget*) { EditField(); };
  del->OnClick = [this](QWidget*) { DeleteFields(); };
  fb->addWidget(add);
  fb->addWidget(edit);
  fb->addWidget(del);
  fb->addStretch(1);
  ml->addLayout(fb);
  bv->addWidget(map, 1);
  FTabs->addTab(FBatchTab, "Batch Server Settings");

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* ok = Button(this, "&OK");
  ok->SetDefault(true);
  ok->OnClick = [this](QWidget*) { accept(); };
  auto* cancel = Button(this, "&Cancel");
  cancel->SetCancel(true);
  cancel->OnClick = [this](QWidget*) { reject(); };
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  outer->addLayout(buttons);

  // Both events lead to the same method. It derives the states from the check boxes afresh, so
  // being called twice for one change does no harm.
  for (controls::TkzCheckBox* box : {FBatchProcessing, FLogBatch}) {
    box->OnClick = [this](QWidget*) { UpdateBatchControls(); };
    box->OnChange = [this](QWidget*) { UpdateBatchControls(); };
  }
  FFolderButton->OnClick = [this](QWidget*) {
    const QString dir = QFileDialog::getExistingDirectory(this, "Select a folder", FFolder->text());
    // A cancelled folder dialog returns an empty string, and the present folder is kept.
    if (!dir.isEmpty()) FFolder->setText(dir);
  };
  // Measured last, when all controls are in the layout. The size is the hint, but at least 520 by
  // 460: a hint of 480 by 500 gives 520 by 500.
  setFixedSize(sizeHint().expandedTo(QSize(520, 460)));
}

TfrmPreferences::~TfrmPreferences() = default;

// Must run before the dialog is shown, as ExecutePreferencesDialog does. The rows come from FPrefs
// and not from V, so V only has to carry the plain settings.
void TfrmPreferences::Fill(const TPreferencesValues& V) {
  FPort->SetValue(V.PortNum);
  FLogData->SetChecked(V.LogData);
  FBatchPort->SetValue(V.BatchPortNum);
  FBatchProcessing->SetChecked(V.BatchProcessing);
  FXML->SetChecked(V.BatchDataFormat == ftXML);
  // A format other than ftXML shows as JSON, so one of the two buttons is chosen whatever value is
  // stored. Values reads them back by the same rule.
  FJSON->SetChecked(V.BatchDataFormat != ftXML);
  FLogBatch->SetChecked(V.BatchLogging);
  FFolder->setText(Q(V.BatchLogDir));
  FInterval->SetValue(V.BatchProcessingInterval);
  FStartWithWindows->SetChecked(V.StartWithWindows);
  PopulateTree();
  // Called last, when both check boxes have their values, so the first display already has the
  // right tab and controls.
  UpdateBatchControls();
}

// Reads the controls alone and changes nothing. The batch fields are not collected here, as they
// are already in FPrefs.BatchList.
TPreferencesValues TfrmPreferences::Values() const {
  TPreferencesValues v;
  v.PortNum = FPort->Value();
  v.LogData = FLogData->Checked();
  v.BatchPortNum = FBatchPort->Value();
  v.BatchProcessing = FBatchProcessing->Checked();
  v.BatchDataFormat = FXML->Checked() ? ftXML : ftJSON;
  v.BatchLogging = FLogBatch->Checked();
  v.BatchLogDir = FFolder->text().toStdString();
  v.BatchProcessingInterval = FInterval->Value();
  v.StartWithWindows = FStartWithWindows->Checked();
  return v;
}

// The states depend on the two check boxes only. Hiding the tab or greying a control keeps its
// value, so Values still returns the batch port and interval while batch processing is off.
void TfrmPreferences::UpdateBatchControls() {
  const TBatchControlStates s = BatchControlStates(FBatchProcessing->Checked(), FLogBatch->Checked());
  // The page stays in the tab widget while hidden, so its index can still be looked up when it has
  // to appear again.
  FTabs->setTabVisible(FTabs->indexOf(FBatchTab), s.BatchTabVisible);
  FLogBatch->setEnabled(s.LogBatchEnabled);
  FXML->setEnabled(s.FormatEnabled);
  FJSON->setEnabled(s.FormatEnabled);
  FFormatLabel->setEnabled(s.FormatEnabled);
  FFolder->setEnabled(s.FolderEditEnabled);
  FFolderButton->setEnabled(s.FolderButtonEnabled);
}

void TfrmPreferences::PopulateTree() {
  // This reorders the stored list itself, not just the display.
  FPrefs.BatchList.SortBatchList();
  // Sorting is off during the fill so that rows keep their place as they are added. Afterwards the
  // order goes back to column 0, whatever column the user had sorted by.
  FFields->setSortingEnabled(false);
  FFields->clear();
  for (int i = 0; i < FPrefs.BatchList.Count(); ++i) {
    QStringList cells;
    for (const auto& c : BatchFieldRow(*FPrefs.BatchList.GetItem(i))) cells << Q(c);
    new TFieldItem(FFields, cells);
  }
  FFields->setSortingEnabled(true);
  FFields->sortByColumn(0, Qt::AscendingOrder);
}

void TfrmPreferences::AddField() {
  TFrmSetBatchQuillan dialog(FHost, this);
  // False means the dialog was given up, and the list stays untouched. Otherwise its public fields
  // hold the new entry.
  if (!RunBatchFieldDialog(dialog, false)) return;
  AddBatchField(FPrefs.BatchList, {dialog.FieldName, dialog.QuillanName, dialog.Column, dialog.Row, dialog.Table});
  PopulateTree();
}

void TfrmPreferences::EditField() {
  QList<QTreeWidgetItem*> sel = FFields->selectedItems();
  if (sel.isEmpty()) return;
  // Column 0 has to show the field's FID, because Edit and Delete read it back from the text. The
  // row position would not do: the user may have sorted the rows differently from the list.
  const std::int32_t id = sel.front()->text(0).toInt();
  TQSBatchField* field = nullptr;
  for (int i = 0; i < FPrefs.BatchList.Count(); ++i)
    if (FPrefs.BatchList.GetItem(i)->FID == id) field = FPrefs.BatchList.GetItem(i);
  if (!field) return;
  TFrmSetBatchQuillan dialog(FHost, this);
  // The dialog gets copies to work on; the stored field changes only in EditBatchField, after the
  // dialog was accepted.
  dialog.FieldName = field->FFieldName;
  dialog.QuillanName = field->FQuillanName;
  dialog.Column = field->FColumn;
  dialog.Row = field->FRow;
  dialog.Table = field->FTable;
  if (!RunBatchFieldDialog(dialog, true)) return;
  // The field is addressed by its id again, so the pointer found above is not needed once the
  // dialog has run.
  EditBatchField(FPrefs.BatchList, id,
                 {dialog.FieldName, dialog.QuillanName, dialog.Column, dialog.Row, dialog.Table});
  PopulateTree();
}

void TfrmPreferences::DeleteFields() {
  QList<QTreeWidgetItem*> sel = FFields->selectedItems();
  if (sel.isEmpty()) return;
  std::vector<std::int32_t> ids;
  // Starts one past the last row, and each selected row can only lower it, so it ends at the
  // topmost one. With six rows and rows 4 and 2 selected it goes from 6 to 4 to 2, whatever the
  // order of the selection.
  int first = FFields->topLevelItemCount();
  for (QTreeWidgetItem* item : sel) {
    ids.push_back(item->text(0).toInt());
    first = std::min(first, FFields->indexOfTopLevelItem(item));
  }
  // The ids are collected before this call because PopulateTree frees the row items. The result is
  // the row to focus next.
  const int focus = DeleteBatchFields(FPrefs.BatchList, ids, first);
  PopulateTree();
  // A negative row, or one past the end of the redrawn list, leaves the focus alone; after
  // deleting the last field there is no row to go to.
  if (focus >= 0 && focus < FFields->topLevelItemCount()) {
    FFields->setCurrentItem(FFields->topLevelItem(focus));
    FFields->setFocus();
  }
}

// QDialog's accept() ends here, which makes it the last point where closing can be stopped.
// Returning without calling the base keeps the dialog open with its entries, so the user can
// change a port.
void TfrmPreferences::done(int Result) {
  if (PortsClash(FPort->Value(), FBatchPort->Value())) {
    ShowError(kPortsMustDiffer);
    return;
  }
  QDialog::done(Result);
}

bool ExecutePreferencesDialog(TQuillanServerPreferences& Prefs, ISourceHost& Host, QWidget* Parent) {
  const std::string exe = TAutorun::ExecutablePath();
  TfrmPreferences dialog(Prefs, Host, Parent);
  // Whether the server starts with Windows is worked out with the help of the present autorun
  // entry and this program's path, so both are passed along with the stored preferences.
  dialog.Fill(TPreferencesValues::From(Prefs, TAutorun::GetAutoRunPath(kAutorunAppName), exe));
  // Leaving here skips both ApplyTo and the autorun change. The caller takes true as the sign that
  // the settings in Prefs may have changed.
  if (dialog.exec() != QDialog::Accepted) return false;
  const TPreferencesValues v = dialog.Values();
  v.ApplyTo(Prefs);
  // The autorun entry is handled apart from ApplyTo and gets the same path that Fill's values were
  // based on.
  ApplyStartWithWindows(v.StartWithWindows, exe);
  return true;
}

}  // namespace quillan::server::ui
