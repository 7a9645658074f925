// The plug-in's one export. The setup dialog is installed here, so the source object and
// its tests stay free of widgets.
#include "contract/quillan_interfaces.h"
#include "plugins/DeviceKit/device_factory.h"
#include "plugins/AmtoteQuill/amtote_source.h"
#include "plugins/ToteSourceKit/ui/tote_setup_dialog.h"

namespace {

using namespace quillan::plugins;

quillan::contract::IQuillanFactory* MakeFactory() {
  return new device::TDeviceSourceFactory(amtote::kAmtoteUID, amtote::kAmtoteName,
                                          amtote::kAmtoteDescription, [] {
                                            auto* source = new amtote::TAmtoteSource();
                                            source->SetDialogRunner(tote::ui::RunToteSetupDialog);
                                            return static_cast<quillan::contract::IQuillan*>(source);
                                          });
}

}  // namespace

QUILLAN_PLUGIN_FACTORY(MakeFactory())
