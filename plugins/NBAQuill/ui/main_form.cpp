/*
 * Shows the state of one connection in a window and passes the user's commands back to it. Notices
 * from the connection are posted to the window thread, where they update the selection labels, add
 * a log line or start a short timer that ends in a refresh. A refresh copies teams, scores and
 * clock into the labels and then fills only the grid of the current tab. Connection data is read
 * and changed under the connection's lock, which is released before calling another method that
 * takes it. Until SetGenius supplies a connection, the commands do nothing, and that connection
 * must outlive the window's use of it.
 */
#include "plugins/NBAQuill/ui/main_form.h"

#include <QApplication>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "contract/ui/typed_grid.h"
#include "controls/color_utils.h"
#include "controls/group_box.h"
#include "controls/kz_button.h"
#include "controls/memo.h"
#include "controls/paint_tools.h"
#include "controls/radio_button.h"
#include "platform/window_thread.h"
#include "plugins/NBAQuill/ui/nba_windows.h"
#include "plugins/NBAQuill/ui/playback_form.h"

namespace quillan::plugins::nba::ui {

using contract::ui::TNodeData;
using contract::ui::TNodeItem;
using contract::ui::MakeGrid;
using contract::ui::vtString;
using contract::ui::vtNumber;

namespace {

QString Q(const std::string& Text) { return QString::fromStdString(Text); }
// Background of players on court. FillPlayers also derives the lighter band colour of the other
// rows from it.
constexpr std::uint32_t kOnCourtColor = 11974348;
// Item data in column 0 of the out-of-town grid: the index of the game in the connection's list.
constexpr int kRowRole = Qt::UserRole + 1;

// The order must match the player grid's columns from "Pts" to "Fouls", because FillPlayers adds
// the values by position.
const char* const kStatNames[] = {"sPoints",         "sAssists",   "sReboundsTotal",
                                  "sSteals",         "sThreePointersMade", "sThreePointersPercentage",
                                  "sFreeThrowsMade", "sFreeThrowsPercentage", "sFoulsDrawn"};

QLabel* AddLabel(QGridLayout* Layout, QWidget* Parent, const QString& Text, int Row, int Column) {
  auto* label = new QLabel(Text, Parent);
  Layout->addWidget(label, Row, Column);
  return label;
}

// Unlike AddLabel, this does not place the label in a layout; the caller does that.
QLabel* ScoreLabel(QWidget* Parent) {
  auto* label = new QLabel("00", Parent);
  QFont font = label->font();
  font.setPointSize(24);
  font.setBold(true);
  label->setFont(font);
  return label;
}

// A tree item has a background per column, so the whole row needs a loop. The item must have its
// columns by the time this is called.
void SetRowColor(QTreeWidgetItem* Item, const QColor& Color) {
  for (int c = 0; c < Item->columnCount(); ++c) Item->setBackground(c, Color);
}

}  // namespace

// Builds all widgets without a connection. The labels hold start values until SetGenius and the
// first Refresh replace them.
TfrmMainForm::TfrmMainForm(QWidget* Owner) : QMainWindow(Owner) {
  setWindowTitle("NBA NGSS Quillan");
  resize(1160, 508);

  QMenu* data = menuBar()->addMenu("&Data");
  data->addAction("R&eset Game", [this] { ResetGame(); });
  data->addAction("&Refresh Teams and Rosters", [this] { RefreshTeamsAndRosters(); });
  data->addSeparator();
  data->addAction("&Flush Data", [this] { FlushData(); });
  data->addSeparator();
  // Only hides the window. The object, its grids and its link to the connection stay, and Show
  // brings it back.
  data->addAction("&Close", [this] { hide(); });
  auto* playback = new QAction("Playback Game", this);
  playback->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P));
  QObject::connect(playback, &QAction::triggered, this, [this] { PlaybackGame(); });
  // The action is in no menu. Adding it to the window itself is what makes its shortcut work.
  addAction(playback);

  auto* central = new QWidget(this);
  auto* root = new QVBoxLayout(central);
  auto* top = new QHBoxLayout();

  auto* selection = new controls::TkzGroupBox(central);
  selection->SetCaption("League / Competition / Match");
  auto* selectionLayout = new QGridLayout(selection);
  selectionLayout->setContentsMargins(8, 20, 8, 8);
  btnSelectGame = new controls::TkzButton(selection);
  btnSelectGame->SetCaption("Select Game");
  btnSelectGame->OnClick = [this](QWidget*) { SelectGame(); };
  selectionLayout->addWidget(btnSelectGame, 0, 0, 1, 2);
  AddLabel(selectionLayout, selection, "League:", 1, 0);
  lblLeague = AddLabel(selectionLayout, selection, "", 1, 1);
  AddLabel(selectionLayout, selection, "Match:", 2, 0);
  lblMatch = AddLabel(selectionLayout, selection, "", 2, 1);
  AddLabel(selectionLayout, selection, "Game ID:", 3, 0);
  lblGameID = AddLabel(selectionLayout, selection, "", 3, 1);
  top->addWidget(selection);

  auto* state = new controls::TkzGroupBox(central);
  state->SetCaption("Game State");
  auto* stateLayout = new QGridLayout(state);
  stateLayout->setContentsMargins(8, 20, 8, 8);
  lblAwayCity = AddLabel(stateLayout, state, "Away", 0, 0);
  lblHomeCity = AddLabel(stateLayout, state, "Home", 0, 1);
  lblAwayScore = ScoreLabel(state);
  lblHomeScore = ScoreLabel(state);
  stateLayout->addWidget(lblAwayScore, 1, 0);
  stateLayout->addWidget(lblHomeScore, 1, 1);
  AddLabel(stateLayout, state, "Period", 0, 2);
  lblPeriod = AddLabel(stateLayout, state, "1", 1, 2);
  AddLabel(stateLayout, state, "Game Clock", 0, 3);
  lblClock = AddLabel(stateLayout, state, "00:00.00", 1, 3);
  top->addWidget(state);

  auto* log = new controls::TkzGroupBox(central);
  log->SetCaption("Log");
  auto* logLayout = new QVBoxLayout(log);
  logLayout->setContentsMargins(8, 20, 8, 8);
  memLog = new controls::TkzMemo(log);
  memLog->SetReadOnly(true);
  logLayout->addWidget(memLog);
  // The log takes the spare width of the top row; the other two boxes have no stretch.
  top->addWidget(log, 1);
  root->addLayout(top);

  auto* tabRow = new QHBoxLayout();
  Tabs = new QTabBar(central);
  // The order of the tabs is relied on by the page mapping below, by the switch in RefreshGrid and
  // by Refresh, which renames the first two after the teams. The change signal is connected later,
  // so adding tabs here triggers no refresh.
  for (const char* caption : {"Team 1", "Team 2", "Out of Town Scores", "Shots"}) Tabs->addTab(caption);
  tabRow->addWidget(Tabs);
  tabRow->addStretch(1);
  rbSeasonStats = new controls::TkzRadioButton(central);
  rbSeasonStats->SetCaption("Season Stats");
  rbSeasonStats->OnClick = [this](QWidget*) { SetStatsSelection(ssSeason); };
  rbGameStats = new controls::TkzRadioButton(central);
  rbGameStats->SetCaption("Game Stats");
  rbGameStats->OnClick = [this](QWidget*) { SetStatsSelection(ssGame); };
  tabRow->addWidget(rbSeasonStats);
  tabRow->addWidget(rbGameStats);
  root->addLayout(tabRow);

  auto* grids = new QStackedWidget(central);
  // FillPlayers must add its values in exactly this order. The first five columns describe the
  // player and the other nine follow kStatNames.
  QStringList players = {"Jersey", "Position", "Floor", "First Name", "Last Name", "Pts", "Assists",
                         "Reb",    "Steals",   "3pts",  "3pt %",      "FT",        "FT %",    "Fouls"};
  PlayerGrid = MakeGrid(grids, players);
  // The first column has no caption because it carries the check box for including a game in the
  // output.
  OutOfTownGrid = MakeGrid(grids, {"", "Away Team", "Home Team", "Date", "Game Time", "Status", "Period", "Clock",
                                   "Away Score", "Home Score"});
  ShotGrid = MakeGrid(grids, {"Action ID", "Made", "Type", "Subtype", "Name", "Period", "Clock"});
  grids->addWidget(PlayerGrid);
  grids->addWidget(OutOfTownGrid);
  grids->addWidget(ShotGrid);
  root->addWidget(grids, 1);
  setCentralWidget(central);

  QObject::connect(Tabs, &QTabBar::currentChanged, this, [this, grids](int Index) {
    // Four tabs share three pages. Tabs 0 and 1 both show the player grid on page 0, tab 2 gives
    // page 1 and tab 3 gives page 2.
    grids->setCurrentIndex(Index <= 1 ? 0 : Index - 1);
    RefreshGrid();
  });
  QObject::connect(OutOfTownGrid, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item, int Column) {
    // The signal also fires when code changes an item, so FFilling keeps a refill from being taken
    // for a click by the user. Changes in columns other than the check box column are ignored.
    if (!FFilling && Column == 0)
      SetOutOfTownIncluded(Item->data(0, kRowRole).toInt(), Item->checkState(0) == Qt::Checked);
  });

  // One timer merges bursts of notices, since starting it again sets the 25 ms back to the
  // beginning. Notices at 0, 10 and 20 ms lead to a single Refresh at about 45 ms.
  FUpdateTimer = new QTimer(this);
  FUpdateTimer->setSingleShot(true);
  FUpdateTimer->setInterval(25);
  QObject::connect(FUpdateTimer, &QTimer::timeout, this, [this] { Refresh(); });
}

