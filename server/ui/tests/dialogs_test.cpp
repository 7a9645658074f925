/*
 * Drives the browse, batch field and preferences dialogs and the log window as a user would, with
 * real widgets and a test host, and checks both the controls and the data behind them. Nested
 * dialogs are never run modally: a callback such as RunBrowseDialog gets the dialog, makes the
 * picks and returns whether it was accepted. Some tests also save a picture of the window, which
 * nothing here compares.
 */
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <fstream>
#include <thread>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/edit.h"
#include "controls/spin_edit.h"
#include "controls/vo_button.h"
#include "server/ui/batch_field_dialog.h"
#include "server/ui/browse_dialog.h"
#include "server/ui/log_window.h"
#include "server/ui/main_window.h"
#include "server/ui/preferences_dialog.h"
#include "server/ui/server_windows.h"
#include "server/ui/tests/ui_test_env.h"
#include "server/ui/ui_style.h"

using namespace quillan;
using namespace quillan::server;
using namespace quillan::server::ui;
using namespace quillan::server::ui::testing;

namespace {

// Callers pass the result as a temporary, which dies at the end of that statement, so SetData must
// take what it needs during the call.
std::unique_ptr<foundation::TXMLUnicode> Doc(const char* Xml) {
  auto d = std::make_unique<foundation::TXMLUnicode>();
  d->LoadFromString(Xml);
  return d;
}

// Tree data: a with children b (attribute x), c, b.
const char* kTreeDoc =
    "<packet type=\"Browse\" repmode=\"1\" table=\"T\"><data>"
    "<a><b x=\"1\">first</b><c>cee</c><b>second</b></a></data></packet>";

// Makes the gallery folder next to the binary folder if needed; a second picture of the same name
// replaces the first.
void SavePng(QWidget& W, const std::string& Name) {
  const std::string dir = std::string(QUILLAN_BIN_DIR) + "/../server-ui-gallery";
  QDir().mkpath(QString::fromStdString(dir));
  W.grab().save(QString::fromStdString(dir + "/" + Name + ".png"));
}

}  // namespace

using BrowseDialogTest = WindowTest;

// The pick is set before there is any data and is resolved when SetData fills the trees. "\b<2>"
// means the second b below the top node: a has the children b, c, b, so the pick lands on
// child(2), whose value is "second". The label shows the path without its leading backslash.
TEST_F(BrowseDialogTest, TreePickMirrorsBothTreesAndReselectsAfterNewData) {
  TSelectQuillanFieldDialog d;
  d.resize(742, 542);
  d.show();
  d.SetPick("\\b<2>", "");
  d.SetData(*Doc(kTreeDoc), {"T", "U"});
  ASSERT_EQ(d.BrowseTree()->topLevelItemCount(), 1);
  QTreeWidgetItem* a = d.BrowseTree()->topLevelItem(0);
  EXPECT_TRUE(a->isExpanded());
  // The kept pick was re-selected in both trees.
  ASSERT_EQ(d.BrowseTree()->selectedItems().size(), 1);
  EXPECT_EQ(d.BrowseTree()->selectedItems().front(), a->child(2));
  ASSERT_EQ(d.DataTree()->selectedItems().size(), 1);
  EXPECT_EQ(d.DataTree()->selectedItems().front()->text(0).toStdString(), "second");
  EXPECT_EQ(d.ColumnLabel()->text().toStdString(), "b<2>");

  // Picking the attribute of the first b in the value tree.
  d.DataTree()->topLevelItem(0)->child(0)->child(0)->setSelected(true);
  // From the top node a, child(0) is the first b and its own child(0) is the attribute x. The
  // column is then the element, "b" with no index because it is the first of its name, and the row
  // is the attribute's name.
  d.DataTree()->setCurrentItem(d.DataTree()->topLevelItem(0)->child(0)->child(0));
  EXPECT_EQ(d.Column(), "b");
  EXPECT_EQ(d.Row(), "x");
  EXPECT_EQ(d.DataValue(), "1");
  EXPECT_EQ(d.BrowseTree()->currentItem(), a->child(0)->child(0));

  // Collapsing mirrors; the first top-level node stays open.
  a->child(0)->setExpanded(false);
  EXPECT_FALSE(d.DataTree()->topLevelItem(0)->child(0)->isExpanded());
  // The top node refuses to collapse, so it is still expanded right after the call.
  a->setExpanded(false);
  EXPECT_TRUE(a->isExpanded());

  // A path that leads nowhere leaves nothing selected and the labels dark red.
  d.SetPick("z", "");
  // The document has no z, so the pick cannot be resolved although the data itself is the same as
  // before.
  d.SetData(*Doc(kTreeDoc), {"T"});
  EXPECT_TRUE(d.BrowseTree()->selectedItems().isEmpty());
  EXPECT_FALSE(d.ValidSelection());
  EXPECT_NE(d.ColumnLabel()->styleSheet().indexOf(ToQ(kInvalidPickColor).name()), -1);
  SavePng(d, "browse_tree");
}

