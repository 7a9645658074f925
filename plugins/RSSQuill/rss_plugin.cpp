// The plug-in's one export. No settings dialog is built yet, so Configure changes nothing.
#include "plugins/RSSQuill/rss_source_factory.h"

QUILLAN_PLUGIN_FACTORY(new quillan::plugins::rss::TRSSQuillFactory())
