// The plug-in's one export. The setup dialog is installed here, so the source object and
// its tests stay free of widgets.
#include "contract/quillan_interfaces.h"
#include "plugins/DeviceKit/device_factory.h"
#include "plugins/RTDQuill/rtd_source.h"

#ifdef QUILLAN_WITH_SETUP_DIALOG
#include "plugins/RTDQuill/ui/rtd_setup_dialog.h"
#endif

namespace {

using namespace quillan::plugins;

quillan::contract::IQuillanFactory* MakeFactory() {
  return new device::TDeviceSourceFactory(rtd::kRTDUID, rtd::kRTDName, rtd::kRTDDescription, [] {
    auto* source = new rtd::TRTDSource();
#ifdef QUILLAN_WITH_SETUP_DIALOG
    source->SetDialogRunner(rtd::ui::RunRTDSetupDialog);
#endif
    return static_cast<quillan::contract::IQuillan*>(source);
  });
}

}  // namespace

QUILLAN_PLUGIN_FACTORY(MakeFactory())
