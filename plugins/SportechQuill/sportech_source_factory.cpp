// The plug-in's one export. The setup dialog is installed here, so the source object and
// its tests stay free of widgets.
#include "contract/quillan_interfaces.h"
#include "plugins/DeviceKit/device_factory.h"
#include "plugins/SportechQuill/sportech_source.h"
#include "plugins/ToteSourceKit/ui/tote_setup_dialog.h"

namespace {

using namespace quillan::plugins;

quillan::contract::IQuillanFactory* MakeFactory() {
  return new device::TDeviceSourceFactory(sportech::kSportechUID, sportech::kSportechName,
                                          sportech::kSportechDescription, [] {
                                            auto* source = new sportech::TSportechSource();
                                            source->SetDialogRunner(tote::ui::RunToteSetupDialog);
                                            return static_cast<quillan::contract::IQuillan*>(source);
                                          });
}

}  // namespace

QUILLAN_PLUGIN_FACTORY(MakeFactory())
