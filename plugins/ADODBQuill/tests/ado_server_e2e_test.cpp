// The database source end to end: the real server loading the real ADODBQuill.qpl, SQLite
// and PostgreSQL sources added over the protocol, values, batches, lists, browse output,
// tables and a push after a row changes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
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

TEST(ADODBSourceEndToEnd, SQLiteAndPostgreSQLSourcesServeThroughTheServer) {
  TPostgres pg;
  ASSERT_TRUE(pg.Ready()) << pg.Error;
  ASSERT_TRUE(pg.Exec("DROP TABLE IF EXISTS scores; CREATE TABLE scores (team TEXT, pts INTEGER);"
                      "INSERT INTO scores VALUES ('Lions', 12), ('Bears', 7), ('Hawks', 21);"));
  TTempFolder dir;
  const std::string file = dir.File("league.db");
  ASSERT_TRUE(testing::SQLiteExec(file, "CREATE TABLE teams (id INTEGER, city TEXT);"
                                        "INSERT INTO teams VALUES (1, 'Zürich'), (2, 'Malmö'), (3, 'Łódź');"));
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;

  ASSERT_TRUE(c.AddSource("League", "ADODB Quillan Source",
                          Cfg({{"connectionstring", testing::SQLiteConnectionString(file)}, {"fixedtable", "0"},
                               {"refreshtime", "0"}, {"limitrecord", "1"}, {"wrapindices", "1"}})));
  ASSERT_TRUE(c.AddSource("Scores", "ADODB Quillan Source",
                          Cfg({{"connectionstring", pg.ConnectionString()}, {"fixedtable", "1"}, {"uselocalcache", "1"},
                               {"querymode", "1"}, {"query", "SELECT team, pts FROM scores ORDER BY team"},
                               {"tablename", "scores"}, {"refreshtime", "1"}})));
  // The first fill may report before the server lists the new source: wait for its rows.
  bool filled = false;
  for (int i = 0; i < 100 && !filled; ++i) {
    filled = c.GetText("Scores", R"(t="" c="team" r="1")") == "Bears";
    if (!filled) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(filled) << s.Server.LogText();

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
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Source + " " + k.Attributes);
    EXPECT_EQ(c.GetText(k.Source, k.Attributes, k.Children), k.Expected);
  }
  EXPECT_EQ(testing::SQLiteValue(file, "SELECT count(*) FROM teams"), "3");

  // A batch: a single cell and a three-cell read of each source.
  ASSERT_TRUE(c.Send(R"(<packet type="u" id="7"><l n="League"><r o="x" t="teams" c="city" r="3"/>)"
                     R"(<r o="y" m="3" t="teams"><mr c="0" r="1"/><mr c="city" r="&lt;2&gt;"/><mr c="nothing" r="1"/></r></l>)"
                     R"(<l n="Scores"><r o="z" m="2" t=""><mr c="team" r="3"/><mr c="2" r="3"/></r></l></packet>)"));
  auto batch = c.WaitForType("r");
  ASSERT_TRUE(batch);
  EXPECT_EQ(TProtocolClient::Text(*batch),
            R"(<packet type="r" id="7"><l n="League"><d o="x" s="1">Łódź</d><d mr="3" o="y" s="0"><r>1</r><r>Malmö</r><r/></d></l>)"
            R"(<l n="Scores"><d mr="2" o="z" s="1"><r>Lions</r><r>12</r></d></l></packet>)");

  ASSERT_TRUE(c.Send(R"(<packet type="tables" quill="League"/>)"));
  auto tables = c.WaitForType("tables");
  ASSERT_TRUE(tables);
  EXPECT_NE(TProtocolClient::Text(*tables).find(R"(<table name="teams"/>)"), std::string::npos);

  ASSERT_TRUE(c.Send(R"(<packet type="browse" quill="League" table="teams"/>)"));
  auto browse = c.WaitForType("browse");
  ASSERT_TRUE(browse);
  EXPECT_NE(TProtocolClient::Text(*browse).find("<columns><v>id</v><v>city</v></columns><rows><row><v>1</v><v>Zürich</v></row>"),
            std::string::npos)
      << TProtocolClient::Text(*browse);

  ASSERT_TRUE(c.Send(R"(<packet type="getlist" quill="Scores" table="" column="" row=""/>)"));
  auto list = c.WaitForType("list");
  ASSERT_TRUE(list);
  EXPECT_NE(TProtocolClient::Text(*list).find("<row><v>Bears</v><v>7</v></row>"), std::string::npos)
      << TProtocolClient::Text(*list);

  // A row changes in the database: the cached source pushes its table and serves the value.
  c.ForgetChanges();
  ASSERT_TRUE(pg.Exec("UPDATE scores SET pts = 8 WHERE team = 'Bears';"));
  ASSERT_TRUE(c.WaitForChange("Scores", "scores"));
  EXPECT_EQ(c.GetText("Scores", R"(t="" c="pts" r="1")"), "8");

  s.Client.reset();
  const int status = s.Server.Stop();
  EXPECT_TRUE(WIFEXITED(status)) << s.Server.LogText();
  const std::string log = s.Server.LogText();
  EXPECT_EQ(log.find(pg.Password), std::string::npos);
}

}  // namespace
}  // namespace quillan::plugins
