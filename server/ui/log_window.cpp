/*
 * Shows log messages in a table window and lets other threads add to it. LogWindowAddMessage finds
 * the current window through a pointer guarded by a mutex and queues the message to the window's
 * thread, where the model appends it and the view scrolls to it. The constructor registers the
 * window and the destructor withdraws it under the same mutex. The pop-up menu saves, clears or
 * copies from the list held by the model.
 */
#include "server/ui/log_window.h"

#include <QAbstractTableModel>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QTreeView>
#include <QVBoxLayout>

#include <mutex>

#include "controls/group_box.h"
#include "server/ui/ui_style.h"
#include "server/ui/xml_clipboard.h"
#include "server/ui_logic/window_states.h"

namespace quillan::server::ui {

// Flat table model over the message list. Changes to List go through Append and Clear, which tell
// the view about them; changing List directly would leave the view with stale rows.
class TLogModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;
  TLogMessageList List;

  int rowCount(const QModelIndex& parent) const override {
    // A valid parent is a row, and rows have no children; returning the count there would make the
    // tree view nest the list inside each row.
    return parent.isValid() ? 0 : static_cast<int>(List.Count());
  }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 4; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const size_t row = static_cast<size_t>(index.row());
    if (role == Qt::DisplayRole)
      return QString::fromStdString(List.CellText(row, static_cast<TLogMessageList::TColumn>(index.column())));
    if (role == Qt::ForegroundRole) return ToQ(List.Item(row).IsError ? kLogErrorColor : kLogTextColor);
    if (role == Qt::BackgroundRole) return ToQ(kLogRowColor);
    return {};
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    // The order must match TLogMessageList::TColumn, because data() casts the column number
    // straight to that type.
    static const char* titles[] = {"Timestamp", "Type", "Name", "Message"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
      return QString::fromLatin1(titles[section]);
    return {};
  }
  void Append(TMsg Msg) {
    int n = static_cast<int>(List.Count());
    // A full list loses its oldest row first, as a removal of its own, because Qt needs each
    // change announced separately. With a limit of 3, row 0 goes, n drops from 3 to 2 and the new
    // message becomes row 2.
    if (List.Count() >= TLogMessageList::kMaxMessages) {
      beginRemoveRows({}, 0, 0);
      List.DropOldest();
      endRemoveRows();
      --n;
    }
    beginInsertRows({}, n, n);
    List.Append(std::move(Msg));
    endInsertRows();
  }
  void Clear() {
    beginResetModel();
    List.Clear();
    endResetModel();
  }
};

namespace {
// Guards gLogWindow, which is written by the window's constructor and destructor and read by the
// threads that log.
std::mutex gLogWindowLock;
TfrmLogWindow* gLogWindow = nullptr;
}  // namespace

TfrmLogWindow::TfrmLogWindow(QWidget* Parent) : QWidget(Parent, Qt::Window) {
  setWindowTitle("Log Window");
  resize(662, 282);
  auto* group = new controls::TkzGroupBox(this);
  group->SetCaption("Messages");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  outer->addWidget(group);
  auto* inner = new QVBoxLayout(group);
  inner->setContentsMargins(6, 20, 6, 6);
  FModel = new TLogModel(this);
  FLogTree = new QTreeView(group);
  FLogTree->setObjectName("LogTree");
  FLogTree->setModel(FModel);
  FLogTree->setRootIsDecorated(false);
  // Spares the view from measuring every row, which holds because the style sheet below fixes the
  // item height at 20px.
  FLogTree->setUniformRowHeights(true);
  FLogTree->setSelectionBehavior(QAbstractItemView::SelectRows);
  FLogTree->setSelectionMode(QAbstractItemView::SingleSelection);
  FLogTree->setStyleSheet("QTreeView::item { height: 20px; border-bottom: 1px solid #D6D6D6; }");
  for (auto [col, width] : {std::pair{0, 100}, {1, 100}, {2, 80}, {3, 352}}) FLogTree->setColumnWidth(col, width);
  ApplyGreyHeader(FLogTree->header());
  ApplyListLook(FLogTree);
  inner->addWidget(FLogTree);

  FPopup = new QMenu(this);
  FPopup->addAction("Save Log To Disk...", this, [this] { SaveLog(); });
  FPopup->addAction("Clear Log Window", this, [this] { ClearLog(); });
  FPopup->addAction("Copy Log", this, [this] { CopyLog(); });
  FLogTree->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FLogTree, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { FPopup->popup(FLogTree->viewport()->mapToGlobal(p)); });

  // Without a saved state the size of 662 by 282 set above stays.
  if (auto s = LoadWindowState(kLogWindowSection)) setGeometry(s->Left, s->Top, s->Width, s->Height);

  // Registered last, so a logging thread can find the window only once its model and view exist.
  std::lock_guard lock(gLogWindowLock);
  gLogWindow = this;
}

