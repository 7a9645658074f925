/*
 * Builds the dialog in code and moves settings between it and the caller. Fill copies the settings
 * into the controls and into the working lists FParams, FURLMacros and FTables; the tables on the
 * pages are views of those lists, row n showing entry n. Cell edits write to the lists, while the
 * add and delete buttons change a list and then call RefillTrees. ApplyEnableRules derives the
 * enabled and visible states afresh from the current choices, and WriteBack copies controls and
 * lists out, which Execute does after OK alone.
 */
#include "plugins/StatsPerformQuill/ui/statsperform_config_form.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <tuple>

#include "contract/feed_encoding.h"
#include "contract/ui/feed_source_form.h"
#include "contract/ui/setup_form.h"
#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/edit.h"
#include "controls/group_box.h"
#include "controls/kz_button.h"
#include "controls/radio_button.h"
#include "controls/spin_edit.h"
#include "plugins/StatsPerformQuill/statsperform_config_logic.h"

namespace quillan::plugins::statsperform::ui {

namespace {

using contract::ui::SelectedRows;

QString Q(const std::string& Text) { return QString::fromStdString(Text); }
std::string S(const QString& Text) { return Text.toStdString(); }

}  // namespace

TfrmStatsPerformConfig::TfrmStatsPerformConfig(QWidget* Owner) : QDialog(Owner) {
  setWindowTitle("StatsPerform Quillan - Configuration");
  resize(646, 467);
  auto* root = new QVBoxLayout(this);
  PageControl = new QTabWidget(this);
  root->addWidget(PageControl);

  const auto check = contract::ui::MakeCheckBox;
  const auto radio = contract::ui::MakeRadioButton;
  // Makes a spin box with its range and then its starting value, for fields that have no row
  // helper of their own.
  const auto spin = [](int Min, int Max, int Value, QWidget* P) {
    auto* s = contract::ui::MakeSpinEdit(Min, Max, P);
    s->SetValueForced(Value);
    return s;
  };
  const auto group = contract::ui::MakeGroupBox;
  // Shared handler for controls whose state affects others; it ignores the sender because
  // ApplyEnableRules reads all the choices again.
  auto rules = [this](QWidget*) { ApplyEnableRules(); };

  // ---- Settings ----
  auto* settings = new QWidget;
  auto* sl = new QVBoxLayout(settings);
  auto [gbURL, ul] = contract::ui::MakeFormGroup("URL Settings", settings);
  AddURLRows(ul, gbURL, lblURLInfo);
  auto* formats = new QHBoxLayout;
  rbXML = radio("XML", gbURL);
  rbJSON = radio("JSON", gbURL);
  rbAutomatic = radio("Automatic (HTTP Content-Type)", gbURL);
  rbAutomatic->setToolTip("Use the HTTP Content Type field to automatically detect XML vs JSON data");
  // Checked before the loop below attaches OnClick, so the rules cannot run from here while
  // controls of the later pages do not exist yet.
  rbXML->SetChecked(true);
  for (auto* r : {rbXML, rbJSON, rbAutomatic}) {
    formats->addWidget(r);
    r->OnClick = rules;
  }
  ul->addRow("Format:", formats);
  AddIntervalRow(ul, gbURL);
  spinInterval->SetValueForced(5000);
  sl->addWidget(gbURL);

  auto [gbMode, ml] = contract::ui::MakeFormGroup("Mode", settings);
  AddModeRows(ml, gbMode, rules);
  AddTimeoutRows(ml, gbMode);
  spinCacheTimeout->SetValueForced(5000);
  spinDataTimeout->SetValueForced(3000);
  AddUseTablesRow(ml, gbMode, rules);
  sl->addWidget(gbMode);

  auto [gbData, dl] = contract::ui::MakeFormGroup("Data Options", settings);
  cbEncoding = new controls::TkzComboBox(gbData);
  cbEncoding->SetStyle(controls::TComboBoxStyle::csDropDownList);
  // Each entry carries its encoding value as item data. WriteBack reads that data and not the row
  // index, so the order of the list can differ from the order of the enumeration.
  for (const auto& item : contract::kFeedEncodingItems) cbEncoding->addItem(item.Text, item.Value);
  dl->addRow("Encoding:", cbEncoding);
  AddXSLTRow(dl, gbData);
  cbSaveData = check("Save all data to disk (for diagnostics):", gbData);
  cbWrap = check("Wrap Indices:", gbData);
  cbWrap->setToolTip("Enable when using looping queries");
  dl->addRow(cbSaveData, cbWrap);
  sl->addWidget(gbData);
  PageControl->addTab(settings, "Settings");

  // ---- HTTP Config ----
  auto* http = new QWidget;
  auto* hl = new QVBoxLayout(http);
  auto* gbAuth = group("Authentication", http);
  auto* al = new QFormLayout(gbAuth);
  al->setContentsMargins(8, 20, 8, 8);
  edtAPIKey = new controls::TkzEdit(gbAuth);
  edtSecret = new controls::TkzEdit(gbAuth);
  edtSecret->SetPasswordChar(QChar(u'*'));
  al->addRow("APIKey:", edtAPIKey);
  al->addRow("Secret:", edtSecret);
  hl->addWidget(gbAuth);
  cbUseProxy = check("Use Proxy Server", http);
  // Both events are wired, so the host and port fields follow the box on a click as well as on a
  // reported change.
  cbUseProxy->OnClick = cbUseProxy->OnChange = rules;
  edtProxyHost = new controls::TkzEdit(http);
  spinProxyPort = spin(0, 65535, 80, http);
  auto* pl = new QFormLayout;
  pl->addRow(cbUseProxy);
  pl->addRow("Host:", edtProxyHost);
  pl->addRow("Port:", spinProxyPort);
  hl->addLayout(pl);

  // Builds one list page's table with its two buttons, which come back through the reference
  // parameters. The outer lambda captures by reference and is called within this constructor
  // alone; the selection handler outlives it and therefore captures just this.
  auto makeTree = [&](QWidget* Page, QLayout* Layout, const QString& Caption, QStringList Columns,
                      controls::TkzButton*& Add, controls::TkzButton*& Delete) {
    auto* tree = contract::ui::AddListGroup(Page, Layout, Caption, Columns, Add, Delete);
    tree->verticalHeader()->setDefaultSectionSize(20);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->horizontalHeader()->setStretchLastSection(true);
    // The rules for btnDelete and btnDeleteMacro depend on whether a row is selected, so they are
    // worked out again on each selection change.
    QObject::connect(tree, &QTableWidget::itemSelectionChanged, this, [this] { ApplyEnableRules(); });
    return tree;
  };
  ParamTree = makeTree(http, hl, "Custom Header Parameters", {"Name", "Value"}, btnAddParam, btnDelete);
  PageControl->addTab(http, "HTTP Config");

  auto* macros = new QWidget;
  auto* mal = new QVBoxLayout(macros);
  mal->addWidget(new QLabel(
      "These macros are used to replace %macroname% tags in the URL configuration.  \n"
      "These can be useful when the URL contains macros that would normally be set by Quillan keys in a scene,\n"
      "but you still want to be able to browse the Quillan source with default values.",
      macros));
  MacroTree = makeTree(macros, mal, "URL Replacement Macros", {"Name", "Value"}, btnAddMacro, btnDeleteMacro);
  PageControl->addTab(macros, "Default URL Macros");

  // Kept in a member because ApplyEnableRules looks up the tab's index by this widget when it
  // shows or hides the page.
  tsTablePresets = new QWidget;
  auto* tpl = new QVBoxLayout(tsTablePresets);
  tpl->addWidget(new QLabel(
      "This list represents preset values that will be available in the Tables dropdown option when browsing for "
      "data.\nThe table can be used to dynamically change the URL by using a %table% macro inside the URL (or as the "
      "entire URL).",
      tsTablePresets));
  PresetTree = makeTree(tsTablePresets, tpl, "Table Presets", {"Name", "Value", "Interval (sec)"}, btnAddPreset,
                        btnDeletePreset);
  PageControl->addTab(tsTablePresets, "Table Presets");

  // List edits go to the working copies; an interval that is not a whole number keeps the
  // preset's interval.
  contract::ui::ConnectPairEdits(ParamTree, FParams);
  contract::ui::ConnectPairEdits(MacroTree, FURLMacros);
  QObject::connect(PresetTree, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* Item) {
    // Rows and FTables share their numbering; a row without an entry in the list is ignored so
    // that the index below stays in range.
    if (Item->row() < 0 || Item->row() >= static_cast<int>(FTables.size())) return;
    TTablePreset& preset = FTables[static_cast<std::size_t>(Item->row())];
    if (Item->column() == 0) preset.Name = S(Item->text());
    if (Item->column() == 1) preset.Value = S(Item->text());
    // The interval text is applied to the preset if it is a whole number. Otherwise the cell goes
    // back to the stored value: with 10 stored, typing "abc" shows "10" again. Signals are blocked
    // for that setText, as it would raise itemChanged and enter this handler a second time.
    if (Item->column() == 2 && !ApplyPresetIntervalText(preset, S(Item->text()))) {
      QSignalBlocker block(PresetTree);
      Item->setText(QString::number(preset.Interval));
    }
  });
  btnAddParam->OnClick = [this](QWidget*) {
    // The working list changes first and the table is rebuilt from it, which keeps row numbers and
    // list positions in step.
    AddDefaultPair(FParams);
    RefillTrees();
  };
  btnAddMacro->OnClick = [this](QWidget*) {
    AddDefaultPair(FURLMacros);
    RefillTrees();
  };
  btnAddPreset->OnClick = [this](QWidget*) {
    AddDefaultPreset(FTables);
    RefillTrees();
  };
  btnDelete->OnClick = [this](QWidget*) {
    // Each Delete moves the later entries up by one, so the loop depends on SelectedRows giving
    // the highest row first: removing entry 0 before entry 2 of three would leave no entry 2. The
    // table keeps its rows until RefillTrees, after the loop.
    for (const int row : SelectedRows(ParamTree)) FParams.Delete(static_cast<std::size_t>(row));
    RefillTrees();
  };
  btnDeleteMacro->OnClick = [this](QWidget*) {
    for (const int row : SelectedRows(MacroTree)) FURLMacros.Delete(static_cast<std::size_t>(row));
    RefillTrees();
  };
  btnDeletePreset->OnClick = [this](QWidget*) {
    // The same order matters here, since row is used as an offset into the vector as it is at that
    // moment.
    for (const int row : SelectedRows(PresetTree)) FTables.erase(FTables.begin() + row);
    RefillTrees();
  };

