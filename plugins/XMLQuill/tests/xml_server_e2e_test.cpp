// The XML file source end to end: the real server program loading the real XMLQuill.qpl,
// a protocol client on loopback, files changed under it.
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

// The scores 12, 7, 21 are deliberately out of order in the file, so a sorted result differs from
// document order. The city names carry non-ASCII letters through every layer.
const char* kLeague = R"(<league season="2026"><team id="a" city="Zürich"><name>Lions</name><score>12</score></team>)"
                      R"(<team id="b" city="Malmö"><name>Bears</name><score>7</score></team>)"
                      R"(<team id="c" city="Łódź"><name>Hawks</name><score>21</score></team></league>)";

// A server process with a logged-in client. A null Client is the one sign of failure, whether the
// port, the connection or the login failed, so tests assert on it first. Client is declared after
// Server and is therefore destroyed before it.
struct TSession {
  TServerProcess Server;
  std::unique_ptr<TProtocolClient> Client;
  TSession() {
    if (Server.Port() == 0) return;
    Client = std::make_unique<TProtocolClient>(Server.Port());
    if (!Client->Connected() || !Client->Login()) Client.reset();
  }
};

// Runs one source through reads, a batch and a series of file changes. The steps build on each
// other: each expects the document the step before left behind, so their order matters.
TEST(XMLSourceEndToEnd, ValuesBatchesBrowseAndLiveChanges) {
  TTempFolder dir;
  const std::string file = dir.File("league.xml");
  WriteInPlace(file, kLeague);
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;
  ASSERT_TRUE(c.AddSource("League", "XML Quillan Source", Cfg({{"xmlfilename", file}, {"wrap", "1"}})));
  ASSERT_TRUE(c.WaitForChange("League", ""));

  // Attributes go into the packet as raw XML, which is why the angle brackets around row numbers
  // are escaped. With N="2", N+1 picks the third team. Row 5 of three teams wraps to 5 - 3 = 2,
  // team b, and %t% is replaced by the parameter's value before the lookup.
  struct Case {
    std::string Attributes, Children, Expected;
  } cases[] = {
      {R"(t="" c="" r="season")", "", "2026"},
      {R"(t="" c="team&lt;2&gt;\name" r="")", "", "Bears"},
      {R"(t="" c="team&lt;N+1&gt;" r="city" N="2")", "", "Łódź"},
      {R"(t="" c="team&lt;MAX&gt;\score" r="")", "", "21"},
      {R"(t="" c="team&lt;5&gt;" r="id")", "", "b"},  // wraps round
      {R"(t="" c="%t%\name" r="")", R"(<params><param name="t" value="team&lt;3&gt;"/></params>)", "Hawks"},
      {R"(t="" c="team" r="nothing")", "", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Attributes);
    EXPECT_EQ(c.GetText("League", k.Attributes, k.Children), k.Expected);
  }

  // A batch: one single cell, one multi-cell read.
  ASSERT_TRUE(c.Send(R"(<packet type="u" id="7"><l n="League"><r o="x" t="" c="team&lt;2&gt;" r="city"/>)"
                     R"(<r o="y" m="3" t=""><mr c="team&lt;1&gt;\score" r=""/><mr c="none" r=""/>)"
                     R"(<mr c="team&lt;N+3&gt;" r="id"/></r></l></packet>)"));
  auto batch = c.WaitForType("r");
  ASSERT_TRUE(batch);
  // The whole packet is compared, so attribute order counts too. The unknown column still yields
  // an <r/>, which keeps the three answers in the order of their requests.
  EXPECT_EQ(TProtocolClient::Text(*batch),
            R"(<packet type="r" id="7"><l n="League"><d o="x" s="1">Malmö</d>)"
            R"(<d mr="3" o="y" s="1"><r>12</r><r/><r>c</r></d></l></packet>)");

  ASSERT_TRUE(c.Send(R"(<packet type="tables" quill="League"/>)"));
  auto tables = c.WaitForType("tables");
  ASSERT_TRUE(tables);
  EXPECT_NE(TProtocolClient::Text(*tables).find(R"(<tables><table name=""/></tables>)"), std::string::npos);

  // Rewritten in place: a push, then the new value.
  c.ForgetChanges();
  // Changes seen so far were forgotten just before this write, so the wait below needs a new push.
  WriteInPlace(file, R"(<league season="2027"/>)");
  ASSERT_TRUE(c.WaitForChange("League", ""));
  EXPECT_EQ(c.GetText("League", R"(t="" c="" r="season")"), "2027");

  // Replaced by rename.
  WriteByRename(file, R"(<league season="2028"><x>1</x></league>)");
  ASSERT_TRUE(c.WaitForChange("League", ""));
  EXPECT_EQ(c.GetText("League", R"(t="" c="" r="season")"), "2028");

  // Truncated, made invalid, deleted: no push, the last good value stays.
  c.ForgetChanges();
  // Three bad states follow without a wait between them. Season 2029 sits in an unclosed document
  // and must not be served.
  WriteInPlace(file, "");
  WriteInPlace(file, R"(<league season="2029"><x>)");
  std::remove(file.c_str());
  // A passing check sits out the full 1.5 seconds, since the absence of a push can only be shown
  // by waiting.
  EXPECT_FALSE(c.WaitForChange("League", "", std::chrono::milliseconds(1500)));
  EXPECT_EQ(c.GetText("League", R"(t="" c="x" r="")"), "1");

  // Re-created: a push and the new data.
  WriteByRename(file, R"(<league season="2030"/>)");
  // The path had been deleted, so this also shows that the source goes on watching a file that
  // vanished.
  ASSERT_TRUE(c.WaitForChange("League", ""));
  EXPECT_EQ(c.GetText("League", R"(t="" c="" r="season")"), "2030");

  ASSERT_TRUE(c.Send(R"(<packet type="browse" quill="League" table=""/>)"));
  auto browse = c.WaitForType("browse");
  ASSERT_TRUE(browse);
  EXPECT_NE(TProtocolClient::Text(*browse).find(R"(<data><league season="2030"/></data>)"), std::string::npos);

  // The server stops cleanly with the source running: watchers joined, libraries unloaded.
  s.Client.reset();
  // The client is let go before the stop. WIFEXITED is true for a normal end with any exit code
  // and false after a signal.
  const int status = s.Server.Stop();  // ends by itself, not by a crash or a kill
  EXPECT_TRUE(WIFEXITED(status)) << s.Server.LogText();
}

