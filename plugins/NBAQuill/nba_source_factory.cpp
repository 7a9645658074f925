// The plug-in's one export. The windows are installed here, so the source and its tests
// stay free of widgets.
#include "contract/quillan_interfaces.h"
#include "plugins/NBAQuill/nba_source.h"

#ifdef QUILLAN_WITH_NBA_WINDOWS
#include "plugins/NBAQuill/ui/nba_windows.h"
#endif

namespace {

quillan::contract::IQuillanFactory* MakeFactory() {
#ifdef QUILLAN_WITH_NBA_WINDOWS
  return new quillan::plugins::nba::TNBAFactory(quillan::plugins::nba::ui::RunNBASetupDialog,
                                                quillan::plugins::nba::ui::MakeRuntimeWindow);
#else
  return new quillan::plugins::nba::TNBAFactory();
#endif
}

}  // namespace

QUILLAN_PLUGIN_FACTORY(MakeFactory())
