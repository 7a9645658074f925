/*
 * Builds the window that shows an engine's leagues and games and lets the user include, order and
 * select them. Engine events are posted to the main window thread, where the refresh methods
 * rebuild the trees and tabs from engine state read under the engine's mutex. User actions go the
 * other way: signal handlers write the change into the engine under the same mutex, release it,
 * then have the output generated again. FUpdating is set while code changes the widgets, so that
 * the resulting signals are not taken for user actions. At the end, a runtime window object owns
 * one form and ties it to one engine.
 */
#include "plugins/StatsScoresQuill/ui/main_form.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "contract/ui/setup_form.h"
#include "controls/color_utils.h"
#include "controls/group_box.h"
#include "controls/kz_button.h"
#include "controls/panel.h"
#include "platform/window_thread.h"
#include "plugins/StatsScoresQuill/date_format.h"
#include "plugins/StatsScoresQuill/ui/stats_windows.h"

namespace quillan::plugins::stats::ui {

namespace {

constexpr int kLeagueColumnCheck = 0;
// Must equal the number of header labels given to the games tree, because the row painting loops
// over this many columns. The two conference column numbers below are positions in that same list.
constexpr int kGameColumnCount = 14;
constexpr int kAwayConfColumn = 7;
constexpr int kHomeConfColumn = 10;
// A game row keeps its game's ID: the cycle may purge and add games between refreshes.
constexpr int kGameIDRole = Qt::UserRole;

// The lowest byte is red, then green, then blue. For example 15313321 is 0xE9A9A9, which gives red
// 169, green 169, blue 233, a light blue.
QColor FromTColor(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
QString Q(const std::string& Text) { return QString::fromStdString(Text); }

// Changes one role in a copy of the widget's own palette, so its other colours stay. Without the
// auto fill a plain widget would not paint its Window colour.
void Paint(QWidget* Widget, QPalette::ColorRole Role, std::uint32_t Color) {
  QPalette palette = Widget->palette();
  palette.setColor(Role, FromTColor(Color));
  Widget->setPalette(palette);
  Widget->setAutoFillBackground(true);
}

// Both trees are flat lists, so the root decoration is off. Uniform row heights let Qt skip
// measuring each row, which holds only while all rows are equally tall.
QTreeWidget* MakeTree(QWidget* Parent, const QStringList& Columns) {
  auto* tree = new QTreeWidget(Parent);
  tree->setHeader(new contract::ui::TTreeHeaderView(tree, {.BackgroundPerSection = true}));
  tree->setHeaderLabels(Columns);
  tree->setRootIsDecorated(false);
  tree->setUniformRowHeights(true);
  tree->setTextElideMode(Qt::ElideRight);
  Paint(tree, QPalette::Base, 10921638);
  Paint(tree, QPalette::Highlight, 15313321);
  return tree;
}

// An empty rank or "0" counts as unranked and adds nothing: conference "NFC" with rank "3" gives
// "NFC (3)", with rank "0" just "NFC".
std::string ConfRank(const TTeam& Team) {
  std::string text = Team.Conf;
  if (!Team.Rank.empty() && Team.Rank != "0") text += " (" + Team.Rank + ")";
  return text;
}

}  // namespace

TfrmMainForm::TfrmMainForm(QWidget* Owner) : QMainWindow(Owner) {
  setWindowTitle("Stats Perform Quillan");
  resize(1160, 508);
  Paint(this, QPalette::Window, 11119017);

  QMenu* data = menuBar()->addMenu("&Data");
  data->addAction("&Flush Data", [this] { FlushData(); });
  // Close only hides the form; it stays linked to the engine and can be shown again.
  data->addAction("&Close", [this] { hide(); });

  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->setHandleWidth(7);
  auto* upper = new QWidget(splitter);
  auto* upperLayout = new QVBoxLayout(upper);
  auto* group = new controls::TkzGroupBox(upper);
  group->SetCaption("Leagues");
  Paint(group, QPalette::Window, 11711154);
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->setContentsMargins(8, 20, 8, 8);
  LeagueTree = MakeTree(group, {"", "Alias", "League Name", "Games", "Sport"});
  LeagueTree->headerItem()->setToolTip(kLeagueColumnCheck, "Include League in Output");
  groupLayout->addWidget(LeagueTree, 1);
  auto* buttons = new QHBoxLayout();
  btnMoveUp = new controls::TkzButton(group);
  btnMoveUp->SetCaption("Move Up");
  btnMoveUp->OnClick = [this](QWidget*) { MoveFocusedLeague(true); };
  btnMoveDown = new controls::TkzButton(group);
  btnMoveDown->SetCaption("Move Down");
  btnMoveDown->OnClick = [this](QWidget*) { MoveFocusedLeague(false); };
  buttons->addWidget(btnMoveUp);
  buttons->addWidget(btnMoveDown);
  buttons->addStretch(1);
  groupLayout->addLayout(buttons);
  upperLayout->addWidget(group);

  auto* lower = new QWidget(splitter);
  auto* lowerLayout = new QVBoxLayout(lower);
  Tabs = new QTabBar(lower);
  Tabs->setExpanding(false);
  lowerLayout->addWidget(Tabs);
  GamesTree = MakeTree(lower, {"", "Date", "Time", "Game Local Time", "Game State", "Clock", "Away Team",
                               "Away Conf (Rank)", "Away Score", "Home Team", "Home Conf (Rank)", "Home Score",
                               "Game Type", "Location"});
  // Several rows can be selected at once, which SetGameIncluded relies on to apply one check to a
  // whole group.
  GamesTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lowerLayout->addWidget(GamesTree, 1);
  splitter->setSizes({223, 285});
  setCentralWidget(splitter);

  StatusText = new QLabel("Idle...", this);
  QFont bold = StatusText->font();
  bold.setBold(true);
  StatusText->setFont(bold);
  statusBar()->addWidget(new QLabel("Status:", this));
  statusBar()->addWidget(StatusText, 1);
  Paint(statusBar(), QPalette::Window, 10921638);

  // itemChanged also fires when code fills or checks an item, so the handler acts only outside an
  // update and only for the check column.
  connect(LeagueTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item, int Column) {
    if (!FUpdating && Column == kLeagueColumnCheck)
      SetLeagueIncluded(LeagueTree->indexOfTopLevelItem(Item), Item->checkState(0) == Qt::Checked);
  });
  connect(LeagueTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* Item, QTreeWidgetItem*) {
    if (!FUpdating && Item != nullptr) FocusLeague(LeagueTree->indexOfTopLevelItem(Item));
  });
  // Tabs are removed and added one by one in RefreshTabs, and each step can change the current
  // index; the flag keeps the games from being rebuilt for those passing states.
  connect(Tabs, &QTabBar::currentChanged, this, [this](int) {
    if (FUpdating) return;
    RefreshGames();
  });
  connect(GamesTree, &QTreeWidget::itemSelectionChanged, this, [this] {
    if (FUpdating) return;
    std::vector<int> rows;
    for (QTreeWidgetItem* item : GamesTree->selectedItems()) rows.push_back(GamesTree->indexOfTopLevelItem(item));
    SelectGames(rows);
  });
  connect(GamesTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item, int Column) {
    if (!FUpdating && Column == 0)
      SetGameIncluded(GamesTree->indexOfTopLevelItem(Item), Item->checkState(0) == Qt::Checked);
  });
}

