/*
 * Shows a source's browse document and turns the user's selection into a column and row, either
 * from two mirrored trees (names and values) or from a grid. SetData loads the model and rebuilds
 * the widgets, then SelectCurrent restores the earlier pick; later selections go through
 * ReadSelection into the model, and ShowPick displays the result. A table change or refresh goes
 * out through a callback, and the batch field dialog answers it with another SetData. Three flags
 * keep changes made by code from passing as user input: FFilling during a rebuild, FSyncing while
 * selections or positions are being set, FExpanding during bulk expansion.
 */
#include "server/ui/browse_dialog.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSplitter>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "controls/combo_box.h"
#include "controls/group_box.h"
#include "controls/vo_button.h"
#include "server/core/paste_buffer.h"
#include "server/ui/ui_style.h"
#include "server/ui/xml_clipboard.h"

namespace quillan::server::ui {

namespace {

// The item data slot that holds the address of an item's model node; FillTree writes it and NodeOf
// reads it. It lies above Qt::UserRole, clear of the roles Qt uses itself.
constexpr int kNodeRole = Qt::UserRole + 1;

controls::TvoButton* MakeButton(QWidget* Parent, const char* Caption, int Width = 80) {
  auto* b = new controls::TvoButton(Parent);
  b->SetCaption(Caption);
  b->setFixedSize(Width, 25);
  return b;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The item's path of child positions from the top level.
std::vector<int> PathOf(QTreeWidgetItem* Item) {
  std::vector<int> path;
  // Climbs from the item to its top-level ancestor and inserts each position at the front, so the
  // path reads from the top down: the second child of the first top item gives {0, 1}.
  for (QTreeWidgetItem* i = Item; i; i = i->parent())
    path.insert(path.begin(), i->parent() ? i->parent()->indexOfChild(i) : i->treeWidget()->indexOfTopLevelItem(i));
  return path;
}

// The reverse of PathOf, also usable on the other tree: {0, 1} leads to top item 0 and then its
// child 1. An empty path, or a position the tree does not have, gives null.
QTreeWidgetItem* ItemAt(QTreeWidget* Tree, const std::vector<int>& Path) {
  QTreeWidgetItem* item = nullptr;
  for (size_t k = 0; k < Path.size(); ++k) {
    item = k == 0 ? Tree->topLevelItem(Path[0]) : item->child(Path[k]);
    if (!item) return nullptr;
  }
  return item;
}

}  // namespace

// Builds the widgets once; SetData later only refills, shows or hides them.
TSelectQuillanFieldDialog::TSelectQuillanFieldDialog(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(kBrowseCaption);
  resize(742, 542);
  auto* outer = new QVBoxLayout(this);

  // Selection: column and row picked, the URL and the table box.
  auto* selection = new controls::TkzGroupBox(this);
  selection->SetCaption("Selection");
  FSelectionGroup = selection;
  auto* sel = new QVBoxLayout(selection);
  sel->setContentsMargins(8, 18, 8, 4);
  sel->setSpacing(2);
  auto* pickRow = new QHBoxLayout();
  FLblColumn = new QLabel(selection);
  FLblColumn->setObjectName("lblColumn");
  FLblRow = new QLabel(selection);
  FLblRow->setObjectName("lblRow");
  pickRow->addWidget(new QLabel("Column:", selection));
  pickRow->addWidget(FLblColumn, 3);
  pickRow->addWidget(new QLabel("Row:", selection));
  pickRow->addWidget(FLblRow, 1);
  sel->addLayout(pickRow);
  FUrlPanel = new QWidget(selection);
  auto* urlRow = new QHBoxLayout(FUrlPanel);
  urlRow->setContentsMargins(0, 0, 0, 0);
  urlRow->addWidget(new QLabel("URL:", FUrlPanel));
  FLblURL = new QLabel(FUrlPanel);
  FLblURL->setObjectName("lblURL");
  urlRow->addWidget(FLblURL, 1);
  sel->addWidget(FUrlPanel);
  FTablePanel = new QWidget(selection);
  auto* tableRow = new QHBoxLayout(FTablePanel);
  tableRow->setContentsMargins(0, 0, 0, 0);
  tableRow->addWidget(new QLabel("Table:", FTablePanel));
  FTables = new controls::TkzComboBox(FTablePanel);
  FTables->setObjectName("cbTables");
  // Without a completer a typed table name stays as typed instead of being completed to a listed
  // one.
  FTables->setCompleter(nullptr);
  FTables->setMaxVisibleItems(20);
  tableRow->addWidget(FTables, 1);
  sel->addWidget(FTablePanel);
  outer->addWidget(selection);

  // Data: toolbar and the two trees.
  auto* dataGroup = new controls::TkzGroupBox(this);
  dataGroup->SetCaption("Data");
  auto* data = new QVBoxLayout(dataGroup);
  data->setContentsMargins(6, 18, 6, 6);
  FToolbar = new QToolBar(dataGroup);
  FToolbar->addAction("Expand Selection", this, [this] { ExpandSelection(true); });
  FToolbar->addAction("Collapse Selection", this, [this] { ExpandSelection(false); });
  data->addWidget(FToolbar);
  auto* splitter = new QSplitter(Qt::Horizontal, dataGroup);
  FSplitter = splitter;
  FBrowseTree = new QTreeWidget(splitter);
  FBrowseTree->setObjectName("BrowseTree");
  FBrowseTree->setHeaderHidden(true);
  FDataTree = new QTreeWidget(splitter);
  FDataTree->setObjectName("DataTree");
  FDataTree->setHeaderHidden(true);
  for (QTreeWidget* t : {FBrowseTree, FDataTree}) {
    ApplyListLook(t);
    ApplyGreyHeader(t->header());
    t->setContextMenuPolicy(Qt::CustomContextMenu);
  }
  splitter->addWidget(FBrowseTree);
  splitter->addWidget(FDataTree);
  splitter->setSizes({217, 500});
  data->addWidget(splitter, 1);
  outer->addWidget(dataGroup, 1);

  auto* buttons = new QHBoxLayout();
  auto* refresh = MakeButton(this, "Refresh");
  refresh->OnClick = [this](QWidget*) { Refresh(); };
  FBtnSave = MakeButton(this, "Save");
  FBtnSave->OnClick = [this](QWidget*) { SaveBrowseDocument(); };
  // Stays hidden until a double-click with Ctrl, Shift and Alt held; see mouseDoubleClickEvent.
  FBtnSave->hide();
  auto* ok = MakeButton(this, "&OK");
  ok->SetDefault(true);
  ok->OnClick = [this](QWidget*) { accept(); };
  auto* cancel = MakeButton(this, "&Cancel");
  cancel->SetCancel(true);
  cancel->OnClick = [this](QWidget*) { reject(); };
  buttons->addWidget(refresh);
  buttons->addWidget(FBtnSave);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  outer->addLayout(buttons);

  // Pop-up menus.
  auto* browseMenu = new QMenu(this);
  browseMenu->addAction("Copy Column", this, [this] { CopyColumn(); });
  browseMenu->addAction("Copy Row", this, [this] { CopyRow(); });
  browseMenu->addAction("Copy Path", this, [this] { CopyPath(); });
  auto* dataMenu = new QMenu(this);
  dataMenu->addAction("Copy", this, [this] { CopyValue(); });
  // A scroll area reports this point in viewport coordinates, so it is mapped through the viewport
  // rather than the tree, whose origin can differ by the frame and header.
  connect(FBrowseTree, &QWidget::customContextMenuRequested, this,
          [this, browseMenu](const QPoint& p) { browseMenu->popup(FBrowseTree->viewport()->mapToGlobal(p)); });
  connect(FDataTree, &QWidget::customContextMenuRequested, this,
          [this, dataMenu](const QPoint& p) { dataMenu->popup(FDataTree->viewport()->mapToGlobal(p)); });

  // Table box: an item picked, or Enter with typed text.
  connect(FTables, qOverload<int>(&QComboBox::activated), this, [this](int index) {
    if (!FFilling) TableChosen(FTables->itemText(index).toStdString());
  });
  // The line edit inside the box receives the typing, so the filter for Enter has to sit there and
  // not on the box.
  FTables->lineEdit()->installEventFilter(this);

  // The two trees mirror each other in tree mode.
  for (QTreeWidget* t : {FBrowseTree, FDataTree}) {
    connect(t, &QTreeWidget::itemSelectionChanged, this, [this, t] {
      if (FSyncing || FFilling) return;
      // Mirroring comes before reading: ReadSelection looks only at the browse tree in tree mode,
      // so a click in the data tree must reach that one first.
      if (FModel.RepMode() == TBrowseModel::kTreeMode) Mirror(t);
      ReadSelection();
    });
    connect(t, &QTreeWidget::itemExpanded, this, [this, t](QTreeWidgetItem*) {
      // Mirror walks the whole tree, so during bulk expansion it is held back here instead of
      // running once for each item.
      if (!FSyncing && !FExpanding && !FFilling) Mirror(t);
    });
    connect(t, &QTreeWidget::itemCollapsed, this, [this, t](QTreeWidgetItem* item) {
      if (FFilling) return;
      // This test stands before the FExpanding check, so it also holds for Collapse Selection:
      // with the first top node selected, the levels beneath it close and the node itself is
      // opened again.
      if (!item->parent() && t->indexOfTopLevelItem(item) == 0) {  // the first top node stays open
        item->setExpanded(true);
        return;
      }
      if (!FSyncing && !FExpanding) Mirror(t);
    });
    connect(t->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, t](int value) {
      if (FModel.RepMode() != TBrowseModel::kTreeMode || FSyncing) return;
      // Moving the other bar raises its own valueChanged; the flag stops that handler from setting
      // this bar in return.
      FSyncing = true;
      (t == FBrowseTree ? FDataTree : FBrowseTree)->verticalScrollBar()->setValue(value);
      FSyncing = false;
    });
  }
  // In grid mode the pick follows the current cell, so a change of the current item is read as
  // well as a change of the selection.
  connect(FDataTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem*, QTreeWidgetItem*) {
    if (!FFilling && FModel.RepMode() == TBrowseModel::kGridMode) ReadSelection();
  });
  connect(FDataTree->header(), &QHeaderView::sectionResized, this, [this](int index, int, int size) {
    if (FFilling || FModel.RepMode() != TBrowseModel::kGridMode || index < 0) return;
    // Grows the list with zeros, which FillGrid takes as no remembered width. If column 3 is the
    // first one resized, the list becomes {0, 0, 0, size}.
    if (static_cast<size_t>(index) >= FColumnWidths.size()) FColumnWidths.resize(static_cast<size_t>(index) + 1, 0);
    FColumnWidths[static_cast<size_t>(index)] = size;
  });
  ShowPick();
}

