/*
 * Drives the main window against an in-memory source host and compares the rows of its tree with
 * the sources the host holds. Dialogs, questions and warnings go through replaceable callbacks:
 * the fixture records warnings and questions and fails the test on an unexpected dialog, and a
 * test replaces the callback it means to reach. Tests that add sources straight to the host call
 * RebuildSourceList before they look at the tree. What the window asked of the host is read back
 * from the host's sources, its journal and its count of configuration saves.
 */
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include "controls/vo_button.h"
#include "server/core/paste_buffer.h"
#include "server/ui/browse_dialog.h"
#include "server/ui/main_window.h"
#include "server/ui/tests/ui_test_env.h"
#include "server/ui/ui_style.h"
#include "server/ui/xml_clipboard.h"

using namespace quillan::server;
using namespace quillan::server::ui;
using namespace quillan::server::ui::testing;

namespace {

class MainWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    Main = std::make_unique<TfrmMain>(Host);
    Main->ShowWarning = [this](const std::string& Text) { Warnings.push_back(Text); };
    // Answer is read at the time of the question, so a test can change it between two calls.
    Main->AskYesNo = [this](const std::string& Text) {
      Questions.push_back(Text);
      return Answer;
    };
    // No test may reach a modal loop.
    Main->RunAddDialog = [](TfrmAddDataSource&) {
      ADD_FAILURE() << "add dialog";
      // -1 means that no type was chosen. 0 would be the first factory and would add a source.
      return -1;
    };
    Main->RunBrowseDialog = [](TSelectQuillanFieldDialog&) {
      ADD_FAILURE() << "browse dialog";
      return false;
    };
    Main->AskFileName = [](bool, const std::string&) {
      ADD_FAILURE() << "file dialog";
      return std::string();
    };
  }
  void TearDown() override {
    // The window works on Host, which belongs to the base fixture, so the window goes first.
    Main.reset();
    WindowTest::TearDown();
  }
  QTreeWidget* Tree() const { return Main->QuillTree(); }

  std::unique_ptr<TfrmMain> Main;
  std::vector<std::string> Warnings, Questions;
  bool Answer = true;
};

}  // namespace

TEST_F(MainWindowTest, AddingASourceByTypeNamesItAndStartsEditingTheName) {
  Main->show();
  int shownTypes = -1;
  Main->RunAddDialog = [&](TfrmAddDataSource& Dialog) {
    // The dialog is never executed here, so its list is filled by hand.
    Dialog.Fill();
    shownTypes = Dialog.TypeList()->topLevelItemCount();
    EXPECT_EQ(Dialog.TypeList()->topLevelItem(0)->text(1).toStdString(), "TestQuill");
    EXPECT_EQ(Dialog.Chosen(), -1);
    // Selecting the first row turns Chosen from -1 into 0, the factory index the window passes on
    // to the host.
    Dialog.TypeList()->topLevelItem(0)->setSelected(true);
    return Dialog.Chosen();
  };
  Main->AddSource();
  EXPECT_EQ(shownTypes, 1);
  ASSERT_EQ(Host.Count(), 1u);
  // The host hands out the first free number, and with no sources yet that is 1.
  EXPECT_EQ(ColumnTexts(Tree(), scName), std::vector<std::string>{"Quillan1"});
  EXPECT_EQ(ColumnTexts(Tree(), scType), std::vector<std::string>{"TestQuill"});
  EXPECT_EQ(Main->SelectedSource(), "Quillan1");
  EXPECT_EQ(Tree()->currentColumn(), scName);
  EXPECT_EQ(Host.Saves, 1);

  // A cancelled type choice adds nothing but still writes the configuration.
  Main->RunAddDialog = [](TfrmAddDataSource&) { return -1; };
  Main->AddSource();
  EXPECT_EQ(Host.Count(), 1u);
  EXPECT_EQ(Host.Saves, 2);
}

TEST_F(MainWindowTest, FailedCreationLeavesNoRow) {
  Main->RunAddDialog = [](TfrmAddDataSource&) { return 0; };
  // The plug-in cannot make the object: nothing is kept.
  setenv("TESTQUILL_FAIL", "create", 1);
  Main->AddSource();
  unsetenv("TESTQUILL_FAIL");
  EXPECT_EQ(Tree()->topLevelItemCount(), 0);
}

TEST_F(MainWindowTest, RenamesRefuseEmptyAndDuplicateNamesWithTheirWarnings) {
  Host.Add("Scores");
  Host.Add("Clock");
  Main->RebuildSourceList();
  // The cases run in order on the same two sources. The refused ones must leave "Scores" as it was
  // for the next. "clock" collides with "Clock" because names are compared without regard to case,
  // and " News " is stored without its outer spaces.
  struct Case {
    const char* text;
    bool ok;
    const char* warning;
    const char* nameAfter;
  } cases[] = {
      {"   ", false, kEmptyNameWarning, "Scores"},
      {"clock", false, kDuplicateNameWarning, "Scores"},
      {" News ", true, nullptr, "News"},
  };
  for (const auto& c : cases) {
    Warnings.clear();
    // "Scores" is still there for all three cases. The other name would serve a case placed after
    // the successful rename.
    const std::string current = Host.Find("Scores") ? "Scores" : "News";
    EXPECT_EQ(Main->EndEdit(current, scName, c.text), c.ok) << c.text;
    if (c.warning) {
      EXPECT_EQ(Warnings, std::vector<std::string>{c.warning});
    } else {
      EXPECT_TRUE(Warnings.empty());
    }
    EXPECT_NE(Host.Find(c.nameAfter), nullptr) << c.text;
  }
  EXPECT_EQ(ColumnTexts(Tree(), scName), (std::vector<std::string>{"News", "Clock"}));
}