// The callbacks collect every table name they are given, so comparing whole vectors also proves
// that each event came exactly once.
TEST_F(BrowseDialogTest, TableBoxEventsAndHiddenSave) {
  TSelectQuillanFieldDialog d;
  d.show();
  std::vector<std::string> changed, refreshed;
  d.OnTableChanged = [&](TSelectQuillanFieldDialog&, const std::string& t) { changed.push_back(t); };
  d.OnRefresh = [&](TSelectQuillanFieldDialog&, const std::string& t) { refreshed.push_back(t); };
  d.SetData(*Doc(kTreeDoc), {"T", "U"});
  // "typed" is not among the offered tables T and U: unlike the source list of the batch field
  // dialog, this box takes free text.
  d.TablesBox()->lineEdit()->setText("typed");
  QTest::keyClick(d.TablesBox()->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(changed, std::vector<std::string>{"typed"});
  EXPECT_TRUE(d.isVisible());  // Enter went to the table box, not to OK
  // Refresh hands on the text now in the box, not the table named in the loaded document.
  d.Refresh();
  EXPECT_EQ(refreshed, std::vector<std::string>{"typed"});

  EXPECT_FALSE(d.SaveButton()->isVisible());
  // Control and Shift alone must not reveal the button; it takes the double click with Alt held as
  // well.
  QTest::mouseDClick(&d, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier, QPoint(5, 5));
  EXPECT_FALSE(d.SaveButton()->isVisible());
  QTest::mouseDClick(&d, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier, QPoint(5, 5));
  EXPECT_TRUE(d.SaveButton()->isVisible());
  const std::string file = Dir() + "/browseQuillan.xml";
  ASSERT_TRUE(d.SaveBrowseDocument(file));
  foundation::TXMLUnicode saved;
  ASSERT_TRUE(saved.LoadFromFile(file));
  // The saved file is the document last given to SetData, so its table is still "T" although the
  // box says "typed".
  EXPECT_EQ(saved.Root()->Attrib("table").AsString(), "T");
}

// In grid mode column 0 holds the row numbers and the data starts at column 1, so name is column 1
// and price is column 2. The element tree is hidden, as a grid has no use for it.
TEST_F(BrowseDialogTest, GridColumnWidthsCarryOverToTheNextDocument) {
  TSelectQuillanFieldDialog d;
  d.show();
  const char* grid =
      "<packet repmode=\"2\" table=\"T\"><data><columns><v>name</v><v>price</v></columns>"
      "<rows><row><v>a</v><v>1</v></row></rows></data></packet>";
  d.SetData(*Doc(grid), {"T"});
  EXPECT_EQ(d.DataTree()->columnWidth(0), 30);
  EXPECT_EQ(d.DataTree()->columnWidth(1), 100);
  EXPECT_FALSE(d.BrowseTree()->isVisible());
  // 155 differs from the initial width of 100 checked on the neighbouring column, so finding it
  // again after the second SetData shows a width that was carried over.
  d.DataTree()->setColumnWidth(2, 155);
  d.SetData(*Doc(grid), {"T"});
  EXPECT_EQ(d.DataTree()->columnWidth(2), 155);
  d.DataTree()->setCurrentItem(d.DataTree()->topLevelItem(0), 0);
  EXPECT_FALSE(d.ValidSelection());  // the row-number column
  SavePng(d, "browse_grid");
}

using BatchFieldDialogTest = WindowTest;

TEST_F(BatchFieldDialogTest, OffersEnabledSourcesAndNeedsACellAndAName) {
  Host.Add("Scores", kScoresSettings);
  Host.Add("Off");
  Host.SetSourceEnabled("Off", false);
  TFrmSetBatchQuillan d(Host);
  d.show();
  d.Prepare(false);
  ASSERT_EQ(d.SourceBox()->count(), 2);  // "<none>" and the enabled source only
  EXPECT_EQ(d.SourceBox()->itemText(0).toStdString(), "<none>");
  EXPECT_EQ(d.SourceBox()->itemText(1).toStdString(), "Scores");

  // Only what the list offers can be picked: a typed name (here the disabled source's)
  // becomes no item and is never browsed.
  EXPECT_FALSE(d.SourceBox()->isEditable());
  d.SourceBox()->setFocus();
  if (d.SourceBox()->lineEdit() != nullptr) d.SourceBox()->lineEdit()->selectAll();
  QTest::keyClicks(d.SourceBox(), "Off");
  QTest::keyClick(d.SourceBox(), Qt::Key_Return);
  EXPECT_EQ(d.SourceBox()->count(), 2);
  std::vector<std::string> browsed;
  d.RunBrowseDialog = [&](TSelectQuillanFieldDialog& B) {
    browsed.push_back(B.QuillName());
    return false;
  };
  d.Browse();
  EXPECT_TRUE(std::find(browsed.begin(), browsed.end(), "Off") == browsed.end());

  d.Ok();  // no cell chosen: stays open
  // 0 is also the value of QDialog::Rejected, so the result alone cannot tell an open dialog from
  // a cancelled one; the visibility check does.
  EXPECT_EQ(d.result(), 0);
  EXPECT_TRUE(d.isVisible());

  // Typing into the field name keeps only letters, digits and "_".
  d.FieldNameEdit()->setFocus();
  // The space and the dash are dropped as they are typed, so "price 1-" leaves "price1".
  QTest::keyClicks(d.FieldNameEdit(), "price 1-");
  EXPECT_EQ(d.FieldNameEdit()->text().toStdString(), "price1");

  d.SourceBox()->setCurrentIndex(1);
  d.RunBrowseDialog = [](TSelectQuillanFieldDialog& B) {
    EXPECT_EQ(B.QuillName(), "Scores");
    // The table has to be chosen first: it fills the tree from which the next line takes its item.
    B.TableChosen("scores");
    // Column 0 is the row number, so item 0 with column 1 is the first data cell: column "away",
    // row "1". Rows count from 1.
    B.DataTree()->setCurrentItem(B.DataTree()->topLevelItem(0), 1);
    return true;
  };
  d.Browse();
  EXPECT_TRUE(d.CellChosen());
  EXPECT_EQ(d.ColumnEdit()->text().toStdString(), "away");  // columns come in name order
  EXPECT_EQ(d.RowEdit()->text().toStdString(), "1");
  EXPECT_EQ(d.TableEdit()->text().toStdString(), "scores");

  // Browsing again and cancelling keeps the edits but no chosen cell.
  d.RunBrowseDialog = [](TSelectQuillanFieldDialog&) { return false; };
  d.Browse();
  EXPECT_FALSE(d.CellChosen());
  EXPECT_EQ(d.ColumnEdit()->text().toStdString(), "away");
  // The column, row and table edits are still filled, yet OK is refused: what counts is the chosen
  // cell, which the cancelled browse has cleared.
  d.Ok();
  EXPECT_EQ(d.result(), 0);
}

// The public fields carry the values in and out. Prepare(true) copies them into the controls, and
// an accepted OK writes the edited name back to FieldName. An existing field already has its cell,
// so no browse is needed, but an empty name still keeps the dialog open.
TEST_F(BatchFieldDialogTest, EditModeClosesWithANameWithoutBrowsing) {
  Host.Add("Scores", kScoresSettings);
  TFrmSetBatchQuillan d(Host);
  d.QuillanName = "Scores";
  d.FieldName = "home";
  d.Column = "home";
  d.Row = "1";
  d.Table = "scores";
  d.Prepare(true);
  EXPECT_EQ(d.windowTitle().toStdString(), "Add Quillan Field: Editing..");
  EXPECT_EQ(d.SourceBox()->currentText().toStdString(), "Scores");
  EXPECT_EQ(d.FieldNameEdit()->text().toStdString(), "home");
  d.FieldNameEdit()->setText("");
  d.Ok();
  EXPECT_EQ(d.result(), 0);
  d.FieldNameEdit()->setText("homescore");
  d.Ok();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.FieldName, "homescore");
}