TSelectQuillanFieldDialog::~TSelectQuillanFieldDialog() = default;

QWidget* TSelectQuillanFieldDialog::SaveButton() const { return FBtnSave; }

// Reads the box's text rather than its index, since a typed name need not be in the list.
std::string TSelectQuillanFieldDialog::Table() const { return FTables->currentText().toStdString(); }

void TSelectQuillanFieldDialog::SetData(const foundation::TXMLUnicode& Doc, const std::vector<std::string>& Tables) {
  // Held until the trees match the new model. Before they are cleared, the items still carry node
  // addresses from the previous data, and a selection handler running then could pass one to the
  // model.
  FFilling = true;
  FXML.Clear();
  // The model is loaded from the dialog's own FXML, not from Doc, which in the batch field
  // dialog's Reload is a local variable that ends with the call. SaveBrowseDocument writes FXML
  // too.
  FXML.Assign(&Doc);
  FModel.SetData(FXML, Tables);

  FTables->clear();
  for (const auto& t : Tables) FTables->addItem(Q(t));
  // A table name that is not in the list is still shown, as edit text, so Table() returns it for
  // the next refresh.
  const int found = FTables->findText(Q(FModel.TableName()), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (found >= 0)
    FTables->setCurrentIndex(found);
  else
    FTables->setEditText(Q(FModel.TableName()));

  FTablePanel->setVisible(FModel.ShowTablePanel());
  FUrlPanel->setVisible(FModel.ShowURLPanel());
  FLblURL->setText(Q(FModel.URL()));
  FSelectionGroup->setFixedHeight(FModel.SelectionGroupHeight());

  // Dropped before the trees are cleared, because clearing deletes the item it points to.
  FCurrent = nullptr;
  FBrowseTree->clear();
  FDataTree->clear();
  FDataTree->setColumnCount(1);
  // With no tables both trees stay empty.
  if (!Tables.empty()) {
    if (FModel.RepMode() == TBrowseModel::kGridMode)
      FillGrid();
    else
      FillTree();
  }
  FFilling = false;
  // Has to follow the fill, as the pick is found by its position among the new items.
  SelectCurrent();
}

// Undoes the grid's look first, since the same data tree serves both modes, then builds both trees
// level by level from one work list, names on the left and values on the right.
void TSelectQuillanFieldDialog::FillTree() {
  FToolbar->show();
  FBrowseTree->show();
  FDataTree->setHeaderHidden(true);
  FDataTree->header()->setStretchLastSection(true);
  FDataTree->setSelectionBehavior(QAbstractItemView::SelectRows);
  FDataTree->setStyleSheet({});
  FDataTree->setRootIsDecorated(true);
  // Both trees get the same structure; items carry their node.
  std::vector<std::tuple<const TBrowseNode*, QTreeWidgetItem*, QTreeWidgetItem*>> work;
  for (const auto& top : FModel.TopLevel()) {
    auto* b = new QTreeWidgetItem(FBrowseTree, QStringList{Q(top->Name)});
    auto* d = new QTreeWidgetItem(FDataTree, QStringList{Q(top->Value)});
    work.emplace_back(top.get(), b, d);
  }
  // The list grows while it is walked, so an index is used and the size is read again on each
  // turn. A top node A with children B and C gives A, then A, B, C.
  for (size_t k = 0; k < work.size(); ++k) {
    // The tuple is copied out on purpose: emplace_back below can move the list's storage, and a
    // reference into it would then dangle.
    auto [node, b, d] = work[k];
    // Only the address is stored, so it is good for as long as the model keeps the node; SetData
    // clears the items when it loads new data.
    QVariant v = QVariant::fromValue(reinterpret_cast<quintptr>(node));
    b->setData(0, kNodeRole, v);
    d->setData(0, kNodeRole, v);
    b->setIcon(0, style()->standardIcon(node->IsAttribute ? QStyle::SP_FileIcon : QStyle::SP_DirIcon));
    for (const auto& c : node->Children) {
      auto* cb = new QTreeWidgetItem(b, QStringList{Q(c->Name)});
      auto* cd = new QTreeWidgetItem(d, QStringList{Q(c->Value)});
      work.emplace_back(c.get(), cb, cd);
    }
  }
  // Both trees are opened in full and so already agree; no Mirror is needed afterwards.
  FExpanding = true;
  FBrowseTree->expandAll();
  FDataTree->expandAll();
  FExpanding = false;
}

// Uses the data tree as a table of top-level items without children. Column 0 holds the row
// number, so the model's first heading is tree column 1.
void TSelectQuillanFieldDialog::FillGrid() {
  FToolbar->hide();
  FBrowseTree->hide();
  FDataTree->setRootIsDecorated(false);
  FDataTree->setHeaderHidden(false);
  FDataTree->header()->setStretchLastSection(false);
  FDataTree->setSelectionBehavior(QAbstractItemView::SelectItems);
  FDataTree->setStyleSheet("QTreeView::item { border-right: 1px solid #D6D6D6; }");
  const auto& headings = FModel.Headings();
  QStringList titles{"#"};
  for (const auto& h : headings) titles << Q(h);
  FDataTree->setColumnCount(titles.size());
  FDataTree->setHeaderLabels(titles);
  for (int c = 0; c < titles.size(); ++c) {
    const size_t i = static_cast<size_t>(c);
    // A remembered width above 0 wins; otherwise the number column gets 30 and the others 100.
    // With FColumnWidths {0, 150}, columns 0, 1 and 2 become 30, 150 and 100 wide.
    const int width = i < FColumnWidths.size() && FColumnWidths[i] > 0 ? FColumnWidths[i] : (c == 0 ? 30 : 100);
    FDataTree->setColumnWidth(c, width);
    FDataTree->headerItem()->setTextAlignment(c, Qt::AlignCenter);
  }
  int r = 0;
  for (const auto& row : FModel.Rows()) {
    QStringList cells{QString::number(++r)};
    // Short rows are filled up with empty cells, and cells beyond the headings are left out.
    for (size_t c = 0; c < headings.size(); ++c) cells << (c < row.size() ? Q(row[c]) : QString());
    auto* item = new QTreeWidgetItem(FDataTree, cells);
    for (int c = 0; c < cells.size(); ++c) item->setTextAlignment(c, Qt::AlignCenter);
  }
}

// Gives null for a null item and also for one without stored node data, whose value reads as 0.
const TBrowseNode* TSelectQuillanFieldDialog::NodeOf(QTreeWidgetItem* Item) {
  return Item ? reinterpret_cast<const TBrowseNode*>(Item->data(0, kNodeRole).value<quintptr>()) : nullptr;
}

// Relies on FillTree giving both trees the same shape, so that one path of positions fits either.
QTreeWidgetItem* TSelectQuillanFieldDialog::Twin(QTreeWidgetItem* Item, QTreeWidget* Other) const {
  return Item ? ItemAt(Other, PathOf(Item)) : nullptr;
}

void TSelectQuillanFieldDialog::Mirror(QTreeWidget* From) {
  QTreeWidget* to = From == FBrowseTree ? FDataTree : FBrowseTree;
  // Keeps the other tree's signals from being mirrored back while it is changed here.
  FSyncing = true;
  // Expansion of every item, then the selection and the scroll position.
  std::vector<QTreeWidgetItem*> work;
  for (int i = 0; i < From->topLevelItemCount(); ++i) work.push_back(From->topLevelItem(i));
  while (!work.empty()) {
    QTreeWidgetItem* item = work.back();
    work.pop_back();
    if (QTreeWidgetItem* twin = Twin(item, to)) twin->setExpanded(item->isExpanded());
    for (int i = 0; i < item->childCount(); ++i) work.push_back(item->child(i));
  }
  // Taken from the source tree, then looked up in the other one; with nothing selected, the other
  // tree's selection is only cleared.
  QTreeWidgetItem* selected = From->selectedItems().isEmpty() ? nullptr : From->selectedItems().front();
  QTreeWidgetItem* twin = Twin(selected, to);
  to->clearSelection();
  if (twin) {
    to->setCurrentItem(twin);
    twin->setSelected(true);
  }
  // Set last, because expanding items and setting the current item can both move the view.
  to->verticalScrollBar()->setValue(From->verticalScrollBar()->value());
  FSyncing = false;
}

// Passes the user's selection to the model. With nothing current or selected it returns early and
// the earlier pick stands.
void TSelectQuillanFieldDialog::ReadSelection() {
  if (FModel.RepMode() == TBrowseModel::kGridMode) {
    QTreeWidgetItem* item = FDataTree->currentItem();
    if (!item) return;
    // The model counts rows from 1 and data columns from 1, with 0 for the number column: the
    // third row under the second heading gives PickCell(3, 2).
    FModel.PickCell(FDataTree->indexOfTopLevelItem(item) + 1, FDataTree->currentColumn());
  } else {
    QList<QTreeWidgetItem*> sel = FBrowseTree->selectedItems();
    if (sel.isEmpty()) return;
    FCurrent = sel.front();
    FModel.PickNode(NodeOf(FCurrent));
  }
  ShowPick();
}

// Colour and texts all come from the model, so callers run this after changing the pick.
void TSelectQuillanFieldDialog::ShowPick() {
  const QString color = ToQ(FModel.PickColor()).name();
  for (QLabel* l : {FLblColumn, FLblRow}) l->setStyleSheet("color: " + color + ";");
  FLblColumn->setText(Q(FModel.Column()));
  FLblRow->setText(Q(FModel.RowText()));
}

// Finds the model's current pick among the new items and selects it, with FSyncing set so that the
// itemSelectionChanged handlers ignore these steps.
void TSelectQuillanFieldDialog::SelectCurrent() {
  FSyncing = true;
  FBrowseTree->clearSelection();
  FDataTree->clearSelection();
  FCurrent = nullptr;
  if (FModel.RepMode() == TBrowseModel::kGridMode) {
    // These starting values stand for not found. A found row counts from 1, so row 3 is top-level
    // item 2.
    int row = 0, column = -1;
    FModel.FindCurrentCell(row, column);
    if (row >= 1) {
      QTreeWidgetItem* item = FDataTree->topLevelItem(row - 1);
      if (item) {
        FDataTree->setCurrentItem(item, column >= 0 ? column : 0);
        item->setSelected(true);
        FCurrent = item;
        if (column >= 1) FModel.PickCell(row, column);
      }
    }
  } else if (const TBrowseNode* node = FModel.FindCurrentNode()) {
    // The node's twin item: walk down by the nodes' positions.
    std::vector<int> path;
    for (const TBrowseNode* n = node; n; n = n->Parent) {
      if (n->Parent) {
        path.insert(path.begin(), n->Row());
      } else {
        // A top node has no parent to count its position under, so it is looked up by address
        // among the model's top nodes.
        int top = 0;
        for (size_t i = 0; i < FModel.TopLevel().size(); ++i)
          if (FModel.TopLevel()[i].get() == n) top = static_cast<int>(i);
        path.insert(path.begin(), top);
      }
    }
    FCurrent = ItemAt(FBrowseTree, path);
    // The pick is read back from the node, in its plain form ("b<2>" for "\\b<2>").
    FModel.PickNode(node);
    if (FCurrent) {
      FBrowseTree->setCurrentItem(FCurrent);
      FCurrent->setSelected(true);
      // Selected here by the same path, since FSyncing keeps the handlers from mirroring it.
      if (QTreeWidgetItem* twin = ItemAt(FDataTree, path)) {
        FDataTree->setCurrentItem(twin);
        twin->setSelected(true);
      }
    }
  }
  FSyncing = false;
  ShowPick();
}

bool TSelectQuillanFieldDialog::Execute() { return exec() == QDialog::Accepted; }

// The pick is usually set before the dialog is shown, when the tree does not yet have its final
// size, so centring waits until here. The data tree follows through the scroll bar handler.
void TSelectQuillanFieldDialog::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (FCurrent && FModel.RepMode() == TBrowseModel::kTreeMode)
    FBrowseTree->scrollToItem(FCurrent, QAbstractItemView::PositionAtCenter);
}

