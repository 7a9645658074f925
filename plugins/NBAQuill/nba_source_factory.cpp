// The plug-in's one export.
#include "contract/quillan_interfaces.h"
#include "plugins/NBAQuill/nba_source.h"

QUILLAN_PLUGIN_FACTORY(new quillan::plugins::nba::TNBAFactory())
