// The database source on real databases: SQLite files and the fixture's PostgreSQL
// cluster, read through the ODBC drivers the way the server reads a source.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "contract/xml_i.h"
#include "platform/odbc/connection_string.h"
#include "platform/odbc/odbc_connection.h"
#include "plugins/ADODBQuill/ado_source.h"
#include "plugins/ADODBQuill/tests/database_support.h"
#include "plugins/FileSourceKit/tests/source_fixture.h"

namespace quillan::plugins::adodb {
namespace {

using contract::testing::TRequestShape;
using testing::CaptureXML;
using testing::LoadSettings;
using testing::SQLiteConnectionString;
using testing::SQLiteExec;
using testing::SQLiteValue;
using testing::TPostgres;
using testing::TSettingsSpec;
using testing::TTempFolder;

using TFixture = testing::TSourceFixture<TvoADODBTableSourceQuill>;
using TElements = std::vector<std::pair<std::string, std::string>>;

// Row n has id n and score n * 10, so a test can work out the expected value from the row number.
// Ten rows make the wrap easy to follow: <11> is row 1 and <12> is row 2.
const char* kOrders =
    "CREATE TABLE Orders (id INTEGER, name TEXT, score INTEGER);"
    "INSERT INTO Orders VALUES (1,'one',10),(2,'two',20),(3,'three',30),(4,'four',40),(5,'five',50),"
    "(6,'six',60),(7,'seven',70),(8,'eight',80),(9,'nine',90),(10,'ten',100);";

// Base settings with More added or replacing.
TElements With(TElements Base, const TElements& More) {
  // Base is a copy, so the caller's list stays as it was. Names must match exactly, case included.
  // Live with More = {{"limitrecord", "0"}} yields 0 in place of the default 1 and keeps the other
  // settings, while a name not yet present goes to the end.
  for (const auto& [name, text] : More) {
    auto it = std::find_if(Base.begin(), Base.end(), [&](const auto& e) { return e.first == name; });
    if (it != Base.end())
      it->second = text;
    else
      Base.emplace_back(name, text);
  }
  return Base;
}

// Settings of a live source on a table given in each request.
TElements Live(const std::string& Connection, TElements More = {}) {
  // refreshtime 0 keeps the refresh thread from running, so these tests see only the queries they
  // cause. More is applied last and can therefore override each default.
  return With({{"connectionstring", Connection}, {"fixedtable", "0"}, {"refreshtime", "0"}, {"wrapindices", "1"},
               {"limitrecord", "1"}},
              More);
}

// rfind with start position 0 can match only at the beginning, so a line counts if it starts with
// Prefix. The comparison adds 1 or 0.
std::size_t CountLog(testing::TRecordingWrapper& Wrapper, const std::string& Prefix) {
  std::size_t n = 0;
  for (const auto& line : Wrapper.Log()) n += line.Text.rfind(Prefix, 0) == 0;
  return n;
}

// Unlike CountLog, this accepts the text at whatever place in a line, for messages whose start or
// end varies.
bool LogHas(testing::TRecordingWrapper& Wrapper, const std::string& Text) {
  for (const auto& line : Wrapper.Log())
    if (line.Text.find(Text) != std::string::npos) return true;
  return false;
}

// Folder must stay declared before Path, because members are initialized in that order and Path
// calls Folder.File. The constructor uses EXPECT_TRUE since the ASSERT macros return from the
// function and do not compile in a constructor.
struct TSQLite {
  TTempFolder Folder;
  std::string Path = Folder.File("data.db");
  explicit TSQLite(const std::string& Sql = kOrders) { EXPECT_TRUE(SQLiteExec(Path, Sql)); }
  std::string Connection() const { return SQLiteConnectionString(Path); }
};

TEST(ADODBSource, LiveLookupsFollowTheAddressingRules) {
  TSQLite db;
  TFixture f;
  LoadSettings(*f.Source, {Live(db.Connection())});
  // The first list of a request holds its attributes, the second its parameters. Each case must
  // give t, c and r in this order, because the trace below picks them by index.
  struct Case {
    TRequestShape Request;
    std::string Expected;
  } cases[] = {
      {{{{"t", "Orders"}, {"c", "2"}, {"r", "3"}}}, "30"},                 // live columns count from 0
      {{{{"t", "Orders"}, {"c", "name"}, {"r", "<2>"}}}, "two"},
      {{{{"t", "Orders"}, {"c", "1"}, {"r", "<11>"}}}, "one"},             // wraps to row 1
      {{{{"t", "Orders"}, {"c", "1"}, {"r", "<0>"}}}, "<none>"},           // row 0 does not exist
      {{{{"t", "Orders"}, {"c", "NAME"}, {"r", "10"}}}, "ten"},
      {{{{"t", "Orders"}, {"c", "<2>"}, {"r", "2"}}}, "<none>"},           // a name, not an index
      {{{{"t", "Orders"}, {"c", "3"}, {"r", "1"}}}, "<none>"},             // beyond the fields
      {{{{"t", "Orders"}, {"c", "0"}, {"r", "11"}}}, "<none>"},            // beyond the rows
      {{{{"t", ""}, {"c", "0"}, {"r", "1"}}}, "<none>"},                   // no table, not fixed
      {{{{"t", "select name from Orders order by id desc"}, {"c", "0"}, {"r", "2"}}}, "nine"},
      {{{{"t", "%q%"}, {"c", "0"}, {"r", "1"}}, {{"q", "SELECT score FROM Orders WHERE id = 4"}}}, "40"},
      {{{{"t", "Ord%x%"}, {"c", "name"}, {"r", "<N+1>"}, {"N", "4"}}, {{"x", "ers"}}}, "five"},
  };
  // With ten rows, <11> wraps to 11 - 10 = 1, while a plain 11 is taken literally and finds
  // nothing. N = 4 makes <N+1> row 5. The parameter x turns Ord%x% into Orders, and q replaces %q%
  // with a whole query.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Request.Attributes[0].second + " c=" + k.Request.Attributes[1].second + " r=" +
                 k.Request.Attributes[2].second);
    EXPECT_EQ(f.Value(k.Request), k.Expected);
  }
  // Comes from the plain row 11: row 10 is the last one the fetch could reach.
  EXPECT_TRUE(f.Wrapper.HasLog("Received Row 10 When Requesting Row 11", false));
  EXPECT_TRUE(f.Wrapper.HasLog("Error in setting position three for ADODB connection, Table: Orders", true));