  contract::ui::AddOkCancelRow(this, root, btnOK, btnCancel);
  // Reads controls of several pages, so it has to wait until all of them are built.
  ApplyEnableRules();
}

// Rebuilds the three tables from the working lists. Call it after changing a list in code; edits
// typed into a cell reach the list by themselves.
void TfrmStatsPerformConfig::RefillTrees() {
  contract::ui::FillPairRows(ParamTree, FParams);
  contract::ui::FillPairRows(MacroTree, FURLMacros);
  // Filling a table raises itemChanged for each new cell. Blocking it keeps the edit handler from
  // running on rows that are only partly filled.
  QSignalBlocker block(PresetTree);
  PresetTree->setRowCount(static_cast<int>(FTables.size()));
  for (int row = 0; row < static_cast<int>(FTables.size()); ++row) {
    const TTablePreset& preset = FTables[static_cast<std::size_t>(row)];
    PresetTree->setItem(row, 0, new QTableWidgetItem(Q(preset.Name)));
    PresetTree->setItem(row, 1, new QTableWidgetItem(Q(preset.Value)));
    PresetTree->setItem(row, 2, new QTableWidgetItem(QString::number(preset.Interval)));
  }
  // Fewer rows can mean that nothing is selected any more, and PresetTree's own signals are still
  // blocked here, so the states are refreshed explicitly.
  ApplyEnableRules();
}

