// The plug-in's one export. The setup dialog is installed here, so the source objects and
// their tests stay free of widgets.
#include "contract/quillan_interfaces.h"
#include "plugins/WebSocketQuill/websocket_source.h"

#ifdef QUILLAN_WITH_SETUP_DIALOG
#include "plugins/WebSocketQuill/ui/websocket_setup_form.h"
#endif

namespace {

quillan::contract::IQuillanFactory* MakeFactory() {
#ifdef QUILLAN_WITH_SETUP_DIALOG
  return new quillan::plugins::websocket::TWebSocketSourceFactory(
      quillan::plugins::websocket::ui::RunWebSocketSetupDialog);
#else
  return new quillan::plugins::websocket::TWebSocketSourceFactory();
#endif
}

}  // namespace

QUILLAN_PLUGIN_FACTORY(MakeFactory())
