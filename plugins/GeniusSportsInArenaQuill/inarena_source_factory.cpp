// The plug-in's one export. The setup dialog is installed here, so the source object and
// its tests stay free of widgets.
#include "contract/quillan_interfaces.h"
#include "plugins/DeviceKit/device_factory.h"
#include "plugins/GeniusSportsInArenaQuill/inarena_source.h"

#ifdef QUILLAN_WITH_SETUP_DIALOG
#include "plugins/GeniusSportsInArenaQuill/ui/inarena_setup_dialog.h"
#endif

namespace {

using namespace quillan::plugins;

quillan::contract::IQuillanFactory* MakeFactory() {
  return new device::TDeviceSourceFactory(genius::kInArenaUID, genius::kInArenaName, genius::kInArenaDescription, [] {
    auto* source = new genius::TGeniusSportsInArenaSource();
#ifdef QUILLAN_WITH_SETUP_DIALOG
    source->SetDialogRunner(genius::ui::RunInArenaSetupDialog);
#endif
    return static_cast<quillan::contract::IQuillan*>(source);
  });
}

}  // namespace

QUILLAN_PLUGIN_FACTORY(MakeFactory())
