// The configuration file through the real server: what it reads at start, what it writes
// after a client's add and delete and at the end, and what it does with damaged files.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/e2e/data_folder.h"

using namespace quillan::e2e;
using quillan::foundation::TXMLElement;
using quillan::foundation::TXMLUnicode;

namespace {

constexpr const char* kFullPreferences =
    "<portnum>9123</portnum><logdata>1</logdata><batchportnum>0</batchportnum><batchprocessing>0</batchprocessing>"
    "<batchlogging>1</batchlogging><batchlogdir>/srv/batch logs</batchlogdir>"
    "<batchprocessinginterval>1234</batchprocessinginterval><batchdataformat>1</batchdataformat>"
    "<configversion>2</configversion><batchpresets>"
    "<item id=\"2\" fieldname=\"Away\" quillanname=\"Scores\" column=\"away\" row=\"1\" table=\"game\"/>"
    "<item id=\"1\" fieldname=\"Home &amp; more\" quillanname=\"Scores\" column=\"home\" row=\"1\" table=\"game\"/>"
    "</batchpresets>";

// An entry of a plug-in type that is not installed, with content that must survive as is.
constexpr const char* kForeignEntry =
    "<quill factoryuid=\"4242\" name=\"Ticker\" enabled=\"1\"><desc>from another machine</desc>"
    "<settings><url kind=\"feed\">http://example.invalid/a?b=1&amp;c=2</url><list><x>1</x><x>2</x></list>"
    "</settings></quill>";

std::unique_ptr<TXMLUnicode> ReadXml(const std::string& Path) {
  auto doc = std::make_unique<TXMLUnicode>();
  doc->LoadFromString(ReadWholeFile(Path));
  return doc;
}

const TXMLElement* Entry(const TXMLUnicode& Doc, std::string_view Name) {
  const TXMLElement* quills = Doc.Root() ? Doc.Root()->ByName("quills") : nullptr;
  for (int i = 0; quills && i < quills->Count(); ++i)
    if (quills->GetElement(i)->Attrib("name").Value() == Name) return quills->GetElement(i);
  return nullptr;
}

std::string Pref(const TXMLUnicode& Doc, std::string_view Name) {
  const TXMLElement* prefs = Doc.Root() ? Doc.Root()->ByName("preferences") : nullptr;
  const TXMLElement* e = prefs ? prefs->ByName(Name) : nullptr;
  return e ? e->Text().Value() : "<missing>";
}

// An element as one canonical text (name, attributes, text, children), to compare an entry
// kept verbatim whatever the blanks around its children.
std::string Canonical(const TXMLElement* E) {
  if (E == nullptr) return "<missing>";
  std::string out = "(" + E->Name();
  for (int i = 0; i < E->AttributeCount(); ++i)
    out += " " + E->Attributes().GetValue(i)->Name() + "=" + E->Attributes().GetValue(i)->Value();
  const std::string& text = E->Text().Value();
  if (text.find_first_not_of(" \r\n\t") != std::string::npos) out += " [" + text + "]";
  for (int i = 0; i < E->Count(); ++i) out += Canonical(E->GetElement(i));
  return out + ")";
}

// Names of the sources a "quills" request lists.
std::vector<std::string> ListedSources(std::uint16_t Port) {
  TProtocolClient client(Port);
  return quillan::e2e::ListedSources(client);
}

}  // namespace