TEST_F(MainWindowTest, InPlaceEditorKeepsEditingAfterARefusedName) {
  Host.Add("Scores");
  Host.Add("Clock");
  Main->show();
  Main->RebuildSourceList();
  Main->StartEdit("Scores", scName);
  // The in-place editor is the only line edit under the tree, so it can be found by type. A null
  // result means that no editing is going on.
  auto* editor = Tree()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText("CLOCK");
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();  // the edit is committed after the key
  EXPECT_EQ(Warnings, std::vector<std::string>{kDuplicateNameWarning});
  // A second round lets the editor reopen after the refusal. It is then looked up afresh, since
  // the pointer from before may belong to a closed editor.
  QApplication::processEvents();
  editor = Tree()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);  // editing goes on, with the refused text
  EXPECT_EQ(editor->text().toStdString(), "CLOCK");
  editor->setText("Results");
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_NE(Host.Find("Results"), nullptr);
  // Still the one warning from the refused name, so the accepted one gave none.
  EXPECT_EQ(Warnings.size(), 1u);
}

TEST_F(MainWindowTest, DeleteAsksFirstAndOnlyYesDeletes) {
  Host.Add("Scores");
  Main->RebuildSourceList();
  ASSERT_TRUE(Main->SelectSource("Scores"));
  EXPECT_TRUE(Main->DeleteButton()->isEnabled());
  Answer = false;
  Main->DeleteSelected();
  EXPECT_EQ(Questions, std::vector<std::string>{kDeleteQuestion});
  EXPECT_EQ(Host.Count(), 1u);
  Answer = true;
  Main->DeleteSelected();
  EXPECT_EQ(Host.Count(), 0u);
  EXPECT_EQ(Tree()->topLevelItemCount(), 0);
  EXPECT_FALSE(Main->DeleteButton()->isEnabled());
  // Only the confirmed delete wrote the configuration; the refused one left it alone.
  EXPECT_EQ(Host.Saves, 1);
}

TEST_F(MainWindowTest, DisabledSourcesShowGreyItalicAndCannotBeEditedOrBrowsed) {
  // The runtime setting gives this source a runtime form, while the other has none. The runtime
  // button depends on that difference.
  Host.Add("Clock", "<runtime>1</runtime>");
  Host.Add("Scores", kScoresSettings);
  // A child of a hidden window is never visible, so the window must be shown for the button checks
  // to mean anything.
  Main->show();
  Main->RebuildSourceList();
  ASSERT_TRUE(Main->SelectSource("Clock"));
  EXPECT_TRUE(Main->RuntimeButton()->isVisible());
  EXPECT_EQ(Main->RuntimeButton()->Caption().toStdString(), "O&pen TestQuill source...");
  ASSERT_TRUE(Main->SelectSource("Scores"));
  EXPECT_FALSE(Main->RuntimeButton()->isVisible());

  Main->ToggleDisable();
  ASSERT_FALSE(Host.Find("Scores")->Enabled);
  // Selected again before the current row is read, so the checks do not depend on the selection
  // outliving the toggle.
  ASSERT_TRUE(Main->SelectSource("Scores"));
  QTreeWidgetItem* row = Tree()->currentItem();
  EXPECT_EQ(row->text(scSource).toStdString(), "Disabled");
  EXPECT_TRUE(row->font(scName).italic());
  EXPECT_EQ(row->foreground(scName).color(), ToQ(kDisabledRowColor));
  EXPECT_FALSE(row->flags() & Qt::ItemIsEditable);
  EXPECT_FALSE(Main->ConfigureButton()->isEnabled());
  EXPECT_FALSE(Main->BrowseButton()->isEnabled());
  EXPECT_TRUE(Main->DisableAction()->isChecked());
  // Asking for the editor directly must fail as well, not just the mouse and keyboard ways that
  // the item flags rule out.
  Main->StartEdit("Scores", scName);
  EXPECT_EQ(Tree()->findChild<QLineEdit*>(), nullptr);

  Main->ToggleDisable();  // and back, with its settings
  EXPECT_TRUE(Host.Find("Scores")->Enabled);
  // Disabling destroyed the source's object. Both tables are back because the host saved the
  // settings as XML and loaded them into a new object.
  EXPECT_EQ(Host.GetTables("Scores"), (std::vector<std::string>{"roster", "scores"}));
}

