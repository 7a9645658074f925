// The plug-in's one export. The setup dialog is installed here, so the source object and
// its tests stay free of widgets.
#include "contract/quillan_interfaces.h"
#include "plugins/CaptionQuill/caption_source.h"
#include "plugins/DeviceKit/device_factory.h"

#ifdef QUILLAN_WITH_SETUP_DIALOG
#include "plugins/CaptionQuill/ui/caption_setup_dialog.h"
#endif

namespace {

using namespace quillan::plugins;

quillan::contract::IQuillanFactory* MakeFactory() {
  return new device::TDeviceSourceFactory(caption::kCaptionUID, caption::kCaptionName, caption::kCaptionDescription,
                                          [] {
                                            auto* source = new caption::TCaptionSource();
#ifdef QUILLAN_WITH_SETUP_DIALOG
                                            source->SetDialogRunner(caption::ui::RunCaptionSetupDialog);
#endif
                                            return static_cast<quillan::contract::IQuillan*>(source);
                                          });
}

}  // namespace

QUILLAN_PLUGIN_FACTORY(MakeFactory())
