// The plug-in's one export. The settings dialog is installed here, so the source objects
// and their tests stay free of widgets.
#include "plugins/StatsPerformQuill/statsperform_source_factory.h"

#ifdef QUILLAN_WITH_SETUP_DIALOG
#include "plugins/StatsPerformQuill/ui/statsperform_config_form.h"
QUILLAN_PLUGIN_FACTORY(new quillan::plugins::statsperform::TStatsPerformQuillFactory(
    quillan::plugins::statsperform::ui::RunStatsPerformConfigDialog))
#else
QUILLAN_PLUGIN_FACTORY(new quillan::plugins::statsperform::TStatsPerformQuillFactory())
#endif
