/*
 * Turns what the user does in the window into calls on the source host, then redraws the list from
 * what the host reports. A command takes the selected source's name, calls FHost, rebuilds the
 * rows and in most cases has the configuration saved. Rebuilding deletes all tree items, so names
 * rather than rows or pointers carry a source across a command. In-place edits run from the
 * delegate to EndEdit and, when a name is refused, back to StartEdit through a timer. Questions
 * and dialogs go through replaceable function members, and closing the window hides or minimises
 * it until Exit has set FShuttingDown.
 */
#include "server/ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStyledItemDelegate>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "controls/edit.h"
#include "controls/group_box.h"
#include "controls/vo_button.h"
#include "server/core/preferences.h"
#include "server/ui/browse_dialog.h"
#include "server/ui/log_window.h"
#include "server/ui/preferences_dialog.h"
#include "server/ui/ui_style.h"
#include "server/ui_logic/browse_packet.h"
#include "server/ui_logic/window_states.h"

namespace quillan::server::ui {

namespace {

// The source's name is kept under this role in the name column. Selection and editing find a row
// by it, so they depend neither on the sort order nor on the row's position.
constexpr int kNameRole = Qt::UserRole + 1;
constexpr const char* kConfigFilter = "Quillan Server Configuration (*.qsc)";

QString Q(const std::string& s) { return QString::fromStdString(s); }

controls::TvoButton* Button(QWidget* Parent, const char* Caption, int Width = 90) {
  auto* b = new controls::TvoButton(Parent);
  b->SetCaption(Caption);
  b->setFixedSize(Width, 25);
  return b;
}

// Rows sort by the list's own order of the header's column.
class TSourceItem : public QTreeWidgetItem {
 public:
  // Passing the tree to the base constructor adds the row at once. FInfo is the row's own copy, so
  // it lives exactly as long as the row.
  TSourceItem(QTreeWidget* Tree, const TSourceInfo& Info) : QTreeWidgetItem(Tree), FInfo(Info) {}
  // The cast is unchecked: this tree may hold TSourceItem rows only. An item outside a tree has no
  // header to ask and compares by column 0.
  bool operator<(const QTreeWidgetItem& Other) const override {
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    return CompareSources(FInfo, static_cast<const TSourceItem&>(Other).FInfo, static_cast<TSourceColumn>(column)) < 0;
  }
  TSourceInfo FInfo;
};

// The in-place editor keeps Enter to itself, so it never reaches the window's buttons.
class TInPlaceEdit : public controls::TkzEdit {
 public:
  using controls::TkzEdit::TkzEdit;

 protected:
  void keyPressEvent(QKeyEvent* Event) override {
    // The base class goes first because it may leave the event ignored; accepting afterwards has
    // the last word, and an ignored key event would travel on to the parent widgets.
    controls::TkzEdit::keyPressEvent(Event);
    if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) Event->accept();
  }
};

// The in-place editor: an edit of the control library; a refused name keeps editing.
class TSourceEditDelegate : public QStyledItemDelegate {
 public:
  // Pending points at the window's FPendingEditText. The text has to outlive the editor that was
  // refused, and the delegate's const methods can still write through the pointer.
  TSourceEditDelegate(TfrmMain* Owner, std::string* Pending) : QStyledItemDelegate(Owner), FOwner(Owner), FPending(Pending) {}
  QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
    auto* e = new TInPlaceEdit(Parent);
    e->setFrame(false);
    return e;
  }
  void setEditorData(QWidget* Editor, const QModelIndex& Index) const override {
    auto* e = static_cast<controls::TkzEdit*>(Editor);
    // A refused text is shown once in place of the cell's value, so the user can correct what was
    // typed. Clearing it makes the next edit start from the cell again.
    if (!FPending->empty()) {
      e->setText(Q(*FPending));
      FPending->clear();
    } else {
      e->setText(Index.data(Qt::DisplayRole).toString());
    }
  }
  // Nothing is written to the model here: EndEdit changes the source through the host and rebuilds
  // the rows. Name and text are therefore copied out first, since Index no longer refers to a live
  // row after a rebuild.
  void setModelData(QWidget* Editor, QAbstractItemModel*, const QModelIndex& Index) const override {
    const std::string name = Index.siblingAtColumn(scName).data(kNameRole).toString().toStdString();
    const std::string text = static_cast<controls::TkzEdit*>(Editor)->text().toStdString();
    if (!FOwner->EndEdit(name, static_cast<TSourceColumn>(Index.column()), text)) {
      *FPending = text;
      // Editing continues once this editor has gone.
      QTimer::singleShot(0, FOwner, [owner = FOwner, name, column = Index.column()] {
        // Name and column are captured by value, and StartEdit looks the row up again, because the
        // list may have been rebuilt before the timer fires. With the window as the timer's
        // context, the call is dropped if the window is gone.
        owner->StartEdit(name, static_cast<TSourceColumn>(column));
      });
    }
  }

