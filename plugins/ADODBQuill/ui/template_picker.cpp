/*
 * Builds the modal dialog in which a connection-string template is picked. The constructor lays
 * out both tabs, fills the provider list, puts the template names into the combo box in sorted
 * order and only then connects the selection signal. Each combo item carries its index in
 * FTemplateList, so the order on screen need not match the order of the list. Template() uses that
 * index to get back to the template, ShowTemplateConnectionString() copies its text to the
 * read-only memo, and ConnectionString() reads it from there.
 */
#include "plugins/ADODBQuill/ui/template_picker.h"

#include <QHBoxLayout>

#include <algorithm>
#include <vector>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include "controls/combo_box.h"
#include "controls/kz_button.h"
#include "plugins/ADODBQuill/ui/dialog_parts.h"
#include "controls/memo.h"
#include "platform/odbc/odbc_connection.h"

namespace quillan::plugins::adodb::ui {

TfrmTemplates::TfrmTemplates(QWidget* Owner) : QDialog(Owner) {
  setWindowTitle("Select a Connection String Template...");
  setModal(true);
  auto* root = new QVBoxLayout(this);
  PageControl = new QTabWidget(this);
  root->addWidget(PageControl, 1);

  auto* page = new QWidget(PageControl);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(new QLabel("Template:", page));
  cbTemplates = new controls::TkzComboBox(page);
  cbTemplates->SetStyle(controls::TComboBoxStyle::csDropDownList);
  layout->addWidget(cbTemplates);
  layout->addWidget(new QLabel("Connection String:", page));
  editConnectionString = new controls::TkzMemo(page);
  editConnectionString->SetReadOnly(true);
  editConnectionString->SetScrollBars(controls::TScrollStyle::ssVertical);
  editConnectionString->setMinimumHeight(120);
  layout->addWidget(editConnectionString, 1);
  PageControl->addTab(page, "Templates");

  auto* providers = new QWidget(PageControl);
  auto* providersLayout = new QVBoxLayout(providers);
  FProviders = new QListWidget(providers);
  providersLayout->addWidget(FProviders);
  PageControl->addTab(providers, "Installed Providers");
  PageControl->setCurrentIndex(0);

  AddOkCancel(this, root);

  // The installed ODBC drivers and data source names stand for the machine's data providers.
  for (const auto& [name, attributes] : platform::odbc::InstalledDrivers()) {
    std::string description = attributes;
    // Searching backwards from 0 tests only the start of the text, and 12 is the length of the
    // prefix: "Description=My Driver" becomes "My Driver".
    if (description.rfind("Description=", 0) == 0) description.erase(0, 12);
    QString text = QString::fromStdString(name);
    if (!description.empty()) text += " (" + QString::fromStdString(description) + ")";
    FProviders->addItem(text);
  }
  for (const auto& [name, driver] : platform::odbc::InstalledDataSources())
    FProviders->addItem("DSN=" + QString::fromStdString(name) + (driver.empty() ? QString() : " (" + QString::fromStdString(driver) + ")"));
  const auto& templates = FTemplateList.Templates();
  std::vector<int> order(templates.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // Indexes are sorted and not the templates themselves, because the item data must keep pointing
  // into the unsorted list. Names that differ only in case keep their list order.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return QString::fromStdString(templates[a].Description).compare(QString::fromStdString(templates[b].Description),
                                                                    Qt::CaseInsensitive) < 0;
  });
  for (int i : order) cbTemplates->AddObject(QString::fromStdString(templates[i].Description), i);
  cbTemplates->SetItemIndex(0);
  // The signal is not connected yet, so the first template's text has to be put in the memo by a
  // direct call.
  ShowTemplateConnectionString();
  QObject::connect(cbTemplates, &QComboBox::currentIndexChanged, this, [this](int) { ShowTemplateConnectionString(); });
}

// Cancel ends with mrCancel (2) and Escape with QDialog's own 0, so both give false.
bool TfrmTemplates::Execute() { return exec() == mrOk; }

void TfrmTemplates::SetSelectedTemplate(const foundation::TGUID& GUID) {
  const auto& templates = FTemplateList.Templates();
  for (int i = 0; i < cbTemplates->count(); ++i)
    if (templates[static_cast<std::size_t>(cbTemplates->Objects(i).toInt())].GUID == GUID) {
      // The change of index sets off the connected signal, which refreshes the memo.
      cbTemplates->SetItemIndex(i);
      return;
    }
}

const TTemplate* TfrmTemplates::Template() const {
  const int index = cbTemplates->currentIndex();
  // Qt reports -1 when no item is selected, as in an empty combo box.
  if (index < 0) return nullptr;
  return &FTemplateList.Templates()[static_cast<std::size_t>(cbTemplates->Objects(index).toInt())];
}

QString TfrmTemplates::ConnectionString() const { return editConnectionString->Text(); }

void TfrmTemplates::ShowTemplateConnectionString() {
  const TTemplate* t = Template();
  // Line ends are turned into "\n" here, so ConnectionString() returns them that way and not as
  // the template stores them.
  editConnectionString->SetText(t ? QString::fromStdString(t->ConnectionString).replace("\r\n", "\n") : QString());
}

}  // namespace quillan::plugins::adodb::ui
