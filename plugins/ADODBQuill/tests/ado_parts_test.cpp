// The parts of the database source on their own: settings element, cache, sort fields,
// templates, the commands the client builds and the factory's lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "contract/xml_i.h"
#include "plugins/ADODBQuill/ado_client.h"
#include "plugins/ADODBQuill/ado_factory.h"
#include "plugins/ADODBQuill/ado_settings.h"
#include "plugins/ADODBQuill/data_cache.h"
#include "plugins/ADODBQuill/template_list.h"
#include "plugins/ADODBQuill/tests/database_support.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"

namespace quillan::plugins::adodb {
namespace {

using testing::TSettingsSpec;

// Builds a settings document from Spec and loads it into a fresh TADOSettings, so each call starts
// without values from an earlier one.
TADOSettings Load(const TSettingsSpec& Spec) {
  auto doc = testing::MakeSettings(Spec);
  contract::TXMLi xml(doc.get());
  TADOSettings s;
  LoadADOSettings(s, &xml);
  return s;
}

// The loader has fallbacks of its own that differ from a fresh object's values: FixedTable goes
// from false to true, RefreshTime from 0 to 5, and the Query text becomes empty. Aligning the two
// sets would change what settings with absent elements mean.
TEST(ADOSettings, AnEmptyElementLoadsItsOwnDefaults) {
  const TADOSettings fresh;
  EXPECT_FALSE(fresh.FixedTable);
  EXPECT_EQ(fresh.Query, "SELECT * FROM [TableName]");
  EXPECT_EQ(fresh.RefreshTime, 0);
  const TADOSettings s = Load({});
  EXPECT_TRUE(s.FixedTable);
  EXPECT_TRUE(s.TableName.empty());
  EXPECT_TRUE(s.Query.empty());
  EXPECT_FALSE(s.QueryMode);
  EXPECT_EQ(s.RefreshTime, 5);
  EXPECT_TRUE(s.IncludeSystemTables);
  EXPECT_FALSE(s.WrapIndices);
  EXPECT_FALSE(s.LimitRecord);
  EXPECT_TRUE(s.OptimizeQuery);
  EXPECT_EQ(s.MaxBrowseRecords, 200);
}

// Where "clause" is present it decides over "limitrecord": clause 1 with limitrecord 0 expects the
// limit on, and clause 2 with limitrecord 1 expects it off. The last case has no clause, so its
// limitrecord and dbmode count as they stand.
TEST(ADOSettings, OlderClauseAndTemplatesAreMigrated) {
  struct Case {
    TSettingsSpec Spec;
    TDBMode Mode;
    bool Limit;
  } cases[] = {
      {{{{"clause", "1"}, {"dbmode", "0"}, {"limitrecord", "0"}}}, tdbmMYSQL, true},
      {{{{"clause", "2"}, {"limitrecord", "1"}}}, tdbmMS, false},
      {{{{"clause", "0"}, {"dbmode", "2"}}}, tdbmStandard, true},
      {{{{"limitrecord", "1"}, {"dbmode", "1"}}}, tdbmMYSQL, true},
  };
  for (const auto& k : cases) {
    const TADOSettings s = Load(k.Spec);
    EXPECT_EQ(s.DBMode, k.Mode);
    EXPECT_EQ(s.LimitRecord, k.Limit);
  }
  // With no template named, the connection string decides: "Excel 8.0" with IMEX=1 gives the mixed
  // template, without it the plain one, and "Excel 12.0" the XLSX one.
  EXPECT_EQ(Load({{{"connectionstring", "Extended Properties=\"Excel 8.0;HDR=Yes;IMEX=1\";"}}}).SelectedTemplate,
            kExcelMixedTemplateGUID);
  EXPECT_EQ(Load({{{"connectionstring", "Extended Properties=\"Excel 8.0;HDR=Yes\";"}}}).SelectedTemplate, kExcelTemplateGUID);
  EXPECT_EQ(Load({{{"connectionstring", "Extended Properties=\"Excel 12.0\";"}}}).SelectedTemplate, kExcelXLSXTemplateGUID);
  // A stored template wins over the one the text would suggest. Index 9 is the "DSN Based" entry,
  // so this line depends on the order of the template list.
  EXPECT_EQ(Load({{{"connectionstring", "Excel 12.0"}, {"selectedtemp", "{30CF10AC-4DEA-4F63-9999-D6F150220729}"}}})
                .SelectedTemplate,
            TTemplateList().Templates().at(9).GUID);
  // The local cache needs a fixed table; without one the loader turns it off even though it was
  // asked for.
  EXPECT_FALSE(Load({{{"uselocalcache", "1"}, {"fixedtable", "0"}}}).UseLocalCache);
}

TEST(ADOSettings, SaveWritesEveryElementAndLoadsBack) {
  // The data directory is redirected before the first call that protects a secret, which keeps the
  // test out of the user's own directory.
  testing::TTempFolder home;
  ::setenv("XDG_DATA_HOME", home.File("data").c_str(), 1);
  TADOSettings s;
  s.ConnectionString = "Driver={SQLite3};\r\nDatabase=/tmp/a.db;\r\nPWD=plain;";
  s.TableName = "Orders";
  s.RefreshTime = 7;
  s.DBMode = tdbmStandard;
  s.SortFields.Add(std::make_unique<TSortField>(TSortField{"Orders", "Name", true}));
  s.SortFields.Add(std::make_unique<TSortField>(TSortField{"Orders", "Date", false}));
  foundation::TXMLUnicode doc;
  doc.CreateElement("settings");
  contract::TXMLi xml(&doc);
  std::string stored;
  // Saving takes the protected form as a separate argument, so it has to be made first; s itself
  // keeps the plain text.
  ASSERT_TRUE(ProtectSecrets(s.ConnectionString, stored));
  SaveADOSettings(s, stored, &xml);
  std::string text;
  doc.SaveToString(text, false);
  EXPECT_EQ(text.find("plain"), std::string::npos);
  EXPECT_NE(text.find("PWD=dp1:"), std::string::npos);
  // The older "clause" element is read for migration but not written again.
  EXPECT_EQ(text.find("<clause"), std::string::npos);
  // Loading reads from the document's current element, so the cursor goes back to the root first.
  doc.SetCurrentElement(doc.Root());
  TADOSettings back;
  LoadADOSettings(back, &xml);
  // The password is plain again after loading, and the CR LF line breaks survive the round trip.
  EXPECT_EQ(back.ConnectionString, s.ConnectionString);
  EXPECT_EQ(back.RefreshTime, 7);
  EXPECT_EQ(back.DBMode, tdbmStandard);
  ASSERT_EQ(back.SortFields.Count(), 2);
  EXPECT_EQ(back.SortFields.Fields(1)->Field, "Date");
  EXPECT_FALSE(back.SortFields.Fields(1)->Order);
  // Older settings with the value in plain text load as they are.
  EXPECT_EQ(Load({{{"connectionstring", "Uid=a;Pwd=older;"}}}).ConnectionString, "Uid=a;Pwd=older;");
  // A value protected under a key this user cannot read is stored again as it is; a stored
  // form without protection keeps none of its secrets.
  const std::string foreign = "Uid=a;Pwd=dp1:" + std::string(64, 'A') + ";";
  ASSERT_TRUE(ProtectSecrets(foreign, stored));
  EXPECT_EQ(stored, foreign);
  EXPECT_EQ(ProtectedSecretsOnly(foreign), foreign);
  // The plain value is emptied but its keyword stays, while the protected value beside it is kept
  // unchanged.
  EXPECT_EQ(ProtectedSecretsOnly("Uid=a;Pwd=older;Password=dp1:" + std::string(64, 'B') + ";"),
            "Uid=a;Pwd=;Password=dp1:" + std::string(64, 'B') + ";");
}

// Checks that Assign copies the fields themselves and not the pointers, then moves and removes
// fields in the copy by address.
TEST(SortFields, AssignMakesIndependentCopiesInOrder) {
  TSortFields list;
  for (const char* name : {"a", "b", "c"}) list.Add(std::make_unique<TSortField>(TSortField{"T", name, true}));
  TSortFields copy;
  copy.Assign(list);
  ASSERT_EQ(copy.Count(), 3);
  copy.Fields(0)->Field = "changed";
  EXPECT_EQ(list.Fields(0)->Field, "a");
  EXPECT_EQ(copy.Fields(2)->Field, "c");
  // The copy goes from {changed, b, c} to {c, changed, b}.
  copy.MoveField(copy.Fields(2), 0);
  EXPECT_EQ(copy.Fields(0)->Field, "c");
  copy.MoveField(copy.Fields(0), 5);  // beyond the end: nothing
  EXPECT_EQ(copy.Fields(0)->Field, "c");
  // Index 1 now holds "changed", so c and b remain.
  copy.Remove(copy.Fields(1));
  EXPECT_EQ(copy.Count(), 2);
}

platform::odbc::TOdbcTable Table(std::vector<std::string> Columns, std::vector<std::vector<std::string>> Rows) {
  return {std::move(Columns), std::move(Rows)};
}

// Runs one cache through successive fills, so each expectation depends on the contents left by the
// fill before it.
TEST(DataCache, FillsReportChangesAndLookupsFollowTheNames) {
  TDataCache cache;
  std::string v;
  // Nothing has been filled yet, so even the first cell is out of range.
  EXPECT_FALSE(cache.GetValue(0, 0, v));
  EXPECT_TRUE(cache.FillDataCache(Table({"id", "Name"}, {{"1", "a"}, {"2", "b"}})));
  // Equal contents report no change; the added third row in the next fill does.
  EXPECT_FALSE(cache.FillDataCache(Table({"id", "Name"}, {{"1", "a"}, {"2", "b"}})));
  EXPECT_TRUE(cache.FillDataCache(Table({"id", "Name"}, {{"1", "a"}, {"2", "b"}, {"3", "c"}})));
  EXPECT_EQ(cache.Count(), 3);
  EXPECT_TRUE(cache.GetValue("name", 2, v));
  EXPECT_EQ(v, "c");
  // An empty name is looked up like any other and fails because no column here is unnamed.
  EXPECT_FALSE(cache.GetValue("", 0, v));
  // Only a column name differs. The fill must still report a change and replace the name map, so
  // that "Name" is no longer found and "TITLE" is, whatever its case.
  EXPECT_TRUE(cache.FillDataCache(Table({"id", "Title"}, {{"1", "a"}, {"2", "b"}, {"3", "c"}})));
  EXPECT_FALSE(cache.GetValue("Name", 0, v));
  EXPECT_TRUE(cache.GetValue("TITLE", 0, v));
  // The text "2" is compared with the first text of each row, not used as a row number: it finds
  // {"2", "b"}, and column 1 gives "b".
  EXPECT_TRUE(cache.GetValue(1, "2", v));
  EXPECT_EQ(v, "b");
  EXPECT_TRUE(cache.GetValue("title", "3", v));
  EXPECT_EQ(v, "c");
  // Two columns have indexes 0 and 1, so 2 is the first one past the end.
  EXPECT_FALSE(cache.GetValue(2, 0, v));
  EXPECT_FALSE(cache.GetValue(-1, 0, v));
  cache.ClearData();
  EXPECT_EQ(cache.Count(), 0);
}

// Pins the descriptions and their order, one known GUID, and the form of the connection strings.
TEST(Templates, KeepTheirIdentitiesAndDataFields) {
  TTemplateList list;
  std::vector<std::string> names;
  for (const auto& t : list.Templates()) names.push_back(t.Description);
  EXPECT_EQ(names, (std::vector<std::string>{"Access", "Access (ODBC)", "MySQL", "MS SQL Server", "MS SQL Server (2)",
                                             "MS SQL Server (local)", "MS SQL Server (remote TCP/IP)",
                                             "MS SQL Server (ODBC)", "Sybase", "DSN Based", "SQLite", "PostgreSQL"}));
  foundation::TGUID access;
  ASSERT_TRUE(foundation::TryStringToGUID("{FE68FAF9-BF0F-4EAE-ADA0-DE0B6A35FF4F}", access));
  ASSERT_NE(list.ByGUID(access), nullptr);
  EXPECT_EQ(list.ByGUID(access)->ButtonCaption, "Select Access File..");
  EXPECT_EQ(list.ByGUID(kExcelTemplateGUID), nullptr);  // no driver for it here
  for (const auto& t : list.Templates()) {
    // Both sides must agree: a text with a line feed must also contain a semicolon followed by CR
    // LF, and a one-line text must not.
    EXPECT_EQ(t.ConnectionString.find('\n') == std::string::npos, t.ConnectionString.find(";\r\n") == std::string::npos);
    if (!t.DataKeyword.empty()) {
      // The search is case-sensitive, so the keyword must be spelled as in the template.
      EXPECT_NE(t.ConnectionString.find(t.DataKeyword + "="), std::string::npos) << t.Description;
    }
  }
}

// The row limit travels in MaxRows and never in the SQL text. The commands are only built here,
// not run, so the table t need not exist.
TEST(ADOClient, CommandsAreNeverEditedForLimits) {
  testing::TTempFolder folder;
  const std::string db = folder.File("c.db");
  ASSERT_TRUE(testing::SQLiteExec(db, "CREATE TABLE Orders (id INTEGER);"));
  TADOClient client([](bool, const std::string&) {});
  TADOSettings s;
  s.ConnectionString = testing::SQLiteConnectionString(db);
  ASSERT_TRUE(client.Open(s));
  // Each case asks for 5 rows. MaxRows is 5 for a table name with the limit on, and 0 with the
  // limit off or for a multiple request. Text beginning with "select", in either case, is passed
  // on as a statement; of those, only the tdbmMS one without TOP gets 5, and turning Optimize off
  // gives 0. Brackets around a name are quoted as part of it.
  struct Case {
    TDBMode Mode;
    bool Limit, Optimize, Multi;
    std::string Table, Text;
    std::size_t MaxRows;
  } cases[] = {
      {tdbmMS, true, true, false, "Orders", "SELECT * FROM \"Orders\"", 5},
      {tdbmMYSQL, true, true, false, "Orders", "SELECT * FROM \"Orders\"", 5},
      {tdbmStandard, true, true, false, "[Orders]", "SELECT * FROM \"[Orders]\"", 5},
      {tdbmMS, false, true, false, "Orders", "SELECT * FROM \"Orders\"", 0},
      {tdbmMS, true, true, true, "Orders", "SELECT * FROM \"Orders\"", 0},
      {tdbmMS, true, true, false, "select name from t", "select name from t", 5},
      {tdbmMS, true, true, false, "SELECT TOP 3 x FROM t", "SELECT TOP 3 x FROM t", 0},
      {tdbmMYSQL, true, true, false, "select name from t", "select name from t", 0},
      {tdbmMS, true, false, false, "select name from t", "select name from t", 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Table);
    s.DBMode = k.Mode;
    s.LimitRecord = k.Limit;
    s.OptimizeQuery = k.Optimize;
    const TCommand command = client.BuildCommand(s, k.Table, 5, k.Multi);
    EXPECT_EQ(command.Text, k.Text);
    EXPECT_EQ(command.MaxRows, k.MaxRows);
    EXPECT_TRUE(command.Refusal.empty());
  }
  // With a fixed query the table argument is ignored, the query text goes through unchanged and no
  // row limit is set.
  s.FixedTable = true;
  s.QueryMode = true;
  s.Query = "SELECT id FROM Orders";
  EXPECT_EQ(client.BuildCommand(s, "ignored", 5, false).Text, "SELECT id FROM Orders");
  EXPECT_EQ(client.BuildCommand(s, "ignored", 5, false).MaxRows, 0u);
  s.QueryMode = false;
  // A double quote inside a name is doubled within the quoted identifier, so it cannot end the
  // name early.
  s.TableName = "x\"y";
  EXPECT_EQ(client.BuildCommand(s, "ignored", 5, false).Text, "SELECT * FROM \"x\"\"y\"");
}

}  // namespace
}  // namespace quillan::plugins::adodb

