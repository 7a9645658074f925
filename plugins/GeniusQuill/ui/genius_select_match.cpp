/*
 * Lets the user pick one match, from the list fetched for a league or by a typed id, and writes
 * the choice into the user settings. Open fetches the leagues and the first matches and has to
 * succeed before the dialog is shown; choosing a league or pressing Refresh goes through
 * LoadMatches. Both paths, and each change of the filter, end in FillList, which rebuilds the rows
 * from FMatches and then lets UpdateOk decide on the OK button. A row holds only its index into
 * FMatches, so the list must be refilled whenever that vector changes.
 */
#include "plugins/GeniusQuill/ui/genius_select_match.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>

#include "contract/ui/typed_grid.h"
#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/kz_button.h"
#include "plugins/DeviceKit/ui/device_groups.h"

namespace quillan::plugins::genius::ui {

namespace {

using contract::ui::TNodeData;
using contract::ui::vtNumber;
using contract::ui::vtString;

constexpr const char* kLeaguesFailed = "Could not retrieve League info from Genius Sports.";
constexpr const char* kMatchesFailed = "Could not retrieve the matches from Genius Sports.";
// Holds, in column 0 of a row, the match's index in FMatches. The row's own position will not do,
// since the filter leaves matches out.
constexpr int kMatchIndexRole = Qt::UserRole;

}  // namespace

TfrmSelectMatch::TfrmSelectMatch(TGeniusConnection& Connection, QWidget* Owner) : QDialog(Owner), FGenius(Connection) {
  setWindowTitle("Select a match");
  auto* root = new QVBoxLayout(this);
  auto* grid = new QGridLayout();
  grid->addWidget(new QLabel("League:", this), 0, 0);
  cbLeague = new controls::TkzComboBox(this);
  cbLeague->SetStyle(controls::TComboBoxStyle::csDropDownList);
  grid->addWidget(cbLeague, 0, 1);
  buttRefresh = new controls::TkzButton(this);
  buttRefresh->SetCaption("Refresh");
  grid->addWidget(buttRefresh, 0, 2);
  grid->addWidget(new QLabel("Filter:", this), 1, 0);
  edFilter = new QLineEdit(this);
  grid->addWidget(edFilter, 1, 1);
  root->addLayout(grid);
  lvMatches = contract::ui::MakeGrid(this, {"ID", "Name", "Competition", "Match Time"}, 12763842);
  root->addWidget(lvMatches);
  cbManual = device::ui::MakeCheck("Manually Enter MatchID:", this);
  edMatchID = new QLineEdit(this);
  // Limits the characters only: an empty text and one with too many digits both pass, so UpdateOk
  // and Result check the number itself.
  edMatchID->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edMatchID));
  edMatchID->setEnabled(false);
  root->addWidget(cbManual);
  root->addWidget(edMatchID);
  device::ui::AddOkCancelButtons(this, root, buttOk, buttCancel);

  // The activated signal comes only from a choice by the user, so filling the list and setting its
  // index in Open starts no request.
  connect(cbLeague, qOverload<int>(&QComboBox::activated), this, [this](int Index) {
    if (Index < 0) return;
    FLeagueID = cbLeague->Objects(Index).toInt();
    FLeagueName = cbLeague->itemText(Index).toStdString();
    LoadMatches();
  });
  buttRefresh->OnClick = [this](QWidget*) { LoadMatches(); };
  connect(edFilter, &QLineEdit::textChanged, this, [this] { FillList(); });
  connect(edMatchID, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
  connect(lvMatches, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateOk(); });
  // Unticking empties the id box. UpdateOk is called here as well, because ticking, or clearing a
  // box that is already empty, changes no text and so sends no signal.
  cbManual->OnClick = [this](QWidget*) {
    edMatchID->setEnabled(cbManual->Checked());
    if (cbManual->Checked())
      edMatchID->setFocus();
    else
      edMatchID->clear();
    UpdateOk();
  };
  // Has to follow AddOkCancelButtons, which sets the buttOk used there.
  UpdateOk();
}

// Starts from the league in the user settings. On failure it returns before the rows are built,
// with the reason in Error, and leaves showing it to the caller.
bool TfrmSelectMatch::Open(std::string& Error) {
  const TUserSettings u = FGenius.UserSettings();
  FLeagueID = u.League;
  FLeagueName = u.LeagueName;
  try {
    if (!FGenius.RequestLeagues()) {
      Error = kLeaguesFailed;
      return false;
    }
    cbLeague->clear();
    for (const TLeague& l : FGenius.Leagues()) cbLeague->AddObject(QString::fromStdString(l.LeagueName), l.ID);
    cbLeague->SetItemIndex(cbLeague->IndexOfObject(FLeagueID));
    // When the saved league is in the list, its name is taken from there; with no entry selected
    // the saved name stays.
    if (cbLeague->ItemIndex() >= 0) FLeagueName = cbLeague->Text().toStdString();
    if (!FGenius.RequestMatches(FLeagueID, false, FMatches)) {
      Error = kLeaguesFailed;
      return false;
    }
    FMatchesLeague = FLeagueID;
  } catch (const std::exception& e) {
    Error = FGenius.WithoutKey(std::string(kLeaguesFailed) + " " + e.what());
    return false;
  }
  FillList();
  return true;
}

