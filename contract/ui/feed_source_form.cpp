#include "contract/ui/feed_source_form.h"

#include <QSignalBlocker>

#include <algorithm>
#include <tuple>

#include "contract/ui/setup_form.h"

namespace quillan::contract::ui {

namespace {

QString Q(const std::string& Text) { return QString::fromStdString(Text); }
std::string S(const QString& Text) { return Text.toStdString(); }

}  // namespace

controls::TkzCheckBox* MakeCheckBox(const QString& Caption, QWidget* Parent) {
  auto* c = new controls::TkzCheckBox(Parent);
  c->SetCaption(Caption);
  return c;
}

controls::TkzRadioButton* MakeRadioButton(const QString& Caption, QWidget* Parent) {
  auto* r = new controls::TkzRadioButton(Parent);
  r->SetCaption(Caption);
  return r;
}

controls::TkzSpinEditInteger* MakeSpinEdit(int Min, int Max, QWidget* Parent) {
  auto* s = new controls::TkzSpinEditInteger(Parent);
  s->SetMinValue(Min);
  s->SetMaxValue(Max);
  return s;
}

controls::TkzButton* MakeButton(const QString& Caption, QWidget* Parent) {
  auto* b = new controls::TkzButton(Parent);
  b->SetCaption(Caption);
  b->setMinimumSize(75, 25);
  return b;
}

controls::TkzGroupBox* MakeGroupBox(const QString& Caption, QWidget* Parent) {
  auto* g = new controls::TkzGroupBox(Parent);
  g->SetCaption(Caption);
  return g;
}

std::pair<controls::TkzGroupBox*, QFormLayout*> MakeFormGroup(const QString& Caption, QWidget* Parent) {
  auto* group = MakeGroupBox(Caption, Parent);
  auto* form = new QFormLayout(group);
  form->setContentsMargins(8, 20, 8, 8);
  return {group, form};
}

std::pair<controls::TkzButton*, controls::TkzButton*> AddButtonPair(QBoxLayout* Layout, QWidget* Parent,
                                                                    const QString& First, const QString& Second) {
  auto* row = new QHBoxLayout;
  auto* first = MakeButton(First, Parent);
  auto* second = MakeButton(Second, Parent);
  row->addStretch();
  row->addWidget(first);
  row->addWidget(second);
  Layout->addLayout(row);
  return {first, second};
}

void AddOkCancelRow(QDialog* Dialog, QBoxLayout* Layout, controls::TkzButton*& OK, controls::TkzButton*& Cancel) {
  std::tie(OK, Cancel) = AddButtonPair(Layout, Dialog, "&OK", "&Cancel");
  OK->OnClick = [Dialog](QWidget*) { Dialog->accept(); };
  Cancel->OnClick = [Dialog](QWidget*) { Dialog->reject(); };
}

void FillPairRows(QTableWidget* Tree, const TNameValuePairs& List) {
  QSignalBlocker block(Tree);
  Tree->setRowCount(static_cast<int>(List.Count()));
  int row = 0;
  for (const auto& pair : List.Items()) {
    Tree->setItem(row, 0, new QTableWidgetItem(Q(pair->Name)));
    Tree->setItem(row, 1, new QTableWidgetItem(Q(pair->Value)));
    ++row;
  }
}

void ConnectPairEdits(QTableWidget* Tree, TNameValuePairs& List) {
  QObject::connect(Tree, &QTableWidget::itemChanged, Tree, [&List](QTableWidgetItem* Item) {
    if (Item->row() < 0 || Item->row() >= static_cast<int>(List.Count())) return;
    auto& pair = List.Item(static_cast<std::size_t>(Item->row()));
    (Item->column() == 0 ? pair.Name : pair.Value) = S(Item->text());
  });
}

std::vector<int> SelectedRows(QTableWidget* Tree) {
  std::vector<int> rows;
  for (const auto& range : Tree->selectedRanges())
    for (int r = range.topRow(); r <= range.bottomRow(); ++r) rows.push_back(r);
  std::sort(rows.rbegin(), rows.rend());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

void TFeedSourceControls::AddURLRows(QFormLayout* Form, QWidget* Group, QLabel*& Info) {
  edtURL = new controls::TkzEdit(Group);
  Form->addRow("URL:", edtURL);
  Info = new QLabel(Group);
  Form->addRow(Info);
}

void TFeedSourceControls::AddIntervalRow(QFormLayout* Form, QWidget* Group) {
  spinInterval = MakeSpinEdit(0, 99999999, Group);
  auto* row = new QHBoxLayout;
  row->addWidget(spinInterval);
  row->addWidget(new QLabel("(0 to disable)", Group));
  Form->addRow("Update Interval (ms):", row);
}

void TFeedSourceControls::AddModeRows(QFormLayout* Form, QWidget* Group, const controls::TNotifyEvent& Rules) {
  rbStaticURL = MakeRadioButton("Static URL", Group);
  rbDynamicURL = MakeRadioButton("Dynamic URL - Refresh On Demand", Group);
  Form->addRow(rbStaticURL, new QLabel("(refreshed asynchronously, best performance)", Group));
  Form->addRow(rbDynamicURL, new QLabel("(Allows URL to be dynamic based on Quillan keys and table field)", Group));
  rbStaticURL->OnClick = rbDynamicURL->OnClick = Rules;
}

void TFeedSourceControls::AddUseTablesRow(QFormLayout* Form, QWidget* Group, const controls::TNotifyEvent& Rules) {
  cbUseTables = MakeCheckBox("Use Tables Presets", Group);
  cbUseTables->setToolTip(
      "When enabled, each table defined in the table presets tab will be independently refreshed at the Update "
      "Interval and presented as a different table in the Quillan data.");
  cbUseTables->OnClick = cbUseTables->OnChange = Rules;
  Form->addRow(cbUseTables);
}

void TFeedSourceControls::AddTimeoutRows(QFormLayout* Form, QWidget* Group) {
  spinCacheTimeout = MakeSpinEdit(100, 99999999, Group);
  spinDataTimeout = MakeSpinEdit(100, 99999999, Group);
  Form->addRow("Cache Results for: (ms)", spinCacheTimeout);
  Form->addRow("Timeout if data not received in: (ms)", spinDataTimeout);
}

void TFeedSourceControls::AddXSLTRow(QFormLayout* Form, QWidget* Group) {
  edtXSLT = new TFileBrowseControl(Group, QString());
  edtXSLT->SetFileFilter("XSLT Files (*.xslt)");
  Form->addRow("XSLT Filename:", edtXSLT);
}

void TFeedSourceControls::FillFeedControls(const THttpSourceSettings& s) const {
  edtURL->setText(Q(s.URL));
  spinInterval->SetValueForced(s.Interval);
  cbWrap->SetChecked(s.WrapIndices);
  cbSaveData->SetChecked(s.SaveData);
  cbUseTables->SetChecked(s.UseTables);
  cbUseProxy->SetChecked(s.UseProxy);
  spinProxyPort->SetValueForced(s.ProxyPort);
  edtProxyHost->setText(Q(s.ProxyHost));
  edtXSLT->SetFilePath(Q(s.XSLTFileName));
  (s.DynamicURL ? rbDynamicURL : rbStaticURL)->SetChecked(true);
  spinDataTimeout->SetValueForced(s.DataTimeout);
  spinCacheTimeout->SetValueForced(s.CacheTimeout);
}

void TFeedSourceControls::WriteBackFeedControls(THttpSourceSettings& s) const {
  s.URL = S(edtURL->Text().trimmed());
  s.Interval = spinInterval->Value();
  s.WrapIndices = cbWrap->Checked();
  s.UseTables = cbUseTables->Checked();
  s.SaveData = cbSaveData->Checked();
  s.UseProxy = cbUseProxy->Checked();
  s.ProxyPort = spinProxyPort->Value();
  s.ProxyHost = S(edtProxyHost->Text());
  s.XSLTFileName = S(edtXSLT->FilePath().trimmed());
  s.DataTimeout = spinDataTimeout->Value();
  s.CacheTimeout = spinCacheTimeout->Value();
  s.DynamicURL = rbDynamicURL->Checked();
}

}  // namespace quillan::contract::ui