TfrmMainForm::~TfrmMainForm() {
  // The replay feeds the connection: it stops before the window lets the connection go.
  delete FPlayback;
  FPlayback = nullptr;
  // Removes the event link and replaces the token, so closures already posted find their token
  // expired and do not touch the freed window.
  SetGenius(nullptr);
}

// Switches to another connection, or to none with a null pointer. The old connection must still
// exist, because its link is removed first. This sets widgets, so it belongs on the window thread.
void TfrmMainForm::SetGenius(TNBAConnection* Genius) {
  if (FNBA != nullptr) FNBA->SetEventLink({});
  FToken = std::make_shared<int>(0);  // what was posted for the old connection is dropped
  FNBA = Genius;
  if (FNBA == nullptr) return;
  // The closures hold the token weakly, so posting one does not keep it alive. Once FToken is
  // replaced or the window is gone, lock() returns null and "this" is not used. States other than
  // 2, 4 and 6 are ignored.
  FNBA->SetEventLink([this, token = std::weak_ptr<int>(FToken)](int State, const std::string* Text) {
    // Always posted: the notifier may hold the connection lock, which the window takes.
    if (State == 2) {
      platform::MainWindowThread().Post([this, token] {
        if (token.lock()) UpdateSelectionLabels();
      });
    } else if (State == 4) {
      // Goes through the timer and not straight to Refresh, because these notices can come in
      // quick succession.
      platform::MainWindowThread().Post([this, token] {
        if (token.lock()) ScheduleUpdate();
      });
    } else if (State == 6 && Text != nullptr) {
      // The text is copied into the closure now, as the string behind the pointer belongs to the
      // caller and may be gone when the closure runs.
      platform::MainWindowThread().Post([this, token, line = Q(*Text)] {
        if (token.lock()) AddLogLine(line);
      });
    }
  });
  TStatsType stats;
  {
    // The block ends the lock before UpdateSelectionLabels, which takes it again.
    std::lock_guard lock(FNBA->Lock());
    stats = FNBA->UserSettings().StatsSelection;
  }
  // A value other than ssGame counts as season statistics, the same rule that FillPlayers uses.
  rbSeasonStats->SetChecked(stats != ssGame);
  rbGameStats->SetChecked(stats == ssGame);
  UpdateSelectionLabels();
}