// Serves two presets from one source, one of them run through a style sheet, and compares that
// table with what xsltproc makes of the same files. The test therefore needs xsltproc on the path.
TEST(XMLSourceEndToEnd, TablePresetsWithAStyleSheetMatchTheReferenceProcessor) {
  TTempFolder dir;
  const std::string league = dir.File("league.xml"), style = dir.File("rank.xsl"), clock = dir.File("clock.xml");
  WriteInPlace(league, kLeague);
  WriteInPlace(clock, "<clock running=\"1\">12:00</clock>");
  // The numeric descending sort gives 21, 12, 7, so Hawks get rank 1. Sorted as text, "7" would
  // come first. position() counts in sorted order.
  WriteInPlace(style, R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" encoding="UTF-8"/>
  <xsl:template match="/league"><ranking><xsl:for-each select="team">
    <xsl:sort select="score" data-type="number" order="descending"/>
    <row rank="{position()}" city="{@city}"><xsl:value-of select="name"/></row></xsl:for-each></ranking></xsl:template>
</xsl:stylesheet>)");
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;
  const std::string presets = "<tablepresets><item tablename=\"Ranking\" xmlfilepath=\"" + league +
                              "\" xsltfilepath=\"" + style + "\"/><item tablename=\"Clock\" xmlfilepath=\"" + clock +
                              "\" xsltfilepath=\"\"/></tablepresets>";
  ASSERT_TRUE(c.AddSource("Live", "XML Quillan Source", Cfg({{"usetables", "1"}}, presets)));
  // Changes are reported per table, so both are awaited before either is read.
  ASSERT_TRUE(c.WaitForChange("Live", "Ranking"));
  ASSERT_TRUE(c.WaitForChange("Live", "Clock"));

  // The preset is called "Ranking": table names match whatever their case, here and in the browse
  // request below, while the table list keeps the preset's spelling.
  EXPECT_EQ(c.GetText("Live", R"(t="ranking" c="row&lt;1&gt;" r="city")"), "Łódź");
  EXPECT_EQ(c.GetText("Live", R"(t="Clock" c="" r="running")"), "1");

  // The served table is the reference processor's output.
  FILE* pipe = popen(("xsltproc --nonet '" + style + "' '" + league + "'").c_str(), "r");
  // A pipe that opens shows only that the shell started; if xsltproc is missing, the sign is empty
  // output.
  ASSERT_NE(pipe, nullptr);
  std::string expected;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) expected.append(buffer, n);
  pclose(pipe);
  foundation::TXMLUnicode reference;
  ASSERT_TRUE(reference.LoadFromBuffer(expected.data(), expected.size()));
  // The reference is parsed and written out again by the same helper as the server's answer, so
  // differences in the XML declaration or quoting do not count.
  std::string referenceText = TProtocolClient::Text(reference);
  ASSERT_TRUE(c.Send(R"(<packet type="browse" quill="Live" table="RANKING"/>)"));
  auto browse = c.WaitForType("browse");
  ASSERT_TRUE(browse);
  EXPECT_NE(TProtocolClient::Text(*browse).find("<data>" + referenceText + "</data>"), std::string::npos)
      << TProtocolClient::Text(*browse) << "\n" << referenceText;

  ASSERT_TRUE(c.Send(R"(<packet type="tables" quill="Live"/>)"));
  auto tables = c.WaitForType("tables");
  ASSERT_TRUE(tables);
  const std::string list = TProtocolClient::Text(*tables);
  EXPECT_NE(list.find(R"(<table name="Ranking"/>)"), std::string::npos);
  EXPECT_NE(list.find(R"(<table name="Clock"/>)"), std::string::npos);

  // A change to one preset file pushes that table only.
  c.ForgetChanges();
  WriteByRename(clock, "<clock running=\"0\">11:59</clock>");
  ASSERT_TRUE(c.WaitForChange("Live", "Clock"));
  EXPECT_EQ(c.GetText("Live", R"(t="Clock" c="" r="")"), "11:59");
  // Checked after the Clock push has arrived, which leaves a wrongly sent Ranking push another 300
  // ms to show up.
  EXPECT_FALSE(c.WaitForChange("Live", "Ranking", std::chrono::milliseconds(300)));
  s.Client.reset();
  const int status = s.Server.Stop();  // ends by itself, not by a crash or a kill
  EXPECT_TRUE(WIFEXITED(status)) << s.Server.LogText();
}

}  // namespace
}  // namespace quillan::plugins