// Unlinks from the engine, which would otherwise go on calling a destroyed form.
TfrmMainForm::~TfrmMainForm() { SetStats(nullptr); }

// Moves the form from one engine to another; null just detaches it. The link to the old engine is
// removed before the pointer is replaced. Nothing is drawn here, so a caller that wants the new
// data at once must call RefreshAll.
void TfrmMainForm::SetStats(TStats* Stats) {
  if (FStats != nullptr) FStats->EventLinks().Remove(contract::TEventLink::Of<&TfrmMainForm::OnEngineEvent>(this));
  FToken = std::make_shared<int>(0);  // what was posted for the old engine is dropped
  FStats = Stats;
  if (FStats != nullptr) FStats->EventLinks().Add(contract::TEventLink::Of<&TfrmMainForm::OnEngineEvent>(this));
}

// Never touches widgets itself, but posts the work to the window thread. Each post carries a weak
// token: once SetStats has replaced FToken or the form is gone, lock() yields null and the post
// does nothing.
void TfrmMainForm::OnEngineEvent(int State, void* Data) {
  std::weak_ptr<int> token = FToken;
  if (State == kStateDataChanged) {
    platform::MainWindowThread().Post([this, token] {
      if (token.lock()) RefreshAll();
    });
  } else if (State == kStateStatusText && Data != nullptr) {
    // The text is copied into the closure because the post runs later, when the string behind Data
    // may no longer exist.
    platform::MainWindowThread().Post([this, token, text = *static_cast<const std::string*>(Data)] {
      if (token.lock()) SetStatusText(Q(text));
    });
  }
}

