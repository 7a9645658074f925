#include "plugins/GeniusQuill/ui/genius_select_match.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/kz_button.h"
#include "plugins/DeviceKit/ui/device_groups.h"

namespace quillan::plugins::genius::ui {

TfrmSelectMatch::TfrmSelectMatch(TGeniusConnection& Connection, QWidget* Owner) : QDialog(Owner), FGenius(Connection) {
  setWindowTitle("Select a match");
  auto* root = new QVBoxLayout(this);
  auto* grid = new QGridLayout();
  grid->addWidget(new QLabel("League:", this), 0, 0);
  cbLeague = new controls::TkzComboBox(this);
  grid->addWidget(cbLeague, 0, 1);
  buttRefresh = new controls::TkzButton(this);
  buttRefresh->SetCaption("Refresh");
  grid->addWidget(buttRefresh, 0, 2);
  grid->addWidget(new QLabel("Filter:", this), 1, 0);
  edFilter = new QLineEdit(this);
  grid->addWidget(edFilter, 1, 1);
  root->addLayout(grid);
  lvMatches = new QTreeWidget(this);
  lvMatches->setHeaderLabels({"ID", "Name", "Competition", "Match Time"});
  lvMatches->setRootIsDecorated(false);
  root->addWidget(lvMatches);
  cbManual = device::ui::MakeCheck("Manually Enter MatchID:", this);
  edMatchID = new QLineEdit(this);
  edMatchID->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edMatchID));
  edMatchID->setEnabled(false);
  root->addWidget(cbManual);
  root->addWidget(edMatchID);
  device::ui::AddOkCancelButtons(this, root, buttOk, buttCancel);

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
  cbManual->OnClick = [this](QWidget*) {
    edMatchID->setEnabled(cbManual->Checked());
    if (cbManual->Checked())
      edMatchID->setFocus();
    else
      edMatchID->clear();
    UpdateOk();
  };
  UpdateOk();
}

bool TfrmSelectMatch::Open(std::string& Error) {
  const TUserSettings u = FGenius.UserSettings();
  FLeagueID = u.League;
  FLeagueName = u.LeagueName;
  try {
    if (!FGenius.RequestLeagues()) {
      Error = "Could not retrieve League info from Genius Sports.";
      return false;
    }
    cbLeague->clear();
    for (const TLeague& l : FGenius.Leagues()) cbLeague->AddObject(QString::fromStdString(l.LeagueName), l.ID);
    cbLeague->SetItemIndex(cbLeague->IndexOfObject(FLeagueID));
    if (cbLeague->ItemIndex() >= 0) FLeagueName = cbLeague->Text().toStdString();
    if (!FGenius.RequestMatches(FLeagueID, false, FMatches)) {
      Error = "Could not retrieve League info from Genius Sports.";
      return false;
    }
  } catch (const std::exception& e) {
    Error = FGenius.WithoutKey(std::string("Could not retrieve League info from Genius Sports. ") + e.what());
    return false;
  }
  FillList();
  return true;
}

void TfrmSelectMatch::LoadMatches() {
  try {
    FGenius.RequestMatches(FLeagueID, false, FMatches);
  } catch (const std::exception&) {
    FMatches.clear();
  }
  FillList();
}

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
    auto* item = new QTreeWidgetItem(lvMatches, {id, QString::fromStdString(m.Name),
                                                 QString::fromStdString(m.CompetitionName),
                                                 QString::fromStdString(m.matchTime)});
    item->setData(0, Qt::UserRole, static_cast<int>(&m - FMatches.data()));
  }
  UpdateOk();
}

void TfrmSelectMatch::UpdateOk() {
  bool fits = false;
  if (cbManual->Checked()) edMatchID->text().trimmed().toInt(&fits);  // an id beyond 32 bits is refused here
  buttOk->setEnabled(cbManual->Checked() ? fits : !lvMatches->selectedItems().isEmpty());
}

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
  const TMatch& m = FMatches[static_cast<std::size_t>(selected.front()->data(0, Qt::UserRole).toInt())];
  Settings.League = m.LeagueID;
  Settings.Competition = m.CompetitionID;
  Settings.MatchID = m.ID;
  Settings.LeagueName = FLeagueName;
  Settings.CompetitionName = m.CompetitionName;
  Settings.MatchName = m.Name;
  return true;
}

}  // namespace quillan::plugins::genius::ui