TfrmLogWindow::~TfrmLogWindow() {
  {
    std::lock_guard lock(gLogWindowLock);
    // If a newer window has registered since, its entry is left in place.
    if (gLogWindow == this) gLogWindow = nullptr;
  }
  SavePosition();
}

void TfrmLogWindow::Append(TMsg Msg) {
  FModel->Append(std::move(Msg));
  // The newest message is the last row; the count check avoids asking for row -1.
  if (FModel->rowCount({}) > 0) FLogTree->scrollTo(FModel->index(FModel->rowCount({}) - 1, 0));
}

// Refers to the model's own list, so the contents change with later messages and the reference
// ends with the window.
const TLogMessageList& TfrmLogWindow::Messages() const { return FModel->List; }

void TfrmLogWindow::SaveLog(const QString& FileName) {
  QString file = FileName;
  // An empty name asks the user for a file; cancelling writes nothing.
  if (file.isEmpty()) {
    QFileDialog dlg(this, QString(), "QuillanLog.txt", "Text files (*.txt)");
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix("txt");
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
    file = dlg.selectedFiles().front();
  }
  FModel->List.SaveToFile(file.toStdString());  // failures are ignored
}

void TfrmLogWindow::ClearLog() { FModel->Clear(); }

void TfrmLogWindow::CopyLog() {
  const QModelIndex current = FLogTree->selectionModel()->currentIndex();
  // The current row can outlive its selection, so both are checked; with no selected row the
  // clipboard stays as it was.
  if (!current.isValid() || !FLogTree->selectionModel()->isRowSelected(current.row(), {})) return;
  CopyTextToClipboard(FModel->List.CopyLine(static_cast<size_t>(current.row())));
}

void TfrmLogWindow::closeEvent(QCloseEvent* Event) {
  // Saved here as well as in the destructor, so the position is kept whether the window is closed
  // or destroyed without closing.
  SavePosition();
  QWidget::closeEvent(Event);
}

void TfrmLogWindow::SavePosition() {
  // geometry() leaves out the window frame just as setGeometry() in the constructor does, so the
  // window doesn't shift by the frame's size with each restart.
  const QRect g = geometry();
  SaveWindowState(kLogWindowSection, {g.x(), g.y(), g.width(), g.height(), isMaximized()});
}

void LogWindowAddMessage(std::chrono::system_clock::time_point TimeStamp, bool IsError, const std::string& Plugin,
                         const std::string& Name, const std::string& Msg) {
  // Held until the call is queued: the destructor needs the same lock to withdraw the window, so
  // it can't finish destroying it in between. With no window the message is dropped.
  std::lock_guard lock(gLogWindowLock);
  if (!gLogWindow) return;
  // Name comes before Plugin here, the reverse of the parameters; both are strings, so a swap
  // would still compile. The copy is needed because the caller's strings may be gone when the
  // queued call runs.
  TMsg m{TimeStamp, Name, Plugin, IsError, Msg};
  // Queued to the window's thread; dropped by Qt when the window is gone before delivery.
  QMetaObject::invokeMethod(
      gLogWindow, [w = gLogWindow, m = std::move(m)]() mutable { w->Append(std::move(m)); }, Qt::QueuedConnection);
}

}  // namespace quillan::server::ui
