// The plug-in's one export. The settings dialog is installed here, so the source objects
// and their tests stay free of widgets.
#include "plugins/RSSQuill/rss_source_factory.h"

#ifdef QUILLAN_WITH_SETUP_DIALOG
#include "plugins/RSSQuill/ui/rss_config_form.h"
QUILLAN_PLUGIN_FACTORY(new quillan::plugins::rss::TRSSQuillFactory(quillan::plugins::rss::ui::RunRSSConfigDialog))
#else
QUILLAN_PLUGIN_FACTORY(new quillan::plugins::rss::TRSSQuillFactory())
#endif