TEST_F(MainWindowTest, ListSortsIndexNumericallyAndNamesIgnoringCase) {
  // Ten names bring the index to two digits. Sorted as text, "9" would come before "10" in
  // descending order. The capital "C" does the same for names: by character code it would come
  // first.
  for (const char* name : {"b", "C", "a", "d", "e", "f", "g", "h", "i", "j"}) Host.Add(name);
  Main->RebuildSourceList();
  Tree()->sortByColumn(scIndex, Qt::DescendingOrder);
  EXPECT_EQ(ColumnTexts(Tree(), scIndex).front(), "10");
  Tree()->sortByColumn(scName, Qt::AscendingOrder);
  EXPECT_EQ(ColumnTexts(Tree(), scName),
            (std::vector<std::string>{"a", "b", "C", "d", "e", "f", "g", "h", "i", "j"}));
}

TEST_F(MainWindowTest, BrowseShowsTheFirstTableAndCopiesAPath) {
  Host.Add("Scores", kScoresSettings);
  Main->RebuildSourceList();
  ASSERT_TRUE(Main->SelectSource("Scores"));
  std::string block;
  Main->RunBrowseDialog = [&](TSelectQuillanFieldDialog& Dialog) {
    // The browsed source's name is set only while the dialog is up; after the call it is empty
    // again.
    EXPECT_EQ(Main->BrowseQuill(), "Scores");
    EXPECT_EQ(Dialog.RepMode(), TBrowseModel::kGridMode);
    // The first table offered is "roster", although the settings mention "scores" first.
    EXPECT_EQ(Dialog.Table(), "roster");
    Dialog.TableChosen("scores");  // answered with the other table's data
    EXPECT_EQ(Dialog.Table(), "scores");
    QTreeWidget* grid = Dialog.DataTree();
    EXPECT_EQ(grid->headerItem()->text(2).toStdString(), "home");
    // The second row is the one with r="2", where the home value is 5. The three checks below read
    // column, row and value back from this one cell.
    grid->setCurrentItem(grid->topLevelItem(1), 2);
    EXPECT_EQ(Dialog.Column(), "home");
    EXPECT_EQ(Dialog.Row(), "2");
    EXPECT_EQ(Dialog.DataValue(), "5");
    EXPECT_TRUE(Dialog.CopyPath());
    block = ClipboardPasteBlock();
    return true;
  };
  Main->BrowseSelected();
  EXPECT_EQ(Main->BrowseDialog(), nullptr);
  EXPECT_EQ(Main->BrowseQuill(), "");
  // substr throws when its start lies past the end, so the size is checked first.
  ASSERT_GT(block.size(), kPasteBufferDocumentOffset);
  // The block starts with a length byte and then the name: "quillansink" has 11 letters. The XML
  // document follows at a fixed offset.
  EXPECT_EQ(static_cast<unsigned char>(block[0]), 11);
  EXPECT_EQ(block.substr(1, 11), "quillansink");
  EXPECT_EQ(block.substr(kPasteBufferDocumentOffset),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<pastebuffer type=\"quillansink\"><link>Scores</link>"
            "<col>home</col><row>2</row><table>scores</table></pastebuffer>");
}

TEST_F(MainWindowTest, DeletingTheBrowsedSourceClosesItsDialogFirst) {
  Host.Add("Scores", kScoresSettings);
  Main->RebuildSourceList();
  ASSERT_TRUE(Main->SelectSource("Scores"));
  Main->RunBrowseDialog = [&](TSelectQuillanFieldDialog& Dialog) {
    // A new dialog already has the result Rejected. Setting -1 first makes sure that the check
    // below sees a result set by the delete.
    Dialog.setResult(-1);
    Main->DeleteSourceRequest("Scores");  // a client's delete, handled on the window thread
    EXPECT_EQ(Dialog.result(), QDialog::Rejected);
    EXPECT_EQ(Host.Find("Scores"), nullptr);
    Dialog.Refresh();  // the source has gone: empty data, nothing reached
    EXPECT_EQ(Dialog.DataTree()->topLevelItemCount(), 0);
    return false;
  };
  Main->BrowseSelected();
  EXPECT_EQ(Tree()->topLevelItemCount(), 0);
}

TEST_F(MainWindowTest, ClosingHidesAndOnlyExitStops) {
  Main->show();
  Main->close();
  // Closing may either minimise or hide the window; both keep the server running.
  EXPECT_TRUE(Main->isMinimized() || !Main->isVisible());
  EXPECT_TRUE(std::find(Host.Journal.begin(), Host.Journal.end(), "Shutdown") == Host.Journal.end());
  Main->Exit();
  EXPECT_EQ(Host.Journal.back(), "Shutdown");
  // The port and the version text in the title come from the host.
  EXPECT_EQ(Main->windowTitle().toStdString(), "Vorpane Quillan Server [port: 8888] - v1.0 build 7");
}

TEST_F(MainWindowTest, PositionIsKeptInTheRegistry) {
  Main->setGeometry(40, 50, 700, 400);
  Main->SavePosition();
  // A second window on the same host starts without the first one's geometry, so its size can only
  // come from the stored position.
  TfrmMain other(Host);
  other.RestorePosition();
  EXPECT_EQ(other.geometry().size(), QSize(700, 400));
}
