// The settings dialog's decisions apart from its widgets.
#include <gtest/gtest.h>

#include "plugins/StatsPerformQuill/statsperform_config_logic.h"

namespace quillan::plugins::statsperform {
namespace {

// Each row's input is the format, the dynamic mark and the presets mark. The style sheet needs
// ftXML, so ftAutomatic leaves it off; the time-outs need dynamic URLs; the general interval is
// off only in the presets row, where each preset has its own.
TEST(StatsPerformConfigLogic, EnabledStatesAndInformationLine) {
  struct Case {
    TConfigChoices In;
    bool XSLT, UseTables, Timeouts, PresetsTab, Interval;
    const char* Info;
  } cases[] = {
      {{ftXML, false, false}, true, true, false, false, true,
       "The URL may contain %macroname% macros but cannot include %table% or %quillankeys%."},
      {{ftAutomatic, false, true}, false, true, false, true, false,
       "The URL may contain %macroname% and/or %table% macros but cannot include %quillankeys%."},
      // Dynamic: "Use Tables Presets" disabled but keeps its mark; the presets tab shows.
      {{ftJSON, true, true}, false, false, true, true, true,
       "The URL may contain %table%, %quillankey%, or %macroname% values to create dynamic URLs."},
  };
  for (const auto& c : cases) {
    const TConfigEnabledStates s = ComputeEnabledStates(c.In);
    EXPECT_EQ(s.XSLT, c.XSLT);
    EXPECT_EQ(s.UseTables, c.UseTables);
    EXPECT_EQ(s.Timeouts, c.Timeouts);
    EXPECT_EQ(s.PresetsTab, c.PresetsTab);
    EXPECT_EQ(s.Interval, c.Interval);
    EXPECT_EQ(s.InfoLine, c.Info);
  }
  // The other choices keep their defaults, and no header is selected, so deleting one stays
  // disabled.
  TConfigChoices proxy;
  proxy.UseProxy = true;
  proxy.MacroSelected = true;
  const auto s = ComputeEnabledStates(proxy);
  EXPECT_TRUE(s.ProxyHostAndPort);
  EXPECT_TRUE(s.DeleteMacro);
  EXPECT_FALSE(s.DeleteHeader);
}

TEST(StatsPerformConfigLogic, AddDefaultsAndIntervalText) {
  contract::TNameValuePairs pairs;
  AddDefaultPair(pairs);
  EXPECT_EQ(pairs.Item(0).Name, "name");
  EXPECT_EQ(pairs.Item(0).Value, "");
  TTablePresets presets;
  AddDefaultPreset(presets);
  EXPECT_EQ(presets[0].Name, "name");
  EXPECT_EQ(presets[0].Interval, 10);
  // Each text is refused as a whole and the interval stays 10: empty, letters, a fraction, digits
  // with a trailing letter, and a number above the 32-bit limit of 2147483647.
  for (const char* bad : {"", "abc", "1.5", "12x", "99999999999"}) {
    EXPECT_FALSE(ApplyPresetIntervalText(presets[0], bad)) << bad;
    EXPECT_EQ(presets[0].Interval, 10);
  }
  // Blanks around the number are accepted.
  EXPECT_TRUE(ApplyPresetIntervalText(presets[0], " 30 "));
  EXPECT_EQ(presets[0].Interval, 30);
}

}  // namespace
}  // namespace quillan::plugins::statsperform
