/*
 * Shows a folder of recorded files as rows and drives their replay. The folder text and the
 * slow-play box are the inputs: a reload hands both to FReplay and rebuilds the rows from its
 * Files(). FReplay holds the playing state, and between Start and Stop a 100 ms timer on the
 * window thread polls it for the elapsed time and the played flags. Row i stands for file i
 * throughout, so the rows must be rebuilt whenever the files are loaded again and must stay
 * unsorted.
 */
#include "plugins/NBAQuill/ui/playback_form.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "contract/ui/typed_grid.h"
#include "controls/check_box.h"
#include "controls/edit.h"
#include "controls/kz_button.h"

namespace quillan::plugins::nba::ui {

using contract::ui::MakeGrid;

namespace {

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

// Whole seconds, the rest cut off: 3725900 ms gives s = 3725, so 1 hour, 62 % 60 = 2 minutes and 5
// seconds, "01:02:05". Hours are not wrapped at 24.
QString HoursMinutesSeconds(std::int64_t Ms) {
  const std::int64_t s = Ms / 1000;
  return QString::asprintf("%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                           static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
}

}  // namespace

TfrmPlayback::TfrmPlayback(std::function<void(const std::string&)> OnMessage,
                           std::function<void(const std::string&)> OnFolderChange, QWidget* Owner,
                           foundation::TTickClock& Clock)
    : QDialog(Owner), FOnFolderChange(std::move(OnFolderChange)), FReplay(Clock) {
  setWindowTitle("Replay Game");
  resize(701, 388);
  // The callback is in place before the buttons are wired, so no replay can start without it.
  FReplay.SetOnMessage(std::move(OnMessage));
  auto* root = new QVBoxLayout(this);
  auto* top = new QGridLayout();
  edtFolder = new controls::TkzEdit(this);
  btnBrowse = new controls::TkzButton(this);
  btnBrowse->SetCaption("...");
  btnBrowse->setFixedSize(26, 21);
  top->addWidget(new QLabel("Replay Folder:", this), 0, 0);
  top->addWidget(edtFolder, 0, 1);
  top->addWidget(btnBrowse, 0, 2);
  lblTime = new QLabel("00:00", this);
  top->addWidget(new QLabel("Playback Time:", this), 1, 0);
  top->addWidget(lblTime, 1, 1);
  root->addLayout(top);
  auto* buttons = new QHBoxLayout();
  btnStart = new controls::TkzButton(this);
  btnStart->SetCaption("Start");
  btnStop = new controls::TkzButton(this);
  btnStop->SetCaption("Stop");
  btnReset = new controls::TkzButton(this);
  btnReset->SetCaption("Reset");
  chkSlowPlay = new controls::TkzCheckBox(this);
  chkSlowPlay->SetCaption("Slow play events");
  for (QWidget* w : std::initializer_list<QWidget*>{btnStart, btnStop, btnReset, chkSlowPlay}) buttons->addWidget(w);
  buttons->addStretch(1);
  root->addLayout(buttons);
  EventTree = MakeGrid(this, {"Timestamp", "Event Type", "Status", "Filename"});
  // UpdateView pairs rows and files by index; a header click that sorted the rows would put
  // "PLAYED" beside the wrong files.
  EventTree->setSortingEnabled(false);
  EventTree->setColumnWidth(0, 80);
  EventTree->setColumnWidth(1, 120);
  EventTree->setColumnWidth(2, 75);
  EventTree->setColumnWidth(3, 424);
  root->addWidget(EventTree, 1);

  btnBrowse->OnClick = [this](QWidget*) { BrowseFolder(); };
  QObject::connect(edtFolder, &QLineEdit::returnPressed, this, [this] { FolderChanged(); });
  btnStart->OnClick = [this](QWidget*) { Start(); };
  btnStop->OnClick = [this](QWidget*) { Stop(); };
  btnReset->OnClick = [this](QWidget*) { Reset(); };
  // A click or the space bar: the event times follow the box at once.
  chkSlowPlay->OnClick = [this](QWidget*) { LoadFiles(); };
  // Only created here: it ticks from Start to Stop, so an idle window does no polling.
  FViewTimer = new QTimer(this);
  FViewTimer->setInterval(100);
  QObject::connect(FViewTimer, &QTimer::timeout, this, [this] { UpdateView(); });
  UpdateButtons();
}

// The replay's thread calls OnMessage until it is stopped here.
TfrmPlayback::~TfrmPlayback() { FReplay.Stop(); }

// Setting the text from code does not emit returnPressed, so the list is loaded here directly and
// FOnFolderChange is not told of a folder that came from outside.
void TfrmPlayback::SetFolder(const std::string& Folder) {
  edtFolder->setText(Q(Folder));
  LoadFiles();
}

void TfrmPlayback::FolderChanged() {
  if (FOnFolderChange) FOnFolderChange(edtFolder->text().toStdString());
  LoadFiles();
}

void TfrmPlayback::BrowseFolder() {
  // The picker runs the window thread's loop, in which the status window, and this window
  // with it, may be freed: picker and window are watched, the picker is never on this stack.
  const QPointer<TfrmPlayback> self(this);
  QPointer<QFileDialog> picker = new QFileDialog(this, "Select Folder", edtFolder->text());
  picker->setFileMode(QFileDialog::Directory);
  picker->setOption(QFileDialog::ShowDirsOnly);
  // The order of the tests matters: exec comes first, and the picker may be gone when it returns,
  // so the pointer is tested before its files are read.
  const bool chosen = picker->exec() == QDialog::Accepted && picker && !picker->selectedFiles().isEmpty();
  const QString folder = chosen ? picker->selectedFiles().first() : QString();
  // If the picker went with its parent, the pointer is null and the delete does nothing.
  delete picker.data();
  // No member may be touched before this test, since the window itself may have been freed during
  // exec.
  if (!self) return;
  // The edit holds a folder with a closing slash: "/data/g1" becomes "/data/g1/", while "/" stays
  // as it is. Without a choice the text is left alone.
  if (!folder.isEmpty()) edtFolder->setText(folder.endsWith('/') ? folder : folder + '/');
  FolderChanged();
}

// Adds the rows in the order of Files(), which UpdateView relies on. The "PLAYED" cells come from
// the replay's flags, not from what the old rows showed.
void TfrmPlayback::LoadFiles() {
  FReplay.LoadFiles(edtFolder->text().toStdString(), chkSlowPlay->Checked());
  EventTree->clear();
  for (const TPlaybackFile& f : FReplay.Files()) {
    auto* item = new QTreeWidgetItem(EventTree);
    item->setText(0, QString::number(f.PlaybackTime));
    item->setText(1, Q(f.EventType));
    item->setText(2, f.Played ? "PLAYED" : "");
    item->setText(3, QFileInfo(Q(f.Filename)).fileName());
  }
}

void TfrmPlayback::Start() {
  FReplay.Start();
  FViewTimer->start();
  UpdateButtons();
  // Shows the state at once instead of after the first 100 ms tick.
  UpdateView();
}

void TfrmPlayback::Stop() {
  FReplay.Stop();
  FViewTimer->stop();
  UpdateButtons();
  // One last refresh by hand: with the timer stopped, files played since its last tick would
  // otherwise stay unmarked.
  UpdateView();
}

void TfrmPlayback::Reset() {
  FReplay.Reset();
  LoadFiles();
  lblTime->setText("00:00:00");
}

void TfrmPlayback::UpdateView() {
  lblTime->setText(HoursMinutesSeconds(FReplay.ElapsedMs()));
  const auto files = FReplay.Files();
  QTreeWidgetItem* last = nullptr;
  // Bounded by both counts, so a difference between rows and files cannot index past either.
  for (int i = 0; i < EventTree->topLevelItemCount() && i < static_cast<int>(files.size()); ++i) {
    auto* item = EventTree->topLevelItem(i);
    item->setText(2, files[i].Played ? "PLAYED" : "");
    if (files[i].Played) last = item;
  }
  // Moves the selection to the last played row. Once that row is selected nothing happens until a
  // later file is played, so the list is not centred again on each tick; a row the operator
  // selects meanwhile loses the selection at the next tick.
  if (last != nullptr && !last->isSelected()) {
    EventTree->setCurrentItem(last);
    EventTree->scrollToItem(last, QAbstractItemView::PositionAtCenter);
  }
}

void TfrmPlayback::UpdateButtons() {
  const bool running = FReplay.Running();
  btnStart->setEnabled(!running);
  btnStop->setEnabled(running);
}

}  // namespace quillan::plugins::nba::ui