void TfrmMainForm::UpdateSelectionLabels() {
  if (FNBA == nullptr) return;
  // Held until the last label is set, because s refers to the connection's own settings and is not
  // a copy.
  std::lock_guard lock(FNBA->Lock());
  const TUserSettings& s = FNBA->UserSettings();
  lblLeague->setText(Q(s.LeagueName));
  lblMatch->setText(Q(s.MatchName));
  lblGameID->setText(Q(s.MatchID));
}

void TfrmMainForm::ScheduleUpdate() { FUpdateTimer->start(); }

void TfrmMainForm::AddLogLine(const QString& Text) {
  // An empty memo starts from an empty list, so the first message becomes the first line. Trimming
  // comes before the new line is added, so the memo holds at most kMaxLogLines + 1 lines.
  QStringList lines = memLog->Editor()->toPlainText().isEmpty() ? QStringList() : memLog->Lines();
  while (lines.size() > kMaxLogLines) lines.removeFirst();
  lines << QTime::currentTime().toString("hh:mm:ss") + " - " + Text;
  memLog->SetLines(lines);
}

void TfrmMainForm::Refresh() {
  // Counts each call, including those made without a connection.
  ++FRefreshCount;
  if (FNBA == nullptr) return;
  {
    // The block ends before RefreshGrid, which locks for itself.
    std::lock_guard lock(FNBA->Lock());
    const auto team = [](const TTeam* Team, QLabel* City, int TabIndex, QTabBar* Tabs) {
      // A missing team clears its tab caption, but the city label keeps its last text.
      Tabs->setTabText(TabIndex, Team != nullptr ? Q(Team->City + " " + Team->Name) : QString());
      if (Team != nullptr) City->setText(Q(Team->City));
    };
    team(FNBA->AwayTeam(), lblAwayCity, 0, Tabs);
    team(FNBA->HomeTeam(), lblHomeCity, 1, Tabs);
    const TOutOfTownScoreMatch& m = FNBA->Match();
    // At least two digits: 7 is shown as "07" and 112 stays "112".
    lblAwayScore->setText(QString::asprintf("%02d", m.AwayTeamScore));
    lblHomeScore->setText(QString::asprintf("%02d", m.HomeTeamScore));
    lblClock->setText(Q(m.Clock));
    lblPeriod->setText(Q(m.Period));
  }
  RefreshGrid();
}