 private:
  TfrmMain* FOwner;
  std::string* FPending;
};

}  // namespace

// ---- TfrmAddDataSource ------------------------------------------------------------------

TfrmAddDataSource::TfrmAddDataSource(ISourceHost& Host, QWidget* Parent) : QDialog(Parent), FHost(Host) {
  setWindowTitle("Add Quillan Source");
  resize(612, 342);
  auto* outer = new QVBoxLayout(this);
  auto* group = new controls::TkzGroupBox(this);
  group->SetCaption("Select Quillan Source");
  auto* gl = new QVBoxLayout(group);
  gl->setContentsMargins(8, 20, 8, 8);
  FList = new QTreeWidget(group);
  FList->setObjectName("TypeList");
  FList->setRootIsDecorated(false);
  FList->setHeaderLabels({"#", "Name", "Description"});
  FList->setColumnWidth(0, 30);
  FList->setColumnWidth(1, 150);
  ApplyGreyHeader(FList->header());
  ApplyListLook(FList);
  gl->addWidget(FList);
  outer->addWidget(group, 1);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  FOK = Button(this, "&OK", 80);
  FOK->SetDefault(true);
  FOK->OnClick = [this](QWidget*) { accept(); };
  auto* cancel = Button(this, "&Cancel", 80);
  cancel->SetCancel(true);
  cancel->OnClick = [this](QWidget*) { reject(); };
  buttons->addWidget(FOK);
  buttons->addWidget(cancel);
  outer->addLayout(buttons);
  // OK follows the selection, so the button can't confirm an empty choice.
  connect(FList, &QTreeWidget::itemSelectionChanged, this, [this] { FOK->setEnabled(Chosen() >= 0); });
  connect(FList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { accept(); });
}

// The rows are numbered from 1 for the reader, while Chosen counts from 0: the third factory shows
// "3" and is returned as 2. The fresh rows are unselected, so OK starts disabled.
void TfrmAddDataSource::Fill() {
  FList->clear();
  int n = 0;
  for (const TFactoryInfo& f : FHost.Factories())
    new QTreeWidgetItem(FList, {QString::number(++n), Q(f.Name), Q(f.Description)});
  FOK->setEnabled(false);
}

int TfrmAddDataSource::Chosen() const {
  QList<QTreeWidgetItem*> sel = FList->selectedItems();
  // The row position serves as the factory index, which holds because Fill adds the rows in the
  // order of Factories(). Sorting this list would break that link.
  return sel.isEmpty() ? -1 : FList->indexOfTopLevelItem(sel.front());
}

// The window keeps one dialog and runs it repeatedly, so the list is filled anew on each run.
// Accepting with no row selected gives -1, the same as a cancel.
int TfrmAddDataSource::Execute() {
  Fill();
  return exec() == QDialog::Accepted ? Chosen() : -1;
}

