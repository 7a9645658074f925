#include "contract/ui/setup_form.h"

#include <QApplication>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

#include "contract/ui/preset_list_editor.h"
#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/edit.h"
#include "controls/kz_button.h"
#include "controls/radio_button.h"
#include "controls/spin_edit.h"
#include "controls/tests/widget_test_support.h"

namespace quillan::contract::ui {
namespace {

// The offscreen application of the widget tests, freed before static destruction.
using controls::testing::App;

std::vector<TSetupPreset> ThreePresets() {
  return {{"Scores", "/d/s.xml", "/d/s.xsl"}, {"Clock", "/d/c.xml", ""}, {"Teams", "/d/t.xml", ""}};
}

TEST(PresetListEditor, DuplicateNamesHoldEverythingUntilResolved) {
  TPresetListEditor editor(ThreePresets());
  ASSERT_TRUE(editor.BeginEdit(1, 0));
  EXPECT_FALSE(editor.EndEdit("sCORES"));  // another preset's name, other case
  EXPECT_TRUE(editor.DuplicateError());
  EXPECT_TRUE(editor.Editing());
  int focus = 0;
  EXPECT_EQ(editor.Add(), -1);
  EXPECT_FALSE(editor.Delete({0}, focus));
  EXPECT_FALSE(editor.BeginEdit(2, 0));
  EXPECT_EQ(editor.Presets().size(), 3u);
  // Enter with a unique name resolves it.
  EXPECT_TRUE(editor.EndEdit("Timer"));
  EXPECT_FALSE(editor.DuplicateError());
  EXPECT_EQ(editor.Presets()[1].Name, "Timer");
  EXPECT_TRUE(editor.TableNameChanged());

  // Escape from a duplicate keeps the old name.
  ASSERT_TRUE(editor.BeginEdit(2, 0));
  EXPECT_FALSE(editor.EndEdit("timer"));
  editor.CancelEdit();
  EXPECT_FALSE(editor.DuplicateError());
  EXPECT_EQ(editor.Presets()[2].Name, "Teams");
}

TEST(PresetListEditor, OwnNameInOtherCaseAddEscapeAndDelete) {
  TPresetListEditor editor(ThreePresets());
  ASSERT_TRUE(editor.BeginEdit(0, 0));
  EXPECT_TRUE(editor.EndEdit("SCORES"));
  EXPECT_EQ(editor.Presets()[0].Name, "SCORES");
  EXPECT_FALSE(editor.TableNameChanged());

  ASSERT_TRUE(editor.BeginEdit(0, 2));
  EXPECT_TRUE(editor.EndEdit("/d/other.xsl"));
  EXPECT_EQ(editor.Presets()[0].XSLTFilePath, "/d/other.xsl");

  EXPECT_EQ(editor.Add(), 3);
  EXPECT_TRUE(editor.AddingData());
  editor.CancelEdit();  // Escape before the name is confirmed
  EXPECT_EQ(editor.Presets().size(), 3u);
  EXPECT_FALSE(editor.TableNameChanged());

  int focus = -1;
  EXPECT_TRUE(editor.Delete({2, 1}, focus));
  EXPECT_EQ(editor.Presets().size(), 1u);
  EXPECT_EQ(focus, 0);  // the row above the first deleted
  EXPECT_TRUE(editor.TableNameChanged());
}

TEST(SetupForm, DuplicateNameKeepsTheDialogOpenUntilCancel) {
  App();
  TSetupSettings config;
  config.Variant = TSetupVariant::svXML;
  config.UseTables = true;
  config.Presets = ThreePresets();
  const TSetupSettings original = config;
  TfrmSetup form(TSetupVariant::svXML);
  form.UpdateSettings(config);
  form.show();
  form.PageControl->setCurrentIndex(1);
  ASSERT_EQ(form.TableTree->rowCount(), 3);

  ASSERT_TRUE(form.StartCellEdit(2, 0));
  auto* edit = dynamic_cast<controls::TkzEdit*>(form.CellEditor());
  ASSERT_NE(edit, nullptr);
  edit->selectAll();
  QTest::keyClicks(edit, "clock");
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_TRUE(form.DuplicateError());
  EXPECT_TRUE(form.lblError->isVisibleTo(&form));
  EXPECT_NE(form.CellEditor(), nullptr);

  form.done(1);  // OK is refused
  EXPECT_TRUE(form.isVisible());
  form.PageControl->setCurrentIndex(0);  // the page does not change
  EXPECT_EQ(form.PageControl->currentIndex(), 1);
  form.AddPreset();
  form.DeleteSelectedPresets();
  EXPECT_EQ(form.TableTree->rowCount(), 3);

  // Escape drops the duplicate: the old name stays and the grid is usable again.
  QTest::keyClick(form.CellEditor(), Qt::Key_Escape);
  EXPECT_FALSE(form.DuplicateError());
  EXPECT_EQ(form.TableTree->item(2, 0)->text(), "Teams");
  // Tab ends an edit and moves down.
  ASSERT_TRUE(form.StartCellEdit(0, 2));
  form.SetCellEditorText("/d/new.xsl");
  QTest::keyClick(dynamic_cast<TFileBrowseControl*>(form.CellEditor())->Edit(), Qt::Key_Tab);
  EXPECT_EQ(form.CellEditor(), nullptr);
  EXPECT_EQ(form.TableTree->item(0, 2)->text(), "/d/new.xsl");
  EXPECT_EQ(form.TableTree->currentRow(), 1);
  // Duplicate again, then Cancel closes the dialog all the same.
  ASSERT_TRUE(form.StartCellEdit(1, 0));
  form.SetCellEditorText("TEAMS");
  EXPECT_FALSE(form.CommitCellEdit());
  ASSERT_TRUE(form.DuplicateError());

  form.done(2);  // Cancel closes and writes nothing
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(config.Presets[2].Name, original.Presets[2].Name);
  EXPECT_EQ(config.Presets[0].XSLTFilePath, original.Presets[0].XSLTFilePath);
  EXPECT_FALSE(config.TableNameChanged);
}

TEST(SetupForm, OkWritesEveryValueBack) {
  App();
  TSetupSettings config;
  config.Variant = TSetupVariant::svJSON;
  config.FileName = "/d/a.json";
  config.Encoding = 77;  // not in the list: the first item, automatic
  config.PollingTime = 9;
  config.Presets = {{"One", "/d/1.json", ""}};
  TfrmSetup form(TSetupVariant::svJSON);
  form.UpdateSettings(config);
  EXPECT_EQ(form.cbEncoding->ItemIndex(), 0);
  EXPECT_TRUE(form.editFileName->isEnabled());
  EXPECT_FALSE(form.PageControl->isTabVisible(1));
  EXPECT_EQ(form.cbIgnoreEmpty, nullptr);

  form.cbEnableTablePresets->SetChecked(true);
  form.cbEnableTablePresets->OnClick(form.cbEnableTablePresets);
  EXPECT_FALSE(form.editFileName->isEnabled());
  EXPECT_TRUE(form.PageControl->isTabVisible(1));

  form.show();
  form.PageControl->setCurrentIndex(1);
  form.AddPreset();
  auto* edit = dynamic_cast<controls::TkzEdit*>(form.CellEditor());
  ASSERT_NE(edit, nullptr);
  edit->selectAll();
  QTest::keyClicks(edit, "Two");
  QTest::keyClick(edit, Qt::Key_Return);
  ASSERT_TRUE(form.StartCellEdit(1, 1));
  form.SetCellEditorText("/d/2.json");
  form.SetPolled(true);
  form.spinPollTime->SetValue(30);
  form.cbEncoding->SetItemIndex(form.cbEncoding->IndexOfObject(1));
  form.done(1);  // OK takes the open edit too

  EXPECT_TRUE(config.UseTables);
  EXPECT_TRUE(config.Polled);
  EXPECT_EQ(config.PollingTime, 30);
  EXPECT_EQ(config.Encoding, 1);
  ASSERT_EQ(config.Presets.size(), 2u);
  EXPECT_EQ(config.Presets[1].Name, "Two");
  EXPECT_EQ(config.Presets[1].FilePath, "/d/2.json");
  EXPECT_TRUE(config.TableNameChanged);
  EXPECT_FALSE(config.ClearData);
}

// The encoding box is a drop-down list: typed text neither becomes an item nor replaces the
// encoding (a JSON file read as ASCII would lose every character beyond it).
TEST(SetupForm, EncodingBoxTakesNoTypedText) {
  App();
  for (const TSetupVariant variant : {TSetupVariant::svXML, TSetupVariant::svJSON}) {
    SCOPED_TRACE(variant == TSetupVariant::svXML ? "XML" : "JSON");
    TSetupSettings config;
    config.Variant = variant;
    config.Encoding = 1;  // UTF-8 in both lists
    TfrmSetup form(variant);
    form.UpdateSettings(config);
    form.show();
    const int items = form.cbEncoding->count();
    EXPECT_FALSE(form.cbEncoding->isEditable());
    form.cbEncoding->setFocus();
    QTest::keyClicks(form.cbEncoding, "zz-typed");
    QTest::keyClick(form.cbEncoding, Qt::Key_Return);
    EXPECT_EQ(form.cbEncoding->count(), items);
    EXPECT_EQ(form.cbEncoding->Text().toStdString(), "UTF-8");
    form.done(1);
    EXPECT_EQ(config.Encoding, 1);
  }
}

class SetupFormCellEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    Config.Variant = TSetupVariant::svXML;
    Config.UseTables = true;
    Config.Presets = ThreePresets();
    Form.UpdateSettings(Config);
    Form.show();
    Form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
    Form.PageControl->setCurrentIndex(1);
  }
  // Opens the name editor of Row and types Text over its name.
  controls::TkzEdit* TypeName(int Row, const char* Text) {
    if (!Form.StartCellEdit(Row, 0)) return nullptr;
    auto* edit = dynamic_cast<controls::TkzEdit*>(Form.CellEditor());
    if (edit == nullptr) return nullptr;
    edit->selectAll();
    QTest::keyClicks(edit, Text);
    return edit;
  }
  std::string Name(int Row) const { return Form.TableTree->item(Row, 0)->text().toStdString(); }

