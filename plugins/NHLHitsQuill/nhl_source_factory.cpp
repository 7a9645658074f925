// The plug-in's one export. The setup dialog and the runtime window are installed here, so
// the source object and its tests stay free of widgets.
#include "contract/quillan_interfaces.h"
#include "plugins/DeviceKit/device_factory.h"
#include "plugins/NHLHitsQuill/nhl_source.h"

#ifdef QUILLAN_WITH_SETUP_DIALOG
#include "plugins/NHLHitsQuill/ui/nhl_runtime_window.h"
#include "plugins/NHLHitsQuill/ui/nhl_setup_dialog.h"
#endif

namespace {

using namespace quillan::plugins;

quillan::contract::IQuillanFactory* MakeFactory() {
  return new device::TDeviceSourceFactory(nhl::kNHLUID, nhl::kNHLName, nhl::kNHLDescription, [] {
    auto* source = new nhl::TNHLHITSSource();
#ifdef QUILLAN_WITH_SETUP_DIALOG
    source->SetDialogRunner(nhl::ui::RunNHLSetupDialog);
    source->SetRuntimeWindowMaker(nhl::ui::MakeNHLRuntimeWindow);
#endif
    return static_cast<quillan::contract::IQuillan*>(source);
  });
}

}  // namespace

QUILLAN_PLUGIN_FACTORY(MakeFactory())