// Reads into a local vector, so a failed request leaves FMatches whole. After a failed Refresh the
// old rows stay. If another league was chosen, say 7 after 5, they are dropped, or Result would
// save the name of league 7 with a match of league 5.
void TfrmSelectMatch::LoadMatches() {
  std::vector<TMatch> matches;
  std::string error;
  try {
    if (!FGenius.RequestMatches(FLeagueID, false, matches)) error = kMatchesFailed;
  } catch (const std::exception& e) {
    error = FGenius.WithoutKey(std::string(kMatchesFailed) + " " + e.what());
  }
  if (error.empty()) {
    FMatches = std::move(matches);
    FMatchesLeague = FLeagueID;
  } else if (FMatchesLeague != FLeagueID) {
    FMatches.clear();  // the matches of the league chosen before
  }
  FillList();
  if (error.empty()) return;
  FGenius.DoLog(error, true);
  // The box runs the window thread's loop, in which this dialog may be freed: nothing here
  // touches it after the box.
  QPointer<QMessageBox> box =
      new QMessageBox(QMessageBox::Critical, windowTitle(), QString::fromStdString(error), QMessageBox::Ok, this);
  box->exec();
  // The box is a child of this dialog: if the dialog was freed meanwhile, the pointer is null and
  // the delete does nothing.
  delete box.data();
}

// A blank filter shows all matches. Otherwise the text is looked for, ignoring case, in the id,
// name, competition and time: "12" keeps a match with the id 3125.
void TfrmSelectMatch::FillList() {
  lvMatches->clear();
  const QString filter = edFilter->text().toUpper();
  for (const TMatch& m : FMatches) {
    const QString id = QString::number(m.ID);
    if (!edFilter->text().trimmed().isEmpty() && !id.contains(filter) &&
        !QString::fromStdString(m.Name).toUpper().contains(filter) &&
        !QString::fromStdString(m.CompetitionName).toUpper().contains(filter) &&
        !QString::fromStdString(m.matchTime).toUpper().contains(filter))
      continue;
    TNodeData row;
    row.AddValue(id, vtNumber);
    row.AddValue(QString::fromStdString(m.Name), vtString);
    row.AddValue(QString::fromStdString(m.CompetitionName), vtString);
    row.AddValue(QString::fromStdString(m.matchTime), vtString);
    auto* item = new contract::ui::TNodeItem(std::move(row));
    // The index comes from the element's address, so m must stay a reference and not become a
    // copy; the third match gives 2.
    item->setData(0, kMatchIndexRole, static_cast<int>(&m - FMatches.data()));
    lvMatches->addTopLevelItem(item);
  }
  UpdateOk();
}

// With manual entry OK follows the typed number: 2147483647 enables it, 2147483648 or an empty
// text does not. Otherwise a row must be selected.
void TfrmSelectMatch::UpdateOk() {
  bool fits = false;
  if (cbManual->Checked()) edMatchID->text().trimmed().toInt(&fits);  // an id beyond 32 bits is refused here
  buttOk->setEnabled(cbManual->Checked() ? fits : !lvMatches->selectedItems().isEmpty());
}

// Settings is written only when the result is true. A typed id has no known league or competition,
// so both become 0 and the three names share one fixed text.
bool TfrmSelectMatch::Result(TUserSettings& Settings) const {
  if (cbManual->Checked()) {
    bool ok = false;
    const int id = edMatchID->text().trimmed().toInt(&ok);  // false beyond 32 bits
    if (!ok) return false;
    Settings.League = 0;
    Settings.Competition = 0;
    Settings.MatchID = id;
    Settings.LeagueName = Settings.CompetitionName = Settings.MatchName = "Match set manually.";
    return true;
  }
  const auto selected = lvMatches->selectedItems();
  if (selected.isEmpty()) return false;
  // The index still fits, because LoadMatches refills the rows after it changes FMatches.
  const TMatch& m = FMatches[static_cast<std::size_t>(selected.front()->data(0, kMatchIndexRole).toInt())];
  Settings.League = m.LeagueID;
  Settings.Competition = m.CompetitionID;
  Settings.MatchID = m.ID;
  Settings.LeagueName = FLeagueName;
  Settings.CompetitionName = m.CompetitionName;
  Settings.MatchName = m.Name;
  return true;
}

}  // namespace quillan::plugins::genius::ui