  // Loads new settings into the same source. Only wrapping is off now, so the same <11> that gave
  // "one" above finds no row.
  LoadSettings(*f.Source, {Live(db.Connection(), {{"wrapindices", "0"}})});
  EXPECT_EQ(f.Value({{{"t", "Orders"}, {"c", "1"}, {"r", "<11>"}}}), "<none>");
}

// Refusal must not cost the source its connection: one persistent connection is configured for the
// whole test, and an ordinary lookup at the end has to succeed.
TEST(ADODBSource, RequestQueriesMustBeOneReadingStatement) {
  TSQLite db;
  TFixture f;
  LoadSettings(*f.Source, {Live(db.Connection(), {{"usepersistentconnection", "1"}})});
  // The texts cover different ways to write: a second statement after a semicolon, a plain INSERT,
  // a WITH that leads into a DELETE, and a SELECT INTO that would create a table. A check of the
  // first word alone would let several of them through.
  for (const char* sql : {"SELECT 1; DELETE FROM Orders", "INSERT INTO Orders SELECT * FROM Orders",
                          "SELECT 1 FROM Orders; PRAGMA query_only=0", "WITH x AS (SELECT 1) DELETE FROM Orders",
                          "SELECT * INTO Copy FROM Orders", "PRAGMA query_only=0"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(f.Value({{{"t", sql}, {"c", "0"}, {"r", "1"}}}), "<none>");
  }
  // PRAGMA alone names no SELECT: it is taken as a (missing) table name, quoted.
  EXPECT_GE(CountLog(f.Wrapper, "Refused query for ADODB connection"), 5u);
  // A DELETE that ran would leave 0 rows and the INSERT would leave 20, so exactly 10 shows that
  // neither did.
  EXPECT_EQ(SQLiteValue(db.Path, "SELECT count(*) FROM Orders"), "10");
  EXPECT_EQ(f.Value({{{"t", "Orders"}, {"c", "1"}, {"r", "1"}}}), "one");
}

// The names contain the closing quote characters of several SQL dialects together with a semicolon
// and a comment mark. Put into a query without proper quoting, the first one would turn into a
// DELETE on y.
TEST(ADODBSource, OddTableAndColumnNamesAreQuotedOnSQLite) {
  // Inside a quoted SQL name a double quote is written twice, so the table created as "we""ird" is
  // called we"ird, and the requests below use that form.
  TSQLite db(R"(CREATE TABLE "x]; DELETE FROM y --" ("a]b" TEXT); INSERT INTO "x]; DELETE FROM y --" VALUES ('v1');)"
             R"(CREATE TABLE "we""ird" (q TEXT); INSERT INTO "we""ird" VALUES ('v2');)"
             R"(CREATE TABLE "back`tick;semi" (q TEXT); INSERT INTO "back`tick;semi" VALUES ('v3');)"
             R"(CREATE TABLE y (k TEXT); INSERT INTO y VALUES ('kept');)");
  TFixture f;
  LoadSettings(*f.Source, {Live(db.Connection())});
  EXPECT_EQ(f.Value({{{"t", "x]; DELETE FROM y --"}, {"c", "a]b"}, {"r", "1"}}}), "v1");
  EXPECT_EQ(f.Value({{{"t", "we\"ird"}, {"c", "0"}, {"r", "1"}}}), "v2");
  EXPECT_EQ(f.Value({{{"t", "back`tick;semi"}, {"c", "q"}, {"r", "<1>"}}}), "v3");
  // The single row of y is there to be lost if a table name were ever run as SQL.
  EXPECT_EQ(SQLiteValue(db.Path, "SELECT k FROM y"), "kept");
}