// ---- TfrmMain ---------------------------------------------------------------------------

TfrmMain::TfrmMain(ISourceHost& Host, QWidget* Parent) : QMainWindow(Parent), FHost(Host) {
  // These defaults show real dialogs. The commands below call the members and not the dialogs
  // themselves, so replacing a member changes how its question is answered everywhere in this
  // window.
  ShowWarning = [this](const std::string& Text) { QMessageBox::warning(this, windowTitle(), Q(Text)); };
  AskYesNo = [this](const std::string& Text) {
    return QMessageBox::warning(this, windowTitle(), Q(Text), QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  RunAddDialog = [](TfrmAddDataSource& Dialog) { return Dialog.Execute(); };
  RunBrowseDialog = [](TSelectQuillanFieldDialog& Dialog) { return Dialog.Execute(); };
  AskFileName = [this](bool Save, const std::string& Proposed) {
    QFileDialog dlg(this, QString(), Q(Proposed), kConfigFilter);
    dlg.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setDefaultSuffix(Save ? "dat" : "qsc");
    if (!Save) dlg.setFileMode(QFileDialog::ExistingFile);
    // An empty string stands for a cancelled dialog, and the callers test for it before they touch
    // the host.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::string();
    return dlg.selectedFiles().front().toStdString();
  };

  QPalette pal = palette();
  pal.setColor(QPalette::Window, ToQ(kFormColor));
  setPalette(pal);
  resize(900, 420);

  // Menus.
  QMenu* file = menuBar()->addMenu("&File");
  file->addAction("&Preferences", this, [this] { Preferences(); });
  file->addSeparator();
  file->addAction("&Load Configuration...", this, [this] { LoadConfiguration(false); });
  file->addAction("&Append Configuration...", this, [this] { LoadConfiguration(true); });
  file->addAction("&Save Configuration...", this, [this] { SaveConfigurationAs(); });
  file->addSeparator();
  file->addAction("&Exit", this, [this] { Exit(); });
  QMenu* windows = menuBar()->addMenu("&Windows");
  windows->addAction("&Log Window", this, [this] { ShowLogWindow(); });

  // The source list and its buttons.
  auto* central = new QWidget(this);
  auto* cl = new QVBoxLayout(central);
  auto* group = new controls::TkzGroupBox(central);
  group->SetCaption("Quillan Sources");
  group->SetColor(kGroupColor);
  auto* gl = new QVBoxLayout(group);
  gl->setContentsMargins(8, 20, 8, 8);
  FQuillTree = new QTreeWidget(group);
  FQuillTree->setObjectName("QuillTree");
  FQuillTree->setRootIsDecorated(false);
  FQuillTree->setSelectionBehavior(QAbstractItemView::SelectRows);
  FQuillTree->setSelectionMode(QAbstractItemView::SingleSelection);
  // A double click is left out of the edit triggers because it already runs ConfigureSource(true).
  FQuillTree->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  // The tree does not take ownership of a delegate; this one is freed as a child of the window.
  FQuillTree->setItemDelegate(new TSourceEditDelegate(this, &FPendingEditText));
  QStringList titles;
  for (const auto& t : SourceColumnTitles()) titles << Q(t);
  FQuillTree->setHeaderLabels(titles);
  for (auto [col, width] : {std::pair{0, 30}, {1, 120}, {2, 170}, {3, 120}, {4, 430}}) FQuillTree->setColumnWidth(col, width);
  FQuillTree->header()->setStretchLastSection(true);
  FQuillTree->headerItem()->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
  FQuillTree->setSortingEnabled(true);
  FQuillTree->sortByColumn(0, Qt::AscendingOrder);
  FQuillTree->setTextElideMode(Qt::ElideRight);
  QPalette lp = FQuillTree->palette();
  lp.setColor(QPalette::Base, ToQ(kListRowColor));
  lp.setColor(QPalette::Highlight, ToQ(kSelectionColor));
  lp.setColor(QPalette::HighlightedText, Qt::black);
  FQuillTree->setPalette(lp);
  FQuillTree->setStyleSheet("QTreeView::item { border-bottom: 1px solid #D6D6D6; padding: 0 2px; }");
  ApplyGreyHeader(FQuillTree->header());
  ApplyListLook(FQuillTree);
  gl->addWidget(FQuillTree, 1);
  auto* bl = new QHBoxLayout();
  FAdd = Button(group, "&Add New...");
  FConfigure = Button(group, "C&onfigure...");
  FBrowse = Button(group, "Browse...");
  FDelete = Button(group, "&Delete...");
  // Caption and visibility depend on the selected source and are set in UpdateActions.
  FRuntime = Button(group, "", 184);
  FRuntime->setObjectName("btnRuntime");
  FAdd->OnClick = [this](QWidget*) { AddSource(); };
  FConfigure->OnClick = [this](QWidget*) { ConfigureSource(false); };
  FBrowse->OnClick = [this](QWidget*) { BrowseSelected(); };
  FDelete->OnClick = [this](QWidget*) { DeleteSelected(); };
  FRuntime->OnClick = [this](QWidget*) { ShowRuntime(); };
  for (auto* b : {FAdd, FConfigure, FBrowse, FDelete}) bl->addWidget(b);
  bl->addStretch(1);
  bl->addWidget(FRuntime);
  gl->addLayout(bl);
  cl->addWidget(group);
  setCentralWidget(central);

  // The list's pop-up menu.
  FListMenu = new QMenu(this);
  FListMenu->addAction("&Add New...", this, [this] { AddSource(); });
  // The current cell's column decides whether the name or the description is edited; StartEdit
  // refuses a column that can't be.
  FEditAction = FListMenu->addAction("Edit", this, [this] {
    const QModelIndex current = FQuillTree->currentIndex();
    if (current.isValid()) StartEdit(SelectedSource(), static_cast<TSourceColumn>(current.column()));
  });
  FEditAction->setShortcut(Qt::Key_F2);
  FConfigureAction = FListMenu->addAction("C&onfigure...", this, [this] { ConfigureSource(false); });
  FListMenu->addSeparator();
  FSaveSourceAction = FListMenu->addAction("&Save Configuration...", this, [this] { SaveSourceConfiguration(); });
  FListMenu->addSeparator();
  FBrowseAction = FListMenu->addAction("Browse...", this, [this] { BrowseSelected(); });
  FListMenu->addSeparator();
  FDeleteAction = FListMenu->addAction("&Delete...", this, [this] { DeleteSelected(); });
  FDeleteAction->setShortcut(Qt::Key_Delete);
  FListMenu->addSeparator();
  FDisableAction = FListMenu->addAction("Disable Quillan", this, [this] { ToggleDisable(); });
  // Qt flips the check mark by itself when the action is triggered. ToggleDisable ignores the mark
  // and goes by the source's state, and the rebuild after it sets the mark to match.
  FDisableAction->setCheckable(true);
  // The shortcuts work while the list has the focus.
  FQuillTree->addAction(FEditAction);
  FQuillTree->addAction(FDeleteAction);
  // With the widget context the keys act on the list only while it has the focus itself. During an
  // in-place edit the editor has it, so Delete removes a character and not the source.
  for (QAction* a : {FEditAction, FDeleteAction}) a->setShortcutContext(Qt::WidgetShortcut);
  FQuillTree->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FQuillTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    AboutToShowListMenu();
    // The position arrives in the viewport's coordinates, below the header, so it is the viewport
    // that must map it to the screen.
    FListMenu->popup(FQuillTree->viewport()->mapToGlobal(p));
  });
  // UpdateActions reads both the selected row and the current cell's column, hence the two
  // connections.
  connect(FQuillTree, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
  connect(FQuillTree, &QTreeWidget::currentItemChanged, this, [this] { UpdateActions(); });
  connect(FQuillTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { ConfigureSource(true); });

  FAddDialog = new TfrmAddDataSource(FHost, this);

  // The tray icon, where the desktop has a tray.
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    // FTray stays null on a desktop without a tray. UpdateCaption and closeEvent test it for that
    // reason.
    FTray = new QSystemTrayIcon(this);
    FTray->setIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    auto* trayMenu = new QMenu(this);
    trayMenu->addAction("&Preferences", this, [this] { Preferences(); });
    trayMenu->addAction("&Exit", this, [this] { Exit(); });
    FTray->setContextMenu(trayMenu);
    connect(FTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason != QSystemTrayIcon::DoubleClick) return;
      // Brings the hidden window back and draws attention to it.
      showNormal();
      raise();
      activateWindow();
      QApplication::alert(this, 600);
    });
    FTray->show();
  }
  setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));

  // These come last: the rebuild ends in UpdateActions, which touches the buttons and menu actions
  // made above, and the caption is also the tray icon's tooltip.
  RebuildSourceList();
  UpdateCaption();
}

