// The setup dialog and the template picker, offscreen.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QTableWidget>
#include <QTest>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/kz_button.h"
#include "controls/memo.h"
#include "controls/radio_button.h"
#include "controls/tests/widget_test_support.h"
#include "plugins/ADODBQuill/tests/database_support.h"
#include "plugins/ADODBQuill/ui/ado_config_dialog.h"
#include "plugins/ADODBQuill/ui/template_picker.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"

namespace quillan::plugins::adodb::ui {
namespace {

using controls::testing::App;

// The parse result is not checked, so Text must be a well-formed GUID in braces; a mistyped one
// shows up only in a later expectation.
foundation::TGUID Guid(const char* Text) {
  foundation::TGUID g;
  foundation::TryStringToGUID(Text, g);
  return g;
}

// The expected order is made by sorting a copy of the shown names without regard to case, so the
// test needs no change when a template is added, as long as "Access" stays first.
TEST(TemplatePicker, ListsTemplatesSortedAndDrivers) {
  App();
  TfrmTemplates picker;
  QStringList names;
  for (int i = 0; i < picker.Templates()->count(); ++i) names << picker.Templates()->itemText(i);
  QStringList sorted = names;
  std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  EXPECT_EQ(names, sorted);
  EXPECT_EQ(picker.Templates()->currentText(), "Access");
  EXPECT_TRUE(picker.ConnectionString().startsWith("Driver={MDBTools};"));
  picker.SetSelectedTemplate(Guid("{00000000-1111-2222-3333-444444444444}"));  // not built in
  EXPECT_EQ(picker.Templates()->currentText(), "Access");
  picker.SetSelectedTemplate(Guid("{30CF10AC-4DEA-4F63-9999-D6F150220729}"));
  EXPECT_EQ(picker.Template()->Description, "DSN Based");
  // The line ends are "\n" because the picker converts them before it fills the memo.
  EXPECT_EQ(picker.ConnectionString(), "DSN=[DSN Name];\nUID=[UserName];\nPWD=[Password];");
  // This part reads the drivers of the machine that runs the test, so it needs an installed ODBC
  // driver whose name starts with "SQLite3".
  bool sqlite = false;
  for (int i = 0; i < picker.Providers()->count(); ++i) sqlite |= picker.Providers()->item(i)->text().startsWith("SQLite3");
  EXPECT_TRUE(sqlite);
}

// Without a fixed table the table and query inputs are all disabled. With one, the query mode
// decides: the memo is enabled, or else the table box and its refresh button.
TEST(ConfigDialog, EnabledStatesFollowTheFixedTableChoices) {
  App();
  TfrmConfig form;
  form.SetFixedTable(false);
  EXPECT_FALSE(form.TableRadio()->isEnabled());
  EXPECT_FALSE(form.QueryMemo()->isEnabled());
  EXPECT_FALSE(form.AsyncRefreshBox()->isEnabled());
  form.SetFixedTable(true);
  form.SetQueryMode(true);
  EXPECT_TRUE(form.QueryMemo()->isEnabled());
  EXPECT_FALSE(form.Tables()->isEnabled());
  EXPECT_FALSE(form.RefreshButton()->isEnabled());
  form.SetQueryMode(false);
  EXPECT_TRUE(form.Tables()->isEnabled());
  EXPECT_TRUE(form.RefreshButton()->isEnabled());
  EXPECT_FALSE(form.QueryMemo()->isEnabled());
  EXPECT_TRUE(form.AsyncRefreshBox()->isEnabled());
}

// A round trip through the form: what SetSettings() puts into the controls must come out of
// GetSettings() into a fresh object, apart from values the form itself rules out.
TEST(ConfigDialog, SettingsGoInAndComeBack) {
  App();
  TADOSettings s;
  s.ConnectionString = "Driver={SQLite3};\r\nDatabase=/tmp/x.db;";
  s.Query = "SELECT 1";
  s.QueryMode = true;
  // Set against UseLocalCache on purpose: the cache flag goes in as true and must come back false.
  s.FixedTable = false;
  s.UseLocalCache = true;
  s.RefreshTime = 999999999;
  s.DBMode = tdbmStandard;
  s.MaxBrowseRecords = 700;
  s.SortFields.Add(std::make_unique<TSortField>(TSortField{"T", "F", false}));
  TfrmConfig form;
  form.SetSettings(s);
  TADOSettings back;
  form.GetSettings(back);
  EXPECT_EQ(back.ConnectionString, s.ConnectionString);
  EXPECT_EQ(back.Query, "SELECT 1");
  EXPECT_TRUE(back.QueryMode);
  EXPECT_FALSE(back.UseLocalCache);  // no cache without a fixed table
  EXPECT_EQ(back.RefreshTime, 999999999);
  // 999999999 times 1000 is far above the 32-bit limit of 2147483647, so the product has to be
  // computed in 64 bits.
  EXPECT_EQ(back.RefreshMilliseconds(), 999999999000LL);
  EXPECT_EQ(back.DBMode, tdbmStandard);
  EXPECT_EQ(back.MaxBrowseRecords, 700);
  // An assertion and not an expectation, so that a missing sort field ends the test before
  // Fields(0) is used.
  ASSERT_EQ(back.SortFields.Count(), 1);
  EXPECT_EQ(back.SortFields.Fields(0)->Field, "F");
}

TEST(ConfigDialog, TheDataFileButtonFollowsTheTemplate) {
  App();
  TfrmConfig form;
  form.SetSelectedTemplate(Guid("{D76746F0-2B59-407A-BE39-E0EB74ECA959}"));  // MySQL: no data file
  // The form is never shown, so isVisible() would be false in both cases; isHidden() tells the
  // button's own state.
  EXPECT_TRUE(form.DataSourceButton()->isHidden());
  form.SetSelectedTemplate(Guid("{FE68FAF9-BF0F-4EAE-ADA0-DE0B6A35FF4F}"));  // Access
  EXPECT_FALSE(form.DataSourceButton()->isHidden());
  form.SetConnectionString("Driver={MDBTools};\r\nDBQ=[DataBaseFile];");
  QString preset = "unset", filter;
  // Stands in for the file dialog: it records the filter and preset it was given and answers with
  // a fixed path.
  form.ChooseFile = [&](const QString& Filter, const QString& Preset) {
    filter = Filter;
    preset = Preset;
    return QString("/data/a.mdb");
  };
  form.SelectDataFile();
  EXPECT_TRUE(preset.isEmpty());  // a placeholder is no file name
  EXPECT_EQ(filter.toStdString(), "Access Files (*.mdb *.accdb);;All Files (*)");
  // Only the placeholder after "DBQ=" is replaced; the driver part, the "\r\n" and the closing
  // semicolon stay.
  EXPECT_EQ(form.ConnectionString().toStdString(), "Driver={MDBTools};\r\nDBQ=/data/a.mdb;");
  // The second call finds a real path in the connection string and offers it as the preset.
  form.SelectDataFile();
  EXPECT_EQ(preset, "/data/a.mdb");
}

TEST(ConfigDialog, RefreshListsTablesAndKeepsTheTypedName) {
  App();
  testing::TTempFolder folder;
  const std::string db = folder.File("d.db");
  ASSERT_TRUE(testing::SQLiteExec(db, "CREATE TABLE alpha (a TEXT, b TEXT); CREATE TABLE beta (c TEXT);"));
  TfrmConfig form;
  // A connection that cannot be opened must leave an empty list without losing the typed name.
  form.SetConnectionString("Driver={No Such Driver};");
  form.Tables()->setEditText("typed");
  form.RefreshTables();
  EXPECT_EQ(form.Tables()->count(), 0);
  EXPECT_EQ(form.Tables()->currentText(), "typed");
  form.SetConnectionString(QString::fromStdString(testing::SQLiteConnectionString(db)));
  form.RefreshTables();
  // The two tables are now listed, yet filling the box must not select one of them over the typed
  // text.
  EXPECT_EQ(form.Tables()->count(), 2);
  EXPECT_EQ(form.Tables()->currentText(), "typed");
}

// Columns 0, 1 and 2 of the tree hold the table, the field and the direction. The test edits them
// in that order because the field list depends on the table already chosen.
TEST(ConfigDialog, SortFieldEditorsAndButtons) {
  App();
  testing::TTempFolder folder;
  const std::string db = folder.File("s.db");
  ASSERT_TRUE(testing::SQLiteExec(db, "CREATE TABLE alpha (a TEXT, b TEXT); CREATE TABLE beta (c TEXT);"));
  TfrmConfig form;
  form.SetConnectionString(QString::fromStdString(testing::SQLiteConnectionString(db)));
  // The argument is the answer to the delete question, so no message box has to be driven.
  form.DeleteSortField(true);  // nothing selected: nothing happens
  form.AddSortField();
  form.AddSortField();
  ASSERT_EQ(form.FieldTree()->rowCount(), 2);
  EXPECT_EQ(form.FieldTree()->item(0, 2)->text(), "ASC");

  ASSERT_TRUE(form.StartSortEdit(0, 0));
  auto* editor = static_cast<controls::TkzComboBox*>(form.SortEditor());
  ASSERT_EQ(editor->count(), 2);
  editor->setCurrentIndex(editor->findText("alpha"));
  form.EndSortEdit();
  ASSERT_TRUE(form.StartSortEdit(0, 1));
  // The editor is fetched again after each StartSortEdit(), as the pointer belongs to the previous
  // edit. The two entries are now the fields a and b of alpha, so index 1 picks "b".
  editor = static_cast<controls::TkzComboBox*>(form.SortEditor());
  ASSERT_EQ(editor->count(), 2);
  editor->setCurrentIndex(1);
  form.EndSortEdit();
  ASSERT_TRUE(form.StartSortEdit(0, 2));
  static_cast<controls::TkzComboBox*>(form.SortEditor())->setCurrentIndex(1);
  form.EndSortEdit();
  EXPECT_EQ(form.FieldTree()->item(0, 0)->text(), "alpha");
  EXPECT_EQ(form.FieldTree()->item(0, 1)->text(), "b");
  EXPECT_EQ(form.FieldTree()->item(0, 2)->text(), "DESC");
  // Escape leaves the field as it was.
  ASSERT_TRUE(form.StartSortEdit(0, 2));
  // The editor shows another choice at this point; only EndSortEdit() would write it to the row.
  static_cast<controls::TkzComboBox*>(form.SortEditor())->setCurrentIndex(0);
  form.CancelSortEdit();
  EXPECT_EQ(form.FieldTree()->item(0, 2)->text(), "DESC");

  form.FieldTree()->setCurrentCell(0, 0);
  form.MoveSortField(-1);  // first stays first
  EXPECT_EQ(form.FieldTree()->item(0, 0)->text(), "alpha");
  // The filled row changes places with the empty one, and the selection moves along with it to row
  // 1.
  form.MoveSortField(1);
  EXPECT_EQ(form.FieldTree()->item(1, 0)->text(), "alpha");
  EXPECT_EQ(form.FieldTree()->currentRow(), 1);
  form.MoveSortField(1);  // last stays last
  EXPECT_EQ(form.FieldTree()->item(1, 0)->text(), "alpha");
  form.DeleteSortField(false);  // answered No
  EXPECT_EQ(form.SortFields().Count(), 2);
  form.DeleteSortField(true);
  ASSERT_EQ(form.SortFields().Count(), 1);
  // The selected "alpha" row was deleted, so the one left is the row that was never filled in.
  EXPECT_EQ(form.SortFields().Fields(0)->Table, "");
}

// Only the table box takes typed text (a table the list may not hold); the other lists of
// both dialogs, the sort editors included, refuse it.
TEST(ConfigDialog, OnlyTheTableBoxTakesTypedText) {
  App();
  testing::TTempFolder folder;
  const std::string db = folder.File("s.db");
  ASSERT_TRUE(testing::SQLiteExec(db, "CREATE TABLE alpha (a TEXT);"));
  TfrmConfig form;
  form.SetConnectionString(QString::fromStdString(testing::SQLiteConnectionString(db)));
  form.SetFixedTable(true);
  form.SetQueryMode(false);
  form.AddSortField();
  TfrmTemplates picker;
  // Two lists that exist throughout; each sort editor joins them for one round of the loop below.
  std::vector<controls::TkzComboBox*> lists = {form.DBModes(), picker.Templates()};
  for (int column = 0; column < 3; ++column) {
    ASSERT_TRUE(form.StartSortEdit(0, column));
    lists.push_back(static_cast<controls::TkzComboBox*>(form.SortEditor()));
    for (controls::TkzComboBox* box : lists) {
      SCOPED_TRACE(box->currentText().toStdString());
      EXPECT_EQ(box->Style(), controls::TComboBoxStyle::csDropDownList);
      EXPECT_FALSE(box->isEditable());
      QTest::keyClicks(box, "zq~");
      // A drop-down list may use typed keys to jump to an entry, so the check is that the text is
      // still an entry or empty, not that it is unchanged.
      EXPECT_TRUE(box->currentText().isEmpty() || box->findText(box->currentText()) >= 0);
    }
    // The pointer is removed before the edit ends, so the next round does not touch an editor that
    // is finished.
    lists.pop_back();
    form.CancelSortEdit();
  }
  EXPECT_TRUE(form.Tables()->isEditable());
  form.Tables()->setEditText("");
  QTest::keyClicks(form.Tables(), "typed name");
  TADOSettings settings;
  form.GetSettings(settings);
  // The name is in no list, so this shows that the settings take the edit text and not the
  // selected entry.
  EXPECT_EQ(settings.TableName, "typed name");
}

}  // namespace
}  // namespace quillan::plugins::adodb::ui