TEST(ADODBSource, OddTableNamesAreQuotedOnPostgreSQL) {
  TPostgres pg;
  ASSERT_TRUE(pg.Ready()) << pg.Error;
  // The DROP removes tables that an earlier run may have left, since the CREATE statements fail on
  // existing names.
  ASSERT_TRUE(pg.Exec(R"(DROP TABLE IF EXISTS "x]; DELETE FROM y --", "we""ird", "back`tick;semi", y;)"
                      R"(CREATE TABLE "x]; DELETE FROM y --" ("a]b" TEXT); INSERT INTO "x]; DELETE FROM y --" VALUES ('v1');)"
                      R"(CREATE TABLE "we""ird" (q TEXT); INSERT INTO "we""ird" VALUES ('v2');)"
                      R"(CREATE TABLE "back`tick;semi" (q TEXT); INSERT INTO "back`tick;semi" VALUES ('v3');)"
                      R"(CREATE TABLE y (k TEXT); INSERT INTO y VALUES ('kept');)"));
  TFixture f;
  LoadSettings(*f.Source, {Live(pg.ConnectionString())});
  EXPECT_EQ(f.Value({{{"t", "x]; DELETE FROM y --"}, {"c", "a]b"}, {"r", "1"}}}), "v1");
  EXPECT_EQ(f.Value({{{"t", "we\"ird"}, {"c", "0"}, {"r", "1"}}}), "v2");
  EXPECT_EQ(f.Value({{{"t", "back`tick;semi"}, {"c", "q"}, {"r", "<1>"}}}), "v3");
  // Reads y through the source under test, which shows both that its row survived and that an
  // ordinary name still works after the odd ones.
  EXPECT_EQ(f.Value({{{"t", "y"}, {"c", "k"}, {"r", "1"}}}), "kept");
}

// Works in two stages: first on a bare connection, where no check of the query text stands in
// front of the database, then through a source with a persistent connection.
TEST(ADODBSource, PostgreSQLSessionsStayReadOnly) {
  TPostgres pg;
  ASSERT_TRUE(pg.Ready()) << pg.Error;
  ASSERT_TRUE(pg.Exec("DROP TABLE IF EXISTS guarded; CREATE TABLE guarded (n INTEGER); INSERT INTO guarded VALUES (1),(2);"));
  platform::odbc::TOdbcConnection c;
  std::string error;
  ASSERT_TRUE(c.Connect(pg.ConnectionString(), error)) << error;
  EXPECT_EQ(c.DBMSName(), "PostgreSQL");
  platform::odbc::TOdbcTable rows;
  // The layer runs what it is given; the database refuses every write.
  EXPECT_TRUE(c.Query("SELECT set_config('default_transaction_read_only', 'off', false)", 0, rows, error)) << error;
  // The set_config call just before succeeded in asking for a writable default. The write has to
  // fail all the same.
  EXPECT_FALSE(c.Query("DELETE FROM guarded", 0, rows, error));
  // Data-changing statements are allowed inside WITH in PostgreSQL, so this text deletes although
  // its last part is a SELECT.
  EXPECT_FALSE(c.Query("WITH d AS (DELETE FROM guarded RETURNING *) SELECT * FROM d", 0, rows, error));
  // Tries to make the current transaction writable and to use it within the same text.
  EXPECT_FALSE(c.Query("SELECT set_config('transaction_read_only', 'off', false); DELETE FROM guarded", 0, rows, error));
  EXPECT_FALSE(c.Query("INSERT INTO guarded VALUES (3)", 0, rows, error));
  // Still 2 rows: none deleted and no 3 inserted. That the query runs at all shows that the
  // connection recovers after the failed statements.
  ASSERT_TRUE(c.Query("SELECT count(*) FROM guarded", 0, rows, error)) << error;
  EXPECT_EQ(rows.Rows.at(0).at(0), "2");

  // Through a persistent source as well.
  TFixture f;
  LoadSettings(*f.Source, {Live(pg.ConnectionString(), {{"usepersistentconnection", "1"}})});
  // set_config returns the new value, so "off" proves that the call really ran. It is a single
  // SELECT and passes the source's own check of the query text.
  EXPECT_EQ(f.Value({{{"t", "SELECT set_config('default_transaction_read_only', 'off', false)"}, {"c", "0"}, {"r", "1"}}}), "off");
  EXPECT_EQ(f.Value({{{"t", "WITH d AS (DELETE FROM guarded RETURNING *) SELECT * FROM d"}, {"c", "0"}, {"r", "1"}}}), "<none>");
  EXPECT_EQ(f.Value({{{"t", "SELECT count(*) FROM guarded"}, {"c", "0"}, {"r", "1"}}}), "2");
}

TEST(ADODBSource, OneQueryServesEveryCellOfABatch) {
  TSQLite db;
  TFixture f;
  LoadSettings(*f.Source, {Live(db.Connection(), {{"logsql", "1"}})});
  // The table is given once for the request, and the third list holds the cells as column and row:
  // name of row 2, name of row 3, score of row 10.
  auto request = contract::testing::MakeRequest({{{"t", "Orders"}}, {}, {{"1", "2"}, {"name", "<3>"}, {"2", "10"}}});
  // Three cells meet room for two. The source must keep to the size of the array, so the third
  // value, 100, is left out and the first two keep their places.
  contract::TResultArray data(2);  // the host sized it for two cells only
  // The batch is bracketed by BeginUpdates and EndUpdates, and the cells read in between share one
  // query.
  ASSERT_TRUE(f.Source->BeginUpdates());
  EXPECT_TRUE(f.Source->GetMultiDataFromXML(request.get(), data));
  f.Source->EndUpdates();
  EXPECT_EQ(data, (contract::TResultArray{"two", "three"}));
  // With logsql on, queries are logged with this prefix, so the number of such lines tells how
  // many queries the three cells took.
  ASSERT_EQ(CountLog(f.Wrapper, "SQL: "), 1u);
  for (const auto& line : f.Wrapper.Log()) {
    if (line.Text.rfind("SQL: ", 0) == 0) {
      // The elapsed time in front of "ms" differs from run to run, so the comparison starts after
      // it. The table name appears quoted, as it was sent.
      EXPECT_NE(line.Text.find("ms - SELECT * FROM \"Orders\""), std::string::npos) << line.Text;
    }
  }

  // Outside a batch the single request opens the connection itself.
  EXPECT_EQ(f.Value({{{"t", "Orders"}, {"c", "1"}, {"r", "4"}}}), "four");
}

TEST(ADODBSource, SortFieldsOrderTheFetchedRows) {
  TSQLite db("CREATE TABLE Orders (grp TEXT, n INTEGER); INSERT INTO Orders VALUES ('b',1),('a',9),('b',10),('a',2);");
  TFixture f;
  // Without a record limit: a limited fetch sorts only the rows it fetched.
  auto doc = testing::MakeSettings({Live(db.Connection(), {{"limitrecord", "0"}})});
  // Each sort field becomes one element under fields. grp is written first and so is the main key,
  // and n decides only between rows with equal grp.
  doc->CreateElement("fields");
  for (auto [field, order] : {std::pair{"grp", "1"}, std::pair{"n", "0"}}) {
    doc->CreateElement("field");
    doc->WriteElement("table", std::string_view("Orders"));
    doc->WriteElement("field", std::string_view(field));
    doc->WriteElement("order", std::string_view(order));
    doc->CloseElement();
  }
  // Writing the elements moves the document's current element, so it is set back to the root
  // before LoadFromXML reads from there.
  doc->SetCurrentElement(doc->Root());
  contract::TXMLi xml(doc.get());
  f.Source->LoadFromXML(&xml);
  std::string rows;
  for (int r = 1; r <= 4; ++r) rows += f.Value({{{"t", "Orders"}, {"c", "1"}, {"r", std::to_string(r)}}}) + ",";
  // Order 1 sorts upwards and 0 downwards: grp a comes first with 9 and 2, then b with 10 and 1.
  EXPECT_EQ(rows, "9,2,10,1,");
  // Sort fields name their table exactly: another case sorts nothing.
  EXPECT_EQ(f.Value({{{"t", "orders"}, {"c", "1"}, {"r", "1"}}}), "1");
}

TEST(ADODBSource, TablesBrowseAndListsOnSQLite) {
  TSQLite db;
  TFixture f;
  // maxbrowse 2 is far below the ten rows, so the browse reply has to be cut.
  LoadSettings(*f.Source, {Live(db.Connection(), {{"maxbrowse", "2"}})});
  const std::string tables = CaptureXML([&](contract::IXML* xml) { return f.Source->GetTables(xml); });
  EXPECT_NE(tables.find(R"(<table name="Orders"/>)"), std::string::npos) << tables;
  // Starts as true, so the false expected below can only have come from the call.
  bool result = true;
  const std::string browse = CaptureXML([&](contract::IXML* xml) { return f.Source->GetBrowseData(nullptr, "Orders", xml); }, &result);
  // The call returns false here although the document holds usable data, so a caller must not take
  // false to mean an empty reply.
  EXPECT_FALSE(result);
  // The closing rows tag directly after the second row shows that the third was not sent.
  EXPECT_NE(browse.find("<columns><v>id</v><v>name</v><v>score</v></columns><rows><row><v>1</v><v>one</v><v>10</v></row>"
                        "<row><v>2</v><v>two</v><v>20</v></row></rows>"),
            std::string::npos)
      << browse;
  const std::string list = CaptureXML([&](contract::IXML* xml) { return f.Source->GetListData("", "", "Orders", xml); });
  EXPECT_NE(list.find("<v>two</v>"), std::string::npos) << list;
}

TEST(ADODBSource, SystemTablesAreFilteredByType) {
  // Filled by hand in the column order of an ODBC table listing: catalog, schema, name, type. No
  // database is needed.
  platform::odbc::TOdbcTable schema;
  schema.Rows = {{"", "", "a", "TABLE"}, {"", "", "b", "SYSTEM TABLE"}, {"", "", "c", "system view"},
                 {"", "", "d", "View"}, {"", "", "e", "System Table"}};
  // A type that contains SYSTEM is dropped whatever its case, which removes b, c and e. With true
  // as the second argument all five names stay.
  EXPECT_EQ(SchemaTableNames(schema, false), (std::vector<std::string>{"a", "d"}));
  EXPECT_EQ(SchemaTableNames(schema, true).size(), 5u);
}

TEST(ADODBSource, DeniedKeywordsAndSecretsNeverReachLogsOrSettings) {
  TSQLite db;
  // Each keyword is added to a SQLite string of the kind that serves the other tests. The case
  // varies on purpose to cover matching that depends on it.
  for (const char* extra : {"LoadExt=/tmp/evil.so;", "Tracefile=/tmp/t.log;", "FILEDSN=/tmp/a.dsn;", "Debug=1;",
                            "CommLog=1;", "Logdir=/tmp;", "SAVEFILE=/tmp/b;", "Provider=sqloledb;"}) {
    SCOPED_TRACE(extra);
    TFixture f;
    // Inside braces }} stands for one }, and a semicolon does not end the value, so the password
    // reads s3;cr}et.
    LoadSettings(*f.Source, {Live(db.Connection() + extra + "Pwd={s3;cr}}et};")});
    EXPECT_EQ(f.Value({{{"t", "Orders"}, {"c", "1"}, {"r", "1"}}}), "<none>");
    // An empty answer could have many causes. The log line shows that opening the connection was
    // what failed.
    EXPECT_TRUE(LogHas(f.Wrapper, "Exception opening ADO Client: "));
  }
  // A failed connect with secrets in braces, quotes and the Jet keyword.
  TTempFolder home;
  ::setenv("XDG_DATA_HOME", home.File("data").c_str(), 1);
  // The doubled quote inside the quoted value stands for one, so the second password reads
  // qu"oted. The line breaks between the pairs are part of the check, as the description must keep
  // them.
  const std::string connection =
      "Driver={PostgreSQL Unicode};Servername=127.0.0.1;Port=1;Uid=nobody;\r\nPwd={s3;cr}}et};\r\n"
      "Jet OLEDB:Database Password=\"qu\"\"oted\";";
  TFixture f;
  LoadSettings(*f.Source, {Live(connection)});
  EXPECT_EQ(f.Value({{{"t", "Orders"}, {"c", "1"}, {"r", "1"}}}), "<none>");
  const std::string description = f.Source->GetConfigDescription();
  // Only the two secret values are replaced. Keywords, their order and the line breaks stay, so
  // the description can still be compared with the settings.
  EXPECT_EQ(description, "Driver={PostgreSQL Unicode};Servername=127.0.0.1;Port=1;Uid=nobody;\r\nPwd=****;\r\n"
                         "Jet OLEDB:Database Password=****;");
  // CaptureXML expects a result from the callback, and SaveToXML is called here only for what it
  // writes, so the lambda returns true itself.
  const std::string saved = CaptureXML([&](contract::IXML* xml) {
    f.Source->SaveToXML(xml);
    return true;
  });
  // The part s3;cr occurs in the braced form as well as in the plain one, so it is found in either
  // spelling.
  for (const std::string& text : {description, saved}) {
    EXPECT_EQ(text.find("s3;cr"), std::string::npos) << text;
    EXPECT_EQ(text.find("qu\"oted"), std::string::npos) << text;
  }
  // The failed connect has written to this log, and its error text must not carry the connection
  // string's secrets.
  for (const auto& line : f.Wrapper.Log()) {
    EXPECT_EQ(line.Text.find("s3;cr"), std::string::npos) << line.Text;
    EXPECT_EQ(line.Text.find("qu\"oted"), std::string::npos) << line.Text;
  }
  // The saved settings load back into the same connection string.
  foundation::TXMLUnicode doc;
  ASSERT_TRUE(doc.LoadFromBuffer(saved.data(), saved.size()));
  doc.SetCurrentElement(doc.Root());
  contract::TXMLi xml(&doc);
  TFixture g;
  g.Source->LoadFromXML(&xml);
  // Compares parsed values and not the raw string, since quoting may differ after saving while the
  // passwords must be the same.
  const auto pairs = platform::odbc::ParseConnectionString(g.Source->Settings().ConnectionString);
  EXPECT_EQ(platform::odbc::PairValue(pairs, "Pwd"), "s3;cr}et");
  EXPECT_EQ(platform::odbc::PairValue(pairs, "Jet OLEDB:Database Password"), "qu\"oted");
}

TEST(ADODBSource, AMultiLineTemplateConnects) {
  TSQLite db;
  TTemplateList templates;
  const TTemplate* sqlite = nullptr;
  for (const auto& t : templates.Templates())
    if (t.Description == "SQLite") sqlite = &t;
  ASSERT_NE(sqlite, nullptr);
  std::string text = sqlite->ConnectionString;
  // Makes sure that the template really has line breaks. Otherwise the test would pass without
  // covering them.
  ASSERT_NE(text.find("\r\n"), std::string::npos);
  // 14 is the length of "[DataBaseFile]". If the template lacked that text, find would return npos
  // and replace would throw.
  text.replace(text.find("[DataBaseFile]"), 14, db.Path);
  TFixture f;
  LoadSettings(*f.Source, {Live(text)});
  EXPECT_EQ(f.Value({{{"t", "Orders"}, {"c", "name"}, {"r", "3"}}}), "three");
}

// All threads share one source and its persistent connection, so a mix-up between lookups shows as
// a value that belongs to another row.
TEST(ADODBSource, ConcurrentLookupsGetTheirOwnValues) {
  TSQLite db;
  TFixture f;
  LoadSettings(*f.Source, {Live(db.Connection(), {{"usepersistentconnection", "1"}})});
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        // Rows run from 1 to 10, and the step of 3 per thread makes the threads ask for different
        // rows at the same i. For t = 2 and i = 5 this is 1 + 11 % 10 = 2, with the score 20.
        const int row = 1 + (t * 3 + i) % 10;
        std::string value;
        auto request = contract::testing::MakeRequest({{{"t", "Orders"}, {"c", "score"}, {"r", std::to_string(row)}}});
        if (!f.Source->GetDataFromXML(request.get(), value) || value != std::to_string(row * 10)) ++wrong;
      }
    });
  // The threads use the source, db and wrong by reference, so they must end before the count is
  // read and the locals go.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// --- cache mode --------------------------------------------------------------------------