void TfrmMainForm::SetStatusText(const QString& Text) { StatusText->setText(Text); }

// The order matters: RefreshGames shows the league of the current tab, so the tabs must be rebuilt
// first, and RefreshButtons reads the row that RefreshLeagues made current.
void TfrmMainForm::RefreshAll() {
  RefreshLeagues();
  RefreshTabs();
  RefreshGames();
  RefreshButtons();
}

// Rebuilds the list from scratch and restores the focus from the leagues' FSelected flags, since
// clearing the tree destroys its items.
void TfrmMainForm::RefreshLeagues() {
  if (FStats == nullptr) return;
  FUpdating = true;
  const int scroll = LeagueTree->verticalScrollBar()->value();
  LeagueTree->clear();
  {
    std::lock_guard lock(FStats->Mutex());
    QTreeWidgetItem* focused = nullptr;
    for (const auto& league : FStats->Leagues()) {
      auto* item = new QTreeWidgetItem(LeagueTree);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(0, league->Include ? Qt::Checked : Qt::Unchecked);
      item->setText(1, Q(league->Alias));
      item->setTextAlignment(1, Qt::AlignCenter);
      item->setText(2, Q(league->Name));
      item->setText(3, league->FGames.empty() ? QString() : QString::number(league->FGames.size()));
      item->setTextAlignment(3, Qt::AlignCenter);
      item->setText(4, SportTypeName(league->FSportType));
      if (league->FSelected && focused == nullptr) focused = item;
    }
    // With no league marked, the first one gets the focus and the mark is written back to the
    // engine, so that both agree. The tree having a row proves that the league list is not empty.
    if (focused == nullptr && LeagueTree->topLevelItemCount() > 0) {
      focused = LeagueTree->topLevelItem(0);
      FStats->Leagues()[0]->FSelected = true;
    }
    if (focused != nullptr) {
      LeagueTree->setCurrentItem(focused);
      focused->setSelected(true);
    }
  }
  // Restored last, because making an item current can scroll the tree.
  LeagueTree->verticalScrollBar()->setValue(scroll);
  FUpdating = false;
}

// Shows one tab for each included league and tries to stay on the league that was current, found
// again by its alias.
void TfrmMainForm::RefreshTabs() {
  if (FStats == nullptr) return;
  FUpdating = true;
  const QString remembered = Tabs->currentIndex() >= 0 ? Tabs->tabText(Tabs->currentIndex()) : QString();
  const int oldIndex = Tabs->currentIndex();
  while (Tabs->count() > 0) Tabs->removeTab(0);
  {
    std::lock_guard lock(FStats->Mutex());
    for (const auto& league : FStats->Leagues())
      if (league->Include) Tabs->addTab(Q(league->Alias));
  }
  int index = -1;
  for (int i = 0; i < Tabs->count(); ++i)
    if (Tabs->tabText(i) == remembered) index = i;
  // When the remembered league has lost its tab, the same position is kept as far as it exists.
  // With three tabs and the last one (index 2) gone, the clamp to 0..1 selects index 1. With no
  // tabs the index stays -1.
  if (index < 0 && Tabs->count() > 0) index = std::clamp(oldIndex, 0, Tabs->count() - 1);
  Tabs->setCurrentIndex(index);
  FUpdating = false;
}

