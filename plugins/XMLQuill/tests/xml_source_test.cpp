#include "plugins/XMLQuill/xml_source.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "contract/xml_i.h"
#include "foundation/folder_watch_hub.h"
#include "platform/tests/descriptor_test_support.h"
#include "plugins/FileSourceKit/tests/recording_wrapper.h"
#include "plugins/FileSourceKit/tests/source_fixture.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"

namespace quillan::plugins::xml {
namespace {

using contract::TInterfacePtr;
using contract::testing::TRequestShape;
using testing::TRecordingWrapper;
using testing::TSettingsSpec;
using testing::TTempFolder;
using testing::WriteByRename;
using testing::WriteInPlace;

const char* kScores = R"(<league season="2026"><team id="a" city="Zürich">Lions<score>12</score></team>)"
                      R"(<team id="b" city="Malmö">Bears<score>7</score></team><team id="c">Hawks<score>21</score></team></league>)";

using TFixture = testing::TSourceFixture<TXMLSource>;

TEST(XMLSource, FactoryNamesTheType) {
  TInterfacePtr<TXMLSourceFactory> factory(new TXMLSourceFactory());
  EXPECT_EQ(factory->GetUID(), 0x504C4D58u);
  EXPECT_EQ(factory->GetName(), "XML Quillan Source");
  EXPECT_EQ(factory->GetDescription(), "Provides access to XML data files.");
  TInterfacePtr<contract::IQuillan> source;
  ASSERT_TRUE(factory->CreateQuillan(source));
  EXPECT_EQ(source->GetName(), "XML Quillan Source");
  EXPECT_EQ(source->GetRepresentMode(), 1);
  EXPECT_EQ(source->GetConfigDescription(), "<unknown>");
}

TEST(XMLSource, SettingsDefaultsAndRoundTrip) {
  TFixture f;
  // An empty settings element: automatic encoding (not ASCII), 5 s, empty files ignored.
  testing::LoadSettings(*f.Source, {});
  TQNConfig config = f.Source->Config();
  EXPECT_EQ(config.Encoding, encodeAuto);
  EXPECT_EQ(config.PollingTime, 5);
  EXPECT_TRUE(config.IgnoreEmpty);
  EXPECT_FALSE(config.Polled);
  EXPECT_FALSE(f.Source->InputRunning());
  std::string value;
  EXPECT_FALSE(testing::Request(*f.Source, {{{"c", ""}, {"r", ""}}}, value));

  // "filename" of older settings is read in place of "xmlfilename".
  testing::LoadSettings(*f.Source, {{{"filename", "/old/path.xml"}, {"xmlfilename", "/new.xml"}}});
  EXPECT_EQ(f.Source->Config().XMLFileName, "/old/path.xml");

  TSettingsSpec spec{{{"xmlfilename", "/d/main.xml"},
                      {"xslfilename", "/d/main.xsl"},
                      {"polled", "1"},
                      {"polltime", "0"},
                      {"encoding", "4"},
                      {"wrap", "1"},
                      {"usetables", "1"},
                      {"logging", "1"},
                      {"ignoreempty", "0"}},
                     {{{"tablename", "Scores"}, {"xmlfilepath", "/d/s.xml"}, {"xsltfilepath", "/d/s.xsl"}},
                      {{"tablename", "Clock"}}}};
  testing::LoadSettings(*f.Source, spec);
  f.Source->BeforeShutdown();
  const std::string saved = testing::CaptureXML([&](contract::IXML* xml) {
    f.Source->SaveToXML(xml);
    return true;
  });
  EXPECT_EQ(saved,
            "<data><xmlfilename>/d/main.xml</xmlfilename><xslfilename>/d/main.xsl</xslfilename><polled>1</polled>"
            "<polltime>0</polltime><encoding>4</encoding><wrap>1</wrap><usetables>1</usetables><logging>1</logging>"
            "<ignoreempty>0</ignoreempty><tablepresets><item tablename=\"Scores\" xmlfilepath=\"/d/s.xml\" "
            "xsltfilepath=\"/d/s.xsl\"/><item tablename=\"Clock\" xmlfilepath=\"\" xsltfilepath=\"\"/></tablepresets>"
            "</data>");
  EXPECT_EQ(f.Source->GetConfigDescription(), "Monitoring multiple files.");
  testing::LoadSettings(*f.Source, {{{"xmlfilename", "/d/main.xml"}, {"xslfilename", "/d/main.xsl"}, {"polled", "1"}}});
  EXPECT_EQ(f.Source->GetConfigDescription(), "/d/main.xml (xslt: /d/main.xsl)");
}

TEST(XMLSource, ServesValuesByPathAttributeFormulaParamsAndWrap) {
  TTempFolder dir;
  const std::string file = dir.File("scores.xml");
  WriteInPlace(file, kScores);
  TFixture f;
  testing::LoadSettings(*f.Source, {{{"xmlfilename", file}, {"wrap", "1"}}});
  ASSERT_TRUE(f.Wrapper.WaitForChanges(1));
  EXPECT_EQ(f.Wrapper.Changes()[0], "");

  struct Case {
    TRequestShape Request;
    std::string Expected;
  } cases[] = {
      {{{{"c", ""}, {"r", "season"}}}, "2026"},
      {{{{"c", "team"}, {"r", ""}}}, "Lions"},
      {{{{"c", "team<2>"}, {"r", "city"}}}, "Malmö"},
      {{{{"c", "team<2>\\score"}, {"r", ""}}}, "7"},
      {{{{"c", "team<N+1>\\score"}, {"r", ""}, {"N", "2"}}}, "21"},
      {{{{"c", "team<MAX>"}, {"r", "id"}}}, "c"},
      {{{{"c", "team<4>"}, {"r", "id"}}}, "a"},  // wraps round past the last
      {{{{"c", "%which%"}, {"r", "city"}}, {{"which", "team<2>"}}}, "Malmö"},
      {{{{"c", "<team>"}, {"r", "<id>"}}}, "a"},  // enclosing brackets are stripped
      {{{{"c", "team"}, {"r", "missing"}}}, "<none>"},
      {{{{"c", "nothing\\here"}, {"r", ""}}}, "<none>"},
      {{{{"c", "team"}, {"r", "id"}, {"t", "any table"}}}, "a"},  // single-file mode ignores t
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expected);
    EXPECT_EQ(f.Value(c.Request), c.Expected);
  }
  EXPECT_TRUE(f.Wrapper.Log().empty());

