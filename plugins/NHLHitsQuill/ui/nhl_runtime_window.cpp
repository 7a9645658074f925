/*
 * Builds a status window with game labels above a read-only message list and fills it from a
 * source's containers. Bind stores two borrowed pointers, and each LogMessage appends its line and
 * then reads the labels anew, so the labels change only when a message comes in. Whoever binds has
 * to keep the containers alive or bind null before they go. As with any Qt widget, the calls
 * belong on the GUI thread.
 */
#include "plugins/NHLHitsQuill/ui/nhl_runtime_window.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include "controls/group_box.h"
#include "controls/memo.h"

namespace quillan::plugins::nhl::ui {

namespace {

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

}  // namespace

TfrmMainForm::TfrmMainForm(QWidget* Owner) : QWidget(Owner) {
  setWindowTitle("NHLHits - Main Form");
  resize(998, 583);
  auto* root = new QVBoxLayout(this);
  auto* state = new controls::TvoGroupBox(this);
  state->SetCaption("Game State");
  auto* grid = new QGridLayout(state);
  grid->setContentsMargins(8, 18, 8, 8);
  grid->addWidget(new QLabel("Away Team:", state), 0, 0);
  lblAway = new QLabel(state);
  grid->addWidget(lblAway, 0, 1);
  lblAwayScore = new QLabel("00", state);
  grid->addWidget(lblAwayScore, 0, 2);
  grid->addWidget(new QLabel("Home Team:", state), 1, 0);
  lblHome = new QLabel(state);
  grid->addWidget(lblHome, 1, 1);
  lblHomeScore = new QLabel("00", state);
  grid->addWidget(lblHomeScore, 1, 2);
  grid->addWidget(new QLabel("Period", state), 0, 3);
  lblPeriod = new QLabel("1", state);
  grid->addWidget(lblPeriod, 0, 4);
  grid->addWidget(new QLabel("Period Elapsed Time", state), 1, 3);
  lblClock = new QLabel("00:00.00", state);
  grid->addWidget(lblClock, 1, 4);
  root->addWidget(state);
  auto* feed = new controls::TvoGroupBox(this);
  feed->SetCaption("Live Match Feed");
  auto* feedLayout = new QVBoxLayout(feed);
  feedLayout->setContentsMargins(8, 18, 8, 8);
  kzMemoLiveMatchFeed = new controls::TkzMemo(feed);
  kzMemoLiveMatchFeed->SetReadOnly(true);
  kzMemoLiveMatchFeed->SetWordWrap(false);
  feedLayout->addWidget(kzMemoLiveMatchFeed);
  // The stretch factor of 1 gives spare height to the feed, while the state group keeps the height
  // it needs.
  root->addWidget(feed, 1);
}

void TfrmMainForm::Bind(const TOnIceData* IceData, const TTeamData* TeamData) {
  FIceData = IceData;
  FTeamData = TeamData;
}

void TfrmMainForm::LogMessage(const std::string& Line) {
  QPlainTextEdit* editor = kzMemoLiveMatchFeed->Editor();
  editor->appendPlainText(Q(Line));
  // Follows the newest line, even when the user has scrolled up.
  editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->maximum());
  if (FIceData != nullptr) {
    // Period and clock are taken from the home team's data only.
    lblPeriod->setText(Q(FIceData->HomeTeam().PeriodNumber));
    lblClock->setText(Q(FIceData->HomeTeam().PeriodElapsedTime));
  }
  if (FTeamData != nullptr) {
    // The field indexes are looked up on the first call and kept, which relies on the layout
    // staying the same while the program runs.
    static const int kTeamName = TeamLayout().Index("TeamName");
    static const int kNickname = TeamLayout().Index("TeamNickname");
    static const int kGoals = TeamLayout().Index("Goals");
    const TRecord& away = FTeamData->AwayTotal();
    const TRecord& home = FTeamData->HomeTotal();
    // A team "Sharks" with the nickname "SJ" reads "Sharks  (SJ)"; with both fields empty the
    // label shows just the brackets.
    lblAway->setText(Q(away[kTeamName] + "  (" + away[kNickname] + ")"));
    lblHome->setText(Q(home[kTeamName] + "  (" + home[kNickname] + ")"));
    lblAwayScore->setText(Q(away[kGoals]));
    lblHomeScore->setText(Q(home[kGoals]));
  }
}

void TfrmMainForm::ResetMainForm() {
  // The labels become empty and do not return to their starting texts such as "00". The binding
  // stays, so the next message fills them again.
  for (QLabel* label : {lblAway, lblHome, lblAwayScore, lblHomeScore, lblPeriod, lblClock}) label->clear();
  kzMemoLiveMatchFeed->SetText({});
}

void TfrmMainForm::Show() {
  show();
  // Showing a window that is already visible does not bring it to the front, so it is raised as
  // well.
  raise();
}

std::unique_ptr<INHLRuntimeWindow> MakeNHLRuntimeWindow() {
  // Widgets need a QApplication. The cast gives null both when there is no application object and
  // when it is a plain QCoreApplication, so callers must expect a null window.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return nullptr;
  return std::make_unique<TfrmMainForm>();
}

}  // namespace quillan::plugins::nhl::ui