TfrmMain::~TfrmMain() = default;

// Must be called again after the port changes, as Preferences does; nothing here watches for it.
void TfrmMain::UpdateCaption() {
  const QString caption = Q(MainCaption(FHost.Port(), FHost.VersionText()));
  setWindowTitle(caption);
  if (FTray) FTray->setToolTip(caption);
}

// Takes a new snapshot from the host and replaces all rows. Pointers obtained from Selected()
// dangle afterwards, so callers copy the name, or whatever else they need, beforehand.
void TfrmMain::RebuildSourceList() {
  const std::string keep = SelectedSource();
  FSources = FHost.Sources();
  // With sorting on, rows could move while their cells are still being filled. Turning it on again
  // below sorts once, by the column the header shows.
  FQuillTree->setSortingEnabled(false);
  FQuillTree->clear();
  QFont italic = FQuillTree->font();
  italic.setItalic(true);
  for (const TSourceInfo& s : FSources) {
    auto* item = new TSourceItem(FQuillTree, s);
    // The loop relies on the column values running without gaps from scIndex to scSource.
    for (int c = scIndex; c <= scSource; ++c) {
      item->setText(c, Q(SourceCellText(s, static_cast<TSourceColumn>(c))));
      item->setTextAlignment(c, (c == scIndex ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
      if (!s.Enabled) {
        item->setForeground(c, ToQ(kDisabledRowColor));
        item->setFont(c, italic);
      }
    }
    item->setData(scName, kNameRole, Q(s.Name));
    // A disabled source's row lacks the editable flag, so Qt's own triggers can't open an editor
    // on it.
    if (s.Enabled) item->setFlags(item->flags() | Qt::ItemIsEditable);
  }
  FQuillTree->setSortingEnabled(true);
  // The selection is restored by name. A source that was deleted or renamed is not found under its
  // old name and leaves no row selected; callers that know the new name select it themselves.
  if (!keep.empty()) SelectSource(keep);
  // Called directly, so the buttons are also right when no row could be selected again.
  UpdateActions();
}

void TfrmMain::RepaintSourceList() { RebuildSourceList(); }

bool TfrmMain::SelectSource(const std::string& Name) {
  for (int i = 0; i < FQuillTree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = FQuillTree->topLevelItem(i);
    if (item->data(scName, kNameRole).toString().toStdString() == Name) {
      // The current cell becomes the name cell, whatever column was current before. StartEdit
      // moves it on when another column is wanted.
      FQuillTree->setCurrentItem(item, scName);
      item->setSelected(true);
      return true;
    }
  }
  return false;
}

std::string TfrmMain::SelectedSource() const {
  QList<QTreeWidgetItem*> sel = FQuillTree->selectedItems();
  return sel.isEmpty() ? std::string() : sel.front()->data(scName, kNameRole).toString().toStdString();
}

// The pointer leads into the row item and is good only until the next RebuildSourceList. Null
// means no row is selected, which SourceActions also has to accept, as UpdateActions passes it on.
const TSourceInfo* TfrmMain::Selected() const {
  QList<QTreeWidgetItem*> sel = FQuillTree->selectedItems();
  return sel.isEmpty() ? nullptr : &static_cast<TSourceItem*>(sel.front())->FInfo;
}

void TfrmMain::UpdateActions() {
  const TSourceActions a = SourceActions(Selected());
  FDelete->setEnabled(a.Delete);
  FDeleteAction->setEnabled(a.Delete);
  // Saving one source's configuration is offered exactly when deleting it is.
  FSaveSourceAction->setEnabled(a.Delete);
  FConfigure->setEnabled(a.Configure);
  FBrowse->setEnabled(a.Browse);
  FRuntime->setVisible(a.RuntimeVisible);
  FRuntime->SetCaption(Q(a.RuntimeCaption));
  // Without a current cell the column is -1, which matches neither editable column, so Edit stays
  // disabled.
  const int column = FQuillTree->currentIndex().isValid() ? FQuillTree->currentIndex().column() : -1;
  FEditAction->setEnabled(a.EditName && (column == scName || column == scDescription));
  AboutToShowListMenu();
}

void TfrmMain::AboutToShowListMenu() {
  const TSourceActions a = SourceActions(Selected());
  FDisableAction->setEnabled(Selected() != nullptr);
  FDisableAction->setChecked(a.DisableChecked);
  FBrowseAction->setEnabled(a.Browse);
  FConfigureAction->setEnabled(a.Configure);
}

// A type of -1 is a cancel, and an empty name from the host means there is no new source to show.
// Otherwise the new row is selected and its name opened for editing straight away. The save below
// does not wait for that edit; EndEdit saves again when it finishes.
void TfrmMain::AddSource() {
  const int type = RunAddDialog(*FAddDialog);
  if (type >= 0) {
    const std::string name = FHost.AddSource(type);
    if (!name.empty()) {
      RebuildSourceList();
      SelectSource(name);
      StartEdit(name, scName);
    }
  }
  FHost.SaveConfiguration();
}

void TfrmMain::ConfigureSource(bool DoubleClick) {
  const TSourceInfo* s = Selected();
  if (!s || !s->Enabled) return;
  // Copied because the configuring call may lead to a rebuild that frees the row s points into.
  const std::string name = s->Name;
  // A double click prefers the runtime form and leaves the configuration alone. The button and the
  // menu pass false and always configure.
  if (DoubleClick && s->HasRuntimeForm) {
    FHost.ShowRuntime(name);
    return;
  }
  FHost.ConfigureSource(name);
  FHost.SaveConfiguration();
  RebuildSourceList();
}

void TfrmMain::ShowRuntime() {
  const TSourceInfo* s = Selected();
  if (s && s->Enabled && s->HasRuntimeForm) FHost.ShowRuntime(s->Name);
}

void TfrmMain::DeleteSelected() {
  const std::string name = SelectedSource();
  // With nothing selected the name is empty and no question is asked.
  if (name.empty() || !AskYesNo(kDeleteQuestion)) return;
  FHost.DeleteSource(name);
  RebuildSourceList();
  FHost.SaveConfiguration();
  UpdateActions();
}

// Asks no confirmation, unlike DeleteSelected, and works on the given name whatever row is
// selected.
void TfrmMain::DeleteSourceRequest(const std::string& Name) {
  // A browse dialog on this source closes first; its events find the source gone.
  if (FBrowseDialog && FBrowseQuill == Name) FBrowseDialog->reject();
  FHost.DeleteSource(Name);
  RebuildSourceList();
  FHost.SaveConfiguration();
  UpdateActions();
}

void TfrmMain::ToggleDisable() {
  const TSourceInfo* s = Selected();
  if (!s) return;
  const std::string name = s->Name;
  // Only disabling closes an open browse dialog, and only one that shows this very source.
  if (s->Enabled && FBrowseDialog && FBrowseQuill == name) FBrowseDialog->reject();
  // The new state is worked out from s before the call starts, and s is not used after it. An
  // enabled source passes false, a disabled one true.
  FHost.SetSourceEnabled(name, !s->Enabled);
  RebuildSourceList();
  FHost.SaveConfiguration();
}

// Runs while the browse dialog is open. The table list is fetched again each time, so the choice
// made by TableToShow and the list given to the dialog come from the same moment.
void TfrmMain::RefreshBrowse(TSelectQuillanFieldDialog& Dialog, const std::string& Table) {
  // The name is set just for the time the dialog runs; empty means there is no source to ask.
  if (FBrowseQuill.empty()) return;
  const std::vector<std::string> tables = FHost.GetTables(FBrowseQuill);
  foundation::TXMLUnicode doc;
  FHost.BrowseDocument(FBrowseQuill, TableToShow(tables, Table), doc);
  Dialog.SetData(doc, tables);
}

void TfrmMain::BrowseSelected() {
  const TSourceInfo* s = Selected();
  if (!s || !s->Enabled) return;
  // Copied because a client's request can rebuild the list while the dialog is running.
  const std::string name = s->Name;
  const std::vector<std::string> tables = FHost.GetTables(name);
  foundation::TXMLUnicode doc;
  // Starts with the first table; a source without tables is asked with an empty name.
  FHost.BrowseDocument(name, tables.empty() ? std::string() : tables.front(), doc);
  TSelectQuillanFieldDialog dialog(this);
  // The dialog lives on the stack. Pointer and name are published before it runs, so
  // DeleteSourceRequest and ToggleDisable can close it, and must be cleared before this method
  // returns or they would use a dead dialog.
  FBrowseDialog = &dialog;
  FBrowseQuill = name;
  dialog.SetQuillName(name);
  dialog.SetData(doc, tables);
  // One handler serves both events: picking a table and refreshing each reload the document for
  // the table passed in.
  dialog.OnTableChanged = dialog.OnRefresh = [this](TSelectQuillanFieldDialog& d, const std::string& t) {
    RefreshBrowse(d, t);
  };
  RunBrowseDialog(dialog);
  FBrowseQuill.clear();
  FBrowseDialog = nullptr;
}

void TfrmMain::Preferences() {
  // Inside this class the bare name means the method, so server:: is needed to reach the settings.
  // The port is kept because the dialog writes to this same object.
  const std::int32_t port = server::Preferences().PortNum;
  // Batch processing rests while the dialog is open, since the dialog edits the batch list in
  // place. It is started again after a cancel too.
  FHost.StopBatch();
  const bool ok = ExecutePreferencesDialog(server::Preferences(), FHost, this);
  FHost.StartBatch();
  // The protocol server restarts only for an accepted, different port: going from 5000 to 5001
  // restarts it, accepting 5000 again does not.
  if (ok && server::Preferences().PortNum != port) {
    FHost.RestartProtocolServer();
    UpdateCaption();
  }
}

void TfrmMain::LoadConfiguration(bool Append) {
  const std::string file = AskFileName(false, {});
  if (file.empty()) return;
  FHost.ReadConfiguration(file, Append);
  RebuildSourceList();
  FHost.SaveConfiguration();
}

void TfrmMain::SaveConfigurationAs() {
  const std::string file = AskFileName(true, {});
  // The empty second argument names no source; SaveSourceConfiguration passes one to the same
  // call.
  if (!file.empty()) FHost.WriteConfiguration(file, {});
}

void TfrmMain::SaveSourceConfiguration() {
  const std::string name = SelectedSource();
  if (name.empty()) return;
  // A source called Sales proposes Sales_Config as the file name.
  const std::string file = AskFileName(true, name + "_Config");
  if (!file.empty()) FHost.WriteConfiguration(file, name);
}

void TfrmMain::ShowLogWindow() {
  // Null until SetLogWindow has been called.
  if (!FLogWindow) return;
  FLogWindow->show();
  FLogWindow->raise();
  FLogWindow->activateWindow();
}

void TfrmMain::Exit() {
  // Set before Shutdown, so that a close event arriving during it is let through and not turned
  // into hiding.
  FShuttingDown = true;
  FHost.Shutdown();
}

// Looks the source up by name and does nothing if it has gone or the cell may not be edited. A
// deferred call after a refused edit can meet either case.
void TfrmMain::StartEdit(const std::string& Source, TSourceColumn Column) {
  if (!SelectSource(Source)) return;
  const TSourceInfo* s = Selected();
  if (!s || !CanEditCell(*s, Column)) return;
  QTreeWidgetItem* item = FQuillTree->currentItem();
  // SelectSource left the name cell current, so the wanted column is made current before its
  // editor opens.
  FQuillTree->setCurrentItem(item, Column);
  FQuillTree->editItem(item, Column);
}

bool TfrmMain::EndEdit(const std::string& Source, TSourceColumn Column, const std::string& Text) {
  if (Column == scName) {
    // The check runs against the host's present list and is told the source's own name. From here
    // on check.Name counts, not the raw text.
    const TNameCheck check = CheckNewName(Text, Source, FHost.Sources());
    if (!check.Ok) {
      ShowWarning(check.Warning);
      return false;
    }
    if (check.Name != Source) FHost.RenameSource(Source, check.Name);
    RebuildSourceList();
    // The rebuild looked for the old name, so after a rename the row has to be selected under the
    // new one.
    SelectSource(check.Name);
  } else if (Column == scDescription) {
    FHost.SetDescription(Source, Text);
    RebuildSourceList();
    SelectSource(Source);
  } else {
    // Other columns have nothing to store; true lets the editor close.
    return true;
  }
  FHost.SaveConfiguration();
  return true;
}

void TfrmMain::RestorePosition() {
  if (auto s = LoadWindowState(kMainWindowSection)) {
    // The normal geometry is set before maximising, so restoring the window later returns it to
    // this size. With no stored state the size from the constructor stays.
    setGeometry(s->Left, s->Top, s->Width, s->Height);
    if (s->Maximized) setWindowState(windowState() | Qt::WindowMaximized);
  }
}

void TfrmMain::SavePosition() {
  // A maximised window stores the size it would return to, with the maximised flag beside it. If a
  // window of 900 by 420 is maximised, 900 and 420 are saved. The plain geometry stands in when Qt
  // has no normal one.
  const QRect g = normalGeometry().isValid() ? normalGeometry() : geometry();
  SaveWindowState(kMainWindowSection, {g.x(), g.y(), g.width(), g.height(), isMaximized()});
}

void TfrmMain::closeEvent(QCloseEvent* Event) {
  if (FShuttingDown) {
    QMainWindow::closeEvent(Event);
    return;
  }
  // Closing hides to the tray; only Exit or a stop request ends the server. Without a
  // tray the window is minimised instead, so it can always be brought back.
  Event->ignore();
  // Saved here because hiding, not closing, is how the window normally leaves the screen.
  SavePosition();
  if (!FTray) {
    showMinimized();
    return;
  }
  hide();
  // The notice appears on the first hide of this window object only; later ones are silent.
  if (FFirstMinimize) {
    FFirstMinimize = false;
    FTray->showMessage(kTrayNoticeTitle, windowTitle() + "\r\n" + kTrayNoticeText, QSystemTrayIcon::Information,
                       10000);
  }
}

}  // namespace quillan::server::ui