TElements Cached(const std::string& Connection, const std::string& Table, const std::string& Refresh, TElements More = {}) {
  // The cache needs both fixedtable and uselocalcache. Refresh is a number of seconds as text, and
  // "0" means that no thread fills the cache.
  return With({{"connectionstring", Connection}, {"fixedtable", "1"}, {"uselocalcache", "1"}, {"tablename", Table},
               {"refreshtime", Refresh}, {"wrapindices", "1"}},
              More);
}

TEST(ADODBSourceCache, ServesFromTheStartAndReportsChangedRows) {
  TPostgres pg;
  ASSERT_TRUE(pg.Ready()) << pg.Error;
  ASSERT_TRUE(pg.Exec("DROP TABLE IF EXISTS board; CREATE TABLE board (team TEXT, pts INTEGER);"
                      "INSERT INTO board VALUES ('lions', 3), ('bears', 1);"));
  TFixture f;
  LoadSettings(*f.Source, {Cached(pg.ConnectionString(), "board", "1",
                                  {{"querymode", "1"}, {"query", "SELECT * FROM board ORDER BY team DESC"}})});
  // Going from an empty cache to the first rows counts as a change. The lookups below wait for it,
  // as there is nothing to serve earlier.
  ASSERT_TRUE(f.Wrapper.WaitForChanges(1));
  EXPECT_EQ(f.Wrapper.Changes().at(0), "board");
  // Cache columns count from 1.
  EXPECT_EQ(f.Value({{{"t", ""}, {"c", "2"}, {"r", "1"}}}), "3");
  // Two rows are held, so <4> wraps to row 2, bears.
  EXPECT_EQ(f.Value({{{"t", ""}, {"c", "team"}, {"r", "<4>"}}}), "bears");
  // Column 0 does not exist in the cache, whereas it is the first column of a live source.
  EXPECT_EQ(f.Value({{{"t", ""}, {"c", "0"}, {"r", "1"}}}), "<none>");

  ASSERT_TRUE(pg.Exec("UPDATE board SET pts = 4 WHERE team = 'lions';"));
  // The number is the total since the start: the first fill and this update.
  ASSERT_TRUE(f.Wrapper.WaitForChanges(2));
  EXPECT_EQ(f.Value({{{"t", ""}, {"c", "pts"}, {"r", "1"}}}), "4");

  // A fill that fails keeps the rows served.
  ASSERT_TRUE(pg.Exec("DROP TABLE board;"));
  // Waits until a refresh has met the missing table, so the lookup after it really tests the rows
  // kept from before.
  ASSERT_TRUE(f.Wrapper.WaitForLog("Failed opening ADODB dataset."));
  EXPECT_EQ(f.Value({{{"t", ""}, {"c", "pts"}, {"r", "1"}}}), "4");
  // Refreshes that found the same rows, and the failed one, reported nothing.
  EXPECT_EQ(f.Wrapper.ChangeCount(), 2u);
}

