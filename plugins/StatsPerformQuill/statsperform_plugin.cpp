// The plug-in's one export.
#include "plugins/StatsPerformQuill/statsperform_source_factory.h"

QUILLAN_PLUGIN_FACTORY(new quillan::plugins::statsperform::TStatsPerformQuillFactory())