// Every source (enabled, disabled, of a type that is not loaded) and every preference
// comes back after the server wrote the file and started again; a second round trip writes
// the same bytes.
TEST(ConfigurationFile, SourcesAndPreferencesSurviveRestarts) {
  TDataFolder data;
  data.Write(data.ConfigFile(),
             ConfigurationText(kFullPreferences,
                               TestQuillEntry("Scores", true, "<value t=\"game\" c=\"home\" r=\"1\" v=\"21\"/>", "main feed") +
                                   TestQuillEntry("Spare", false, "<value t=\"game\" c=\"home\" r=\"1\" v=\"7\"/>") +
                                   kForeignEntry));
  std::string firstWrite;
  {
    TServerProcess server(data.Options());
    ASSERT_NE(server.Port(), 0) << server.LogText();
    EXPECT_EQ(ListedSources(server.Port()), (std::vector<std::string>{"Scores"}));
    TProtocolClient admin(server.Port());
    EXPECT_EQ(GetText(admin, "Scores", "game", "home", "1"), "21");

    // A client's add writes the file at once.
    ASSERT_TRUE(AddTestSource(admin, "Added", TestQuillConfig({{"t", "c", "r", "caf\xC3\xA9"}})));
    auto written = ReadXml(data.ConfigFile());
    EXPECT_NE(Entry(*written, "Added"), nullptr) << ReadWholeFile(data.ConfigFile());
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_EQ(server.SanitizerReport(), "");
    firstWrite = ReadWholeFile(data.ConfigFile());
  }
  auto doc = ReadXml(data.ConfigFile());
  ASSERT_NE(doc->Root(), nullptr) << firstWrite;
  EXPECT_EQ(doc->Root()->Name(), "voquillanserver");
  const std::pair<const char*, const char*> prefs[] = {
      {"portnum", "9123"},        {"logdata", "1"},         {"batchportnum", "0"},
      {"batchprocessing", "0"},   {"batchlogging", "1"},    {"batchlogdir", "/srv/batch logs"},
      {"batchprocessinginterval", "1234"}, {"batchdataformat", "1"}, {"configversion", "2"}};
  for (const auto& [name, value] : prefs) EXPECT_EQ(Pref(*doc, name), value) << name;
  // Batch fields in id order, attributes in the file's order.
  EXPECT_NE(firstWrite.find("<batchpresets>\r\n<item id=\"1\" fieldname=\"Home &amp; more\" quillanname=\"Scores\" "
                            "column=\"home\" row=\"1\" table=\"game\"/>\r\n<item id=\"2\" fieldname=\"Away\""),
            std::string::npos)
      << firstWrite;

  const TXMLElement* scores = Entry(*doc, "Scores");
  ASSERT_NE(scores, nullptr) << firstWrite;
  EXPECT_EQ(scores->Attrib("enabled").Value(), "1");
  EXPECT_EQ(scores->Attrib("factoryuid").Value(), "1364480852");
  EXPECT_EQ(scores->ByName("desc")->Text().Value(), "main feed");
  const TXMLElement* spare = Entry(*doc, "Spare");
  ASSERT_NE(spare, nullptr);
  EXPECT_EQ(spare->Attrib("enabled").Value(), "0");
  ASSERT_NE(spare->ByName("settings"), nullptr);
  ASSERT_NE(spare->ByName("settings")->ByName("value"), nullptr) << firstWrite;
  EXPECT_EQ(spare->ByName("settings")->ByName("value")->Attrib("v").Value(), "7");

  TXMLUnicode foreign;
  foreign.LoadFromString(kForeignEntry);
  EXPECT_EQ(Canonical(Entry(*doc, "Ticker")), Canonical(foreign.Root()));

  {
    TServerProcess server(data.Options());
    ASSERT_NE(server.Port(), 0) << server.LogText();
    EXPECT_EQ(ListedSources(server.Port()), (std::vector<std::string>{"Scores", "Added"}));
    TProtocolClient client(server.Port());
    EXPECT_EQ(GetText(client, "Added", "t", "c", "r"), "caf\xC3\xA9");
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_EQ(server.SanitizerReport(), "");
  }
  EXPECT_EQ(ReadWholeFile(data.ConfigFile()), firstWrite);
  auto again = ReadXml(data.ConfigFile());
  for (const char* name : {"Scores", "Spare", "Added", "Ticker"}) EXPECT_EQ(Canonical(Entry(*again, name)), Canonical(Entry(*doc, name))) << name;
  EXPECT_EQ(Canonical(again->Root()->ByName("preferences")), Canonical(doc->Root()->ByName("preferences")));
}

// A client's delete writes the file; missing preferences take their defaults (ports,
// interval and folder keep theirs); clashing names are made unique; batch items with the
// same id merge and an item without id takes the smallest free one.
TEST(ConfigurationFile, DeleteMissingValuesAndDuplicateNames) {
  TDataFolder data;
  data.Write(data.ConfigFile(),
             ConfigurationText("<portnum>oops</portnum><logdata>yes</logdata><batchpresets>"
                               "<item id=\"3\" fieldname=\"first\"/><item id=\"3\" fieldname=\"second\"/>"
                               "<item fieldname=\"noid\"/></batchpresets>",
                               TestQuillEntry("Camera", true, "") + TestQuillEntry("camera", true, "") +
                                   TestQuillEntry("Gone", true, "") + TestQuillEntry("", true, "")));
  {
    TServerProcess server(data.Options());
    ASSERT_NE(server.Port(), 0) << server.LogText();
    EXPECT_EQ(ListedSources(server.Port()), (std::vector<std::string>{"Camera", "camera1", "Gone", "Quillan1"}));
    TProtocolClient admin(server.Port());
    admin.Send("<packet type=\"delete\" name=\"Gone\"/>");
    ASSERT_TRUE(admin.Expect("delete")) << admin.LastText;
    auto written = ReadXml(data.ConfigFile());
    EXPECT_EQ(Entry(*written, "Gone"), nullptr) << ReadWholeFile(data.ConfigFile());
    EXPECT_NE(Entry(*written, "camera1"), nullptr);
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_EQ(server.SanitizerReport(), "");
  }
  auto doc = ReadXml(data.ConfigFile());
  const std::pair<const char*, std::string> prefs[] = {
      {"portnum", "8888"},       {"logdata", "0"},        {"batchportnum", "1980"},
      {"batchprocessing", "0"},  {"batchlogging", "0"},   {"batchlogdir", data.Data()},
      {"batchprocessinginterval", "5000"}, {"batchdataformat", "0"}, {"configversion", "2"}};
  for (const auto& [name, value] : prefs) EXPECT_EQ(Pref(*doc, name), value) << name;
  const std::string text = ReadWholeFile(data.ConfigFile());
  EXPECT_NE(text.find("<item id=\"1\" fieldname=\"noid\""), std::string::npos) << text;
  EXPECT_NE(text.find("<item id=\"3\" fieldname=\"second\""), std::string::npos) << text;
  EXPECT_EQ(text.find("fieldname=\"first\""), std::string::npos) << text;
}