// Finds the league by the tab's text. The caller must hold the engine's mutex, have checked
// FStats, and use the returned pointer only while the lock lasts.
TLeague* TfrmMainForm::CurrentTabLeague() {
  if (Tabs->currentIndex() < 0) return nullptr;
  const std::string alias = Tabs->tabText(Tabs->currentIndex()).toStdString();
  for (const auto& league : FStats->Leagues())
    if (league->Alias == alias) return league.get();
  return nullptr;
}

// Rebuilds the game rows of the current tab's league. FUpdating is essential here: selecting the
// first row would otherwise run SelectGames, which would clear the marks of the games not yet
// added.
void TfrmMainForm::RefreshGames() {
  if (FStats == nullptr) return;
  FUpdating = true;
  // The conference columns appear only for a tab whose alias contains "CFB".
  const bool cfb = Tabs->currentIndex() >= 0 && Tabs->tabText(Tabs->currentIndex()).contains("CFB");
  GamesTree->setColumnHidden(kAwayConfColumn, !cfb);
  GamesTree->setColumnHidden(kHomeConfColumn, !cfb);
  {
    std::lock_guard lock(FStats->Mutex());
    // The scroll position of each league is kept with it.
    if (FShownLeague != nullptr)
      for (const auto& league : FStats->Leagues())
        if (league.get() == FShownLeague) league->FGameOffsetY = GamesTree->verticalScrollBar()->value();
    GamesTree->clear();
    TLeague* league = CurrentTabLeague();
    // Kept only to be compared with the live leagues at the next refresh and not dereferenced, so
    // a league removed meanwhile is simply not found.
    FShownLeague = league;
    GamesTree->setVisible(league != nullptr || Tabs->count() > 0);
    if (Tabs->currentIndex() < 0) GamesTree->setVisible(false);
    if (league != nullptr) {
      const int today = DatePart(FStats->Now());
      int row = 0;
      for (const auto& game : league->FGames) {
        auto* item = new QTreeWidgetItem(GamesTree);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setData(0, kGameIDRole, Q(game->ID));
        item->setCheckState(0, game->FInclude ? Qt::Checked : Qt::Unchecked);
        item->setText(1, DatePart(game->LocalTime) == today ? "Today"
                                                            : Q(FormatDateTimeText("dd-mmm-yy", game->LocalTime)));
        item->setText(2, Q(FormatDateTimeText("hh:nn:ss am/pm", game->LocalTime)));
        item->setText(3, Q(FormatDateTimeText("hh:nn:ss am/pm", game->GameLocalTime)));
        item->setText(4, Q(game->FStatus));
        item->setText(5, Q(game->FStats.Get("clock")));
        item->setText(6, Q(game->AwayTeam.City + " " + game->AwayTeam.Name));
        item->setText(7, Q(ConfRank(game->AwayTeam)));
        item->setText(8, Q(game->AwayTeam.GetStat("score")));
        item->setText(9, Q(game->HomeTeam.City + " " + game->HomeTeam.Name));
        item->setText(10, Q(ConfRank(game->HomeTeam)));
        item->setText(11, Q(game->HomeTeam.GetStat("score")));
        item->setText(12, Q(game->GameType));
        item->setText(13, Q(game->FGameInfo.Get("stadium-name") + ", " + game->FGameInfo.Get("stadium-city") + ", " +
                            game->FGameInfo.Get("stadium-state")));
        const QColor base = FromTColor(10921638);
        // Rows alternate: row 0 gets the lightened colour, row 1 the base colour, row 2 the
        // lightened one again.
        const QColor rowColor =
            row % 2 == 1 ? base : FromTColor(controls::LightenColor(10921638, 12));
        for (int c = 0; c < kGameColumnCount; ++c) item->setBackground(c, rowColor);
        item->setSelected(game->FSelected);
        ++row;
      }
      GamesTree->verticalScrollBar()->setValue(league->FGameOffsetY);
    }
  }
  FUpdating = false;
}

