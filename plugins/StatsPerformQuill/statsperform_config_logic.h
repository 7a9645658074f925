#pragma once

// What the settings dialog decides apart from its widgets: which controls are enabled,
// the information line, the encoding list, new list entries and the preset interval text.

#include <string>
#include <string_view>

#include "plugins/StatsPerformQuill/statsperform_settings.h"

namespace quillan::plugins::statsperform {

struct TConfigChoices {
  TDataFormat Format = ftXML;  // the format radio
  bool Dynamic = false;        // "Dynamic URL - Refresh On Demand"
  bool UseTables = false;      // "Use Tables Presets" (its check mark)
  bool UseProxy = false;
  bool HeaderSelected = false;
  bool MacroSelected = false;
};

struct TConfigEnabledStates {
  bool ProxyHostAndPort = false;
  bool XSLT = false;
  bool UseTables = false;
  bool Timeouts = false;
  bool DeleteHeader = false;
  bool DeleteMacro = false;
  bool PresetsTab = false;
  bool Interval = true;
  std::string InfoLine;
};

TConfigEnabledStates ComputeEnabledStates(const TConfigChoices& Choices);


// "Add" of the header and macro lists, and of the presets.
void AddDefaultPair(contract::TNameValuePairs& Pairs);
void AddDefaultPreset(TTablePresets& Presets);

// The edited "Interval (sec)" text: a whole number replaces the interval, anything else
// keeps it. True when it was taken.
bool ApplyPresetIntervalText(TTablePreset& Preset, std::string_view Text);

}  // namespace quillan::plugins::statsperform