// Fills only the grid of the current tab. The others may be out of date until their tab is chosen,
// which calls this again.
void TfrmMainForm::RefreshGrid() {
  if (FNBA == nullptr) return;
  FFilling = true;
  // Held for the whole fill, because the Fill methods read the connection's data without locking
  // it themselves.
  std::lock_guard lock(FNBA->Lock());
  switch (Tabs->currentIndex()) {
    case 0:
      FillPlayers(FNBA->AwayTeam());
      break;
    case 1:
      FillPlayers(FNBA->HomeTeam());
      break;
    case 2:
      FillOutOfTown();
      break;
    default:
      FillShots();
  }
  FFilling = false;
}

// The caller holds the connection lock. A null team leaves the grid empty.
void TfrmMainForm::FillPlayers(const TTeam* Team) {
  PlayerGrid->clear();
  if (Team == nullptr) return;
  const bool game = FNBA->UserSettings().StatsSelection == ssGame;
  const QColor window = palette().color(QPalette::Base);
  const QColor onCourt = controls::ToQColor(kOnCourtColor);
  const QColor light = controls::ToQColor(controls::LightenColor(kOnCourtColor, 12));
  int row = 0;
  for (std::size_t i = 0; i < Team->Players.Count(); ++i) {
    const TPlayer& p = Team->Players.Player(i);
    // Players without a jersey number are left out. They do not advance the row counter either, so
    // the bands stay even.
    if (QString::fromStdString(p.JerseyNumber).trimmed().isEmpty()) continue;
    TNodeData data;
    data.AddValue(Q(p.JerseyNumber), vtNumber);
    data.AddValue(Q(p.Position), vtString);
    data.AddValue(Q(p.FloorPosition), vtString);
    data.AddValue(Q(p.FirstName), vtString);
    data.AddValue(Q(p.LastName), vtString);
    const TStats& stats = game ? p.GameStats : p.SeasonStats;
    for (const char* name : kStatNames) data.AddValue(Q(stats.ValueByName(name)), vtNumber);
    auto* item = new TNodeItem(std::move(data));
    PlayerGrid->addTopLevelItem(item);
    // A player on court gets the court colour whatever the row. The others alternate: rows 0 and 2
    // are light, rows 1 and 3 have the window colour. Rows on court count too, so a player leaving
    // the court does not shift the bands below.
    SetRowColor(item, p.OnCourt ? onCourt : (row % 2 == 1 ? window : light));
    ++row;
  }
}

