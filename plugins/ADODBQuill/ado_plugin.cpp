// The plug-in's one export. The setup dialog is installed here, so the source objects and
// their tests stay free of widgets.
#include "contract/quillan_interfaces.h"
#include "plugins/ADODBQuill/ado_factory.h"

#ifdef QUILLAN_WITH_SETUP_DIALOG
#include "plugins/ADODBQuill/ui/ado_config_dialog.h"
#endif

namespace {

quillan::contract::IQuillanFactory* MakeFactory() {
#ifdef QUILLAN_WITH_SETUP_DIALOG
  return new quillan::plugins::adodb::TvoADODBTableCSourceQuillFactory(quillan::plugins::adodb::ui::RunADOConfigDialog);
#else
  return new quillan::plugins::adodb::TvoADODBTableCSourceQuillFactory();
#endif
}

}  // namespace

QUILLAN_PLUGIN_FACTORY(MakeFactory())
