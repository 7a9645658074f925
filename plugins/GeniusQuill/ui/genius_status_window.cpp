/*
 * Shows the state, players and log of one connection and lets the user connect or choose a match.
 * Events reach OnEvent on the notifying thread and are posted to the window thread, where Refresh,
 * UpdateTabs and AddLog do the drawing. FBind guards the pointer to the connection: handlers hold
 * it shared while they use the connection, and Unbind takes it exclusively to clear the pointer.
 * The tables also need the connection's own lock, taken after FBind. The functions at the end run
 * the match selection and create, show and free the window for its source.
 */
#include "plugins/GeniusQuill/ui/genius_status_window.h"

#include <QApplication>
#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>
#include <mutex>

#include "contract/ui/typed_grid.h"
#include "controls/color_utils.h"
#include "controls/group_box.h"
#include "controls/kz_button.h"
#include "controls/memo.h"
#include "controls/paint_tools.h"
#include "plugins/DeviceKit/ui/device_groups.h"
#include "plugins/GeniusQuill/ui/genius_select_match.h"

namespace quillan::plugins::genius::ui {

namespace {

using contract::ui::TNodeData;
using contract::ui::vtNumber;
using contract::ui::vtString;

// The player rows: odd ones (from 0) in the window colour, the others in it lightened.
constexpr controls::TColor kPlayerRowColor = 10921638;

// Layout receives the new layout, which belongs to the returned box. Callers may cast it to
// QGridLayout only when they passed true for Grid.
controls::TkzGroupBox* Group(const QString& Caption, QWidget* Owner, QLayout*& Layout, bool Grid) {
  auto* g = new controls::TkzGroupBox(Owner);
  g->SetCaption(Caption);
  if (Grid)
    Layout = new QGridLayout(g);
  else
    Layout = new QVBoxLayout(g);
  Layout->setContentsMargins(8, 18, 8, 8);
  return g;
}

}  // namespace

// The Qt::Window flag makes this a window of its own even when it has an Owner.
TfrmGenius::TfrmGenius(TGeniusConnection& Connection, QWidget* Owner) : QWidget(Owner, Qt::Window), FGenius(&Connection) {
  setWindowTitle("Genius Live Stream");
  // Owned by this window, the dialog goes with it: it never outlives the connection it reads.
  SelectMatch = [this](TGeniusConnection& Genius, TUserSettings& Settings) {
    return RunSelectMatch(this, Genius, Settings);
  };
  auto* root = new QVBoxLayout(this);
  QLayout* layout = nullptr;

  auto* match = Group("League / Competition / Match", this, layout, true);
  auto* grid = static_cast<QGridLayout*>(layout);
  lblLeague = new QLabel(match);
  lblCompetition = new QLabel(match);
  lblMatch = new QLabel(match);
  grid->addWidget(new QLabel("League:", match), 0, 0);
  grid->addWidget(lblLeague, 0, 1);
  grid->addWidget(new QLabel("Competition:", match), 1, 0);
  grid->addWidget(lblCompetition, 1, 1);
  grid->addWidget(new QLabel("Match:", match), 2, 0);
  grid->addWidget(lblMatch, 2, 1);
  buttSelect = new controls::TkzButton(match);
  buttSelect->SetCaption("Select...");
  buttSelect->OnClick = [this](QWidget*) { SelectCommand(); };
  grid->addWidget(buttSelect, 0, 2);
  root->addWidget(match);

  auto* live = Group("Live Stream Connection", this, layout, true);
  grid = static_cast<QGridLayout*>(layout);
  lblVenueStatus = new QLabel(live);
  lblMessages = new QLabel(live);
  lblLastMessage = new QLabel(live);
  lblLastError = new QLabel(live);
  grid->addWidget(new QLabel("Venue Status:", live), 0, 0);
  grid->addWidget(lblVenueStatus, 0, 1);
  grid->addWidget(lblMessages, 1, 0, 1, 2);
  grid->addWidget(new QLabel("Last Message:", live), 2, 0);
  grid->addWidget(lblLastMessage, 2, 1);
  grid->addWidget(new QLabel("Last Error:", live), 3, 0);
  grid->addWidget(lblLastError, 3, 1);
  buttConnect = new controls::TkzButton(live);
  buttConnect->SetCaption("Connect");
  buttConnect->OnClick = [this](QWidget*) { ConnectCommand(); };
  grid->addWidget(buttConnect, 0, 2);
  root->addWidget(live);

  tabTeams = new QTabBar(this);
  tabTeams->addTab("Team 1");
  tabTeams->addTab("Team 2");
  root->addWidget(tabTeams);
  lvPlayers = contract::ui::MakeGrid(
      this, {"Jersey", "First Name", "Last Name", "FG %", "Steals", "FT %", "3 Pts", "3Pt %", "FT", "Fouls"},
      controls::LightenColor(kPlayerRowColor, 12));
  // A widget's palette is read-only from outside, so a copy is changed and set back.
  QPalette rows = lvPlayers->palette();
  rows.setColor(QPalette::AlternateBase, controls::ToQColor(kPlayerRowColor));
  lvPlayers->setPalette(rows);
  lvPlayers->setAlternatingRowColors(true);  // by the row's place, so the colours stay put when sorted
  root->addWidget(lvPlayers);
  // Connected only after the tabs and the grid exist: adding the first tab already changes the
  // current one, and UpdateTabs fills lvPlayers.
  connect(tabTeams, &QTabBar::currentChanged, this, [this] { UpdateTabs(); });

  auto* log = Group("Log", this, layout, false);
  memoLog = new controls::TkzMemo(log);
  memoLog->SetReadOnly(true);
  layout->addWidget(memoLog);
  root->addWidget(log);

  // Comes after all widgets are made, because from here on events may arrive from another thread.
  // The Refresh that follows shows what happened before the link was added.
  Connection.EventLinks().Add(contract::TEventLink::Of<&TfrmGenius::OnEvent>(this));
  Refresh();
}

TfrmGenius::~TfrmGenius() { Unbind(); }

// Removes the link first, so no new events come, then clears the pointer. A second call finds null
// and returns, as when the destructor follows FreeGeniusStatusWindow. The calling thread must not
// hold FBind itself, or the exclusive lock below would wait for its own shared one.
void TfrmGenius::Unbind() {
  TGeniusConnection* genius;
  {
    std::shared_lock lock(FBind);
    genius = FGenius;
  }
  if (genius == nullptr) return;
  genius->EventLinks().Remove(contract::TEventLink::Of<&TfrmGenius::OnEvent>(this));
  std::unique_lock lock(FBind);  // waits for a handler on the window thread
  FGenius = nullptr;
}

// On the notifying thread: only posts; a post to a window gone is dropped by Qt.
void TfrmGenius::OnEvent(int State, void* Data) {
  // A handled line redraws only the players and the message count; the other state events refresh
  // the labels and the button.
  switch (State) {
    case gsVenueStatus:
    case gsChanged: QMetaObject::invokeMethod(this, [this] { Refresh(); }, Qt::QueuedConnection); break;
    case gsLineHandled: QMetaObject::invokeMethod(this, [this] { UpdateTabs(); }, Qt::QueuedConnection); break;
    case gsLog: {
      // Copied now, because the posted call runs later, when the notifier's string may be gone.
      const QString text = QString::fromStdString(*static_cast<const std::string*>(Data));
      QMetaObject::invokeMethod(this, [this, text] { AddLog(text); }, Qt::QueuedConnection);
      break;
    }
    default: break;
  }
}

void TfrmGenius::Refresh() {
  std::shared_lock bind(FBind);
  // A call posted before Unbind can still run after it; it then finds null and leaves the window
  // as it is.
  if (FGenius == nullptr) return;
  const TUserSettings u = FGenius->UserSettings();
  lblLeague->setText(QString::number(u.League));
  lblCompetition->setText(QString::number(u.Competition));
  lblMatch->setText(QString::number(u.MatchID));
  {
    // Covers only the fields read straight from the tables; the values below come from the
    // connection's own methods after the lock is released.
    std::lock_guard lock(FGenius->Lock());
    lblVenueStatus->setText(QString::fromStdString(FGenius->Tables().FConnectionStatus));
    lblMessages->setText("Messages Received: " + QString::number(FGenius->Tables().FMessagesReceived));
  }
  const std::int64_t last = FGenius->LastMessageReceived();
  // Zero means that no message has come yet and shows as an empty text; other values are seconds
  // since 1970, shown in local time.
  lblLastMessage->setText(last == 0 ? QString() : QDateTime::fromSecsSinceEpoch(last).toString("h:mm:ss ap"));
  lblLastError->setText(QString::fromStdString(FGenius->LastError()));
  buttConnect->SetCaption(u.ConnectionEnabled ? "Disconnect" : "Connect");
  // Refresh only ever enables the button. Disabling is left to ConnectCommand, which blocks it
  // while a stream is stopping.
  if (!u.ConnectionEnabled) buttConnect->setEnabled(true);
}

void TfrmGenius::UpdateTabs() {
  std::shared_lock bind(FBind);
  if (FGenius == nullptr) return;
  lvPlayers->clear();
  // Held to the end, because team and p point into the tables, which must not change while the
  // rows are built.
  std::lock_guard lock(FGenius->Lock());
  TGeniusTables& t = FGenius->Tables();
  tabTeams->setTabText(0, QString::fromStdString(t.FHomeTeam.FTeamName));
  tabTeams->setTabText(1, QString::fromStdString(t.FAwayTeam.FTeamName));
  // Any index other than 1, also the -1 of a bar without a current tab, shows the home team.
  const TTeam& team = tabTeams->currentIndex() == 1 ? t.FAwayTeam : t.FHomeTeam;
  for (const auto& [pno, p] : team.FPlayers.Items()) {
    TNodeData row;
    row.AddValue(QString::fromStdString(p->FShirtNumber), vtNumber);
    row.AddValue(QString::fromStdString(p->FFirstName), vtString);
    row.AddValue(QString::fromStdString(p->FFamilyName), vtString);
    for (const char* statistic : {"0.0%", "0", "0.0%", "0", "0.0%", "0", "0"}) row.AddValue(statistic, vtString);
    lvPlayers->addTopLevelItem(new contract::ui::TNodeItem(std::move(row)));
  }
  lblMessages->setText("Messages Received: " + QString::number(t.FMessagesReceived));
}

// Makes room before adding: with kMaxLogLines at 51, the oldest lines go until 50 are left, and
// the new one makes 51. The time is that of adding the line on the window thread, not of the
// event.
void TfrmGenius::AddLog(const QString& Text) {
  QStringList lines = memoLog->Lines();
  while (lines.size() > kMaxLogLines - 1) lines.removeFirst();
  lines.append(QTime::currentTime().toString("hh:mm:ss") + " - " + Text);
  memoLog->SetLines(lines);
}

void TfrmGenius::ConnectCommand() {
  std::shared_lock bind(FBind);
  if (FGenius == nullptr) return;
  const bool enable = !FGenius->ConnectionEnabled();
  FGenius->SetConnectionEnabled(enable);
  // Refresh takes FBind again, and a thread must not lock a shared_mutex it already holds.
  bind.unlock();
  // Has to come before the button is disabled below: with the connection off, Refresh would enable
  // it again.
  Refresh();
  // A stopping stream ends with a refresh, posted after this: it enables the button again.
  if (!enable) buttConnect->setEnabled(false);
}

void TfrmGenius::SelectCommand() {
  TGeniusConnection* genius;
  {
    // Held only for the copy. Were it kept during the selection, an Unbind called from the
    // dialog's loop would wait for this very thread.
    std::shared_lock bind(FBind);
    genius = FGenius;
  }
  if (genius == nullptr || !SelectMatch) return;
  // The selection works on a copy, so Cancel changes nothing in the connection.
  TUserSettings chosen = genius->UserSettings();
  // The selection runs the window thread's loop: the source may be freed meanwhile, this
  // window with it, or at least unbound before its connection goes.
  const QPointer<TfrmGenius> self(this);
  if (!SelectMatch(*genius, chosen) || !self) return;
  {
    std::shared_lock bind(FBind);
    // The member is read again, since the window may have been unbound during the selection and
    // the pointer copied earlier would then be stale.
    if (FGenius == nullptr) return;
    // The stream is switched off before the new match is set, and the user starts it again with
    // Connect.
    FGenius->SetConnectionEnabled(false);
    FGenius->SetUserSettings(chosen);
    std::lock_guard lock(FGenius->Lock());
    FGenius->Tables().FShotChartGenerated = true;
  }
  Refresh();
}

bool RunSelectMatch(QWidget* Owner, TGeniusConnection& Connection, TUserSettings& Settings) {
  // Both windows run the window thread's loop while they are up; freeing the source there
  // frees Owner and the window with it (exec then returns), so they live on the heap and
  // are watched, never on this stack.
  QPointer<TfrmSelectMatch> form = new TfrmSelectMatch(Connection, Owner);
  std::string error;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Open turns a failed request into a text in Error, so the wait cursor is taken back before
  // either window is shown.
  const bool opened = form->Open(error);
  QApplication::restoreOverrideCursor();
  if (!opened) {
    delete form.data();
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Critical, "Genius Live Stream",
                                                QString::fromStdString(error), QMessageBox::Ok, Owner);
    box->exec();
    delete box.data();
    return false;
  }
  // The order matters: exec returns first, then form is checked in case it was freed during the
  // loop, and only then is Result read. Settings is written only after OK.
  const bool accepted = form->exec() == device::ui::kModalOk && form && form->Result(Settings);
  delete form.data();
  return accepted;
}

// Window is the caller's slot: null on the first call, then filled, so later calls bring the same
// window back. Closing only hides it, as nothing here asks Qt to delete it on close.
void ShowGeniusStatusWindow(TGeniusConnection& Connection, void*& Window) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
  auto* window = static_cast<TfrmGenius*>(Window);
  if (window == nullptr) {
    window = new TfrmGenius(Connection);
    Window = window;
  }
  window->show();
  window->raise();
}

// Unbinding happens at once, the delete later in the window's own thread, so calls already posted
// still find an object. The caller's pointer is not cleared and must not be used again.
void FreeGeniusStatusWindow(void* Window) {
  auto* window = static_cast<TfrmGenius*>(Window);
  if (window == nullptr) return;
  window->Unbind();  // from here on it touches no connection
  window->deleteLater();
}

}  // namespace quillan::plugins::genius::ui
