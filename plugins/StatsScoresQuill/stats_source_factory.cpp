// The plug-in's one export. The windows are installed here, so the source and its tests
// stay free of widgets.
#include "contract/quillan_interfaces.h"
#include "plugins/StatsScoresQuill/stats_source.h"

#ifdef QUILLAN_WITH_STATS_WINDOWS
#include "plugins/StatsScoresQuill/ui/stats_windows.h"
#endif

namespace {

quillan::contract::IQuillanFactory* MakeFactory() {
#ifdef QUILLAN_WITH_STATS_WINDOWS
  return new quillan::plugins::stats::TStatsSourceFactory(quillan::plugins::stats::ui::RunStatsSetupDialog,
                                                          quillan::plugins::stats::ui::MakeRuntimeWindow);
#else
  return new quillan::plugins::stats::TStatsSourceFactory();
#endif
}

}  // namespace

QUILLAN_PLUGIN_FACTORY(MakeFactory())
