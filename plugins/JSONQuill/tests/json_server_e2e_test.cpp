// The JSON file source end to end: the real server program loading the real JSONQuill.qpl.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>

#include "plugins/FileSourceKit/tests/server_session.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"

namespace quillan::plugins {
namespace {

using testing::Cfg;
using testing::TProtocolClient;
using testing::TServerProcess;
using testing::TTempFolder;
using testing::WriteByRename;
using testing::WriteInPlace;

// Names and title hold characters outside ASCII, so a wrong encoding shows up in the answers. The
// three players give MAX the value 3.
const char* kGame = R"({"game":{"home":{"name":"Zürich","score":3},"away":{"name":"Łódź","score":1}},)"
                    R"("players":[{"n":"Åsa","pts":10},{"n":"Bo","pts":7},{"n":"Çem","pts":4}],"title":"Süd – Nord"})";

// Follows one watched file through its life: first load, single and batched requests, a rewrite, a
// damaged write, deletion, return and browse.
TEST(JSONSourceEndToEnd, NestedObjectsArraysNonAsciiAndLiveChanges) {
  TTempFolder dir;
  const std::string file = dir.File("game.json");
  WriteInPlace(file, kGame);
  TServerProcess server;
  ASSERT_NE(server.Port(), 0);
  TProtocolClient c(server.Port());
  // Login is tried only after a successful connection, and the test ends here if either fails.
  ASSERT_TRUE(c.Connected() && c.Login());
  // No encoding stored: the UTF-8 file is read as UTF-8.
  ASSERT_TRUE(c.AddSource("Game", "JSON Quillan Source", Cfg({{"filename", file}})));
  ASSERT_TRUE(c.WaitForChange("Game", ""));

  // The attributes go into the packet as raw XML, hence &lt; and &gt; around an index. N="3" picks
  // the third player, MAX-2 is 3 - 2 = 1 and picks the first, and %side% is replaced by the
  // parameter's path.
  struct Case {
    std::string Attributes, Children, Expected;
  } cases[] = {
      {R"(t="" c="" r="title")", "", "Süd – Nord"},
      {R"(t="" c="game\home" r="name")", "", "Zürich"},
      {R"(t="" c="game\away" r="name")", "", "Łódź"},
      {R"(t="" c="players&lt;N&gt;" r="n" N="3")", "", "Çem"},
      {R"(t="" c="players&lt;MAX-2&gt;" r="pts")", "", "10"},
      {R"(t="" c="%side%" r="score")", R"(<params><param name="side" value="game\away"/></params>)", "1"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Attributes);
    EXPECT_EQ(c.GetText("Game", k.Attributes, k.Children), k.Expected);
  }

  // The second cell asks for player 9 of 3. Wrapping is not configured, so its place in the reply
  // is an empty <r/> while the first cell still gets its value.
  ASSERT_TRUE(c.Send(R"(<packet type="u" id="3"><l n="Game"><r o="a" m="2" t=""><mr c="players&lt;1&gt;" r="n"/>)"
                     R"(<mr c="players&lt;9&gt;" r="n"/></r></l></packet>)"));
  auto batch = c.WaitForType("r");
  ASSERT_TRUE(batch);
  EXPECT_EQ(TProtocolClient::Text(*batch),
            R"(<packet type="r" id="3"><l n="Game"><d mr="2" o="a" s="1"><r>Åsa</r><r/></d></l></packet>)");

  // Forgets the earlier pushes, so the wait below can be met only by the rewrite.
  c.ForgetChanges();
  WriteInPlace(file, R"({"title":"second"})");
  ASSERT_TRUE(c.WaitForChange("Game", ""));
  EXPECT_EQ(c.GetText("Game", R"(t="" c="" r="title")"), "second");

  // Cut short, then deleted: no push, the last good value stays.
  c.ForgetChanges();
  WriteInPlace(file, R"({"title":"thi)");
  // The 2000 ms outlast the source's retry delays, which total 1550 ms, so a push after the last
  // retry would still be noticed.
  EXPECT_FALSE(c.WaitForChange("Game", "", std::chrono::milliseconds(2000)));
  std::remove(file.c_str());
  EXPECT_FALSE(c.WaitForChange("Game", "", std::chrono::milliseconds(500)));
  EXPECT_EQ(c.GetText("Game", R"(t="" c="" r="title")"), "second");

  // The path exists again with valid content, and the source must pick it up without being
  // configured anew.
  WriteByRename(file, R"({"title":"fourth"})");
  ASSERT_TRUE(c.WaitForChange("Game", ""));
  EXPECT_EQ(c.GetText("Game", R"(t="" c="" r="title")"), "fourth");

  ASSERT_TRUE(c.Send(R"(<packet type="browse" quill="Game" table=""/>)"));
  auto browse = c.WaitForType("browse");
  ASSERT_TRUE(browse);
  // Looks for the data part alone, leaving the rest of the browse packet open.
  EXPECT_NE(TProtocolClient::Text(*browse).find(R"(<data><root title="fourth"/></data>)"), std::string::npos);
  const int status = server.Stop();  // ends by itself, not by a crash or a kill
  EXPECT_TRUE(WIFEXITED(status)) << server.LogText();
}

// Two tables, each with its own file, are polled at the shortest interval used in these tests.
// Changes are announced by table name, in contrast to the empty name of single-file mode.
TEST(JSONSourceEndToEnd, PolledTablePresets) {
  TTempFolder dir;
  const std::string a = dir.File("a.json"), b = dir.File("b.json");
  WriteInPlace(a, R"({"v":"a1"})");
  WriteInPlace(b, R"({"list":[1,2,3]})");
  TServerProcess server;
  ASSERT_NE(server.Port(), 0);
  TProtocolClient c(server.Port());
  ASSERT_TRUE(c.Connected() && c.Login());
  // The presets are stored as XML items; their names A and B are what requests use as t.
  const std::string presets = "<tablepresets><item tablename=\"A\" filepath=\"" + a +
                              "\"/><item tablename=\"B\" filepath=\"" + b + "\"/></tablepresets>";
  ASSERT_TRUE(c.AddSource("Polled", "JSON Quillan Source",
                          Cfg({{"usetables", "1"}, {"polled", "1"}, {"polltime", "1"}}, presets)));
  ASSERT_TRUE(c.WaitForChange("Polled", "A"));
  ASSERT_TRUE(c.WaitForChange("Polled", "B"));
  // Asks for "a" although the preset is named "A": table names match without regard to case.
  EXPECT_EQ(c.GetText("Polled", R"(t="a" c="" r="v")"), "a1");
  // MAX is 3 for this list, and the empty r asks for the entry's own value.
  EXPECT_EQ(c.GetText("Polled", R"(t="B" c="list&lt;MAX&gt;" r="")"), "3");
  // An unknown table gives empty text instead of falling back to another table.
  EXPECT_EQ(c.GetText("Polled", R"(t="Nope" c="" r="v")"), "");

  // A broken file keeps its table's values; the next poll of a good one restores updates.
  WriteInPlace(a, "{");
  WriteInPlace(b, R"({"list":[4]})");
  c.ForgetChanges();
  ASSERT_TRUE(c.WaitForChange("Polled", "B"));
  // Without an index the path reaches the list's single entry.
  EXPECT_EQ(c.GetText("Polled", R"(t="B" c="list" r="")"), "4");
  // The update of B arrived although A's file is broken, and A still answers from its last good
  // document.
  EXPECT_EQ(c.GetText("Polled", R"(t="A" c="" r="v")"), "a1");
  WriteInPlace(a, R"({"v":"a2"})");
  ASSERT_TRUE(c.WaitForChange("Polled", "A"));
  EXPECT_EQ(c.GetText("Polled", R"(t="A" c="" r="v")"), "a2");
  const int status = server.Stop();  // ends by itself, not by a crash or a kill
  EXPECT_TRUE(WIFEXITED(status)) << server.LogText();
}

}  // namespace
}  // namespace quillan::plugins
