// The setup dialog of the WebSocket source, offscreen.
#include <gtest/gtest.h>

#include <QTest>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/edit.h"
#include "controls/kz_button.h"
#include "controls/tests/widget_test_support.h"
#include "plugins/WebSocketQuill/ui/websocket_setup_form.h"

namespace quillan::plugins::websocket::ui {
namespace {

using controls::testing::App;

// Drives the setup dialog offscreen. A test fills a config, hands it to UpdateSettings, changes
// the widgets directly and ends the dialog with done(). The form writes its fields back to that
// same config on done(1) and leaves it alone on done(2), so each test declares the config before
// the form and it outlives the form.
TEST(WebSocketSetupForm, FormatRuleAndEncodingList) {
  App();
  TQNConfig config;
  TfrmSetup form;
  EXPECT_EQ(form.windowTitle(), "WebSocket Quillan Setup");
  form.UpdateSettings(config);
  ASSERT_EQ(form.cbFormat->count(), 3);
  EXPECT_EQ(form.cbFormat->itemText(2), "JSON");
  const char* texts[] = {"<automatic>", "UTF-8", "UTF-16-BE", "UTF-16-LE", "ISO-8859", "UCS2", "ASCII"};
  ASSERT_EQ(form.cbEncoding->count(), 7);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(form.cbEncoding->itemText(i).toStdString(), texts[i]);
    // The object stored with an item is the encoding value itself, here equal to its row. The last
    // test relies on it to find a row through IndexOfObject.
    EXPECT_EQ(form.cbEncoding->Objects(i).toInt(), i);
  }
  struct Case {
    int Format;
    bool Xslt, Encoding;
  } cases[] = {{dfSimpleText, false, false}, {dfXML, true, true}, {dfJSON, false, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Format);
    form.cbFormat->SetItemIndex(k.Format);
    // The handler is called by hand, so the check does not depend on whether an index set from
    // code signals a change.
    form.cbFormatChange();
    EXPECT_EQ(form.edtXSLTFile->isEnabled(), k.Xslt);
    EXPECT_EQ(form.btnBrowseXSL->isEnabled(), k.Xslt);
    EXPECT_EQ(form.cbEncoding->isEnabled(), k.Encoding);
  }
  // A stored value outside the list selects the first entry.
  config.Encoding = 9;
  config.DataFormat = dfXML;
  // The loop left the format at JSON, which disables the style sheet box. Finding it enabled below
  // shows that loading settings applies the format rule too.
  form.UpdateSettings(config);
  EXPECT_EQ(form.cbEncoding->ItemIndex(), 0);
  EXPECT_TRUE(form.edtXSLTFile->isEnabled());
  config.Encoding = encodeISO8859;
  form.UpdateSettings(config);
  EXPECT_EQ(form.cbEncoding->Text().toStdString(), "ISO-8859");
}

// Both boxes are drop-down lists: typed text is no format and no encoding.
TEST(WebSocketSetupForm, BoxesTakeNoTypedText) {
  App();
  TQNConfig config;
  config.DataFormat = dfJSON;
  config.Encoding = encodeUTF8;
  TfrmSetup form;
  form.UpdateSettings(config);
  form.show();
  for (controls::TkzComboBox* box : {form.cbFormat, form.cbEncoding}) {
    EXPECT_FALSE(box->isEditable());
    const int items = box->count();
    box->setFocus();
    // No encoding text starts with "z", so the list's search by typed letters finds no entry to
    // jump to there.
    QTest::keyClicks(box, "zz-typed");
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(box->count(), items);
  }
  // Accepting writes both boxes back, so unchanged values prove that the keys moved neither
  // selection.
  form.done(1);
  EXPECT_EQ(config.DataFormat, dfJSON);
  EXPECT_EQ(config.Encoding, encodeUTF8);
}

TEST(WebSocketSetupForm, OkTrimsAndWritesCancelWritesNothing) {
  App();
  TQNConfig config;
  config.HostURL = "ws://old/";
  {
    TfrmSetup form;
    form.UpdateSettings(config);
    form.edtHostURL->setText("  wss://feed.example/live  ");
    // The click is only remembered by the form. ClearData reaches the config with done(1), so it
    // is still false after done(2).
    form.btnClearData->OnClick(form.btnClearData);
    form.done(2);
    EXPECT_EQ(config.HostURL, "ws://old/");
    EXPECT_FALSE(config.ClearData);
  }
  TfrmSetup form;
  form.UpdateSettings(config);
  form.edtHostURL->setText("  wss://feed.example/live  ");
  form.edtXSLTFile->setText(" /x/y.xslt\t");
  form.cbFormat->SetItemIndex(dfJSON);
  form.cbEncoding->SetItemIndex(form.cbEncoding->IndexOfObject(encodeUTF16LE));
  form.cbEnableTLS->SetChecked(true);
  form.cbEnableLogging->SetChecked(true);
  form.cbWrapIndices->SetChecked(true);
  form.btnClearData->OnClick(form.btnClearData);
  form.done(1);
  EXPECT_EQ(form.result(), 1);
  EXPECT_EQ(config.HostURL, "wss://feed.example/live");
  EXPECT_EQ(config.XSLTFile, "/x/y.xslt");
  EXPECT_EQ(config.DataFormat, dfJSON);
  EXPECT_EQ(config.Encoding, encodeUTF16LE);
  EXPECT_TRUE(config.EnableTLS && config.Logging && config.WrapIndices && config.ClearData);
}

}  // namespace
}  // namespace quillan::plugins::websocket::ui