TEST(ADODBSourceCache, LookupsAreNotBlockedByARunningFill) {
  TPostgres pg;
  ASSERT_TRUE(pg.Ready()) << pg.Error;
  ASSERT_TRUE(pg.Exec("DROP TABLE IF EXISTS slow; CREATE TABLE slow (v TEXT); INSERT INTO slow VALUES ('first');"));
  TFixture f;
  LoadSettings(*f.Source, {Cached(pg.ConnectionString(), "slow", "0")});
  bool changed = false;
  // With a refresh time of 0 no thread runs, so the test fills the cache by hand and controls when
  // each fill starts.
  ASSERT_TRUE(f.Source->UpdateLocalCache(changed));
  ASSERT_TRUE(changed);
  // The next fill runs a query that sleeps; lookups meanwhile read the rows held.
  LoadSettings(*f.Source, {Cached(pg.ConnectionString(), "slow", "0",
                                  {{"querymode", "1"}, {"query", "SELECT v || '!' AS v, pg_sleep(3)::text AS s FROM slow"}})});
  ASSERT_TRUE(f.Source->UpdateLocalCache(changed));  // fills the new source's cache once: slow
  std::atomic<bool> filling{true};
  // The thread has its own change flag, so it does not share the outer one. filling turns false
  // only after the fill has returned.
  std::thread fill([&] {
    bool c = false;
    f.Source->UpdateLocalCache(c);
    filling = false;
  });
  // Wait (bounded) until the database runs the sleeping query.
  bool running = false;
  for (int i = 0; i < 100 && !running; ++i) {
    // The block raises an exception, and Exec fails, as long as no other session has the sleeping
    // query. The own session is left out because its query text contains the same pattern.
    running = pg.Exec("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_stat_activity WHERE query LIKE '%pg_sleep(3)%' "
                      "AND pid <> pg_backend_pid()) THEN RAISE EXCEPTION 'not yet'; END IF; END $$;");
    if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(running);
  // The added "!" tells the rows of the second settings from the plain "first" of the earlier
  // ones.
  EXPECT_EQ(f.Value({{{"t", ""}, {"c", "v"}, {"r", "1"}}}), "first!");
  EXPECT_TRUE(filling.load());  // answered while the fill still ran
  fill.join();
}

TEST(ADODBSourceCache, RefreshTimeZeroRunsNoThreadAndLiveSourcesReportEveryPeriod) {
  TSQLite db;
  TFixture f;
  LoadSettings(*f.Source, {Cached(db.Connection(), "Orders", "0")});
  EXPECT_FALSE(f.Source->RefreshRunning());
  // Nobody has filled the cache: no thread runs and UpdateLocalCache was not called, so even an
  // existing row is not found.
  EXPECT_EQ(f.Value({{{"t", ""}, {"c", "1"}, {"r", "1"}}}), "<none>");

  LoadSettings(*f.Source, {Live(db.Connection(), {{"refreshtime", "1"}})});
  EXPECT_TRUE(f.Source->RefreshRunning());
  ASSERT_TRUE(f.Wrapper.WaitForChanges(1));
  // A live source has no fixed table to name, so its report carries an empty one.
  EXPECT_EQ(f.Wrapper.Changes().at(0), "");

  // A period whose milliseconds pass 32 bits still runs, and stops at once.
  LoadSettings(*f.Source, {Live(db.Connection(), {{"refreshtime", "2147483"}})});
  EXPECT_EQ(f.Source->Settings().RefreshMilliseconds(), 2147483000LL);
  EXPECT_TRUE(f.Source->RefreshRunning());
  // The period is almost 25 days, so the stop has to interrupt the wait. The check right after it
  // would fail if the thread went on sleeping.
  f.Source->BeforeShutdown();
  EXPECT_FALSE(f.Source->RefreshRunning());
}

TEST(ADODBSourceCache, ACachedSourceServesBeforeItsFirstPeriod) {
  TSQLite db;
  TFixture f;
  LoadSettings(*f.Source, {Cached(db.Connection(), "Orders", "3600")});
  // The period is an hour, so a report within this wait can only come from a fill made at the
  // start.
  ASSERT_TRUE(f.Wrapper.WaitForChanges(1));
  EXPECT_EQ(f.Wrapper.Changes().at(0), "Orders");
  EXPECT_EQ(f.Value({{{"t", ""}, {"c", "name"}, {"r", "<12>"}}}), "two");
}

TEST(ADODBSource, ConfigureAppliesTheDialogsSettings) {
  TSQLite db;
  int shown = 0;
  // The callback takes the place of the dialog: it edits the settings by reference, and its result
  // tells Configure whether to apply them. The first call accepts, the second cancels.
  contract::TInterfacePtr<TvoADODBTableSourceQuill> source(new TvoADODBTableSourceQuill([&](TADOSettings& S) {
    ++shown;
    // The first call sees the loaded table, the second the one accepted before, so the dialog
    // starts from the current settings.
    EXPECT_EQ(S.TableName, shown == 1 ? "Orders" : "Other");
    S.TableName = "Other";
    S.UseLocalCache = true;  // without a fixed table the source keeps no cache
    S.FixedTable = false;
    return shown == 1;
  }));
  testing::TRecordingWrapper wrapper;
  source->Init(&wrapper);
  LoadSettings(*source, {Live(db.Connection(), {{"tablename", "Orders"}, {"fixedtable", "1"}})});
  EXPECT_TRUE(source->Configure());
  EXPECT_EQ(source->Settings().TableName, "Other");
  // The dialog switched the cache on but the fixed table off, and Configure resolves this by
  // dropping the cache.
  EXPECT_FALSE(source->Settings().UseLocalCache);
  EXPECT_FALSE(source->Configure());  // cancelled: nothing changes
  EXPECT_EQ(source->Settings().TableName, "Other");
  // wrapper is declared after source and is destroyed first, so the refresh must stop and the link
  // be cut before the test ends.
  source->BeforeShutdown();
  source->UnlinkWrapper();
}

TEST(ADODBSourceCache, SettingsReloadWhileRefreshing) {
  TSQLite db;
  TFixture f;
  // Each load replaces the settings while the refresh started by the previous one may be in the
  // middle of a fill.
  for (int i = 0; i < 10; ++i) {
    LoadSettings(*f.Source, {Cached(db.Connection(), "Orders", "1")});
    EXPECT_EQ(f.Value({{{"t", ""}, {"c", "name"}, {"r", "1"}}}).size() > 0, true);
  }
  f.Source->BeforeShutdown();
  f.Source->UnlinkWrapper();
  const std::size_t changes = f.Wrapper.ChangeCount();
  // Longer than the refresh period of one second, so a thread left running would get to another
  // refresh in this time.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(f.Wrapper.ChangeCount(), changes);  // nothing after the wrapper went
}

}  // namespace
}  // namespace quillan::plugins::adodb
