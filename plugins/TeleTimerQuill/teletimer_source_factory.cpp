// The plug-in's one export. The setup dialog is installed here, so the source object and
// its tests stay free of widgets.
#include "contract/quillan_interfaces.h"
#include "plugins/DeviceKit/device_factory.h"
#include "plugins/TeleTimerQuill/teletimer_source.h"

#ifdef QUILLAN_WITH_SETUP_DIALOG
#include "plugins/TeleViewQuill/ui/race_timer_setup_dialog.h"
#endif

namespace {

using namespace quillan::plugins;

quillan::contract::IQuillanFactory* MakeFactory() {
  // The factory receives a function and not a finished source, so a new source object is made on
  // each call of it.
  return new device::TDeviceSourceFactory(racetimer::kTeletimerUID, racetimer::kTeletimerName,
                                          racetimer::kTeletimerDescription, [] {
                                            auto* source = new racetimer::TTeletimerSource();
#ifdef QUILLAN_WITH_SETUP_DIALOG
                                            // The runner captures nothing and works only on the
                                            // settings passed to it, so it does not depend on the
                                            // lifetime of this function or of the source. Builds
                                            // without the dialog skip this step and do not link to
                                            // the form.
                                            source->SetDialogRunner([](racetimer::TRaceTimerSettings& Settings) {
                                              return racetimer::ui::RunRaceTimerSetupDialog("TeleTimer Quillan Setup",
                                                                                            Settings);
                                            });
#endif
                                            // The cast fixes the return type of the lambda as the
                                            // interface pointer and not the concrete class.
                                            return static_cast<quillan::contract::IQuillan*>(source);
                                          });
}

}  // namespace

QUILLAN_PLUGIN_FACTORY(MakeFactory())