// The caller holds the connection lock. Rows are built anew each time, so the check marks come
// from IncludeInOutput and not from the old items.
void TfrmMainForm::FillOutOfTown() {
  OutOfTownGrid->clear();
  TOutOfTownScores& games = FNBA->OutOfTownScores();
  for (std::size_t i = 0; i < games.Count(); ++i) {
    const TOutOfTownScoreMatch& m = games.Match(i);
    TNodeData data;
    // An empty value for the check box column keeps the values that follow under their captions.
    data.AddValue("", vtString);
    data.AddValue(Q(m.AwayTeam), vtString);
    data.AddValue(Q(m.HomeTeam), vtString);
    data.AddValue(Q(m.GameDateLocal), vtString);
    data.AddValue(Q(m.GameTimeLocal), vtString);
    data.AddValue(Q(m.Status), vtString);
    data.AddValue(Q(m.Period), vtString);
    data.AddValue(Q(m.Clock), vtString);
    data.AddValue(QString::number(m.AwayTeamScore), vtNumber);
    data.AddValue(QString::number(m.HomeTeamScore), vtNumber);
    auto* item = new TNodeItem(std::move(data));
    // Keeps the game's index with the item, so a click is traced back to its game without relying
    // on where the row stands in the grid.
    item->setData(0, kRowRole, static_cast<int>(i));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, m.IncludeInOutput ? Qt::Checked : Qt::Unchecked);
    OutOfTownGrid->addTopLevelItem(item);
  }
}

// The caller holds the connection lock. Each item of the event list gets a row, and the type
// column stays blank unless the type is et2Pt or et3Pt.
void TfrmMainForm::FillShots() {
  ShotGrid->clear();
  for (const auto& [number, e] : FNBA->GameEvents().Items()) {
    TNodeData data;
    data.AddValue(QString::number(e.ActionNumber), vtNumber);
    data.AddValue(e.Success != 0 ? "YES" : "", vtString);
    data.AddValue(e.EventType == et2Pt ? "2pt" : (e.EventType == et3Pt ? "3pt" : ""), vtString);
    // The trim matters when the subtype is empty: the cell then reads "in the paint" without
    // leading spaces.
    data.AddValue(e.InThePaint ? (Q(e.Subtype) + " " + " in the paint").trimmed() : Q(e.Subtype), vtString);
    data.AddValue(Q(e.PlayerName), vtString);
    data.AddValue(QString::number(e.Period), vtNumber);
    data.AddValue(Q(e.Clock), vtString);
    ShotGrid->addTopLevelItem(new TNodeItem(std::move(data)));
  }
}

void TfrmMainForm::SetOutOfTownIncluded(int Row, bool Include) {
  if (FNBA == nullptr) return;
  std::lock_guard lock(FNBA->Lock());
  TOutOfTownScores& games = FNBA->OutOfTownScores();
  // A row outside the current list is ignored. The negative test must come first, because the cast
  // would turn -1 into a huge number.
  if (Row >= 0 && static_cast<std::size_t>(Row) < games.Count()) games.Match(Row).IncludeInOutput = Include;
}

// Uses MatchSelector if one is set and the built-in dialog otherwise. A cancelled choice changes
// nothing, and a standard exception becomes a log line if the window still exists.
void TfrmMainForm::SelectGame() {
  if (FNBA == nullptr) return;
  // The dialog runs the window thread's loop: the source, and this window with it, may be
  // freed before it returns.
  const QPointer<TfrmMainForm> self(this);
  TMatchSelection selection;
  bool ok = false;
  try {
    ok = MatchSelector ? MatchSelector(selection) : SelectMatch(this, *FNBA, selection);
  } catch (const std::exception& e) {
    if (self) AddLogLine(QString("Selecting a game failed: ") + e.what());
    return;
  }
  // self is tested before FNBA, since FNBA is a member and may not be read once the window has
  // been freed.
  if (ok && self && FNBA != nullptr) ApplyMatchSelection(selection);
}

