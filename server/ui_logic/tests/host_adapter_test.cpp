/*
 * Drives the host adapter against a real server object and the test plug-in, with the
 * configuration kept in a temporary folder. A single source goes through its whole life: added,
 * renamed, browsed, disabled, enabled, saved, deleted and read back from a file. Each step relies
 * on the state the previous one left, so the order of the commands matters.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "contract/tests/test_quill/test_quill.h"
#include "server/core/configuration_file.h"
#include "server/core/quill_server.h"
#include "server/ui_logic/host_adapter.h"

using namespace quillan;
using namespace quillan::server;
using namespace quillan::server::ui;
namespace fs = std::filesystem;

namespace {

class HostAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name into this buffer, so it has to be a writable array and not
    // a string literal.
    char tmpl[] = "/tmp/quillan-host-XXXXXX";
    FDir = std::string(mkdtemp(tmpl)) + "/";
    Server.Factories().EnumFactories(std::string(QUILLAN_BIN_DIR) + "/quillans/");
    ASSERT_NE(Server.Factories().FactoryByName(testquill::kTestQuillName), nullptr);
  }
  void TearDown() override {
    // With an error code remove_all reports failure without throwing, so a failed cleanup does not
    // fail the test.
    std::error_code ec;
    fs::remove_all(FDir, ec);
  }
  // The position depends on the order in which the plug-ins were enumerated, so it is looked up by
  // name.
  int TestQuillIndex() {
    for (int i = 0; i < Server.Factories().Count(); ++i)
      if (Server.Factories().GetItem(i)->Name() == testquill::kTestQuillName) return i;
    return -1;
  }

  std::string FDir;
  // Has to stay above Server, which is constructed from it; members are initialised in declaration
  // order.
  TQuillanServerPreferences Prefs;
  TQuillServer Server{Prefs};
};

}  // namespace

TEST_F(HostAdapterTest, CommandsReachTheHostByName) {
  TConfigurationFile config(Server, Prefs, FDir);
  TQuillanHostAdapter host(Server.Factories(), config);
  const std::string name = host.AddSource(TestQuillIndex());
  ASSERT_EQ(name, "Quillan1");
  auto sources = host.Sources();
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].Index, 1);
  EXPECT_EQ(sources[0].TypeName, "TestQuill");
  EXPECT_TRUE(sources[0].Enabled);
  EXPECT_EQ(host.AddSource(99), "");

  // The old name is found ignoring case: the source was added as "Quillan1".
  EXPECT_TRUE(host.RenameSource("quillan1", "Scores"));
  EXPECT_TRUE(host.SetDescription("Scores", "home and away"));
  sources = host.Sources();
  EXPECT_EQ(sources[0].Name, "Scores");
  EXPECT_EQ(sources[0].Description, "home and away");

  foundation::TXMLUnicode doc;
  EXPECT_TRUE(host.BrowseDocument("Scores", "", doc));
  EXPECT_EQ(doc.Root()->Attrib("quill").AsString(), "Scores");

  // A disabled source stays in the list but has no object to ask, so its tables, browse document
  // and setup dialog are all refused until it is enabled again.
  EXPECT_TRUE(host.SetSourceEnabled("Scores", false));
  sources = host.Sources();
  EXPECT_FALSE(sources[0].Enabled);
  EXPECT_EQ(sources[0].ConfigDescription, "");
  EXPECT_TRUE(host.GetTables("Scores").empty());
  EXPECT_FALSE(host.BrowseDocument("Scores", "", doc));
  EXPECT_FALSE(host.ConfigureSource("Scores"));
  EXPECT_TRUE(host.SetSourceEnabled("Scores", true));
  EXPECT_TRUE(host.Sources()[0].Enabled);

  host.SaveConfiguration();
  EXPECT_TRUE(fs::exists(FDir + "quillans.dat"));
  // Written while the source still exists, because the end of the test restores the deleted source
  // from this file.
  EXPECT_TRUE(host.WriteConfiguration(FDir + "one.qsc", "Scores"));
  EXPECT_FALSE(host.WriteConfiguration(FDir + "none.qsc", "Missing"));

  EXPECT_TRUE(host.DeleteSource("Scores"));
  EXPECT_FALSE(host.DeleteSource("Scores"));
  EXPECT_TRUE(host.Sources().empty());
  EXPECT_FALSE(host.BrowseDocument("Scores", "", doc));

  // The single-source file brings the source back.
  EXPECT_TRUE(host.ReadConfiguration(FDir + "one.qsc", true));
  ASSERT_EQ(host.Sources().size(), 1u);
  EXPECT_EQ(host.Sources()[0].Name, "Scores");
}