// Row -1 means no current league and disables both buttons. Of three leagues, row 0 cannot move
// up, and row 2 cannot move down because 2 + 1 is not below 3.
void TfrmMainForm::RefreshButtons() {
  const int row = LeagueTree->currentItem() ? LeagueTree->indexOfTopLevelItem(LeagueTree->currentItem()) : -1;
  btnMoveUp->setEnabled(row > 0);
  btnMoveDown->setEnabled(row >= 0 && row + 1 < LeagueTree->topLevelItemCount());
}

// Needs a non-null FStats. Both callers leave their locked block before calling it.
void TfrmMainForm::OutputChanged() {
  FStats->GenerateOutput();
  FStats->Save();
}

// Row is a position in both the tree and the engine's league list, which RefreshLeagues fills in
// the same order; a row outside the list is ignored. The check mark is set again under FUpdating
// so that a call not coming from a click shows too.
void TfrmMainForm::SetLeagueIncluded(int Row, bool Include) {
  if (FStats == nullptr) return;
  {
    std::lock_guard lock(FStats->Mutex());
    if (Row < 0 || Row >= static_cast<int>(FStats->Leagues().size())) return;
    FStats->Leagues()[static_cast<std::size_t>(Row)]->Include = Include;
  }
  if (QTreeWidgetItem* item = LeagueTree->topLevelItem(Row)) {
    FUpdating = true;
    item->setCheckState(0, Include ? Qt::Checked : Qt::Unchecked);
    FUpdating = false;
  }
  // The tab signal is suppressed during RefreshTabs, so the games must be refreshed explicitly in
  // case another league became current.
  RefreshTabs();
  RefreshGames();
  RefreshButtons();
  OutputChanged();
}

// Clears every mark before setting one, so a single league has the focus. The tree is touched only
// if its current item differs, as when the call did not come from the tree.
void TfrmMainForm::FocusLeague(int Row) {
  if (FStats == nullptr) return;
  {
    std::lock_guard lock(FStats->Mutex());
    auto& leagues = FStats->Leagues();
    if (Row < 0 || Row >= static_cast<int>(leagues.size())) return;
    for (auto& league : leagues) league->FSelected = false;
    leagues[static_cast<std::size_t>(Row)]->FSelected = true;
  }
  if (LeagueTree->currentItem() != LeagueTree->topLevelItem(Row)) {
    FUpdating = true;
    LeagueTree->setCurrentItem(LeagueTree->topLevelItem(Row));
    FUpdating = false;
  }
  RefreshButtons();
}

// The row is turned into a league pointer under the lock, and the lock is released before the
// engine moves it. RefreshLeagues then finds the league at its new place through its FSelected
// mark.
void TfrmMainForm::MoveFocusedLeague(bool Up) {
  if (FStats == nullptr || LeagueTree->currentItem() == nullptr) return;
  const int row = LeagueTree->indexOfTopLevelItem(LeagueTree->currentItem());
  TLeague* league = nullptr;
  {
    std::lock_guard lock(FStats->Mutex());
    if (row < 0 || row >= static_cast<int>(FStats->Leagues().size())) return;
    league = FStats->Leagues()[static_cast<std::size_t>(row)].get();
  }
  FStats->MoveLeague(league, Up);
  FStats->GenerateOutput();
  RefreshLeagues();
  RefreshButtons();
}

