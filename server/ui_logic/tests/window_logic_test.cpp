/*
 * Checks the rules behind the server's windows without opening any: source names and actions,
 * batch field input, preferences, the autostart entry, saved window positions and the log list.
 * Most tests pass plain values to a function and compare the result. Those that touch the
 * autostart entry or window positions first create a TempConfig, so they work in a folder of their
 * own and leave the user's settings alone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "server/ui_logic/autorun.h"
#include "server/ui_logic/batch_field_logic.h"
#include "server/ui_logic/log_messages.h"
#include "server/ui_logic/main_window_logic.h"
#include "server/ui_logic/preferences_logic.h"
#include "server/ui_logic/window_states.h"

using namespace quillan::server;
using namespace quillan::server::ui;
namespace fs = std::filesystem;

namespace {

// Points XDG_CONFIG_HOME at a fresh folder for the test's lifetime.
class TempConfig {
 public:
  // Has to be constructed before the first call that reads or writes settings, since only later
  // lookups see the new folder.
  TempConfig() {
    char tmpl[] = "/tmp/quillan-ui-XXXXXX";
    FDir = mkdtemp(tmpl);
    const char* old = std::getenv("XDG_CONFIG_HOME");
    if (old) FOld = old;
    // Kept apart from FOld so that a variable that was set but empty is restored as empty and not
    // removed.
    FHadOld = old != nullptr;
    setenv("XDG_CONFIG_HOME", FDir.c_str(), 1);
  }
  // The environment is restored before the folder is deleted, and a failed deletion is ignored.
  ~TempConfig() {
    if (FHadOld)
      setenv("XDG_CONFIG_HOME", FOld.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    std::error_code ec;
    fs::remove_all(FDir, ec);
  }
  const std::string& Dir() const { return FDir; }

 private:
  std::string FDir, FOld;
  bool FHadOld = false;
};

// HasRuntimeForm, ObjectName and Description keep their defaults; a test that needs them sets them
// itself.
TSourceInfo Source(int index, std::string name, bool enabled, std::string desc = {}) {
  TSourceInfo s;
  s.Index = index;
  s.Name = std::move(name);
  s.Enabled = enabled;
  s.ConfigDescription = std::move(desc);
  s.TypeName = "TestQuill";
  return s;
}

}  // namespace

// Surrounding blanks are removed before the checks, so a name of blanks counts as empty. The
// source's own name is left out of the duplicate check, and a refused duplicate still comes back
// as typed.
TEST(MainWindowLogic, NewNamesAreTrimmedAndMustBeUniqueIgnoringCase) {
  const std::vector<TSourceInfo> all{Source(1, "Scores", true), Source(2, "Clock", true)};
  struct Case {
    const char* text;
    const char* current;
    bool ok;
    const char* name;
    const char* warning;
  } cases[] = {
      {"  News ", "Scores", true, "News", ""},
      {"   ", "Scores", false, "", kEmptyNameWarning},
      {"", "Scores", false, "", kEmptyNameWarning},
      {"CLOCK", "Scores", false, "CLOCK", kDuplicateNameWarning},
      {"clock", "Scores", false, "clock", kDuplicateNameWarning},
      {"SCORES", "Scores", true, "SCORES", ""},  // a source may change the case of its own name
  };
  for (const auto& c : cases) {
    TNameCheck check = CheckNewName(c.text, c.current, all);
    EXPECT_EQ(check.Ok, c.ok) << c.text;
    EXPECT_EQ(check.Name, c.name) << c.text;
    EXPECT_EQ(check.Warning, c.warning) << c.text;
  }
}

TEST(MainWindowLogic, ActionsFollowTheSelectedSource) {
  TSourceInfo enabled = Source(1, "A", true);
  enabled.HasRuntimeForm = true;
  enabled.ObjectName = "Clock";
  TSourceInfo plain = Source(2, "B", true);
  TSourceInfo disabled = Source(3, "C", false);
  // Set on a disabled source to show that Enabled decides first: the runtime button stays hidden
  // all the same.
  disabled.HasRuntimeForm = true;

  // No selection is passed as a null pointer and leaves these actions off.
  TSourceActions none = SourceActions(nullptr);
  EXPECT_FALSE(none.Delete || none.Configure || none.Browse || none.RuntimeVisible);

  TSourceActions a = SourceActions(&enabled);
  EXPECT_TRUE(a.Delete && a.Configure && a.Browse && a.RuntimeVisible && a.EditName);
  // The caption takes the object's name "Clock", not the source's name "A".
  EXPECT_EQ(a.RuntimeCaption, "O&pen Clock...");
  EXPECT_FALSE(a.DisableChecked);

  EXPECT_FALSE(SourceActions(&plain).RuntimeVisible);

  // A disabled source can still be deleted, and its Disable item is checked so that it can be
  // turned on again.
  TSourceActions d = SourceActions(&disabled);
  EXPECT_TRUE(d.Delete);
  EXPECT_FALSE(d.Configure || d.Browse || d.RuntimeVisible || d.EditName);
  EXPECT_TRUE(d.DisableChecked);

  EXPECT_TRUE(CanEditCell(enabled, scName));
  EXPECT_TRUE(CanEditCell(enabled, scDescription));
  // The type comes from the plug-in, so its cell is read-only even for an enabled source.
  EXPECT_FALSE(CanEditCell(enabled, scType));
  EXPECT_FALSE(CanEditCell(disabled, scName));
}

TEST(MainWindowLogic, CellsCaptionAndSorting) {
  TSourceInfo on = Source(10, "b", true, "file.xml");
  TSourceInfo off = Source(9, "A", false, "ignored");
  // The source column shows "Disabled" in place of the description, although one is set here.
  EXPECT_EQ(SourceCellText(off, scSource), "Disabled");
  EXPECT_EQ(SourceCellText(on, scSource), "file.xml");
  EXPECT_EQ(SourceCellText(on, scIndex), "10");
  EXPECT_EQ(MainCaption(8888, "1.2 build 4 beta"), "Vorpane Quillan Server [port: 8888] - v1.2 build 4 beta");
  EXPECT_GT(CompareSources(on, off, scIndex), 0);  // 10 after 9, not as text
  EXPECT_GT(CompareSources(on, off, scName), 0);   // "b" after "A" ignoring case
  EXPECT_GT(CompareSources(on, off, scSource), 0); // a disabled source sorts as empty
}

TEST(BatchFieldLogic, FieldNameKeysAndOk) {
  // The space, the hyphen and the accented letter are refused; letters, digits and the underscore
  // pass, which leaves "price1_".
  std::string typed;
  for (char32_t k : {U'p', U'r', U'i', U'c', U'e', U' ', U'1', U'-', U'\u00e9', U'_'})
    if (IsFieldNameKey(k)) typed += static_cast<char>(k);
  EXPECT_EQ(typed, "price1_");
  // 8 is the backspace character, which has to pass or typing could not be corrected.
  EXPECT_TRUE(IsFieldNameKey(8));
  // The accented letter is two bytes in UTF-8, and both have to go.
  EXPECT_EQ(FilterFieldName("a b-c\xc3\xa9_9"), "abc_9");

  // The name is replaced only when the dialog may close; the missing source is reported before the
  // field name is looked at.
  std::string name = "old";
  EXPECT_EQ(BatchFieldOk(false, "x", name), TBatchOk::FocusSource);
  EXPECT_EQ(name, "old");
  EXPECT_EQ(BatchFieldOk(true, "   ", name), TBatchOk::FocusFieldName);
  EXPECT_EQ(BatchFieldOk(true, " price ", name), TBatchOk::Close);
  EXPECT_EQ(name, "price");
}

// The batch box governs everything, so the log box has no effect while it is off. With batch on,
// the format is available even without logging, and only the two folder controls wait for the log
// box.
TEST(PreferencesLogic, BatchControlsFollowTheirBoxes) {
  struct Case {
    bool batch, log;
    TBatchControlStates want;
  } cases[] = {
      {false, false, {false, false, false, false, false}},
      {false, true, {false, false, false, false, false}},
      {true, false, {true, true, true, false, false}},
      {true, true, {true, true, true, true, true}},
  };
  for (const auto& c : cases) {
    TBatchControlStates s = BatchControlStates(c.batch, c.log);
    EXPECT_EQ(s.BatchTabVisible, c.want.BatchTabVisible);
    EXPECT_EQ(s.LogBatchEnabled, c.want.LogBatchEnabled);
    EXPECT_EQ(s.FormatEnabled, c.want.FormatEnabled);
    EXPECT_EQ(s.FolderEditEnabled, c.want.FolderEditEnabled);
    EXPECT_EQ(s.FolderButtonEnabled, c.want.FolderButtonEnabled);
  }
  EXPECT_TRUE(PortsClash(1980, 1980));
  EXPECT_FALSE(PortsClash(8888, 1980));
}

TEST(PreferencesLogic, ValuesRoundTripAndTrimTheFolder) {
  TQuillanServerPreferences prefs;
  // The autostart entry is compared by its full path: the same program name in another folder does
  // not tick the box.
  TPreferencesValues v = TPreferencesValues::From(prefs, "/opt/other/voQuillanServer", "/opt/q/voQuillanServer");
  EXPECT_EQ(v.PortNum, 8888);
  EXPECT_EQ(v.BatchPortNum, 1980);
  EXPECT_FALSE(v.StartWithWindows);
  EXPECT_TRUE(TPreferencesValues::From(prefs, "/opt/q/voQuillanServer", "/opt/q/voQuillanServer").StartWithWindows);
  v.PortNum = 9000;
  v.BatchDataFormat = ftJSON;
  // The blanks stay in the dialog's values and are removed only as ApplyTo copies the folder into
  // the preferences.
  v.BatchLogDir = "  /var/log/q  ";
  v.ApplyTo(prefs);
  EXPECT_EQ(prefs.PortNum, 9000);
  EXPECT_EQ(prefs.BatchDataFormat, ftJSON);
  EXPECT_EQ(prefs.BatchLogDir, "/var/log/q");
}

TEST(PreferencesLogic, BatchFieldCommands) {
  TQSBatchFieldList list;
  // The gap at 3 is deliberate. The new field has to take the lowest free id, not the highest plus
  // one, and land at position 2, between ids 2 and 4.
  for (int id : {1, 2, 4}) list.Add(id)->FFieldName = "f" + std::to_string(id);
  EXPECT_EQ(AddBatchField(list, {"price", "S", "c", "r", "t"}), 3);
  EXPECT_EQ(list.GetItem(2)->FFieldName, "price");
  EXPECT_TRUE(EditBatchField(list, 3, {"cost", "S", "c2", "r", "t"}));
  EXPECT_EQ(list.GetItem(2)->FColumn, "c2");
  // An unknown id is refused and adds nothing: the count below is 2 after two of the four fields
  // are deleted.
  EXPECT_FALSE(EditBatchField(list, 9, {}));
  // Deleting rows 1 and 2 (ids 2 and 3) focuses the row before the first: row 0.
  EXPECT_EQ(DeleteBatchFields(list, {2, 3}, 1), 0);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetItem(1)->FID, 4);
  EXPECT_EQ(DeleteBatchFields(list, {1, 4}, 0), -1);  // empty list: nothing to focus

  // As text "10" would sort before "9", so this holds only if the id column is compared as
  // numbers.
  EXPECT_LT(CompareBatchRows({"9", "b"}, {"10", "a"}, 0), 0);
  EXPECT_GT(CompareBatchRows({"9", "b"}, {"10", "A"}, 1), 0);
}

TEST(Autorun, EntryNamesThisProgramAndLeavesAnotherCopyAlone) {
  TempConfig cfg;
  // Blanks, quotes and a dollar sign are special in the command line of a desktop entry, so the
  // path comes back unchanged only if writing and reading agree on the escaping.
  const std::string exe = "/opt/my \"q\" $dir/voQuillanServer";
  EXPECT_EQ(TAutorun::GetAutoRunPath(kAutorunAppName), "");
  ApplyStartWithWindows(true, exe);
  const std::string file = cfg.Dir() + "/autostart/voQuillanServer.desktop";
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(TAutorun::GetAutoRunPath(kAutorunAppName), exe);
  EXPECT_TRUE(TAutorun::IsAutoRun(kAutorunAppName));

  ApplyStartWithWindows(false, "/opt/other/voQuillanServer");  // another copy: kept
  EXPECT_EQ(TAutorun::GetAutoRunPath(kAutorunAppName), exe);
  ApplyStartWithWindows(false, exe);
  EXPECT_FALSE(fs::exists(file));
  // A name that would lead out of the autostart folder gets no file name at all.
  EXPECT_EQ(TAutorun::EntryFileName("../x"), "");
}

TEST(WindowStates, SavedPositionsComeBackAndNonsenseIsIgnored) {
  TempConfig cfg;
  EXPECT_FALSE(LoadWindowState(kMainWindowSection));
  ASSERT_TRUE(SaveWindowState(kMainWindowSection, {10, 20, 800, 600, true}));
  auto s = LoadWindowState(kMainWindowSection);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Left, 10);
  EXPECT_EQ(s->Height, 600);
  EXPECT_TRUE(s->Maximized);
  // Each section is stored separately, so saving the main window gives the log window no position.
  EXPECT_FALSE(LoadWindowState(kLogWindowSection));
  // Saving does not check the size. The 3 by 3 window is stored and then refused on loading,
  // because both sides are below 50.
  ASSERT_TRUE(SaveWindowState(kLogWindowSection, {0, 0, 3, 3, false}));
  EXPECT_FALSE(LoadWindowState(kLogWindowSection));
}

TEST(LogMessages, KeepsTheNewest5000) {
  TLogMessageList list;
  bool dropped = false;
  // Each append overwrites the flag, so it tells whether the last one, number 5001, pushed out an
  // old message. That was message 1, which leaves "2" at index 0 and "5001" at index 4999.
  for (int i = 1; i <= 5001; ++i) dropped = list.Append({std::chrono::system_clock::now(), "", "Server", false, std::to_string(i)});
  EXPECT_TRUE(dropped);
  ASSERT_EQ(list.Count(), 5000u);
  EXPECT_EQ(list.Item(0).LogMessage, "2");
  EXPECT_EQ(list.CellText(4999, TLogMessageList::lcMessage), "5001");
}

TEST(LogMessages, RowsCopyAndFileText) {
  TLogMessageList list;
  // 2026-01-02 03:04:05.678 local time.
  std::tm tm{};
  // tm_year counts from 1900, so 126 is 2026, and tm_mon counts from 0, so 0 is January.
  tm.tm_year = 126;
  tm.tm_mon = 0;
  tm.tm_mday = 2;
  tm.tm_hour = 3;
  tm.tm_min = 4;
  tm.tm_sec = 5;
  // A negative value makes mktime work out for itself whether daylight saving applies on that
  // date.
  tm.tm_isdst = -1;
  // mktime yields whole seconds, so the milliseconds are added afterwards.
  auto t = std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(678);
  list.Append({t, "Scores", "TestQuill", true, "caf\xc3\xa9 down"});
  const std::string date = TLogMessageList::DateText(list.Item(0));
  EXPECT_EQ(list.CellText(0, TLogMessageList::lcTimestamp), "03:04:05.678 " + date);
  EXPECT_EQ(list.CellText(0, TLogMessageList::lcType), "TestQuill");
  EXPECT_EQ(list.CellText(0, TLogMessageList::lcName), "Scores");
  EXPECT_EQ(list.CopyLine(0), "03:04:05.678\t" + date + "\tTestQuill\tScores\tcaf\xc3\xa9 down");
  // Unlike the copied line, the file text ends in CR LF and holds the accented letter as the
  // single byte E9 instead of two UTF-8 bytes.
  EXPECT_EQ(list.FileText(), "03:04:05.678\t" + date + "\tTestQuill\tScores\tcaf\xe9 down\r\n");
  // An index past the end gives an empty text.
  EXPECT_EQ(list.CopyLine(5), "");

  TempConfig dir;
  const std::string file = dir.Dir() + "/QuillanLog.txt";
  { std::ofstream(file) << "old content that is longer"; }
  TLogMessageList empty;
  // Saving an empty list still truncates the file, so none of the longer old content remains.
  ASSERT_TRUE(empty.SaveToFile(file));
  EXPECT_EQ(fs::file_size(file), 0u);
  // A missing folder is not created; the save reports failure.
  EXPECT_FALSE(empty.SaveToFile(dir.Dir() + "/missing/x.txt"));
}
