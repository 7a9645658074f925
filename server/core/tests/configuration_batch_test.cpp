// Saved configurations and batch fields in-process, with the TestQuill plug-in loaded into a
// real host: what "Load Configuration" checks before it replaces anything, the single-source
// file, and batch fields that follow their source by name, in any case, through a rename.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "foundation/xml_document.h"
#include "server/core/batch_output.h"
#include "server/core/configuration_file.h"

using namespace quillan::server;
using quillan::foundation::TXMLUnicode;

namespace {

// Each test starts from a server that has loaded start.qsc: one source named Scores, whose cell
// game/home/1 holds 21, and LogData switched on. The tests change that state and compare the
// source names, the preferences and the saved file with it.
class ConfigurationAndBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillan-cfgtest-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Folder = std::string(pattern) + "/";
    Configuration = std::make_unique<TConfigurationFile>(Server, Prefs, Folder);
    // The factories must be known before a configuration is loaded, since its entries name their
    // factory by factoryuid.
    Server.Factories().EnumFactories(std::string(QUILLAN_BIN_DIR) + "/quillans");
    ASSERT_NE(Server.Factories().FactoryByName("TestQuill"), nullptr);
    Write("start.qsc", Config("<logdata>1</logdata><batchportnum>0</batchportnum>",
                              Entry("Scores", "<value t=\"game\" c=\"home\" r=\"1\" v=\"21\"/>")));
    ASSERT_TRUE(Configuration->LoadSavedConfiguration(Folder + "start.qsc"));
  }
  void TearDown() override {
    // The sources go before the folder and before the members are destroyed.
    Server.Clear();
    std::error_code ec;
    std::filesystem::remove_all(Folder, ec);
  }
  void Write(const std::string& Name, std::string_view Text) {
    std::ofstream(Folder + Name, std::ios::binary) << Text;
  }
  // With empty Prefs the preferences element is left out altogether, which is how the tests get a
  // file that carries sources only.
  static std::string Config(std::string_view Prefs, std::string_view Quills) {
    std::string prefs = Prefs.empty() ? "" : "<preferences>" + std::string(Prefs) + "</preferences>";
    return "<voquillanserver>" + prefs + "<quills>" + std::string(Quills) + "</quills></voquillanserver>";
  }
  static std::string Entry(std::string_view Name, std::string_view Settings) {
    return "<quill factoryuid=\"1364480852\" name=\"" + std::string(Name) + "\" enabled=\"1\"><desc/><settings>" +
           std::string(Settings) + "</settings></quill>";
  }
  static std::string ReadAll(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const TQuillanPtr& q : Server.Factories().Quills()) names.push_back(q->Name());
    return names;
  }
  // Sets a TestQuill cell through the source object; the source reports the change itself.
  static void SetCell(const TQuillanPtr& Source, std::string_view Value) {
    TXMLUnicode request;
    request.CreateElement("datarequest", "");
    request.AddAttrib("t", std::string_view("#set"));
    request.AddAttrib("st", std::string_view("game"));
    request.AddAttrib("c", std::string_view("home"));
    request.AddAttrib("r", std::string_view("1"));
    request.AddAttrib("v", Value);
    std::string data;
    Source->Quill()->GetDataFromXML(&request, data);
  }

  std::string Folder;
  TQuillanServerPreferences Prefs;
  // Declaration order matters: Server is built on Prefs, and Configuration on both. Members are
  // destroyed in reverse, so neither outlives what it was built on.
  TQuillServer Server{Prefs};
  std::unique_ptr<TConfigurationFile> Configuration;
};

TEST_F(ConfigurationAndBatch, LoadingAFileThatDoesNotReadWhollyChangesNothing) {
  const std::string before = ReadAll(Configuration->FileName());
  ASSERT_FALSE(before.empty());
  // Four ways for a load to fail: XML that breaks off, bytes that are not XML, well-formed XML
  // with another root, and no file. The first keeps 60 characters, which end inside the quill
  // start tag, right after its name attribute's name.
  const std::pair<const char*, std::string> cases[] = {
      {"cut.qsc", Config("", Entry("Other", "")).substr(0, 60)},
      {"junk.qsc", "\x01\x02\x03 nothing"},
      {"foreign.qsc", "<other><thing/></other>"},
      {"missing.qsc", ""},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    // The missing file is not written, so the load meets a path that does not exist.
    if (std::string(name) != "missing.qsc") Write(name, text);
    EXPECT_FALSE(Configuration->LoadSavedConfiguration(Folder + name));
    EXPECT_EQ(Names(), std::vector<std::string>{"Scores"});
    // LogData came from start.qsc, so a load that reset the preferences before checking the file
    // would show here.
    EXPECT_TRUE(Prefs.LogData);
    EXPECT_EQ(ReadAll(Configuration->FileName()), before);
  }
}