// Needs a connection: the pointer is used without a test, and SelectGame checks it beforehand. The
// labels are updated directly, without waiting for a notice.
void TfrmMainForm::ApplyMatchSelection(const TMatchSelection& Selection) {
  FNBA->ApplyMatchSelection(Selection);
  UpdateSelectionLabels();
}

// Does not redraw anything itself, unlike FlushData. The window changes with its next refresh.
void TfrmMainForm::ResetGame() {
  if (FNBA != nullptr) FNBA->FlushGameStats();
}

void TfrmMainForm::RefreshTeamsAndRosters() {
  if (FNBA == nullptr) return;
  // The connection is switched off before teams and scores are requested, and nothing in this
  // method switches it on again.
  FNBA->SetConnectionEnabled(false);
  FNBA->RequestRestAPIData(reTeamsPlayers);
  FNBA->RequestRestAPIData(reOOTS);
}

void TfrmMainForm::FlushData() {
  if (FNBA == nullptr) return;
  FNBA->FlushData();
  // Only the visible grid is redrawn at once; scores and clock follow with the next Refresh.
  RefreshGrid();
}

// The replay window is created on the first call and then reused, so the stored folder is put into
// it only once.
void TfrmMainForm::PlaybackGame() {
  if (FNBA == nullptr) return;
  if (FPlayback == nullptr) {
    // The handlers capture this local pointer and not the window, so they stay with the connection
    // of the first call.
    TNBAConnection* nba = FNBA;
    // Both handlers die with this window: it frees the replay before the connection goes.
    FPlayback = new TfrmPlayback([nba](const std::string& Msg) { nba->ParseStreamingAPIMsg(Msg); },
                                 [nba](const std::string& Folder) {
                                   {
                                     // The inner block releases the lock before SaveConfig is
                                     // called.
                                     std::lock_guard lock(nba->Lock());
                                     nba->UserSettings().PlaybackFolder = Folder;
                                   }
                                   nba->SaveConfig();
                                 },
                                 this);
    std::string folder;
    {
      std::lock_guard lock(nba->Lock());
      folder = nba->UserSettings().PlaybackFolder;
    }
    FPlayback->SetFolder(folder);
  }
  FPlayback->show();
  FPlayback->raise();
}

// Changes the setting in memory only and does not save it here. Both buttons are set explicitly so
// that they agree with the value whoever calls this, and the grid is filled again from the other
// set of statistics.
void TfrmMainForm::SetStatsSelection(TStatsType Value) {
  if (FNBA == nullptr) return;
  {
    std::lock_guard lock(FNBA->Lock());
    FNBA->UserSettings().StatsSelection = Value;
  }
  rbSeasonStats->SetChecked(Value != ssGame);
  rbGameStats->SetChecked(Value == ssGame);
  RefreshGrid();
}

// The form has no parent widget, so this object owns it and deletes it. The connection is kept by
// address and must outlive this object.
TNBAStatusWindow::TNBAStatusWindow(TNBAConnection& Connection) : FForm(new TfrmMainForm()) {
  FForm->SetGenius(&Connection);
}

// Deleting the form also ends the replay and removes its event link, so the connection must still
// exist here.
TNBAStatusWindow::~TNBAStatusWindow() { delete FForm; }

void TNBAStatusWindow::Show() {
  // Labels and grid are brought up to date before the window appears, directly and not through the
  // timer.
  FForm->UpdateSelectionLabels();
  FForm->Refresh();
  FForm->show();
  FForm->raise();
}

std::unique_ptr<TNBARuntimeWindow> MakeRuntimeWindow(TNBAConnection& Connection) {
  // Widgets need a QApplication. With no application object, or only a QCoreApplication, the
  // result is null, and the caller has to cope with having no window.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return nullptr;
  return std::make_unique<TNBAStatusWindow>(Connection);
}

}  // namespace quillan::plugins::nba::ui
