// The source layer: settings with the stored key, value requests, browse, configure.
#include <gtest/gtest.h>

#include "plugins/NBAQuill/nba_source.h"
#include "plugins/NBAQuill/tests/nba_test_support.h"

namespace quillan::plugins::nba {
namespace {

using namespace testing;
using plugins::testing::CaptureXML;
using plugins::testing::LoadSettings;
using plugins::testing::Request;

// The tests drive a TNBASource without a server: Spec turns name and value pairs into settings,
// LoadSettings hands them to the source, and requests or saved XML show the result. Saved collects
// what the source writes, so its text can be loaded into a second source. All settings name a
// localdata folder inside a temporary folder, which keeps the files a source writes out of the
// user's own data.
plugins::testing::TSettingsSpec Spec(std::vector<std::pair<std::string, std::string>> Elements) {
  plugins::testing::TSettingsSpec s;
  s.Elements = std::move(Elements);
  return s;
}

// The lambda answers true by itself because the save's outcome is not looked at; the tests judge
// the text instead.
std::string Saved(TNBASource& Source) {
  return CaptureXML([&](contract::IXML* xml) {
    Source.SaveToXML(xml);
    return true;
  });
}

TEST(NBASource, KeyIsStoredEncryptedAndReadBack) {
  TTempFolder folder;
  const std::string data = folder.File("d") + "/";
  auto source = contract::TInterfacePtr<TNBASource>(new TNBASource());
  LoadSettings(*source, Spec({{"URL", ""}, {"apikey", "plain-key"}, {"localdata", data}}));
  EXPECT_EQ(source->Settings().APIKey, "plain-key");  // no flag: read as it stands
  const std::string text = Saved(*source);
  EXPECT_EQ(text.find("plain-key"), std::string::npos) << text;
  EXPECT_NE(text.find("<apikeyencrypted>1</apikeyencrypted>"), std::string::npos);
  // Neither port was among the settings, so these are the source's own values being saved.
  EXPECT_NE(text.find("<restport>10000</restport>"), std::string::npos);
  EXPECT_NE(text.find("<streamport>10001</streamport>"), std::string::npos);

  // 8 is the length of "<apikey>". The closing bracket in the search text keeps it from matching
  // "<apikeyencrypted>".
  const auto start = text.find("<apikey>") + 8;
  const std::string stored = text.substr(start, text.find("</apikey>") - start);
  auto again = contract::TInterfacePtr<TNBASource>(new TNBASource());
  // A second source has never seen the plain key, so it can only get it from the stored text, and
  // the flag tells it to decrypt.
  LoadSettings(*again, Spec({{"apikey", stored}, {"apikeyencrypted", "1"}, {"localdata", data}}));
  EXPECT_EQ(again->Settings().APIKey, "plain-key");
}

TEST(NBASource, EmptySettingsAndCaps) {
  auto source = contract::TInterfacePtr<TNBASource>(new TNBASource());
  TTempFolder folder;
  LoadSettings(*source, Spec({{"localdata", folder.File("x")}}));
  const TNBASettings s = source->Settings();
  EXPECT_EQ(s.Host, "");
  // The folder was given without a slash at the end; the source adds it, so file names can be
  // appended directly.
  EXPECT_EQ(s.LocalDataFolder, folder.File("x") + "/");
  EXPECT_TRUE(fs::exists(folder.File("x/Internal")));
  EXPECT_FALSE(s.SaveMessages);
  EXPECT_EQ(source->GetConfigDescription(), "Live Stream Connection not started.");
  EXPECT_EQ(source->GetName(), "NBA Stats");
  contract::TQuillanCaps caps;
  source->GetCaps(caps);
  EXPECT_TRUE(caps.bHasRuntimeForm);
  EXPECT_FALSE(caps.bPrefetchData);
  // The default path depends on the machine, so only its last four characters are compared.
  EXPECT_EQ(DefaultNBADataFolder().substr(DefaultNBADataFolder().size() - 4), "NBA/");
}

TEST(NBASource, ValuesAndBrowse) {
  TTempFolder folder;
  auto source = contract::TInterfacePtr<TNBASource>(new TNBASource());
  LoadSettings(*source, Spec({{"localdata", folder.File("d")}}));
  // The message goes straight into the connection, which gives the source a table without any
  // stream.
  ASSERT_TRUE(source->Connection().ParseStreamingAPIMsg(
      R"({"type":"gameinformation","gameId":"g1","arena":{"name":"Garden"},"teams":[{"id":"a"},{"id":"b"}]})"));
  struct TCase {
    std::vector<std::pair<std::string, std::string>> Attributes;
    bool Found;
    std::string Value;
  };
  // Indexes count from 1: of the two teams, teams<2> is "b", and teams<3> comes round to "a". An
  // existing column with an empty row is found with an empty value, which differs from a missing
  // column or row.
  const std::vector<TCase> cases = {
      {{{"t", "gameinformation"}, {"c", "<arena>"}, {"r", "name"}}, true, "Garden"},
      {{{"t", "gameinformation"}, {"c", "teams<2>"}, {"r", "id"}}, true, "b"},
      {{{"t", "gameinformation"}, {"c", "teams<3>"}, {"r", "id"}}, true, "a"},  // index wrapping
      {{{"t", "gameinformation"}, {"c", ""}, {"r", "gameId"}}, true, "g1"},
      {{{"t", "gameinformation"}, {"c", ""}, {"r", ""}}, true, ""},
      {{{"t", "GameInformation"}, {"c", ""}, {"r", "gameId"}}, false, ""},
      {{{"t", "gameinformation"}, {"c", "nothing"}, {"r", ""}}, false, ""},
      {{{"t", "gameinformation"}, {"c", "arena"}, {"r", "missing"}}, false, ""},
  };
  for (const auto& c : cases) {
    // The old text must be gone after the request, also when nothing was found.
    std::string value = "old";
    EXPECT_EQ(Request(*source, {c.Attributes, {}, {}}, value), c.Found) << c.Attributes[1].second;
    EXPECT_EQ(value, c.Value);
  }
  bool ok = false;
  // Browsing accepts the table name in capitals, whereas the value request above does not find
  // "GameInformation".
  const std::string browse =
      CaptureXML([&](contract::IXML* xml) { return source->GetBrowseData(nullptr, "GAMEINFORMATION", xml); }, &ok);
  EXPECT_TRUE(ok);
  EXPECT_NE(browse.find("<arena name=\"Garden\""), std::string::npos) << browse;
  const std::string tables = CaptureXML([&](contract::IXML* xml) { return source->GetTables(xml); });
  EXPECT_NE(tables.find("<table name=\"gameinformation\"/>"), std::string::npos) << tables;
}

TEST(NBASource, ConfigureCancelledOrFailingStillRestarts) {
  TTempFolder folder;
  int calls = 0;
  // The callback stands in for the dialog and changes the settings it is given. The first call
  // returns false as if cancelled, the second throws.
  auto source = contract::TInterfacePtr<TNBASource>(new TNBASource([&](TNBASettings& s) {
    ++calls;
    s.Host = "changed";
    if (calls == 2) throw std::runtime_error("dialog failed");
    return false;
  }));
  LoadSettings(*source, Spec({{"URL", "h"}, {"localdata", folder.File("d")}}));
  EXPECT_FALSE(source->Configure());
  EXPECT_FALSE(source->Configure());
  EXPECT_EQ(calls, 2);
  // Neither the cancelled nor the failed dialog may leave its edit behind, so the host is still
  // the loaded "h".
  EXPECT_EQ(source->Settings().Host, "h");
}

}  // namespace
}  // namespace quillan::plugins::nba