// Looks the game up by the ID stored in the row, not by position, since the two lists can differ
// between refreshes. Null means no such row or game; the caller must hold the engine's mutex.
TGame* TfrmMainForm::GameOfRow(TLeague& League, int Row) {
  const QTreeWidgetItem* item = GamesTree->topLevelItem(Row);
  return item == nullptr ? nullptr : League.GameByID(item->data(0, kGameIDRole).toString().toStdString());
}

// Makes Rows the whole selection of the shown league: old marks are cleared first, and an empty
// Rows leaves nothing selected. The tree is then set from the marks, so a row whose game is gone
// ends up unselected.
void TfrmMainForm::SelectGames(const std::vector<int>& Rows) {
  if (FStats == nullptr) return;
  std::lock_guard lock(FStats->Mutex());
  TLeague* league = CurrentTabLeague();
  if (league == nullptr) return;
  league->ClearSelection();
  for (const int row : Rows)
    if (TGame* game = GameOfRow(*league, row)) game->FSelected = true;
  FUpdating = true;
  for (int i = 0; i < GamesTree->topLevelItemCount(); ++i) {
    const TGame* game = GameOfRow(*league, i);
    GamesTree->topLevelItem(i)->setSelected(game != nullptr && game->FSelected);
  }
  FUpdating = false;
}

// With rows 1, 2 and 3 selected, checking row 2 includes all three games. Checking the unselected
// row 5 includes only that game and makes it the sole selection.
void TfrmMainForm::SetGameIncluded(int Row, bool Include) {
  if (FStats == nullptr) return;
  {
    std::lock_guard lock(FStats->Mutex());
    TLeague* league = CurrentTabLeague();
    TGame* clicked = league == nullptr ? nullptr : GameOfRow(*league, Row);
    if (clicked == nullptr) return;
    const Qt::CheckState state = Include ? Qt::Checked : Qt::Unchecked;
    // Without this each setCheckState below would emit itemChanged and enter this method again
    // while the lock is held.
    FUpdating = true;
    if (clicked->FSelected) {
      // A checked row among selected rows carries them all.
      for (const auto& game : league->FGames)
        if (game->FSelected) game->FInclude = Include;
      for (int i = 0; i < GamesTree->topLevelItemCount(); ++i)
        if (const TGame* game = GameOfRow(*league, i); game != nullptr && game->FSelected)
          GamesTree->topLevelItem(i)->setCheckState(0, state);
    } else {
      league->ClearSelection();
      clicked->FInclude = Include;
      clicked->FSelected = true;
      GamesTree->clearSelection();
      QTreeWidgetItem* item = GamesTree->topLevelItem(Row);
      item->setCheckState(0, state);
      GamesTree->setCurrentItem(item);
      item->setSelected(true);
    }
    FUpdating = false;
  }
  RefreshButtons();
  OutputChanged();
}

void TfrmMainForm::FlushData() {
  if (FStats != nullptr) FStats->FlushData();
}

// ---- the runtime window of a source ---------------------------------------------------------

TStatsRuntimeWindow::TStatsRuntimeWindow(TStats& Stats) : FForm(new TfrmMainForm()) {
  FForm->SetStats(&Stats);
}

TStatsRuntimeWindow::~TStatsRuntimeWindow() { delete FForm; }

// Refreshes before showing, because SetStats fills in nothing and the form would otherwise appear
// empty or out of date.
void TStatsRuntimeWindow::Show() {
  FForm->RefreshAll();
  FForm->show();
  FForm->raise();
}

// Widgets need a QApplication. With no application object, or one without widget support, the cast
// gives null and the source gets no window, so callers must expect null.
std::unique_ptr<TRuntimeWindow> MakeRuntimeWindow(TStats& Stats) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return nullptr;
  return std::make_unique<TStatsRuntimeWindow>(Stats);
}

}  // namespace quillan::plugins::stats::ui
