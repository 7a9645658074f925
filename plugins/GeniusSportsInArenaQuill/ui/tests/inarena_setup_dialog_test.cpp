// The in-arena setup dialog offscreen: a round trip, types in list order, and the clear rule.
#include "plugins/GeniusSportsInArenaQuill/ui/inarena_setup_dialog.h"

#include <gtest/gtest.h>

#include <QListWidget>

#include "controls/check_box.h"
#include "controls/kz_button.h"
#include "controls/tests/widget_test_support.h"
#include "plugins/GeniusKit/ui/message_types_group.h"

namespace quillan::plugins::genius::ui {
namespace {

using controls::testing::App;

TEST(InArenaSetupDialog, RoundTripTypesInListOrderAndTheClearRule) {
  App();
  TfrmInArenaSetup form;
  EXPECT_EQ(form.windowTitle(), "Genius Sports InArena Quillan Setup");
  TQNConfig in;
  in.FPort = 7000;
  in.FIPAddress = "10.0.0.5";
  in.FEnableLogging = true;
  form.UpdateSettings(in);
  TQNConfig out;
  form.SaveSettings(out);
  EXPECT_EQ(out.FPort, 7000);
  EXPECT_EQ(out.FIPAddress, "10.0.0.5");
  EXPECT_TRUE(out.FEnableLogging);
  EXPECT_FALSE(out.FWrapIndices);
  EXPECT_EQ(out.FMessageTypes, "ac,box,mi,pbp,se,te");  // list order
  EXPECT_TRUE(out.FClearData);  // the text differs from the one shown, though the set is the same

  in.FMessageTypes = "SE,te";
  form.UpdateSettings(in);
  form.SaveSettings(out);
  EXPECT_EQ(out.FMessageTypes, "te");  // codes compare by case: "SE" checks nothing
  EXPECT_TRUE(out.FClearData);

  in.FMessageTypes = "se,te";
  form.UpdateSettings(in);
  form.SaveSettings(out);
  EXPECT_EQ(out.FMessageTypes, "se,te");
  EXPECT_FALSE(out.FClearData);
  form.buttClearData->OnClick(form.buttClearData);
  form.SaveSettings(out);
  EXPECT_TRUE(out.FClearData);
}

}  // namespace
}  // namespace quillan::plugins::genius::ui
