/*
 * Turns the choices made in the settings dialog into control states, and fills or edits its lists,
 * without touching a widget. ComputeEnabledStates depends on its argument alone; the other
 * functions change the list or preset the caller passes in.
 */
#include "plugins/StatsPerformQuill/statsperform_config_logic.h"

#include <charconv>

#include "foundation/xml_conversions.h"

namespace quillan::plugins::statsperform {

TConfigEnabledStates ComputeEnabledStates(const TConfigChoices& C) {
  TConfigEnabledStates s;
  s.ProxyHostAndPort = C.UseProxy;
  s.XSLT = C.Format == ftXML;
  s.UseTables = !C.Dynamic;
  s.Timeouts = C.Dynamic;
  s.DeleteHeader = C.HeaderSelected;
  s.DeleteMacro = C.MacroSelected;
  s.PresetsTab = C.Dynamic || C.UseTables;
  s.InfoLine = contract::URLInfoLine(C.Dynamic, C.UseTables);
  // Each preset has an interval of its own.
  s.Interval = C.Dynamic || !C.UseTables;
  return s;
}

void AddDefaultPair(contract::TNameValuePairs& Pairs) { Pairs.Add("name", ""); }

void AddDefaultPreset(TTablePresets& Presets) { Presets.push_back({"name", "", 10, 0}); }

bool ApplyPresetIntervalText(TTablePreset& Preset, std::string_view Text) {
  const std::string_view t = foundation::TrimBlanks(Text);
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // Parsing must consume the whole trimmed text: "10s" stops at the "s" and is refused, as is a
  // number too large for 32 bits. Preset is untouched then.
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return false;
  Preset.Interval = value;
  return true;
}

}  // namespace quillan::plugins::statsperform
