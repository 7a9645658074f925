// The plug-in's one export. The setup dialog is installed here, so the source object and
// its tests stay free of widgets.
#include "contract/quillan_interfaces.h"
#include "contract/source_factory.h"
#include "plugins/GSISQuill/gsis_source.h"
#include "plugins/GSISQuill/ui/gsis_config_dialog.h"

namespace {

using namespace quillan::plugins;

// GetLastError keeps its text: the server may ask for it more than once.
quillan::contract::IQuillanFactory* MakeFactory() {
  return new quillan::contract::TSourceFactory(
      gsis::kGSISUID, gsis::kGSISName, gsis::kGSISDescription,
      quillan::contract::MakeSourceWithDialog<gsis::TGSISQuill>(gsis::ui::RunGSISConfigDialog));
}

}  // namespace

QUILLAN_PLUGIN_FACTORY(MakeFactory())
