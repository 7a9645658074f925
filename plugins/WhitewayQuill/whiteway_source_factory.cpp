// The plug-in's one export. The setup dialog is installed here, so the source object and
// its tests stay free of widgets.
#include "contract/quillan_interfaces.h"
#include "plugins/DeviceKit/device_factory.h"
#include "plugins/WhitewayQuill/whiteway_source.h"

#ifdef QUILLAN_WITH_SETUP_DIALOG
#include "plugins/WhitewayQuill/ui/whiteway_setup_dialog.h"
#endif

namespace {

using namespace quillan::plugins;

quillan::contract::IQuillanFactory* MakeFactory() {
  return new device::TDeviceSourceFactory(whiteway::kWhitewayUID, whiteway::kWhitewayName, whiteway::kWhitewayDescription, [] {
    auto* source = new whiteway::TWhitewaySource();
#ifdef QUILLAN_WITH_SETUP_DIALOG
    source->SetDialogRunner(whiteway::ui::RunWhitewaySetupDialog);
#endif
    return static_cast<quillan::contract::IQuillan*>(source);
  });
}

}  // namespace

QUILLAN_PLUGIN_FACTORY(MakeFactory())
