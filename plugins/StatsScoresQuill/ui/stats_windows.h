#pragma once

// The windows of the scores source, as the plug-in installs them in its factory.

#include <memory>

#include "plugins/StatsScoresQuill/stats_source.h"

namespace quillan::plugins::stats::ui {

// The setup dialog, modal; false (Settings untouched) on Cancel or without a display.
bool RunStatsSetupDialog(TStatsSettings& Settings);
// A runtime window for Stats; none without a display.
std::unique_ptr<TRuntimeWindow> MakeRuntimeWindow(TStats& Stats);

}  // namespace quillan::plugins::stats::ui
