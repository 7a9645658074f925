#pragma once

// TfrmTemplates: picks a connection-string template; a second page lists the ODBC drivers
// and data source names installed on the machine.

#include <QDialog>

#include "foundation/guid.h"
#include "platform/export.h"
#include "plugins/ADODBQuill/template_list.h"

class QListWidget;
class QTabWidget;

namespace quillan::controls {
class TkzButton;
class TkzComboBox;
class TkzMemo;
}  // namespace quillan::controls

namespace quillan::plugins::adodb::ui {

class QUILLAN_API TfrmTemplates : public QDialog {
 public:
  explicit TfrmTemplates(QWidget* Owner = nullptr);

  bool Execute();
  // Selects the template with GUID when it is built in; otherwise nothing changes.
  void SetSelectedTemplate(const foundation::TGUID& GUID);
  QString ConnectionString() const;
  // The selected template (owned by the dialog), or none.
  const TTemplate* Template() const;

  controls::TkzComboBox* Templates() const { return cbTemplates; }
  QListWidget* Providers() const { return FProviders; }

 private:
  void ShowTemplateConnectionString();

  TTemplateList FTemplateList;
  QTabWidget* PageControl;
  controls::TkzComboBox* cbTemplates;
  controls::TkzMemo* editConnectionString;
  QListWidget* FProviders;
};

}  // namespace quillan::plugins::adodb::ui