TEST_F(ConfigurationAndBatch, ASingleSourceFileReplacesSourcesAndResetsSwitches) {
  // Set so that the end of the test can tell the two kinds of preference apart: a file without
  // preferences turns LogData off but leaves the port at 7001.
  Prefs.PortNum = 7001;
  ASSERT_TRUE(Configuration->WriteSourceConfiguration(Folder + "one.qsc", Server.Factories().ByName("Scores")));
  TXMLUnicode one;
  one.LoadFromFile(Folder + "one.qsc");
  ASSERT_NE(one.Root(), nullptr);
  EXPECT_EQ(one.Root()->Name(), "voquillanserver");
  EXPECT_EQ(one.Root()->ByName("preferences"), nullptr);

  bool restarted = false;
  Configuration->OnPreferencesLoaded = [&] { restarted = true; };
  // Appending keeps the source already there, so the second Scores needs a name of its own and
  // becomes Scores1. The load that follows replaces both and the plain name is free again.
  ASSERT_TRUE(Configuration->AppendConfiguration(Folder + "one.qsc"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Scores", "Scores1"}));
  ASSERT_TRUE(Configuration->LoadSavedConfiguration(Folder + "one.qsc"));
  EXPECT_EQ(Names(), std::vector<std::string>{"Scores"});
  EXPECT_TRUE(restarted);
  EXPECT_FALSE(Prefs.LogData);
  EXPECT_EQ(Prefs.PortNum, 7001);
  // The data folder's file was written with the loaded sources.
  TXMLUnicode saved;
  saved.LoadFromFile(Configuration->FileName());
  ASSERT_NE(saved.Root(), nullptr);
  EXPECT_EQ(saved.Root()->Find("quills", true)->Count(), 1);
}

TEST_F(ConfigurationAndBatch, LoadingAConfigurationForgetsTheUnknownEntriesOfTheOneBefore) {
  // No loaded factory is expected to answer to this factoryuid, so the entry makes no source; it
  // is only carried along into the saved file.
  const std::string foreign =
      "<quill factoryuid=\"1\" name=\"Elsewhere\" enabled=\"1\"><settings><x>1</x></settings></quill>";
  Write("with-foreign.qsc", Config("", Entry("Scores", "") + foreign));
  Write("plain.qsc", Config("", Entry("Scores", "")));
  // Reads the file anew on each call, because every successful load writes it again.
  const auto savedHasForeign = [&] { return ReadAll(Configuration->FileName()).find("Elsewhere") != std::string::npos; };

  ASSERT_TRUE(Configuration->LoadSavedConfiguration(Folder + "with-foreign.qsc"));
  EXPECT_TRUE(savedHasForeign());
  ASSERT_TRUE(Configuration->LoadSavedConfiguration(Folder + "plain.qsc"));
  EXPECT_FALSE(savedHasForeign());
}

TEST_F(ConfigurationAndBatch, BatchFieldsMatchIgnoringCaseAndFollowARename) {
  Prefs.BatchProcessing = true;
  // Port 0 lets the system pick a free one, which is why the test asks Port() for the real number
  // after the start.
  Prefs.BatchPortNum = 0;
  TQSBatchField* field = Prefs.BatchList.Add(0);
  // Spelled unlike the source's own name, Scores, so the first value read already depends on
  // matching without regard to case.
  field->FQuillanName = "SCORES";
  field->FTable = "game";
  field->FColumn = "home";
  field->FRow = "1";
  TBatchOutput batch(Server, Prefs);
  ASSERT_TRUE(batch.StartBatch());
  EXPECT_NE(batch.Port(), 0);
  // FieldValue counts from 1 and GetItem from 0: both calls in this test mean the one field added
  // above.
  EXPECT_EQ(batch.FieldValue(1), "21");

  const TQuillanPtr source = Server.Factories().ByName("Scores");
  SetCell(source, "30");
  EXPECT_EQ(batch.FieldValue(1), "30");

  source->SetName("Renamed");
  // The rename is written into the preferences themselves, with the new name's own spelling in
  // place of SCORES. The value change after it shows that the field still follows the source.
  EXPECT_EQ(Prefs.BatchList.GetItem(0)->FQuillanName, "Renamed");
  SetCell(source, "31");
  EXPECT_EQ(batch.FieldValue(1), "31");
  EXPECT_NE(batch.BuildMessage().find("value=\"31\""), std::string::npos);
  batch.StopBatch();
  EXPECT_EQ(batch.Port(), 0);
}

// ASCII passes unchanged. C3 A9 is U+00E9 and takes one escape. F0 9F 8F 80 is U+1F3C0, beyond 16
// bits, so it becomes a surrogate pair: less 0x10000 it is 0xF3C0, whose upper bits give d83c and
// whose lower ten give dfc0. The byte FF cannot occur in UTF-8 and turns into U+FFFD.
TEST(BatchJSON, NonAsciiBecomesEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"{\"a\":\"plain\"}", "{\"a\":\"plain\"}"},
      {"\"caf\xC3\xA9\"", "\"caf\\u00e9\""},
      {"\"\xF0\x9F\x8F\x80\"", "\"\\ud83c\\udfc0\""},
      {"\"bad \xFF byte\"", "\"bad \\ufffd byte\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(EscapeJSONNonAscii(in), out);
}

}  // namespace
