// The plug-in's one export. The setup dialog is installed here, so the source object and
// its tests stay free of widgets.
#include "contract/quillan_interfaces.h"
#include "plugins/BodetScorepadQuill/bodet_source.h"
#include "plugins/DeviceKit/device_factory.h"

#ifdef QUILLAN_WITH_SETUP_DIALOG
#include "plugins/BodetScorepadQuill/ui/bodet_setup_dialog.h"
#endif

namespace {

using namespace quillan::plugins;

// This library's factory class keeps the name it has always had.
using TOESSourceFactory = device::TDeviceSourceFactory;

quillan::contract::IQuillanFactory* MakeFactory() {
  return new TOESSourceFactory(bodet::kBodetUID, bodet::kBodetName, bodet::kBodetDescription, [] {
    auto* source = new bodet::TBodetScorepadSource();
#ifdef QUILLAN_WITH_SETUP_DIALOG
    source->SetDialogRunner(bodet::ui::RunBodetSetupDialog);
#endif
    return static_cast<quillan::contract::IQuillan*>(source);
  });
}

}  // namespace

QUILLAN_PLUGIN_FACTORY(MakeFactory())
