// The database source end to end: the real server loading the real ADODBQuill.qpl, SQLite
// and PostgreSQL sources added over the protocol, values, batches, lists, browse output,
// tables and a push after a row changes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "contract/tests/logged_in_session.h"
#include "plugins/ADODBQuill/tests/database_support.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"

namespace quillan::plugins {
namespace {

using testing::Cfg;
using testing::TPostgres;
using testing::TProtocolClient;
using testing::TServerProcess;
using testing::TTempFolder;

using TSession = contract::testing::TLoggedInSession;
using contract::testing::GetConfig;
using contract::testing::SetConfig;

// The steps share one server session and build on each other. Both sources are added first, the
// lookups, batch, tables, browse and list checks then read the starting rows, and the row change
// comes last, because the list check still expects Bears with 7.
TEST(ADODBSourceEndToEnd, SQLiteAndPostgreSQLSourcesServeThroughTheServer) {
  TPostgres pg;
  ASSERT_TRUE(pg.Ready()) << pg.Error;
  // The rows go in out of name order. The Scores query sorts by team, so the row numbers used
  // below are Bears 1, Hawks 2 and Lions 3. The DROP lets the test run again on a database that
  // still holds the table.
  ASSERT_TRUE(pg.Exec("DROP TABLE IF EXISTS scores; CREATE TABLE scores (team TEXT, pts INTEGER);"
                      "INSERT INTO scores VALUES ('Lions', 12), ('Bears', 7), ('Hawks', 21);"));
  TTempFolder dir;
  const std::string file = dir.File("league.db");
  // The checks count these rows in insertion order: Zürich is row 1, Malmö row 2 and Łódź row 3.
  ASSERT_TRUE(testing::SQLiteExec(file, "CREATE TABLE teams (id INTEGER, city TEXT);"
                                        "INSERT INTO teams VALUES (1, 'Zürich'), (2, 'Malmö'), (3, 'Łódź');"));
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;

  // With no fixed table, each League request has to name its table or query in t. wrapindices lets
  // an index in angle brackets run past the last row and start again at the first.
  ASSERT_TRUE(c.AddSource("League", "ADODB Quillan Source",
                          Cfg({{"connectionstring", testing::SQLiteConnectionString(file)}, {"fixedtable", "0"},
                               {"refreshtime", "0"}, {"limitrecord", "1"}, {"wrapindices", "1"}})));
  // Scores has its query in its settings, so its requests leave t empty. The tablename is what the
  // change report carries later, and the one-second refresh brings that report soon after the
  // UPDATE.
  ASSERT_TRUE(c.AddSource("Scores", "ADODB Quillan Source",
                          Cfg({{"connectionstring", pg.ConnectionString()}, {"fixedtable", "1"}, {"uselocalcache", "1"},
                               {"querymode", "1"}, {"query", "SELECT team, pts FROM scores ORDER BY team"},
                               {"tablename", "scores"}, {"refreshtime", "1"}})));
  // The first fill may report before the server lists the new source: wait for its rows.
  bool filled = false;
  // At most 100 tries with pauses of 100 ms, so about ten seconds plus the requests' own time.
  // Bears is row 1 once the sorted rows are in.
  for (int i = 0; i < 100 && !filled; ++i) {
    filled = c.GetText("Scores", R"(t="" c="team" r="1")") == "Bears";
    if (!filled) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(filled) << s.Server.LogText();

  // Attributes and Children are pasted into the request as XML, so angle brackets in an index must
  // be written as entities. An empty Expected means that the request yields no value.
  struct Case {
    std::string Source, Attributes, Children, Expected;
  } cases[] = {
      {"League", R"(t="teams" c="city" r="2")", "", "Malmö"},
      {"League", R"(t="teams" c="1" r="&lt;4&gt;")", "", "Zürich"},
      {"League", R"(t="%t%" c="0" r="1")", R"(<params><param name="t" value="SELECT count(*) FROM teams"/></params>)", "3"},
      {"League", R"(t="SELECT 1; DELETE FROM teams" c="0" r="1")", "", ""},
      {"Scores", R"(t="" c="pts" r="2")", "", "21"},
      {"Scores", R"(t="" c="1" r="&lt;N+1&gt;" N="2")", "", "Lions"},
  };
  // On three rows the index <4> wraps to 4 - 3 = 1, Zürich. With N="2", <N+1> is row 3, Lions. The
  // parameter t replaces %t%, so that request counts the rows. Column 1 is city in League, which
  // counts from 0, but team in Scores, which counts from 1.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Source + " " + k.Attributes);
    EXPECT_EQ(c.GetText(k.Source, k.Attributes, k.Children), k.Expected);
  }
  // Reads the file directly and not through the server: an empty reply to the DELETE request alone
  // would not show that the rows are still there.
  EXPECT_EQ(testing::SQLiteValue(file, "SELECT count(*) FROM teams"), "3");

  // A batch: a single cell and a three-cell read of each source.
  ASSERT_TRUE(c.Send(R"(<packet type="u" id="7"><l n="League"><r o="x" t="teams" c="city" r="3"/>)"
                     R"(<r o="y" m="3" t="teams"><mr c="0" r="1"/><mr c="city" r="&lt;2&gt;"/><mr c="nothing" r="1"/></r></l>)"
                     R"(<l n="Scores"><r o="z" m="2" t=""><mr c="team" r="3"/><mr c="2" r="3"/></r></l></packet>)"));
  auto batch = c.WaitForType("r");
  ASSERT_TRUE(batch);
  // The unknown column leaves an empty r in its place, so the cells after or before it keep their
  // positions. It also turns s to 0 for the whole read y, while the two good cells are still
  // delivered. The packet id 7 comes back in the reply.
  EXPECT_EQ(TProtocolClient::Text(*batch),
            R"(<packet type="r" id="7"><l n="League"><d o="x" s="1">Łódź</d><d mr="3" o="y" s="0"><r>1</r><r>Malmö</r><r/></d></l>)"
            R"(<l n="Scores"><d mr="2" o="z" s="1"><r>Lions</r><r>12</r></d></l></packet>)");

  ASSERT_TRUE(c.Send(R"(<packet type="tables" quill="League"/>)"));
  auto tables = c.WaitForType("tables");
  ASSERT_TRUE(tables);
  // Looks for the one entry instead of comparing the whole reply, so further tables in the list do
  // no harm.
  EXPECT_NE(TProtocolClient::Text(*tables).find(R"(<table name="teams"/>)"), std::string::npos);

  ASSERT_TRUE(c.Send(R"(<packet type="browse" quill="League" table="teams"/>)"));
  auto browse = c.WaitForType("browse");
  ASSERT_TRUE(browse);
  // The fragment runs from the column names into the first row, which ties the order of the values
  // to the order of the columns.
  EXPECT_NE(TProtocolClient::Text(*browse).find("<columns><v>id</v><v>city</v></columns><rows><row><v>1</v><v>Zürich</v></row>"),
            std::string::npos)
      << TProtocolClient::Text(*browse);

  // Table, column and row can stay empty, since Scores has its table in its settings.
  ASSERT_TRUE(c.Send(R"(<packet type="getlist" quill="Scores" table="" column="" row=""/>)"));
  auto list = c.WaitForType("list");
  ASSERT_TRUE(list);
  EXPECT_NE(TProtocolClient::Text(*list).find("<row><v>Bears</v><v>7</v></row>"), std::string::npos)
      << TProtocolClient::Text(*list);

  // A row changes in the database: the cached source pushes its table and serves the value.
  c.ForgetChanges();
  // Has to come after ForgetChanges: the first fill may have reported scores already, and a report
  // kept from then could end the wait below too early.
  ASSERT_TRUE(pg.Exec("UPDATE scores SET pts = 8 WHERE team = 'Bears';"));
  ASSERT_TRUE(c.WaitForChange("Scores", "scores"));
  // Sorting is by team, so the new points leave Bears in row 1.
  EXPECT_EQ(c.GetText("Scores", R"(t="" c="pts" r="1")"), "8");

  s.Client.reset();
  const int status = s.Server.Stop();
  // WIFEXITED is true for a normal exit with whatever code and false when a signal ended the
  // process, so a crash during shutdown fails here.
  EXPECT_TRUE(WIFEXITED(status)) << s.Server.LogText();
  const std::string log = s.Server.LogText();
  // The log is read after Stop, so it includes what the server wrote while closing its sources.
  // The password went to the server inside the Scores connection string.
  EXPECT_EQ(log.find(pg.Password), std::string::npos);
}

// Names and values outside ASCII, up to characters beyond 16 bits, through the SQLite
// driver (narrow entry points, UTF-8) and the PostgreSQL one (wide entry points).
TEST(ADODBSourceEndToEnd, TablesColumnsAndValuesOutsideASCII) {
  TPostgres pg;
  ASSERT_TRUE(pg.Ready()) << pg.Error;
  // The literal is split before "dte" because a hex escape takes in all hex digits that follow,
  // and d and e are such digits. The four-byte sequences starting with \xF0 are characters that
  // need two units in UTF-16.
  const std::string create = "CREATE TABLE \"st\xC3\xA4" "dte\" (\"n\xC3\xA4me\" TEXT, \"\xF0\x9D\x84\x9E\" TEXT);"
                             "INSERT INTO \"st\xC3\xA4" "dte\" VALUES ('\xE6\x9D\xB1\xE4\xBA\xAC', '\xF0\x9F\x98\x80'), "
                             "('Z\xC3\xBCrich', 'z');";
  // Only PostgreSQL needs the DROP, as its database can outlive a run. The SQLite file starts out
  // empty in its own temporary folder.
  ASSERT_TRUE(pg.Exec("DROP TABLE IF EXISTS \"st\xC3\xA4" "dte\"; " + create));
  TTempFolder dir;
  // The file name itself is outside ASCII too, so the path in the connection string is covered as
  // well.
  const std::string file = dir.File("l\xC3\xA4nder.db");
  ASSERT_TRUE(testing::SQLiteExec(file, create));
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;
  ASSERT_TRUE(c.AddSource("Lite", "ADODB Quillan Source",
                          Cfg({{"connectionstring", testing::SQLiteConnectionString(file)}, {"fixedtable", "0"},
                               {"refreshtime", "0"}, {"usepersistentconnection", "1"}})));
  ASSERT_TRUE(c.AddSource("Pg", "ADODB Quillan Source",
                          Cfg({{"connectionstring", pg.ConnectionString()}, {"fixedtable", "0"}, {"refreshtime", "0"},
                               {"dbmode", "2"}, {"usepersistentconnection", "1"}})));
  // Reads the same SQLite file as Lite, but by the table name in its settings, so that name must
  // survive the way through the configuration.
  ASSERT_TRUE(c.AddSource("Cached", "ADODB Quillan Source",
                          Cfg({{"connectionstring", testing::SQLiteConnectionString(file)}, {"fixedtable", "1"},
                               {"uselocalcache", "1"}, {"tablename", "st\xC3\xA4" "dte"}, {"refreshtime", "1"}})));
  for (const char* source : {"Lite", "Pg"}) {
    SCOPED_TRACE(source);
    // A batch opens the connection that single requests then share.
    ASSERT_TRUE(c.Send(std::string(R"(<packet type="u" id="1"><l n=")") + source +
                       "\"><r o=\"a\" t=\"st\xC3\xA4" "dte\" c=\"n\xC3\xA4me\" r=\"1\"/>"
                       "<r o=\"b\" m=\"2\" t=\"st\xC3\xA4" "dte\"><mr c=\"\xF0\x9D\x84\x9E\" r=\"1\"/>"
                       "<mr c=\"n\xC3\xA4me\" r=\"&lt;2&gt;\"/></r></l></packet>"));
    auto batch = c.WaitForType("r");
    ASSERT_TRUE(batch);
    // The text spans the end of read a and the start of read b, so it also fixes the order of the
    // replies.
    EXPECT_NE(TProtocolClient::Text(*batch).find("<d o=\"a\" s=\"1\">\xE6\x9D\xB1\xE4\xBA\xAC</d>"
                                                 "<d mr=\"2\" o=\"b\" s=\"1\"><r>\xF0\x9F\x98\x80</r><r>Z\xC3\xBCrich</r>"),
              std::string::npos)
        << TProtocolClient::Text(*batch) << s.Server.LogText();
    EXPECT_EQ(c.GetText(source, "t=\"st\xC3\xA4" "dte\" c=\"\xF0\x9D\x84\x9E\" r=\"1\""), "\xF0\x9F\x98\x80");
    ASSERT_TRUE(c.Send(std::string(R"(<packet type="tables" quill=")") + source + "\"/>"));
    auto tables = c.WaitForType("tables");
    ASSERT_TRUE(tables);
    EXPECT_NE(TProtocolClient::Text(*tables).find("<table name=\"st\xC3\xA4" "dte\"/>"), std::string::npos);
    ASSERT_TRUE(c.Send(std::string(R"(<packet type="browse" quill=")") + source + "\" table=\"st\xC3\xA4" "dte\"/>"));
    auto browse = c.WaitForType("browse");
    ASSERT_TRUE(browse);
    EXPECT_NE(TProtocolClient::Text(*browse).find("<columns><v>n\xC3\xA4me</v><v>\xF0\x9D\x84\x9E</v></columns>"),
              std::string::npos)
        << TProtocolClient::Text(*browse);
  }
  std::string cached;
  // The assignment inside the condition keeps the latest answer, so the check after the loop sees
  // it whether the loop ended on a match or ran out of tries.
  for (int i = 0; i < 100 && (cached = c.GetText("Cached", "t=\"\" c=\"n\xC3\xA4me\" r=\"2\"")) != "Z\xC3\xBCrich"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(cached, "Z\xC3\xBCrich") << s.Server.LogText();
  // SQLite reports a table name it cannot find with these words. A name damaged on its way to the
  // driver would leave them in the log.
  EXPECT_EQ(s.Server.LogText().find("no such table"), std::string::npos) << s.Server.LogText();

  s.Client.reset();
  const int status = s.Server.Stop();
  EXPECT_TRUE(WIFEXITED(status)) << s.Server.LogText();
}

// Without a data protection key (its folder cannot be made) a password is neither stored
// in the clear nor lost: a protected one already stored stays, a new one is not saved.
TEST(ADODBSourceEndToEnd, APasswordThatCannotBeProtectedIsNotLost) {
  TTempFolder dir;
  std::filesystem::create_directories(dir.File("data"));
  // A regular file with this name makes creating a folder of the same name fail. The temporary
  // stream closes at the end of the statement, so the file is in place before the server starts.
  std::ofstream(dir.File("data/Quillan")) << "a file where the key's folder would be";
  TServerProcess::TOptions options;
  // Points the server's data and configuration at the temporary folder. The search for the stored
  // file at the end depends on this.
  options.Env = {{"XDG_DATA_HOME", dir.File("data")}, {"XDG_CONFIG_HOME", dir.File("config")}};
  TSession s(options);
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;
  // The dp1: prefix marks a password as already protected, so the server has to keep this text as
  // it is, without protecting it again.
  const std::string stored = "dp1:" + std::string(64, 'A');
  const std::string before = "Driver={SQLite3};Database=" + dir.File("x.db") + ";Pwd=" + stored + ";";
  ASSERT_TRUE(c.AddSource("Db", "ADODB Quillan Source",
                          Cfg({{"connectionstring", before}, {"fixedtable", "0"}, {"refreshtime", "0"}})));
  EXPECT_NE(GetConfig(c, "Db").find("Pwd=" + stored + ";"), std::string::npos) << GetConfig(c, "Db");

  // Changes the database file and the password together, so the checks can tell whether the old
  // string stayed as a whole.
  ASSERT_TRUE(SetConfig(c, "Db", Cfg({{"connectionstring", "Driver={SQLite3};Database=" + dir.File("y.db") +
                                                             ";Pwd=fresh-secret;"},
                                      {"fixedtable", "0"}, {"refreshtime", "0"}})));
  const std::string config = GetConfig(c, "Db");
  EXPECT_NE(config.find("Pwd=" + stored + ";"), std::string::npos) << config;
  // The old file name stays along with the old password: the new connection string is not taken
  // over in part.
  EXPECT_NE(config.find("x.db"), std::string::npos) << config;
  EXPECT_EQ(config.find("fresh-secret"), std::string::npos) << config;
  EXPECT_TRUE(s.Server.WaitForLog("The connection string's password could not be protected")) << s.Server.LogText();
  s.Client.reset();
  s.Server.Stop();
  EXPECT_EQ(s.Server.LogText().find("fresh-secret"), std::string::npos);
  // Without this flag the test would pass with nothing checked if no quillans.dat had been
  // written.
  bool found = false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.File("data"))) {
    if (entry.path().filename() != "quillans.dat") continue;
    const std::string text = e2e::ReadWholeFile(entry.path().string());
    found = true;
    EXPECT_EQ(text.find("fresh-secret"), std::string::npos);
    EXPECT_NE(text.find(stored), std::string::npos) << text;
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace quillan::plugins
