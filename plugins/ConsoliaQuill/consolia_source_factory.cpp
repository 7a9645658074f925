// The plug-in's one export. The setup dialog is installed here, so the source object and
// its tests stay free of widgets.
#include "contract/quillan_interfaces.h"
#include "plugins/ConsoliaQuill/consolia_source.h"
#include "plugins/DeviceKit/device_factory.h"

#ifdef QUILLAN_WITH_SETUP_DIALOG
#include "plugins/ConsoliaQuill/ui/consolia_setup_dialog.h"
#endif

namespace {

using namespace quillan::plugins;

quillan::contract::IQuillanFactory* MakeFactory() {
  return new device::TDeviceSourceFactory(consolia::kConsoliaUID, consolia::kConsoliaName, consolia::kConsoliaDescription,
                                          [] {
                                            auto* source = new consolia::TConsoliaSource();
#ifdef QUILLAN_WITH_SETUP_DIALOG
                                            source->SetDialogRunner(consolia::ui::RunConsoliaSetupDialog);
#endif
                                            return static_cast<quillan::contract::IQuillan*>(source);
                                          });
}

}  // namespace

QUILLAN_PLUGIN_FACTORY(MakeFactory())
