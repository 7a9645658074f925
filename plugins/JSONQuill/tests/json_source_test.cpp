/*
 * Tests the JSON source in-process against real temporary files, with a recording wrapper in the
 * place of the host. Most tests write a file, load settings that name it, wait for the change
 * report and then compare answers, because loading happens in the background. Failure handling and
 * table presets run both watched and polled, since BuildDocument logs differently for the two. The
 * remaining tests cover stored settings, path lookups, encodings and browse output.
 */
#include "plugins/JSONQuill/json_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "contract/xml_i.h"
#include "platform/code_page.h"
#include "plugins/FileSourceKit/tests/recording_wrapper.h"
#include "plugins/FileSourceKit/tests/source_fixture.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"

namespace quillan::plugins::json {
namespace {

using contract::TInterfacePtr;
using contract::testing::TRequestShape;
using testing::TRecordingWrapper;
using testing::TSettingsSpec;
using testing::TTempFolder;
using testing::WriteByRename;
using testing::WriteInPlace;

// Three players, so MAX is 3 and index 5 lies past the end; the names outside ASCII check the
// decoding.
const char* kGame = R"({"game":{"home":{"name":"Zürich","score":3},"away":{"name":"Łódź","score":1}},)"
                    R"("players":[{"n":"Ann","pts":10},{"n":"Bo","pts":7},{"n":"Cy","pts":4}],"title":"Süd"})";

using TFixture = testing::TSourceFixture<TJSONSource>;

TEST(JSONSource, FactoryAndSettings) {
  TInterfacePtr<TJSONSourceFactory> factory(new TJSONSourceFactory());
  // The UID holds the letters of "JSON" with the first in the lowest byte: J is 4A, S 53, O 4F and
  // N 4E.
  EXPECT_EQ(factory->GetUID(), 0x4E4F534Au);
  EXPECT_EQ(factory->GetName(), "JSON Quillan Source");
  EXPECT_EQ(factory->GetDescription(), "Provides access to JSON data files.");

  TFixture f;
  testing::LoadSettings(*f.Source, {});
  TQNConfig config = f.Source->Config();
  EXPECT_EQ(config.Encoding, encodeAuto);  // not ASCII: nothing was stored
  // Loading supplies 5 for a missing poll time, although a fresh TQNConfig holds 0.
  EXPECT_EQ(config.PollingTime, 5);
  EXPECT_EQ(f.Source->GetConfigDescription(), "<unknown>");

  // Checks that explicit values survive the round trip: a stored poll time of 0 stays 0 and does
  // not become the default 5. The second preset has no table name, which loads as empty text and
  // is written back as an empty attribute.
  testing::LoadSettings(*f.Source, {{{"filename", "/d/a.json"},
                                     {"polled", "1"},
                                     {"polltime", "0"},
                                     {"encoding", "1"},
                                     {"wrap", "1"},
                                     {"usetables", "0"},
                                     {"logging", "1"}},
                                    {{{"tablename", "T"}, {"filepath", "/d/t.json"}}, {{"filepath", "/d/u.json"}}}});
  // The settings must remain readable and storable after this call.
  f.Source->BeforeShutdown();
  EXPECT_EQ(f.Source->GetConfigDescription(), "/d/a.json");
  EXPECT_EQ(testing::CaptureXML([&](contract::IXML* xml) {
              f.Source->SaveToXML(xml);
              return true;
            }),
            "<data><filename>/d/a.json</filename><polled>1</polled><polltime>0</polltime><encoding>1</encoding>"
            "<wrap>1</wrap><usetables>0</usetables><logging>1</logging><tablepresets>"
            "<item tablename=\"T\" filepath=\"/d/t.json\"/><item tablename=\"\" filepath=\"/d/u.json\"/>"
            "</tablepresets></data>");
}

TEST(JSONSource, ServesNestedObjectsArraysAndNonAsciiText) {
  TTempFolder dir;
  const std::string file = dir.File("game.json");
  WriteInPlace(file, kGame);
  TFixture f;
  // Wrapping is on for the whole table of cases, which the request for player 5 relies on.
  testing::LoadSettings(*f.Source, {{{"filename", file}, {"wrap", "1"}}});
  ASSERT_TRUE(f.Wrapper.WaitForChanges(1));
  struct Case {
    TRequestShape Request;
    std::string Expected;
  } cases[] = {
      {{{{"c", ""}, {"r", "title"}}}, "Süd"},
      {{{{"c", "game\\home"}, {"r", "name"}}}, "Zürich"},
      {{{{"c", "game\\away"}, {"r", "name"}}}, "Łódź"},
      {{{{"c", "players<2>"}, {"r", "n"}}}, "Bo"},
      {{{{"c", "players<N+1>"}, {"r", "pts"}, {"N", "2"}}}, "4"},
      {{{{"c", "players<MAX>"}, {"r", "n"}}}, "Cy"},
      {{{{"c", "players<5>"}, {"r", "n"}}}, "Bo"},  // wraps
      {{{{"c", "%side%"}, {"r", "score"}}, {{"side", "game\\away"}}}, "1"},
      {{{{"c", "game\\home"}, {"r", "missing"}}}, "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expected);
    EXPECT_EQ(f.Value(c.Request), c.Expected);
  }
  // Batches answer True even when nothing was found.
  auto request = contract::testing::MakeRequest({{}, {}, {{"nothing", ""}, {"neither", "x"}}});
  // One place for each of the two cells; both stay empty, yet the call succeeds.
  contract::TResultArray data(2);
  EXPECT_TRUE(f.Source->GetMultiDataFromXML(request.get(), data));
  EXPECT_EQ(data, (contract::TResultArray{"", ""}));
}

// Damages, deletes and restores the file in both modes; between the first load and the restore the
// source must go on answering "1".
TEST(JSONSource, LastGoodDocumentStaysThroughBadWrites) {
  for (const bool polled : {false, true}) {
    SCOPED_TRACE(polled ? "polled" : "watched");
    TTempFolder dir;
    const std::string file = dir.File("live.json");
    WriteInPlace(file, R"({"v":"1"})");
    TFixture f;
    testing::LoadSettings(*f.Source, {{{"filename", file}, {"polled", polled ? "1" : "0"}, {"polltime", "1"}}});
    ASSERT_TRUE(f.Wrapper.WaitForChanges(1));
    EXPECT_EQ(f.Value({{{"c", ""}, {"r", "v"}}}), "1");

    WriteInPlace(file, R"({"v":"2")");  // cut short
    // Waiting for the log entry proves that the bad file was really read before the old value is
    // checked. The polled single file has its own message, which also carries the parser's error.
    ASSERT_TRUE(f.Wrapper.WaitForLog(polled ? "Error loading JSON file stream. File: " + file
                                            : "Unable to load JSON File: " + file));
    std::remove(file.c_str());
    // Deletion is reported through a different branch for each mode: rpWatch says the file does
    // not exist, rpPoll that it could not be opened.
    ASSERT_TRUE(f.Wrapper.WaitForLog(polled ? "Unable to open file " + file : file + " does not exist."));
    EXPECT_EQ(f.Value({{{"c", ""}, {"r", "v"}}}), "1");

    // The count is taken before the good write, so only a later change can satisfy the wait,
    // whatever number came earlier.
    const std::size_t before = f.Wrapper.ChangeCount();
    WriteByRename(file, R"({"v":"3"})");
    ASSERT_TRUE(f.Wrapper.WaitForChanges(before + 1));
    EXPECT_EQ(f.Value({{{"c", ""}, {"r", "v"}}}), "3");
  }
}

// Two tables share one file and a third has its own, so the test shows both the sharing and the
// independence of presets.
TEST(JSONSource, TablePresetsPolledAndWatched) {
  for (const bool polled : {false, true}) {
    SCOPED_TRACE(polled ? "polled" : "watched");
    TTempFolder dir;
    const std::string shared = dir.File("shared.json"), other = dir.File("other.json");
    WriteInPlace(shared, R"({"v":"s1"})");
    WriteInPlace(other, R"({"v":"o1"})");
    TFixture f;
    testing::LoadSettings(*f.Source, {{{"usetables", "1"}, {"polled", polled ? "1" : "0"}, {"polltime", "1"}},
                                      {{{"tablename", "One"}, {"filepath", shared}},
                                       {{"tablename", "Two"}, {"filepath", shared}},
                                       {{"tablename", "Other"}, {"filepath", other}}}});
    // Expects three changes from two files: one for each table, not one for each file.
    ASSERT_TRUE(f.Wrapper.WaitForChanges(3));
    // Requests use "one" and "TWO" for presets named One and Two, so the lookup ignores case.
    EXPECT_EQ(f.Value({{{"t", "one"}, {"c", ""}, {"r", "v"}}}), "s1");
    EXPECT_EQ(f.Value({{{"t", "TWO"}, {"c", ""}, {"r", "v"}}}), "s1");

    // A broken shared file keeps both tables' values; the other table goes on updating.
    WriteInPlace(shared, "{");
    WriteByRename(other, R"({"v":"o2"})");
    // Asks again every 50 ms for up to 5 seconds, since the time of the update is not fixed; the
    // check after the loop fails if the value never came.
    for (int i = 0; i < 100 && f.Value({{{"t", "Other"}, {"c", ""}, {"r", "v"}}}) != "o2"; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(f.Value({{{"t", "Other"}, {"c", ""}, {"r", "v"}}}), "o2");
    // The broken file has now been read and refused, so the old values below are the kept ones and
    // not merely ones not yet replaced.
    ASSERT_TRUE(f.Wrapper.WaitForLog("Unable to load JSON File: " + shared));
    EXPECT_EQ(f.Value({{{"t", "One"}, {"c", ""}, {"r", "v"}}}), "s1");
    EXPECT_EQ(f.Value({{{"t", "Two"}, {"c", ""}, {"r", "v"}}}), "s1");

    WriteByRename(shared, R"({"v":"s2"})");
    // Waits on table Two, then checks both names, because one rewrite of the shared file must
    // reach each of them.
    for (int i = 0; i < 100 && f.Value({{{"t", "Two"}, {"c", ""}, {"r", "v"}}}) != "s2"; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(f.Value({{{"t", "One"}, {"c", ""}, {"r", "v"}}}), "s2");
    EXPECT_EQ(f.Value({{{"t", "Two"}, {"c", ""}, {"r", "v"}}}), "s2");
  }
}

TEST(JSONSource, ReadsEncodings) {
  const std::string utf8 = R"({"n":"Zürich ğ"})";
  struct Case {
    const char* Name;
    const char* Encoding;
    std::string Bytes;
    std::string Expected;
  } cases[] = {
      {"nothing stored, UTF-8", nullptr, utf8, "Zürich ğ"},
      {"nothing stored, UTF-8 with mark", nullptr, "\xEF\xBB\xBF" + utf8, "Zürich ğ"},
      {"UTF-16LE", "3", platform::Utf8ToUtf16LE(utf8), "Zürich ğ"},
      {"UCS2 with mark", "5", std::string("\xFF\xFE", 2) + platform::Utf8ToUtf16LE(utf8), "Zürich ğ"},
      {"ISO-8859-9", "4", "{\"n\":\"\xDD\xFE\"}", "İş"},
      {"ASCII", "0", utf8, "Z??rich ??"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempFolder dir;
    const std::string file = dir.File("enc.json");
    WriteInPlace(file, c.Bytes);
    TFixture f;
    TSettingsSpec spec{{{"filename", file}}};
    // The element is left out altogether for the null cases; storing an empty or zero value would
    // test something else, as 0 means ASCII.
    if (c.Encoding != nullptr) spec.Elements.push_back({"encoding", c.Encoding});
    testing::LoadSettings(*f.Source, spec);
    ASSERT_TRUE(f.Wrapper.WaitForChanges(1));
    EXPECT_EQ(f.Value({{{"c", ""}, {"r", "n"}}}), c.Expected);
  }
}

TEST(JSONSource, BrowseOutput) {
  TTempFolder dir;
  const std::string file = dir.File("b.json");
  WriteInPlace(file, R"({"a":{"x":1},"list":["p","q"]})");
  TFixture f;
  testing::LoadSettings(*f.Source, {{{"filename", file}}});
  ASSERT_TRUE(f.Wrapper.WaitForChanges(1));
  // Shows how JSON maps to XML here: a plain member becomes an attribute, an object an element,
  // and an array one element per entry, each named after the array.
  EXPECT_EQ(testing::CaptureXML([&](contract::IXML* xml) { return f.Source->GetBrowseData(nullptr, "", xml); }),
            "<data><root><a x=\"1\"/><list>p</list><list>q</list></root></data>");
}

}  // namespace
}  // namespace quillan::plugins::json
