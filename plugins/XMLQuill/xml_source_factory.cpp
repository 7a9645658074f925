// The plug-in's one export. The setup dialog is installed here, so the source objects and
// their tests stay free of widgets.
#include "contract/quillan_interfaces.h"
#include "plugins/XMLQuill/xml_source.h"

#ifdef QUILLAN_WITH_SETUP_DIALOG
#include "contract/ui/setup_form.h"
#endif

namespace {

quillan::contract::IQuillanFactory* MakeFactory() {
#ifdef QUILLAN_WITH_SETUP_DIALOG
  return new quillan::plugins::xml::TXMLSourceFactory(quillan::contract::ui::RunFileSourceSetupDialog);
#else
  return new quillan::plugins::xml::TXMLSourceFactory();
#endif
}

}  // namespace

QUILLAN_PLUGIN_FACTORY(MakeFactory())