// A damaged file is renamed aside with its bytes untouched, the server runs, and what
// could be read of it is loaded.
TEST(ConfigurationFile, DamagedFileIsKeptAsideAndServerRuns) {
  const std::string whole = ConfigurationText(
      kFullPreferences, TestQuillEntry("Scores", true, "<value t=\"g\" c=\"h\" r=\"1\" v=\"5\"/>") +
                            TestQuillEntry("Later", true, "<value t=\"g\" c=\"h\" r=\"1\" v=\"6\"/>"));
  struct Case {
    const char* Name;
    std::string Bytes;
    std::vector<std::string> Sources;  // loaded from what could be read
  };
  const Case cases[] = {
      {"cut inside the second source", whole.substr(0, whole.find("name=\"Later\"") + 20), {"Scores"}},
      {"cut before the root closes", whole.substr(0, whole.rfind("</voquillanserver>")), {"Scores", "Later"}},
      {"junk", std::string("\x01\x02 not xml at all \xFF\xFE"), {}},
      {"empty", "", {}},
      {"two roots", whole + "<voquillanserver/>", {"Scores", "Later"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TDataFolder data;
    data.Write(data.ConfigFile(), c.Bytes);
    TServerProcess server(data.Options());
    ASSERT_NE(server.Port(), 0) << server.LogText();
    EXPECT_EQ(ListedSources(server.Port()), c.Sources);
    EXPECT_TRUE(server.WaitForLog("is damaged")) << server.LogText();
    const std::vector<std::string> aside = data.Files("quillans.dat.bad-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ReadWholeFile(data.Data() + aside[0]), c.Bytes);
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_EQ(server.SanitizerReport(), "");
    // The file written at the end is whole and the damaged one is still there.
    EXPECT_EQ(ReadXml(data.ConfigFile())->Root()->Name(), "voquillanserver");
    EXPECT_EQ(data.Files("quillans.dat.bad-"), aside);
  }
}

// A crash while the file is being written leaves the old file or the new one, whole: the
// server is killed while a client adds and deletes sources as fast as it can.
TEST(ConfigurationFile, CrashDuringSavesLeavesAWholeFile) {
  TDataFolder data;
  // Large settings make each write take a while, so the kill lands inside one.
  std::string big;
  for (int i = 0; i < 4000; ++i)
    big += "<value t=\"t\" c=\"c" + std::to_string(i) + "\" r=\"r\" v=\"" + std::string(40, 'x') + "\"/>";
  data.Write(data.ConfigFile(), ConfigurationText("<configversion>2</configversion>",
                                                  TestQuillEntry("Big", true, big) + TestQuillEntry("Keep", true, "")));
  // What a write cut short by a crash leaves beside the file.
  data.Write(data.ConfigFile() + ".~4242-0.tmp", "<?xml version=\"1.0\"?>\r\n<voquillanserver><quills><quill");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    TServerProcess server(data.Options());
    ASSERT_NE(server.Port(), 0) << server.LogText();
    // What an earlier kill left of a write in progress is cleared away at start.
    EXPECT_TRUE(data.Files("quillans.dat.~").empty());
    TProtocolClient admin(server.Port());
    for (int i = 0; i < 10 + round * 7; ++i) {
      const std::string name = "Temp" + std::to_string(i);
      if (!AddTestSource(admin, name, "")) break;
      admin.Send("<packet type=\"delete\" name=\"" + name + "\"/>");
    }
    kill(server.Pid(), SIGKILL);
    server.Stop();
    EXPECT_EQ(server.SanitizerReport(), "");
    const std::string text = ReadWholeFile(data.ConfigFile());
    ASSERT_NE(text.find("</voquillanserver>"), std::string::npos) << text.substr(0, 200);
    auto doc = ReadXml(data.ConfigFile());
    ASSERT_NE(Entry(*doc, "Big"), nullptr);
    EXPECT_NE(text.find("c=\"c3999\""), std::string::npos);
    EXPECT_NE(Entry(*doc, "Keep"), nullptr);
    EXPECT_TRUE(data.Files("quillans.dat.bad-").empty());
  }
}