  // Batched cells: only the second exists.
  auto request = contract::testing::MakeRequest({{{"t", ""}}, {}, {{"x", ""}, {"team<2>", "id"}, {"y", "z"}}});
  contract::TResultArray data(3);
  f.Source->BeginGetData();
  EXPECT_TRUE(f.Source->GetMultiDataFromXML(request.get(), data));
  f.Source->EndGetData();
  EXPECT_EQ(data, (contract::TResultArray{"", "b", ""}));

  // Batched cells resolve their keys as single requests do, with N and the params of the
  // request; a cell not found keeps what the caller put there.
  request = contract::testing::MakeRequest({{{"t", ""}, {"N", "2"}},
                                            {{"which", "team<2>"}, {"attr", "id"}},
                                            {{"", "season"},
                                             {"team<N+1>\\score", ""},
                                             {"%which%", "city"},
                                             {"team", "missing"},
                                             {"<team>", "<id>"},
                                             {"team<N>", "%attr%"},
                                             {"team", ""}}});
  data.assign(7, "<none>");
  f.Source->BeginGetData();
  EXPECT_TRUE(f.Source->GetMultiDataFromXML(request.get(), data));
  f.Source->EndGetData();
  EXPECT_EQ(data, (contract::TResultArray{"2026", "21", "Malmö", "<none>", "a", "b", "Lions"}));
}

// Readers share the document: many threads read while the file is replaced again and again.
// A batch (BeginUpdates to EndUpdates) sees one document throughout, lookups outside a
// batch take the lock themselves, and no replacement waits behind the stream of readers.
TEST(XMLSource, ReadersShareTheDocumentWhileItIsReplaced) {
  constexpr int kRows = 40, kReaders = 6, kReplacements = 12;
  const auto version = [&](char Letter) {
    std::string xml = "<t>";
    for (int i = 0; i < kRows; ++i) xml += "<row v=\"" + std::string(1, Letter) + std::to_string(i) + "\"/>";
    return xml + "</t>";
  };
  TTempFolder dir;
  const std::string file = dir.File("live.xml");
  WriteInPlace(file, version('A'));
  TFixture f;
  testing::LoadSettings(*f.Source, {{{"xmlfilename", file}}});
  ASSERT_TRUE(f.Wrapper.WaitForChanges(1));

  std::atomic<bool> done{false};
  std::atomic<long> batches{0}, mixed{0}, wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < kReaders; ++t) {
    readers.emplace_back([&, t] {
      std::vector<std::unique_ptr<foundation::TXMLUnicode>> requests;
      for (int i = 0; i < kRows; ++i)
        requests.push_back(contract::testing::MakeRequest({{{"c", "row<" + std::to_string(i + 1) + ">"}, {"r", "v"}}}));
      while (!done.load()) {
        // A batch as the server reads a multi-cell request: every value from one version.
        char seen = 0;
        f.Source->BeginUpdates();
        for (int i = 0; i < kRows; ++i) {
          std::string value;
          f.Source->BeginGetData();
          const bool found = f.Source->GetDataFromXML(requests[i].get(), value);
          f.Source->EndGetData();
          if (!found || value.substr(1) != std::to_string(i)) ++wrong;
          if (seen == 0) seen = value.empty() ? '?' : value[0];
          if (!value.empty() && value[0] != seen) ++mixed;
        }
        f.Source->EndUpdates();
        ++batches;
        // A lookup of its own, and the table list, outside any batch.
        std::string value;
        if (!f.Source->SetPosition("row<" + std::to_string(t + 1) + ">", "v", "", value) ||
            value.substr(1) != std::to_string(t))
          ++wrong;
        testing::CaptureXML([&](contract::IXML* xml) { return f.Source->GetTables(xml); });
      }
    });
  }
  bool replaced = true;
  for (int k = 1; k <= kReplacements && replaced; ++k) {
    WriteByRename(file, version(k % 2 == 1 ? 'B' : 'A'));
    replaced = f.Wrapper.WaitForChanges(static_cast<std::size_t>(1 + k));
  }
  done = true;
  for (auto& r : readers) r.join();
  EXPECT_TRUE(replaced) << "a replacement did not get past the readers";
  EXPECT_GT(batches.load(), 0);
  EXPECT_EQ(mixed.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(f.Value({{{"c", "row<1>"}, {"r", "v"}}}), kReplacements % 2 == 1 ? "B0" : "A0");
}

// Cells read one after another into one string, as the server reads a batch: each value
// whole, a blank text as "", and nothing left over from a longer value before.
TEST(XMLSource, CellsReadIntoOneStringEachGiveTheirOwnValue) {
  TTempFolder dir;
  const std::string file = dir.File("cells.xml");
  WriteInPlace(file, "<r><long k=\"attribute value past fifteen\">a text longer than fifteen</long>"
                     "<blank k=\"\"> \t </blank><short>x</short></r>");
  TFixture f;
  testing::LoadSettings(*f.Source, {{{"xmlfilename", file}}});
  ASSERT_TRUE(f.Wrapper.WaitForChanges(1));
  const std::pair<TRequestShape, std::string> cells[] = {
      {{{{"c", "long"}, {"r", ""}}}, "a text longer than fifteen"},
      {{{{"c", "blank"}, {"r", ""}}}, ""},
      {{{{"c", "long"}, {"r", "k"}}}, "attribute value past fifteen"},
      {{{{"c", "short"}, {"r", ""}}}, "x"},
      {{{{"c", "blank"}, {"r", "k"}}}, ""},
  };
  std::string value = "stale";
  f.Source->BeginUpdates();
  for (const auto& [shape, expected] : cells) {
    const auto request = contract::testing::MakeRequest(shape);
    f.Source->BeginGetData();
    EXPECT_TRUE(f.Source->GetDataFromXML(request.get(), value)) << expected;
    f.Source->EndGetData();
    EXPECT_EQ(value, expected);
  }
  f.Source->EndUpdates();
}

// One thread holding two sources, begun and ended interleaved (as a request naming both
// reads them): each source's lock is released by its own last end, so both files can be
// replaced afterwards.
TEST(XMLSource, InterleavedHoldsOfTwoSourcesAreEachReleasedByTheirLastEnd) {
  TTempFolder dir;
  const std::string fileA = dir.File("a.xml"), fileB = dir.File("b.xml");
  WriteInPlace(fileA, "<t><v>a1</v></t>");
  WriteInPlace(fileB, "<t><v>b1</v></t>");
  TFixture a, b;
  testing::LoadSettings(*a.Source, {{{"xmlfilename", fileA}}});
  testing::LoadSettings(*b.Source, {{{"xmlfilename", fileB}}});
  ASSERT_TRUE(a.Wrapper.WaitForChanges(1));
  ASSERT_TRUE(b.Wrapper.WaitForChanges(1));
  const auto request = contract::testing::MakeRequest({{{"c", "v"}, {"r", ""}}});
  std::string value;
  a.Source->BeginUpdates();
  b.Source->BeginGetData();
  a.Source->BeginGetData();
  EXPECT_TRUE(a.Source->GetDataFromXML(request.get(), value));
  EXPECT_EQ(value, "a1");
  b.Source->EndGetData();
  a.Source->EndGetData();
  EXPECT_TRUE(b.Source->GetDataFromXML(request.get(), value));  // takes the lock itself
  EXPECT_EQ(value, "b1");
  a.Source->EndUpdates();
  a.Source->EndGetData();  // an end without a begin changes nothing
  WriteByRename(fileA, "<t><v>a2</v></t>");
  WriteByRename(fileB, "<t><v>b2</v></t>");
  ASSERT_TRUE(a.Wrapper.WaitForChanges(2));
  ASSERT_TRUE(b.Wrapper.WaitForChanges(2));
  EXPECT_EQ(a.Value({{{"c", "v"}, {"r", ""}}}), "a2");
  EXPECT_EQ(b.Value({{{"c", "v"}, {"r", ""}}}), "b2");
}

TEST(XMLSource, BrowseAndTableListOfSingleFile) {
  TTempFolder dir;
  const std::string file = dir.File("s.xml");
  WriteInPlace(file, R"(<r a="1">top<c x="2">in</c><c/></r>)");
  TFixture f;
  testing::LoadSettings(*f.Source, {{{"xmlfilename", file}}});
  ASSERT_TRUE(f.Wrapper.WaitForChanges(1));
  EXPECT_EQ(testing::CaptureXML([&](contract::IXML* xml) { return f.Source->GetTables(xml); }),
            "<data><tables><table name=\"\"/></tables></data>");
  bool ok = false;
  EXPECT_EQ(testing::CaptureXML([&](contract::IXML* xml) { return f.Source->GetBrowseData(nullptr, "", xml); }, &ok),
            "<data><r a=\"1\"><c x=\"2\">in</c><c/>top</r></data>");
  EXPECT_TRUE(ok);
}

// A bad or missing file never replaces what is served; a good one after it does.
// Watched with no change notification left (the system's watches used up): the watcher
// looks at the file once a second and says so once.
struct TNoWatchesLeft {
  explicit TNoWatchesLeft(bool Active) : FActive(Active) {
    if (FActive) foundation::TFolderWatchHub::Instance().SetWatchLimit(0);
  }
  ~TNoWatchesLeft() {
    if (FActive) foundation::TFolderWatchHub::Instance().SetWatchLimit(-1);
  }
  bool FActive;
};

TEST(XMLSource, LastGoodDocumentStaysThroughBadWritesWatchedAndPolled) {
  for (const char* mode : {"watched", "polled", "watched without a watch left"}) {
    SCOPED_TRACE(mode);
    const bool polled = std::string(mode) == "polled";
    TNoWatchesLeft limit(std::string(mode) == "watched without a watch left");
    TTempFolder dir;
    const std::string file = dir.File("live.xml");
    WriteInPlace(file, "<v>1</v>");
    TFixture f;
    testing::LoadSettings(*f.Source, {{{"xmlfilename", file}, {"polled", polled ? "1" : "0"}, {"polltime", "1"}}});
    ASSERT_TRUE(f.Wrapper.WaitForChanges(1));
    const std::string pollingLine = "Unable to watch file, checking it once a second: " + file;
    EXPECT_EQ(f.Wrapper.HasLog(pollingLine, true), limit.FActive);
    EXPECT_EQ(f.Value({{{"c", ""}, {"r", ""}}}), "1");

    WriteInPlace(file, "<v><w>2</v>");  // made invalid
    ASSERT_TRUE(f.Wrapper.WaitForLog("Error parsing XML file: " + file));
    WriteInPlace(file, "");  // truncated: ignored
    ASSERT_TRUE(f.Wrapper.WaitForLog("Ignoring empty file: " + file));
    std::remove(file.c_str());  // deleted
    ASSERT_TRUE(f.Wrapper.WaitForLog("XML file not found for reading: " + file));
    EXPECT_EQ(f.Value({{{"c", ""}, {"r", ""}}}), "1");

    const std::size_t before = f.Wrapper.ChangeCount();
    WriteByRename(file, "<v>3</v>");  // re-created by rename
    ASSERT_TRUE(f.Wrapper.WaitForChanges(before + 1));
    EXPECT_EQ(f.Value({{{"c", ""}, {"r", ""}}}), "3");
    WriteInPlace(file, "<v>4</v>");  // rewritten in place
    ASSERT_TRUE(f.Wrapper.WaitForChanges(before + 2));
    EXPECT_EQ(f.Value({{{"c", ""}, {"r", ""}}}), "4");
    const auto log = f.Wrapper.Log();
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [&](const auto& l) { return l.Text == pollingLine; }),
              limit.FActive ? 1 : 0);
  }
}

