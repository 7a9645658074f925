/*
 * Lets the operator narrow the service's games by league, season and text and hands back the
 * chosen one. Control runs down a chain: SetGenius loads the leagues, RefreshSeasons the seasons,
 * ChooseSeason stores the season and RefreshMatches fetches the games into FMatches, from which
 * Filter builds the rows. A choice higher up reruns the steps below it. Each row carries its index
 * into FMatches, and GetSelection follows that index back to the game. SetGenius must come before
 * the dialog is run, since it supplies the connection and the first contents.
 */
#include "plugins/NBAQuill/ui/select_match_form.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "contract/ui/typed_grid.h"
#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/edit.h"
#include "controls/kz_button.h"

namespace quillan::plugins::nba::ui {

using contract::ui::TNodeData;
using contract::ui::TNodeItem;
using contract::ui::MakeGrid;
using contract::ui::vtString;
using contract::ui::vtExact;

namespace {

QString Q(const std::string& Text) { return QString::fromStdString(Text); }
std::string S(const QString& Text) { return Text.toStdString(); }
// Holds a row's index into FMatches. The row's position cannot serve, because filtering leaves
// games out and sorting moves rows.
constexpr int kMatchIndexRole = Qt::UserRole + 1;

// The hourglass while the service answers.
struct TBusyCursor {
  // Qt stacks override cursors, so these nest: SetGenius keeps its own while RefreshSeasons and
  // RefreshMatches push and pop theirs, and the normal cursor returns after the outermost one
  // ends.
  TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// A failed request never escapes into the event loop: it is logged and counts as failed.
bool TfrmSelectMatch::Request(const std::function<bool()>& Fn) {
  try {
    // A plain false from Fn is passed on without a log line; only exceptions are logged here.
    return Fn();
  } catch (const std::exception& e) {
    FGenius->DoLog(std::string("Select a match: ") + e.what(), true);
  } catch (...) {
    FGenius->DoLog("Select a match: unknown error", true);
  }
  return false;
}

TfrmSelectMatch::TfrmSelectMatch(QWidget* Owner) : QDialog(Owner) {
  setWindowTitle("Select a match");
  resize(784, 275);
  auto* root = new QVBoxLayout(this);
  auto* top = new QGridLayout();
  cbLeague = new controls::TkzComboBox(this);
  cbSeason = new controls::TkzComboBox(this);
  cbLeague->SetStyle(controls::TComboBoxStyle::csDropDownList);
  cbSeason->SetStyle(controls::TComboBoxStyle::csDropDownList);
  edtFilter = new controls::TkzEdit(this);
  chkTodayOnly = new controls::TkzCheckBox(this);
  chkTodayOnly->SetCaption("Today Only");
  chkTodayOnly->SetChecked(true);
  btnRefresh = new controls::TkzButton(this);
  btnRefresh->SetCaption("Refresh");
  top->addWidget(new QLabel("League:", this), 0, 0);
  top->addWidget(cbLeague, 0, 1);
  top->addWidget(new QLabel("Season:", this), 0, 2);
  top->addWidget(cbSeason, 0, 3);
  top->addWidget(new QLabel("Filter:", this), 1, 0);
  top->addWidget(edtFilter, 1, 1);
  top->addWidget(chkTodayOnly, 1, 2);
  top->addWidget(btnRefresh, 1, 3);
  root->addLayout(top);
  root->addWidget(new QLabel("Select a match:", this));
  MatchGrid = MakeGrid(this, {"ID", "Name", "Date", "Match Time", "Season"}, 12763842);
  root->addWidget(MatchGrid, 1);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  btnOK = new controls::TkzButton(this);
  btnOK->SetCaption("&OK");
  // Off until a row is selected; UpdateOK switches it from then on.
  btnOK->setEnabled(false);
  btnOK->OnClick = [this](QWidget*) { accept(); };
  btnCancel = new controls::TkzButton(this);
  btnCancel->SetCaption("&Cancel");
  btnCancel->OnClick = [this](QWidget*) { reject(); };
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  root->addLayout(buttons);

  // activated fires for the user's choice only, not for setCurrentIndex, so filling the boxes from
  // code does not start requests by itself; the code calls the next step explicitly.
  QObject::connect(cbLeague, qOverload<int>(&QComboBox::activated), this, [this](int i) { ChooseLeague(i); });
  QObject::connect(cbSeason, qOverload<int>(&QComboBox::activated), this, [this](int i) { ChooseSeason(i); });
  QObject::connect(edtFilter, &QLineEdit::textChanged, this, [this] { Filter(); });
  chkTodayOnly->OnClick = [this](QWidget*) { SetTodayOnly(chkTodayOnly->Checked()); };
  btnRefresh->OnClick = [this](QWidget*) { RefreshMatches(); };
  QObject::connect(MatchGrid, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateOK(); });
  QObject::connect(MatchGrid, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* Item) {
    if (Item != nullptr && Item->isSelected()) accept();
  });
}

// Genius must not be null. The lock is held just to copy settings and leagues, never across the
// request. On false the league box is left as it was and no seasons are asked for.
bool TfrmSelectMatch::SetGenius(TNBAConnection* Genius) {
  FGenius = Genius;
  TBusyCursor busy;
  std::vector<TLeague> leagues;
  {
    std::lock_guard lock(FGenius->Lock());
    const TUserSettings& s = FGenius->UserSettings();
    chkTodayOnly->SetChecked(s.TodayOnly);
    FLeagueID = s.LeagueID;
    FSeasonID = s.SeasonID;
    FLeagueName = s.LeagueName;
  }
  if (!Request([this] { return FGenius->RequestLeagues(); })) return false;
  {
    std::lock_guard lock(FGenius->Lock());
    leagues = FGenius->Leagues();
  }
  cbLeague->clear();
  for (const TLeague& l : leagues) cbLeague->AddObject(Q(l.Name), Q(l.ID));
  // A saved league that is not in the list gives -1: the box shows no choice, while FLeagueID and
  // FLeagueName keep the saved values and the seasons are requested for that ID.
  const int index = cbLeague->findData(Q(FLeagueID));
  cbLeague->setCurrentIndex(index);
  if (index >= 0) FLeagueName = S(cbLeague->itemText(index));
  RefreshSeasons();
  return true;
}

void TfrmSelectMatch::ChooseLeague(int Index) {
  if (Index < 0) return;
  FLeagueName = S(cbLeague->itemText(Index));
  FLeagueID = S(cbLeague->Objects(Index).toString());
  RefreshSeasons();
}

// Keeps the season across a change of league when the new list has its ID, otherwise takes the
// first. With FSeasonID "2024" and a list of "2025" and "2023", findData gives -1, index becomes 0
// and ChooseSeason stores "2025". After a failed request that left FSeasons empty, the index stays
// -1 and ChooseSeason is not called.
void TfrmSelectMatch::RefreshSeasons() {
  cbSeason->clear();
  FSeasons.clear();
  if (FGenius != nullptr) {
    TBusyCursor busy;
    Request([this] { return FGenius->RequestSeasons(FLeagueID, FSeasons); });
  }
  for (const TSeason& s : FSeasons) cbSeason->AddObject(Q(s.Name + " " + s.SeasonType), Q(s.ID));
  int index = cbSeason->findData(Q(FSeasonID));
  if (index < 0 && cbSeason->count() > 0) index = 0;
  cbSeason->setCurrentIndex(index);
  if (index >= 0) ChooseSeason(index);
}

void TfrmSelectMatch::ChooseSeason(int Index) {
  if (Index < 0) return;
  FSeasonID = S(cbSeason->Objects(Index).toString());
  RefreshMatches();
}

void TfrmSelectMatch::SetTodayOnly(bool Value) {
  // Needed for callers other than the box itself, because RefreshMatches reads the box and not
  // Value.
  chkTodayOnly->SetChecked(Value);
  if (FGenius != nullptr) {
    // The setting is shared with the connection, hence the lock; it is released before the request
    // below.
    std::lock_guard lock(FGenius->Lock());
    FGenius->UserSettings().TodayOnly = Value;
  }
  RefreshMatches();
}

void TfrmSelectMatch::RefreshMatches() {
  FMatches.clear();
  if (FGenius != nullptr) {
    TBusyCursor busy;
    Request([this] { return FGenius->RequestMatches(FLeagueID, FSeasonID, FMatches, chkTodayOnly->Checked()); });
  }
  // Runs after a failed request too: the old rows' indexes refer to the list that was just
  // cleared, so they must go.
  Filter();
}

// Rebuilds the rows from FMatches without a request. A filter of blanks alone shows all games;
// otherwise it must occur, ignoring case, in the name, season, time or date, not in the ID. "bos"
// becomes "BOS" and finds "Miami @ Boston".
void TfrmSelectMatch::Filter() {
  MatchGrid->clear();
  const QString filter = edtFilter->text();
  const QString upper = filter.toUpper();
  const bool all = filter.trimmed().isEmpty();
  for (std::size_t i = 0; i < FMatches.size(); ++i) {
    const TMatch& m = FMatches[i];
    if (!all) {
      bool hit = false;
      for (const std::string* text : {&m.Name, &m.SeasonName, &m.GameTimeLocal, &m.GameDateLocal})
        hit = hit || Q(*text).toUpper().contains(upper);
      if (!hit) continue;
    }
    TNodeData row;
    // The values follow the order of the column headings given to MakeGrid.
    row.AddValue(Q(m.GameID), vtExact);
    row.AddValue(Q(m.Name), vtString);
    row.AddValue(Q(m.GameDateLocal), vtString);
    row.AddValue(Q(m.GameTimeLocal), vtString);
    row.AddValue(Q(m.SeasonName), vtString);
    auto* item = new TNodeItem(std::move(row));
    item->setData(0, kMatchIndexRole, static_cast<int>(i));
    MatchGrid->addTopLevelItem(item);
  }
  // Clearing the grid dropped the selection, so OK is brought in line with it.
  UpdateOK();
}

void TfrmSelectMatch::UpdateOK() { btnOK->setEnabled(!MatchGrid->selectedItems().isEmpty()); }

bool TfrmSelectMatch::GetSelection(TMatchSelection& Selection) const {
  // Emptied first, so both false returns leave no earlier game behind.
  Selection = {};
  const auto selected = MatchGrid->selectedItems();
  if (selected.isEmpty()) return false;
  const int i = selected.first()->data(0, kMatchIndexRole).toInt();
  if (i < 0 || i >= static_cast<int>(FMatches.size())) return false;
  const TMatch& m = FMatches[i];
  // The values go in by position and must keep the order of TMatchSelection's fields. The league
  // name comes from the dialog, the rest from the game.
  Selection = {m.LeagueID, m.SeasonID, m.GameID, m.HomeID, m.AwayID, FLeagueName, m.Name};
  return true;
}

bool SelectMatch(QWidget* Owner, TNBAConnection& Genius, TMatchSelection& Selection) {
  // Both windows run the window thread's loop while they are up; freeing the source there
  // frees Owner and the window with it (exec then returns), so they live on the heap and
  // are watched, never on this stack.
  QPointer<TfrmSelectMatch> form = new TfrmSelectMatch(Owner);
  if (!form->SetGenius(&Genius)) {
    // The dialog goes before the box opens, so only the box is left to watch during its loop.
    delete form.data();
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Critical, "Select a match",
                                                "Could not retrieve League info from NGSS.", QMessageBox::Ok, Owner);
    box->exec();
    delete box.data();
    return false;
  }
  // The form is tested after exec, before it is used. The selection must be read before the
  // delete, as it lives in the form's grid; on Cancel the caller's Selection is not touched.
  const bool accepted = form->exec() == QDialog::Accepted && form && form->GetSelection(Selection);
  delete form.data();
  return accepted;
}

}  // namespace quillan::plugins::nba::ui
