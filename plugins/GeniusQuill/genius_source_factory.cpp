// The plug-in's one export.
#include "contract/quillan_interfaces.h"
#include "plugins/DeviceKit/device_factory.h"
#include "plugins/GeniusQuill/genius_source.h"

#ifdef QUILLAN_WITH_SETUP_DIALOG
#include "plugins/GeniusQuill/ui/genius_setup_dialog.h"
#include "plugins/GeniusQuill/ui/genius_status_window.h"
#endif

namespace {

using namespace quillan::plugins;

// Builds the factory that the plug-in exports, with a lambda that makes a new source at each call.
// In a build with the setup dialog, the source gets its windows before it is returned; otherwise
// Configure returns false and no runtime form is reported.
quillan::contract::IQuillanFactory* MakeFactory() {
  return new device::TDeviceSourceFactory(genius::kLiveUID, genius::kLiveName, genius::kLiveDescription, [] {
    auto* source = new genius::TGeniusSource();
#ifdef QUILLAN_WITH_SETUP_DIALOG
    source->SetWindows(genius::ui::RunGeniusSetupDialog, genius::ui::ShowGeniusStatusWindow,
                       genius::ui::FreeGeniusStatusWindow);
#endif
    return static_cast<quillan::contract::IQuillan*>(source);
  });
}

}  // namespace

QUILLAN_PLUGIN_FACTORY(MakeFactory())