class PreferencesDialogTest : public WindowTest {
 protected:
  // The dialog keeps a reference to these preferences. They belong to the fixture, so they outlive
  // the dialog each test makes on its stack.
  TQuillanServerPreferences Prefs;
  std::vector<std::string> Errors;
};

TEST_F(PreferencesDialogTest, EqualPortsKeepTheDialogOpenWithTheMessage) {
  TfrmPreferences d(Prefs, Host);
  // Collects the messages in place of a message box, which would wait for a person.
  d.ShowError = [&](const std::string& Text) { Errors.push_back(Text); };
  d.Fill(TPreferencesValues::From(Prefs, "", "/x"));
  d.show();
  // Gives the batch port the same number that the server port was filled with.
  d.BatchPortEdit()->SetValue(8888);
  // reject() and accept() both end in done(), which refuses equal ports, so the same message is
  // expected twice and the result stays 0.
  d.reject();
  d.accept();
  EXPECT_EQ(Errors, (std::vector<std::string>{kPortsMustDiffer, kPortsMustDiffer}));
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.result(), 0);
  d.BatchPortEdit()->SetValue(1981);
  d.accept();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.Values().BatchPortNum, 1981);
}

// The dialog works on Prefs.BatchList directly, so adds and deletes show there at once, with no OK
// needed. Only the other settings travel through Fill and Values.
TEST_F(PreferencesDialogTest, BatchTabFollowsItsBoxAndFieldsAreEditedInPlace) {
  Host.Add("Scores", kScoresSettings);
  Prefs.BatchList.Add(0)->FFieldName = "first";
  TfrmPreferences d(Prefs, Host);
  d.show();
  d.Fill(TPreferencesValues::From(Prefs, "", "/x"));
  EXPECT_FALSE(d.Tabs()->isTabVisible(d.Tabs()->indexOf(d.BatchTab())));
  EXPECT_FALSE(d.FolderButton()->isEnabled());
  d.BatchProcessingBox()->SetChecked(true);
  d.LogBatchBox()->SetChecked(true);
  // Applies the new state of both boxes: the first decides whether the batch tab is shown, the
  // second whether the folder button can be used.
  d.UpdateBatchControls();
  EXPECT_TRUE(d.Tabs()->isTabVisible(d.Tabs()->indexOf(d.BatchTab())));
  EXPECT_TRUE(d.FolderButton()->isEnabled());

  // Add a batch field through the batch field dialog and its browse.
  d.RunBatchFieldDialog = [](TFrmSetBatchQuillan& F, bool EditMode) {
    EXPECT_FALSE(EditMode);
    F.Prepare(false);
    F.SourceBox()->setCurrentIndex(1);
    F.RunBrowseDialog = [](TSelectQuillanFieldDialog& B) {
      B.TableChosen("scores");
      // Item 1 is the second row, and column 2 is the second data column after the row number. The
      // columns come in name order, away then home, so the stored cell is column "home", row "2".
      B.DataTree()->setCurrentItem(B.DataTree()->topLevelItem(1), 2);
      return true;
    };
    F.Browse();
    F.FieldNameEdit()->setText("home2");
    F.Ok();
    // AddField learns from this whether the dialog was accepted.
    return F.result() == QDialog::Accepted;
  };
  d.AddField();
  ASSERT_EQ(Prefs.BatchList.Count(), 2);
  const TQSBatchField* f = Prefs.BatchList.GetItem(1);
  // The list already held one field, so the new one gets number 2.
  EXPECT_EQ(f->FID, 2);
  EXPECT_EQ(f->FFieldName, "home2");
  EXPECT_EQ(f->FQuillanName, "Scores");
  EXPECT_EQ(f->FColumn, "home");
  EXPECT_EQ(f->FRow, "2");
  EXPECT_EQ(f->FTable, "scores");
  EXPECT_EQ(ColumnTexts(d.FieldList(), 1), (std::vector<std::string>{"first", "home2"}));
  SavePng(d, "preferences");

  // Deleting and then cancelling keeps the deletion.
  d.FieldList()->topLevelItem(0)->setSelected(true);
  d.DeleteFields();
  // The ports differ here, so the dialog does close; the deleted field must not come back with the
  // cancel.
  d.reject();
  ASSERT_EQ(Prefs.BatchList.Count(), 1);
  EXPECT_EQ(Prefs.BatchList.GetItem(0)->FFieldName, "home2");
}