namespace quillan::plugins::adodb {
namespace {

// Two factory objects must exclude each other through the lock file. The runtime directory is a
// temporary one, so a lock held elsewhere in the user's session does not disturb the test.
TEST(ADOFactory, TheFactoryLockIsHeldAcrossFactories) {
  testing::TTempFolder runtime;
  ::setenv("XDG_RUNTIME_DIR", runtime.File("").c_str(), 1);
  contract::TInterfacePtr<TvoADODBTableCSourceQuillFactory> first(new TvoADODBTableCSourceQuillFactory());
  contract::TInterfacePtr<TvoADODBTableCSourceQuillFactory> second(new TvoADODBTableCSourceQuillFactory());
  EXPECT_EQ(first->GetUID(), 0x534F4441u);
  EXPECT_EQ(first->GetName(), "ADODB Quillan Source");
  // This assertion comes before the thread starts: if it fails, the test returns with no thread
  // left to join.
  ASSERT_TRUE(first->FactoryLock());
  std::atomic<bool> taken{false};
  std::thread other([&] {
    second->FactoryLock();
    taken = true;
    second->FactoryUnlock();
  });
  // Gives the other thread time to reach its FactoryLock call.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(taken.load());  // the other factory waits on the lock file
  // The unlock must come before the join, because the other thread can finish only once it gets
  // the lock.
  first->FactoryUnlock();
  other.join();
  EXPECT_TRUE(taken.load());
  // A source created without any settings loaded already reports its name and the grid mode.
  contract::TInterfacePtr<contract::IQuillan> source;
  ASSERT_TRUE(first->CreateQuillan(source));
  EXPECT_EQ(source->GetName(), "ADODB Quillan Source");
  EXPECT_EQ(source->GetRepresentMode(), contract::rmGrid);
}

}  // namespace
}  // namespace quillan::plugins::adodb
