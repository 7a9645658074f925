// The Stats Perform settings dialog offscreen: every setting through it and back, the
// enabled states, list edits, the encoding fallback and Cancel.
#include "plugins/StatsPerformQuill/ui/statsperform_config_form.h"

#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "contract/ui/setup_form.h"
#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/edit.h"
#include "controls/kz_button.h"
#include "controls/radio_button.h"
#include "controls/spin_edit.h"
#include "controls/tests/widget_test_support.h"

namespace quillan::plugins::statsperform::ui {
namespace {

using controls::testing::App;

// Builds settings with a value in each of these fields, so that one lost on the way through the
// dialog can show up in the comparison. Secret ends in the two UTF-8 bytes of é, which puts the
// conversion to QString and back to the test as well.
TStatsPerformSettings Everything() {
  TStatsPerformSettings s;
  s.URL = "http://h/%table%";
  s.Interval = 1234;
  s.WrapIndices = false;
  s.APIKey = "k";
  s.Secret = "s\xC3\xA9";
  s.Encoding = encodeUTF16LE;
  s.UseProxy = true;
  s.ProxyHost = "proxy";
  s.ProxyPort = 3128;
  s.DataFormat = ftJSON;
  s.SaveData = true;
  s.XSLTFileName = "/x.xslt";
  s.DynamicURL = true;
  s.CacheTimeout = 7000;
  s.DataTimeout = 900;
  s.CustomHeaders.Add("X-A", "1");
  s.URLMacros.Add("lang", "en");
  s.TablePresets.push_back({"t", "v", 30, 0});
  return s;
}

// Scalar fields are compared by value, headers by count, and presets by count, Name and Interval.
// The size check on TablePresets is an ASSERT because the loop below indexes both lists with the
// same i and would run past the end of a shorter b.
void ExpectSame(const TStatsPerformSettings& a, const TStatsPerformSettings& b) {
  EXPECT_EQ(a.URL, b.URL);
  EXPECT_EQ(a.Interval, b.Interval);
  EXPECT_EQ(a.WrapIndices, b.WrapIndices);
  EXPECT_EQ(a.APIKey, b.APIKey);
  EXPECT_EQ(a.Secret, b.Secret);
  EXPECT_EQ(a.Encoding, b.Encoding);
  EXPECT_EQ(a.UseProxy, b.UseProxy);
  EXPECT_EQ(a.ProxyHost, b.ProxyHost);
  EXPECT_EQ(a.ProxyPort, b.ProxyPort);
  EXPECT_EQ(a.DataFormat, b.DataFormat);
  EXPECT_EQ(a.SaveData, b.SaveData);
  EXPECT_EQ(a.XSLTFileName, b.XSLTFileName);
  EXPECT_EQ(a.DynamicURL, b.DynamicURL);
  EXPECT_EQ(a.CacheTimeout, b.CacheTimeout);
  EXPECT_EQ(a.DataTimeout, b.DataTimeout);
  ASSERT_EQ(a.CustomHeaders.Count(), b.CustomHeaders.Count());
  ASSERT_EQ(a.TablePresets.size(), b.TablePresets.size());
  for (std::size_t i = 0; i < a.TablePresets.size(); ++i) {
    EXPECT_EQ(a.TablePresets[i].Name, b.TablePresets[i].Name);
    EXPECT_EQ(a.TablePresets[i].Interval, b.TablePresets[i].Interval);
  }
}

TEST(StatsPerformConfigForm, EverySettingThroughTheDialogAndBack) {
  App();
  TStatsPerformSettings s = Everything();
  TfrmStatsPerformConfig form;
  form.Fill(s);
  // Starts from default settings rather than a copy of s, so what ExpectSame finds in it was put
  // there by WriteBack.
  TStatsPerformSettings out;
  form.WriteBack(out);
  ExpectSame(out, s);
}

TEST(StatsPerformConfigForm, EnabledStatesListEditsAndEncodingFallback) {
  App();
  TStatsPerformSettings s;
  // 42 belongs to no entry of the encoding list; Fill has to settle on entry 0 instead of leaving
  // the box without a selection.
  s.Encoding = static_cast<TStatsPerformEncoding>(42);
  s.UseTables = true;
  TfrmStatsPerformConfig form;
  form.Fill(s);
  EXPECT_EQ(form.cbEncoding->currentIndex(), 0);
  // With UseTables on, the general interval is disabled and the presets page is shown.
  EXPECT_FALSE(form.spinInterval->isEnabled());
  EXPECT_TRUE(form.PageControl->isTabVisible(form.PageControl->indexOf(form.tsTablePresets)));
  form.rbAutomatic->SetChecked(true);
  // Called directly, so the check does not depend on whether SetChecked runs the click handler.
  form.ApplyEnableRules();
  EXPECT_FALSE(form.edtXSLT->isEnabled());
  form.rbDynamicURL->SetChecked(true);
  form.ApplyEnableRules();
  // Dynamic mode disables the tables box but leaves its check mark, so the choice survives a
  // change of mode.
  EXPECT_FALSE(form.cbUseTables->isEnabled());
  EXPECT_TRUE(form.cbUseTables->Checked());
  EXPECT_TRUE(form.spinDataTimeout->isEnabled());

  // Calls the handler itself, without a simulated mouse click. The new preset comes with an
  // interval of 10.
  form.btnAddPreset->OnClick(form.btnAddPreset);
  ASSERT_EQ(form.FTables.size(), 1u);
  EXPECT_EQ(form.PresetTree->item(0, 2)->text(), "10");
  form.PresetTree->item(0, 2)->setText("abc");  // not a whole number: kept
  EXPECT_EQ(form.FTables[0].Interval, 10);
  EXPECT_EQ(form.PresetTree->item(0, 2)->text(), "10");
  // A whole number passes through the itemChanged handler into the working copy.
  form.PresetTree->item(0, 2)->setText("45");
  EXPECT_EQ(form.FTables[0].Interval, 45);
  form.btnAddParam->OnClick(form.btnAddParam);
  // Selecting the row raises itemSelectionChanged, which is what enables btnDelete.
  form.ParamTree->selectRow(0);
  EXPECT_TRUE(form.btnDelete->isEnabled());
  form.btnDelete->OnClick(form.btnDelete);
  EXPECT_EQ(form.FParams.Count(), 0u);
}

TEST(StatsPerformConfigForm, CancelChangesNothing) {
  App();
  TStatsPerformSettings s = Everything();
  const TStatsPerformSettings before = s;
  TfrmStatsPerformConfig form;
  // Execute blocks in the dialog's own event loop, so the edits and the Cancel are queued
  // beforehand; the zero timer fires once that loop runs. Without reject() the test would hang.
  QTimer::singleShot(0, &form, [&] {
    form.edtURL->setText("http://changed/");
    form.btnAddPreset->OnClick(form.btnAddPreset);
    form.reject();
  });
  EXPECT_FALSE(form.Execute(s));
  ExpectSame(s, before);
}

// "Encoding:" is a drop-down list: typing only moves between its entries.
TEST(StatsPerformConfigForm, TheEncodingListRefusesTyping) {
  App();
  TfrmStatsPerformConfig form;
  TStatsPerformSettings s = Everything();
  form.Fill(s);
  EXPECT_EQ(form.cbEncoding->Style(), controls::TComboBoxStyle::csDropDownList);
  EXPECT_FALSE(form.cbEncoding->isEditable());
  QTest::keyClicks(form.cbEncoding, "zq~");
  // findText gives -1 for a text that is not in the list, so 0 or more means the keys left a real
  // entry selected.
  EXPECT_GE(form.cbEncoding->findText(form.cbEncoding->currentText()), 0);
  form.WriteBack(s);
  // The stored value must lie between the first and last encodings named here, whichever entry the
  // keys moved to.
  EXPECT_GE(s.Encoding, encodeAuto);
  EXPECT_LE(s.Encoding, encodeUCS2);
}

}  // namespace
}  // namespace quillan::plugins::statsperform::ui