// Gathers the choices, lets ComputeEnabledStates decide and applies the result. It changes no
// setting: a disabled control keeps its value and its check mark.
void TfrmStatsPerformConfig::ApplyEnableRules() {
  TConfigChoices choices;
  // XML is the answer when neither of the other two buttons is checked; WriteBack uses the same
  // order.
  choices.Format = rbJSON->Checked() ? ftJSON : rbAutomatic->Checked() ? ftAutomatic : ftXML;
  choices.Dynamic = rbDynamicURL->Checked();
  choices.UseTables = cbUseTables->Checked();
  choices.UseProxy = cbUseProxy->Checked();
  choices.HeaderSelected = !ParamTree->selectedRanges().isEmpty();
  choices.MacroSelected = !MacroTree->selectedRanges().isEmpty();
  const TConfigEnabledStates s = ComputeEnabledStates(choices);
  edtProxyHost->setEnabled(s.ProxyHostAndPort);
  spinProxyPort->setEnabled(s.ProxyHostAndPort);
  edtXSLT->setEnabled(s.XSLT);
  cbUseTables->setEnabled(s.UseTables);
  spinCacheTimeout->setEnabled(s.Timeouts);
  spinDataTimeout->setEnabled(s.Timeouts);
  btnDelete->setEnabled(s.DeleteHeader);
  btnDeleteMacro->setEnabled(s.DeleteMacro);
  // The page is hidden, not removed, so its index and its table stay valid while it is out of
  // sight.
  PageControl->setTabVisible(PageControl->indexOf(tsTablePresets), s.PresetsTab);
  lblURLInfo->setText(Q(s.InfoLine));
  spinInterval->setEnabled(s.Interval);
}