// A file that is there but cannot be opened is logged with the cause, here a process out of
// descriptors; the source reads it once it can.
TEST(XMLSource, OpenFailureNamesItsCause) {
#ifdef QUILLAN_SANITIZED
  GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own to check memory";
#endif
  TTempFolder dir;
  const std::string file = dir.File("live.xml");
  WriteInPlace(file, "<v>1</v>");
  TFixture f;
  testing::LoadSettings(*f.Source, {{{"xmlfilename", file}}});
  ASSERT_TRUE(f.Wrapper.WaitForChanges(1));
  // Opened now: the rewrite below needs no descriptor.
  const int writer = open(file.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  {
    platform::testing::TDescriptorLimitLowered lowered(static_cast<rlim_t>(platform::testing::OpenDescriptorCount() + 16));
    ASSERT_TRUE(lowered.Ok());
    platform::testing::TDescriptorsTaken taken;
    ASSERT_EQ(pwrite(writer, "<v>2</v>", 8, 0), 8);
    EXPECT_TRUE(f.Wrapper.WaitForLog("Error opening XML file for reading: " + file + " (Too many open files)"));
  }
  close(writer);
  ASSERT_TRUE(f.Wrapper.WaitForChanges(2));
  EXPECT_EQ(f.Value({{{"c", ""}, {"r", ""}}}), "2");
}

// A file whose folder is not there gets no watcher; the source still tries its one load at
// once instead of waiting for a watcher's first event.
TEST(XMLSource, FileInAMissingFolderIsLoadedOnceWithoutAWatcher) {
  TTempFolder dir;
  const std::string file = dir.File("nope") + "/live.xml";
  TFixture f;
  testing::LoadSettings(*f.Source, {{{"xmlfilename", file}}});
  EXPECT_TRUE(f.Wrapper.HasLog("Unable to watch file: " + file, true));
  EXPECT_TRUE(f.Wrapper.WaitForLog("XML file not found for reading: " + file));
  EXPECT_FALSE(f.Source->InputRunning());
  EXPECT_EQ(f.Wrapper.ChangeCount(), 0u);
}

TEST(XMLSource, TablePresetsSharingAFileBothFollowIt) {
  TTempFolder dir;
  const std::string shared = dir.File("shared.xml");
  const std::string other = dir.File("other.xml");
  WriteInPlace(shared, "<v>s1</v>");
  WriteInPlace(other, "<v>o1</v>");
  TFixture f;
  testing::LoadSettings(*f.Source, {{{"usetables", "1"}},
                                    {{{"tablename", "First"}, {"xmlfilepath", shared}},
                                     {{"tablename", "Second"}, {"xmlfilepath", shared}},
                                     {{"tablename", "Other"}, {"xmlfilepath", other}}}});
  ASSERT_TRUE(f.Wrapper.WaitForChanges(3));
  EXPECT_EQ(f.Value({{{"t", "first"}, {"c", ""}, {"r", ""}}}), "s1");  // table names ignore case
  EXPECT_EQ(f.Value({{{"t", "SECOND"}, {"c", ""}, {"r", ""}}}), "s1");
  EXPECT_EQ(f.Value({{{"t", "Other"}, {"c", ""}, {"r", ""}}}), "o1");

  WriteByRename(shared, "<v>s2</v>");
  ASSERT_TRUE(f.Wrapper.WaitForChanges(5));
  EXPECT_EQ(f.Value({{{"t", "First"}, {"c", ""}, {"r", ""}}}), "s2");
  EXPECT_EQ(f.Value({{{"t", "Second"}, {"c", ""}, {"r", ""}}}), "s2");

  // A broken write keeps both tables' data.
  WriteInPlace(shared, "<v>s3");  // cut short
  ASSERT_TRUE(f.Wrapper.WaitForLog("Error parsing XML file: " + shared));
  EXPECT_EQ(f.Value({{{"t", "Second"}, {"c", ""}, {"r", ""}}}), "s2");

  // Unknown tables log on every request.
  EXPECT_EQ(f.Value({{{"t", "Nope"}, {"c", "x"}, {"r", "y"}}}), "<none>");
  EXPECT_TRUE(f.Wrapper.HasLog("Unable to GetDataFromXML. SetPosition: Table>Nope Column>x Row>y", true));
  bool ok = true;
  testing::CaptureXML([&](contract::IXML* xml) { return f.Source->GetBrowseData(nullptr, "Nope", xml); }, &ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(f.Wrapper.HasLog("Failed to get BrowseData from Table:Nope", true));
  const std::string tables = testing::CaptureXML([&](contract::IXML* xml) { return f.Source->GetTables(xml); });
  EXPECT_NE(tables.find("name=\"First\""), std::string::npos);
  EXPECT_NE(tables.find("name=\"Second\""), std::string::npos);
  EXPECT_NE(tables.find("name=\"Other\""), std::string::npos);
}

TEST(XMLSource, PolledTablesKeepTheirDataWhenOneFileBreaks) {
  TTempFolder dir;
  const std::string a = dir.File("a.xml"), b = dir.File("b.xml");
  WriteInPlace(a, "<v>a1</v>");
  WriteInPlace(b, "<v>b1</v>");
  TFixture f;
  testing::LoadSettings(*f.Source, {{{"usetables", "1"}, {"polled", "1"}, {"polltime", "1"}},
                                    {{{"tablename", "A"}, {"xmlfilepath", a}}, {{"tablename", "B"}, {"xmlfilepath", b}}}});
  ASSERT_TRUE(f.Wrapper.WaitForChanges(2));
  WriteInPlace(a, "not xml");
  WriteInPlace(b, "<v>b2</v>");
  // The broken first file holds up neither its own data nor the next table's update.
  for (int i = 0; i < 100 && f.Value({{{"t", "B"}, {"c", ""}, {"r", ""}}}) != "b2"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(f.Value({{{"t", "B"}, {"c", ""}, {"r", ""}}}), "b2");
  EXPECT_EQ(f.Value({{{"t", "A"}, {"c", ""}, {"r", ""}}}), "a1");
}

TEST(XMLSource, NewSettingsStopTheOldInputFirst) {
  TTempFolder dir;
  const std::string polledFile = dir.File("polled.xml"), watchedFile = dir.File("watched.xml");
  WriteInPlace(polledFile, "<v>p</v>");
  WriteInPlace(watchedFile, "<v>w</v>");
  TFixture f;
  testing::LoadSettings(*f.Source, {{{"usetables", "1"}, {"polled", "1"}, {"polltime", "1"}},
                                    {{{"tablename", "P"}, {"xmlfilepath", polledFile}}}});
  ASSERT_TRUE(f.Wrapper.WaitForChanges(1));
  // Switching to watching: the poll timer must be gone, so "P" is never reported again.
  testing::LoadSettings(*f.Source, {{{"usetables", "1"}}, {{{"tablename", "W"}, {"xmlfilepath", watchedFile}}}});
  const auto waitForW = [&] {
    for (int i = 0; i < 200; ++i) {
      for (const auto& t : f.Wrapper.Changes())
        if (t == "W") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  ASSERT_TRUE(waitForW());
  const std::size_t before = f.Wrapper.ChangeCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // more than two poll periods
  for (std::size_t i = before; i < f.Wrapper.Changes().size(); ++i) EXPECT_NE(f.Wrapper.Changes()[i], "P");
}

// A source over "<v>1</v>" in File, linked to Wrapper (which the test owns, so it can
// outlive the link), with Settings made from File and its first load reported.
TInterfacePtr<TXMLSource> LinkedSource(TTempFolder& Dir, TRecordingWrapper& Wrapper, std::string& File,
                                       const std::function<TSettingsSpec(const std::string&)>& Settings) {
  File = Dir.File("f.xml");
  WriteInPlace(File, "<v>1</v>");
  TInterfacePtr<TXMLSource> source(new TXMLSource());
  source->Init(&Wrapper);
  testing::LoadSettings(*source, Settings(File));
  return Wrapper.WaitForChanges(1) ? source : TInterfacePtr<TXMLSource>();
}

TEST(XMLSource, NoCallReachesAnUnlinkedWrapper) {
  TTempFolder dir;
  TRecordingWrapper wrapper;
  std::string file;
  TInterfacePtr<TXMLSource> source = LinkedSource(dir, wrapper, file, [](const std::string& f) {
    return TSettingsSpec{{{"xmlfilename", f}, {"logging", "1"}}};
  });
  ASSERT_TRUE(source);
  source->UnlinkWrapper();  // without BeforeShutdown first
  EXPECT_FALSE(source->InputRunning());
  const std::size_t changes = wrapper.ChangeCount(), lines = wrapper.Log().size();
  WriteInPlace(file, "<v>2</v>");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(wrapper.ChangeCount(), changes);
  EXPECT_EQ(wrapper.Log().size(), lines);
}

// Lookups no longer exclude each other, but unlinking the wrapper still waits for a lookup
// under way: what it logs reaches the wrapper, and nothing reaches it afterwards.
TEST(XMLSource, UnlinkingWaitsForALookupUnderWay) {
  TTempFolder dir;
  TRecordingWrapper wrapper;
  std::string file;
  TInterfacePtr<TXMLSource> source = LinkedSource(dir, wrapper, file, [](const std::string& f) {
    return TSettingsSpec{{{"usetables", "1"}}, {{{"tablename", "T"}, {"xmlfilepath", f}}}};
  });
  ASSERT_TRUE(source);
  source->BeginGetData();
  std::atomic<bool> unlinked{false};
  std::thread unlink([&] {
    source->UnlinkWrapper();
    unlinked = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(unlinked.load());
  std::string value;
  auto request = contract::testing::MakeRequest({{{"t", "Missing"}, {"c", ""}, {"r", ""}}});
  EXPECT_FALSE(source->GetDataFromXML(request.get(), value));  // logs the unknown table
  source->EndGetData();
  unlink.join();
  EXPECT_TRUE(wrapper.WaitForLog("Unable to GetDataFromXML. SetPosition: Table>Missing"));
  const std::size_t lines = wrapper.Log().size();
  EXPECT_FALSE(testing::Request(*source, {{{"t", "Missing"}, {"c", ""}, {"r", ""}}}, value));
  EXPECT_EQ(wrapper.Log().size(), lines);
}

TEST(XMLSource, ReadsEncodings) {
  const std::string utf8 = "<n>Zürich ğ</n>";
  struct Case {
    const char* Name;
    const char* Encoding;  // nullptr: no element stored
    std::string Bytes;
    std::string Expected;
  } cases[] = {
      {"no encoding stored, UTF-8 without mark", nullptr, utf8, "Zürich ğ"},
      {"automatic, UTF-16LE with mark", "0",
       std::string("\xFF\xFE", 2) + platform::Utf8ToUtf16LE(utf8), "Zürich ğ"},
      {"forced UTF-16BE without mark", "2", platform::Utf8ToUtf16BE(utf8), "Zürich ğ"},
      {"ISO-8859-9", "4", "<n>\xDD\xFE\xF0</n>", "İşğ"},
      {"ASCII", "6", utf8, "Z??rich ??"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempFolder dir;
    const std::string file = dir.File("enc.xml");
    WriteInPlace(file, c.Bytes);
    TFixture f;
    TSettingsSpec spec{{{"xmlfilename", file}}};
    if (c.Encoding != nullptr) spec.Elements.push_back({"encoding", c.Encoding});
    testing::LoadSettings(*f.Source, spec);
    ASSERT_TRUE(f.Wrapper.WaitForChanges(1));
    EXPECT_EQ(f.Value({{{"c", ""}, {"r", ""}}}), c.Expected);
  }
}

std::string RunReferenceProcessor(const std::string& Xsl, const std::string& Xml) {
  FILE* pipe = popen(("xsltproc --nonet '" + Xsl + "' '" + Xml + "'").c_str(), "r");
  std::string out;
  char buffer[4096];
  std::size_t n;
  while (pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  if (pipe != nullptr) pclose(pipe);
  return out;
}

TEST(XMLSource, ServesTheTransformedDocument) {
  TTempFolder dir;
  const std::string file = dir.File("in.xml"), style = dir.File("t.xsl");
  WriteInPlace(file, kScores);
  WriteInPlace(style, R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
    <xsl:output method="xml" encoding="UTF-8"/>
    <xsl:template match="/league"><rows><xsl:for-each select="team"><xsl:sort select="score" data-type="number" order="descending"/>
      <row rank="{position()}" city="{@city}"><xsl:value-of select="score * 2"/></row></xsl:for-each></rows></xsl:template>
    </xsl:stylesheet>)");
  TFixture f;
  testing::LoadSettings(*f.Source, {{{"xmlfilename", file}, {"xslfilename", style}}});
  ASSERT_TRUE(f.Wrapper.WaitForChanges(1));

  // The browse output is the reference processor's result, read back.
  foundation::TXMLUnicode reference;
  const std::string expected = RunReferenceProcessor(style, file);
  ASSERT_TRUE(reference.LoadFromBuffer(expected.data(), expected.size()));
  std::string referenceText;
  reference.SaveToString(referenceText, false);
  const std::string browsed =
      testing::CaptureXML([&](contract::IXML* xml) { return f.Source->GetBrowseData(nullptr, "", xml); });
  EXPECT_EQ(browsed, "<data>" + referenceText.substr(referenceText.find("<rows")) + "</data>");
  EXPECT_EQ(f.Value({{{"c", "row<2>"}, {"r", "city"}}}), "Zürich");
  EXPECT_EQ(f.Value({{{"c", "row<2>"}, {"r", ""}}}), "24");

  // A style sheet asking for another output encoding still gives the same text.
  WriteInPlace(style, R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
    <xsl:output method="xml" encoding="ISO-8859-1"/>
    <xsl:template match="/"><c><xsl:value-of select="//team[3]/../@season"/>Łódź Malmö</c></xsl:template></xsl:stylesheet>)");
  WriteInPlace(file, kScores);
  ASSERT_TRUE(f.Wrapper.WaitForChanges(2));
  EXPECT_EQ(f.Value({{{"c", ""}, {"r", ""}}}), "2026Łódź Malmö");

  // A style sheet that fails falls back to the untransformed file in single-file mode.
  WriteInPlace(style, "<xsl:stylesheet");
  WriteInPlace(file, "<league><team>X</team></league>");
  // The two writes may be seen as one change or as two (the first still on the old file).
  EXPECT_EQ(testing::AnswerAfterChanges(f.Wrapper, 3, "X", [&] { return f.Value({{{"c", "team"}, {"r", ""}}}); }), "X");
  EXPECT_TRUE(f.Wrapper.WaitForLog("Error transforming XML file: " + file));
}

}  // namespace
}  // namespace quillan::plugins::xml

namespace quillan::plugins::xml {
namespace {

// Configure with a stand-in dialog: input stops while it is open, the edited copy
// replaces the settings on OK, the dialog's requests clear the tables, input restarts.
TEST(XMLSource, ConfigureAppliesTheEditedCopy) {
  TTempFolder dir;
  const std::string a = dir.File("a.xml"), b = dir.File("b.xml");
  WriteInPlace(a, "<v>a</v>");
  WriteInPlace(b, "<v>b</v>");
  TFixture f;
  testing::LoadSettings(*f.Source, {{{"usetables", "1"}}, {{{"tablename", "A"}, {"xmlfilepath", a}}}});
  ASSERT_TRUE(f.Wrapper.WaitForChanges(1));

  bool inputStoppedDuringDialog = false;
  f.Source->SetDialogRunner([&](contract::ui::TSetupSettings& s) {
    inputStoppedDuringDialog = !f.Source->InputRunning();
    EXPECT_EQ(s.Presets.size(), 1u);
    s.Presets = {{"B", b, ""}};
    s.TableNameChanged = true;
    s.ClearData = true;
    return true;
  });
  EXPECT_TRUE(f.Source->Configure());
  EXPECT_TRUE(inputStoppedDuringDialog);
  EXPECT_TRUE(f.Wrapper.HasLog("Table(s) data cleared.", false));
  EXPECT_TRUE(f.Wrapper.HasLog("Table name(s) changed. Resetting the Tables data.", false));
  ASSERT_TRUE(f.Wrapper.WaitForChanges(2));
  EXPECT_EQ(f.Source->TableNames(), std::vector<std::string>{"B"});
  EXPECT_EQ(f.Source->Config().TablePresets.Item(0).XMLFilePath, b);

  // Cancel changes nothing and input runs again.
  f.Source->SetDialogRunner([](contract::ui::TSetupSettings& s) {
    s.Presets.clear();
    return false;
  });
  EXPECT_FALSE(f.Source->Configure());
  EXPECT_EQ(f.Source->Config().TablePresets.Count(), 1u);
  EXPECT_TRUE(f.Source->InputRunning());
}

}  // namespace
}  // namespace quillan::plugins::xml