using LogWindowTest = WindowTest;

// The three lines come from a worker thread, as a source's would. The first is not flushed, so
// ForwardServerLogLine does not pass it on and two lines remain.
TEST_F(LogWindowTest, LinesFromOtherThreadsArriveInOrderAndErrorsAreRed) {
  TServerWindows windows(Host);
  TfrmLogWindow& log = *windows.LogWindow();
  log.show();
  std::thread worker([] {
    ForwardServerLogLine("not flushed", false);
    ForwardServerLogLine("Server started listening on port: 8888", true);
    ForwardSourceLogLine(true, "TestQuill", "Scores", "feed lost");
  });
  worker.join();
  // The lines are checked only after the worker has ended and the window thread has worked through
  // its pending events.
  QApplication::processEvents();
  const TLogMessageList& lines = log.Messages();
  ASSERT_EQ(lines.Count(), 2u);
  EXPECT_EQ(lines.CellText(0, TLogMessageList::lcType), "Server");
  EXPECT_EQ(lines.CellText(1, TLogMessageList::lcName), "Scores");
  auto* model = log.LogTree()->model();
  // Column 3 is the message text; the error line and the ordinary line differ in its colour.
  EXPECT_EQ(model->index(1, 3).data(Qt::ForegroundRole).value<QColor>(), ToQ(kLogErrorColor));
  EXPECT_EQ(model->index(0, 3).data(Qt::ForegroundRole).value<QColor>(), ToQ(kLogTextColor));

  // Copy Log copies the selected line only.
  QApplication::clipboard()->setText("before");
  // Nothing is selected yet, so the clipboard must keep the text put there just before.
  log.CopyLog();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "before");
  log.LogTree()->setCurrentIndex(model->index(1, 0));
  log.CopyLog();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), lines.CopyLine(1));
  SavePng(log, "log_window");

  // After the windows' shutdown, lines are dropped.
  windows.Shutdown();
  ForwardServerLogLine("late", true);
  QApplication::processEvents();
}

