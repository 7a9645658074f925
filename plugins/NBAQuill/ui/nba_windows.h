#pragma once

// The windows of the NBA source, as the plug-in installs them in its factory.

#include <memory>

#include "plugins/NBAQuill/nba_source.h"

namespace quillan::plugins::nba::ui {

// The setup dialog, modal; false (Settings untouched) on Cancel or without a display.
bool RunNBASetupDialog(TNBASettings& Settings);
// The status window of one source, bound to its connection; none without a display.
std::unique_ptr<TNBARuntimeWindow> MakeRuntimeWindow(TNBAConnection& Connection);

}  // namespace quillan::plugins::nba::ui
