// The live-stream setup dialog offscreen: a round trip that keeps an unlisted URL, https
// REST entries, the key masked, the environment buttons and the clear request.
#include "plugins/GeniusQuill/ui/genius_setup_dialog.h"

#include <gtest/gtest.h>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/edit.h"
#include "controls/kz_button.h"
#include "controls/tests/widget_test_support.h"
#include "plugins/GeniusKit/ui/message_types_group.h"

namespace quillan::plugins::genius::ui {
namespace {

using controls::testing::App;

TEST(GeniusSetupDialog, RoundTripKeepsTheURLsAndMasksTheKey) {
  App();
  TfrmGeniusSetup form;
  EXPECT_EQ(form.windowTitle(), "Genius Live Stream Quill - Configuration");
  EXPECT_EQ(form.edAPIKey->echoMode(), QLineEdit::Password);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(form.cbRestURL->itemText(i).startsWith("https://"));

  TGeniusSetup in;
  in.Params = {"k3y", "", "https://custom.example/v2", QUILLAN_GENIUS_REST_URL, true};
  in.WrapIndices = true;
  form.SetSetup(in);
  TGeniusSetup out;
  form.GetSetup(out);
  EXPECT_EQ(out.Params.StreamURL, "https://custom.example/v2");  // unlisted, kept
  EXPECT_EQ(out.Params.RestURL, QUILLAN_GENIUS_REST_URL);
  EXPECT_EQ(out.Params.APIKey, "k3y");
  EXPECT_EQ(out.Params.MessageTypes, "");
  EXPECT_TRUE(out.Params.LoggingEnabled);
  EXPECT_TRUE(out.WrapIndices);
  EXPECT_FALSE(out.ClearData);

  form.SelectEnvironment(1);
  form.buttClearData->OnClick(form.buttClearData);
  form.GetSetup(out);
  EXPECT_EQ(out.Params.StreamURL, QUILLAN_GENIUS_STREAM_URL_PRODUCTION);
  EXPECT_EQ(out.Params.RestURL, QUILLAN_GENIUS_REST_URL_PRODUCTION);
  EXPECT_TRUE(out.ClearData);
}

// Both URL boxes are drop-down lists: a URL is chosen from them (typing picks an entry by
// its first letters), never typed in.
TEST(GeniusSetupDialog, URLListsRefuseTyping) {
  App();
  TfrmGeniusSetup form;
  for (controls::TkzComboBox* box : {form.cbStreamURL, form.cbRestURL}) {
    EXPECT_FALSE(controls::testing::TakesTyping(box, "http://typed.example/v1"));
    EXPECT_EQ(box->count(), 2);
    EXPECT_GE(box->findText(box->currentText()), 0);
  }
}

}  // namespace
}  // namespace quillan::plugins::genius::ui