void TfrmStatsPerformConfig::Fill(const TStatsPerformSettings& s) {
  FillFeedControls(s);
  edtAPIKey->setText(Q(s.APIKey));
  edtSecret->setText(Q(s.Secret));
  (s.DataFormat == ftJSON ? rbJSON : s.DataFormat == ftAutomatic ? rbAutomatic : rbXML)->SetChecked(true);
  // Copies, so list edits leave the caller's settings alone until WriteBack.
  FParams = s.CustomHeaders;
  FURLMacros = s.URLMacros;
  FTables = s.TablePresets;
  cbEncoding->setCurrentIndex(contract::FeedEncodingIndex(s.Encoding));
  // Has to follow the three list copies above, because the tables are filled from them.
  RefillTrees();
  // Preselects the first header, which makes btnDelete usable at once. With no headers there is no
  // row to select and the button stays disabled.
  if (ParamTree->rowCount() > 0) {
    ParamTree->selectRow(0);
    ParamTree->setCurrentCell(0, 0);
  }
  ApplyEnableRules();
}

// The fields below are taken whether or not their control is enabled, so a value that the current
// mode does not use is kept.
void TfrmStatsPerformConfig::WriteBack(TStatsPerformSettings& s) const {
  WriteBackFeedControls(s);
  s.APIKey = S(edtAPIKey->Text());
  s.Secret = S(edtSecret->Text());
  s.Encoding = static_cast<TStatsPerformEncoding>(cbEncoding->currentData().toInt());
  s.DataFormat = rbJSON->Checked() ? ftJSON : rbAutomatic->Checked() ? ftAutomatic : ftXML;
  s.CustomHeaders = FParams;
  s.URLMacros = FURLMacros;
  s.TablePresets = FTables;
}

bool TfrmStatsPerformConfig::Execute(TStatsPerformSettings& Settings) {
  Fill(Settings);
  // Shows the first page each time, even if the same form was last left on another one.
  PageControl->setCurrentIndex(0);
  if (exec() != QDialog::Accepted) return false;
  WriteBack(Settings);
  return true;
}

bool RunStatsPerformConfigDialog(TStatsPerformSettings& Settings) {
  return contract::ui::RunSettingsDialog<TfrmStatsPerformConfig>(Settings);
}

}  // namespace quillan::plugins::statsperform::ui