bool TSelectQuillanFieldDialog::eventFilter(QObject* Watched, QEvent* Event) {
  // Enter in the table box names a table; the key goes no further (not to OK).
  if (Watched == FTables->lineEdit() && Event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(Event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (!FFilling) TableChosen(FTables->currentText().toStdString());
      return true;
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

void TSelectQuillanFieldDialog::mouseDoubleClickEvent(QMouseEvent* Event) {
  const auto all = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier;
  // All three modifiers must be held together; Ctrl and Shift alone do not show the button. Only
  // double-clicks that the child widgets leave unhandled arrive here.
  if ((Event->modifiers() & all) == all) FBtnSave->show();
  QDialog::mouseDoubleClickEvent(Event);
}

void TSelectQuillanFieldDialog::CopyColumn() { CopyTextToClipboard(FModel.Column()); }
void TSelectQuillanFieldDialog::CopyRow() { CopyTextToClipboard(FModel.RowText()); }
void TSelectQuillanFieldDialog::CopyValue() { CopyTextToClipboard(FModel.DataValue()); }

// Puts the source name, column, row and table into one paste buffer document and returns what the
// clipboard copy reports. Column and row come from the model, the table from the box.
bool TSelectQuillanFieldDialog::CopyPath() {
  auto doc = NewPasteBuffer("quillansink");
  doc->WriteElement("link", FQuillName);
  doc->WriteElement("col", FModel.Column());
  doc->WriteElement("row", FModel.RowText());
  doc->WriteElement("table", Table());
  return CopyPasteBuffer(std::move(doc));
}

// Starts from the browse tree's selection, which Mirror keeps in step with the data tree's, and
// covers the node with everything beneath it. FExpanding holds back the mirroring for each item,
// so a single Mirror at the end brings the data tree in line.
void TSelectQuillanFieldDialog::ExpandSelection(bool Expand) {
  QList<QTreeWidgetItem*> sel = FBrowseTree->selectedItems();
  if (sel.isEmpty()) return;
  FExpanding = true;
  std::vector<QTreeWidgetItem*> work{sel.front()};
  while (!work.empty()) {
    QTreeWidgetItem* item = work.back();
    work.pop_back();
    item->setExpanded(Expand);
    for (int i = 0; i < item->childCount(); ++i) work.push_back(item->child(i));
  }
  FExpanding = false;
  Mirror(FBrowseTree);
}

// Asks the owner to fetch the table named in the box again; without a handler nothing happens.
void TSelectQuillanFieldDialog::Refresh() {
  if (OnRefresh) OnRefresh(*this, Table());
}

// Shared by a picked item and a typed name confirmed with Enter; the owner's handler does the
// loading.
void TSelectQuillanFieldDialog::TableChosen(const std::string& Name) {
  if (OnTableChanged) OnTableChanged(*this, Name);
}

// Writes the document last given to SetData and returns whether that worked; the user's pick is
// not part of it.
bool TSelectQuillanFieldDialog::SaveBrowseDocument(const std::string& FileName) { return FXML.SaveToFile(FileName); }

}  // namespace quillan::server::ui