  TSetupSettings Config;
  TfrmSetup Form{TSetupVariant::svXML};
};

// Leaving the editor for another control ends the edit with what was typed; a duplicate
// name keeps the editor, and the focus, until it is resolved.
TEST_F(SetupFormCellEditor, LeavingTheEditorEndsTheEdit) {
  ASSERT_NE(TypeName(0, "Results"), nullptr);
  Form.spinPollTime->setFocus();
  EXPECT_EQ(Form.CellEditor(), nullptr);
  EXPECT_EQ(Name(0), "Results");
  EXPECT_TRUE(Form.TableNameChanged());

  // A file cell too.
  ASSERT_TRUE(Form.StartCellEdit(1, 1));
  Form.SetCellEditorText("/d/clock2.xml");
  Form.TableTree->setFocus();
  EXPECT_EQ(Form.CellEditor(), nullptr);
  EXPECT_EQ(Form.TableTree->item(1, 1)->text().toStdString(), "/d/clock2.xml");

  controls::TkzEdit* edit = TypeName(2, "CLOCK");
  ASSERT_NE(edit, nullptr);
  Form.TableTree->setFocus();
  EXPECT_TRUE(Form.DuplicateError());
  EXPECT_TRUE(Form.lblError->isVisibleTo(&Form));
  EXPECT_EQ(Form.CellEditor(), edit);
  EXPECT_TRUE(edit->hasFocus());
  EXPECT_EQ(Name(2), "Teams");
}

// "Delete" ends a typed edit as leaving the editor does: the name is kept, then the rows
// go; with a duplicate typed it does nothing.
TEST_F(SetupFormCellEditor, DeleteKeepsTheTypedName) {
  ASSERT_NE(TypeName(0, "Results"), nullptr);
  Form.TableTree->selectRow(2);
  Form.btnDeletePreset->OnClick(Form.btnDeletePreset);
  ASSERT_EQ(Form.TableTree->rowCount(), 2);
  EXPECT_EQ(Name(0), "Results");
  EXPECT_EQ(Name(1), "Clock");

  ASSERT_NE(TypeName(1, "results"), nullptr);
  Form.TableTree->selectRow(0);
  Form.btnDeletePreset->OnClick(Form.btnDeletePreset);
  EXPECT_TRUE(Form.DuplicateError());
  EXPECT_EQ(Form.TableTree->rowCount(), 2);
  EXPECT_NE(Form.CellEditor(), nullptr);
}

}  // namespace
}  // namespace quillan::contract::ui
