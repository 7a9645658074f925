// The Consolia setup dialog offscreen: the enabling rule and a round trip of the settings.
#include "plugins/ConsoliaQuill/ui/consolia_setup_dialog.h"

#include <gtest/gtest.h>

#include "controls/check_box.h"
#include "controls/edit.h"
#include "controls/spin_edit.h"
#include "controls/tests/widget_test_support.h"

namespace quillan::plugins::consolia::ui {
namespace {

using controls::testing::App;

TEST(ConsoliaSetupDialog, TreeOptionsFollowTheTreeBoxAndSettingsRoundTrip) {
  App();
  TfrmSetup form;
  EXPECT_EQ(form.windowTitle(), "Consolia Quill - Configuration");
  EXPECT_FALSE(form.cbParams->isEnabled());
  TConsoliaSettings in;
  in.TCPPort = 4321;
  in.Hostname = "desk";
  in.Logging = true;
  in.DataAsTree = true;
  in.WrapIndices = true;
  form.LoadSettings(in);
  EXPECT_TRUE(form.cbParams->isEnabled());
  EXPECT_TRUE(form.cbWrap->isEnabled());
  TConsoliaSettings out;
  form.SaveSettings(out);
  EXPECT_EQ(out.TCPPort, 4321);
  EXPECT_EQ(out.Hostname, "desk");
  EXPECT_TRUE(out.Logging);
  EXPECT_TRUE(out.DataAsTree);
  EXPECT_FALSE(out.IncludeParams);
  EXPECT_TRUE(out.WrapIndices);
  in.TCPPort = 0;  // outside the range: the spin edit keeps its value
  form.LoadSettings(in);
  form.SaveSettings(out);
  EXPECT_EQ(out.TCPPort, 4321);
}

}  // namespace
}  // namespace quillan::plugins::consolia::ui