TEST_F(LogWindowTest, KeepsTheNewest5000AndSavesAndClears) {
  TfrmLogWindow log;
  // One line more than the limit, each with its number as text. The oldest, "1", falls out, so row
  // 0 shows "2" and row 4999 shows "5001".
  for (int i = 1; i <= 5001; ++i) log.Append({std::chrono::system_clock::now(), "", "Server", false, std::to_string(i)});
  auto* model = log.LogTree()->model();
  ASSERT_EQ(model->rowCount(), 5000);
  EXPECT_EQ(model->index(0, 3).data().toString().toStdString(), "2");
  EXPECT_EQ(model->index(4999, 3).data().toString().toStdString(), "5001");
  log.ClearLog();
  EXPECT_EQ(model->rowCount(), 0);
  const std::string file = Dir() + "/QuillanLog.txt";
  // Saving an empty log must still create the file: in.good() shows that it opened, and the end of
  // file at the first peek shows that it has no content.
  log.SaveLog(QString::fromStdString(file));
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in.good());
  EXPECT_EQ(in.peek(), std::char_traits<char>::eof());
}

// The sources are added before Show(), which builds the source list. One of them is disabled, so
// the picture has both kinds.
TEST_F(LogWindowTest, MainWindowScreenshot) {
  Host.Add("Scores", kScoresSettings);
  Host.Add("Clock", "<runtime>1</runtime><description>COM3 9600</description>");
  Host.Add("Off");
  Host.SetSourceEnabled("Off", false);
  TServerWindows windows(Host);
  windows.Show();
  windows.Main().SelectSource("Clock");
  QApplication::processEvents();
  SavePng(windows.Main(), "main_window");
  EXPECT_TRUE(windows.Main().isVisible());
}
