// The live-stream source: settings and their defaults, lookups (table names by case, indexes wrapped, "<3>"),
// browse ignoring case, change reports outside the lock, and the stream end to end from the
// fake service.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "contract/tests/request_document.h"
#include "contract/xml_i.h"
#include "plugins/FileSourceKit/tests/recording_wrapper.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"
#include "plugins/GeniusQuill/genius_source.h"
#include "plugins/GeniusQuill/tests/fake_genius_service.h"

namespace quillan::plugins::genius {
namespace {

// Runs one source through its life: settings loaded, a lookup while the stream is off, the stream
// enabled, one message fed, then lookups on the stored message and a save.
TEST(GeniusSource, StreamValuesLookupsAndSettings) {
  testing::TFakeGenius service;
  ASSERT_GT(service.Port(), 0);
  plugins::testing::TRecordingWrapper wrapper;
  contract::TInterfacePtr<TGeniusSource> source{new TGeniusSource()};
  source->Init(&wrapper);
  plugins::testing::TSettingsSpec spec;
  spec.Elements = {{"URL", service.Base() + "/v2"}, {"RESTURL", service.Base() + "/v1"}, {"apikey", "secret"},
                   {"matchid", "77"}};
  plugins::testing::LoadSettings(*source, spec);
  EXPECT_EQ(source->GetConfigDescription(), "Genius live stream not started.");  // never by itself

  const auto get = [&](const std::string& T, const std::string& C, const std::string& R) {
    contract::testing::TRequestShape shape;
    shape.Attributes = {{"t", T}, {"c", C}, {"r", R}};
    std::string value;
    return plugins::testing::Request(*source, shape, value) ? value : "<none>";
  };
  // Asked before the connection is enabled, so this answer does not depend on the stream.
  EXPECT_EQ(get("leagues", "league", "name"), "Test League");

  source->Connection().SetConnectionEnabled(true);
  // Polls at most 250 times with 20 ms between, about five seconds; if no stream opens by then,
  // the next check fails instead of the test hanging.
  for (int i = 0; i < 250 && service.Streams() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The settings above name no message types, so the default list is expected, followed by their
  // key.
  EXPECT_EQ(service.Last(), "se,ac,mi,te,box,pbp|secret");
  // Counted before the feed, so a change reported while connecting cannot pass for the one this
  // message causes.
  const std::size_t before = wrapper.Changes().size();
  service.Feed("{\"type\":\"box\",\"list\":[{\"v\":\"a\"},{\"v\":\"b\"},{\"v\":\"c\"}]}\n");
  ASSERT_TRUE(wrapper.WaitForChanges(before + 1));
  EXPECT_EQ(wrapper.Changes().back(), "");
  // Indexes count from 1: the list has three entries, so 4 wraps round to entry 1, "a", while 2
  // below is "b".
  EXPECT_EQ(get("box", "list<4>", "v"), "a");  // always wrapped
  EXPECT_EQ(get("box", "<list<2>>", "v"), "b");  // the brackets dropped
  EXPECT_EQ(get("BOX", "", "type"), "<none>");  // by case
  EXPECT_EQ(get("box", "", "type"), "box");

  contract::TXMLi browse;
  EXPECT_TRUE(source->GetBrowseData(nullptr, "BOX", &browse));

  foundation::TXMLUnicode saved;
  contract::TXMLi out(&saved);
  // SaveToXML writes its elements into the one that is open, so the test opens and closes the
  // settings element around it.
  out.CreateElement("settings");
  source->SaveToXML(&out);
  out.CloseElement();
  std::string text;
  saved.SaveToString(text, false);
  EXPECT_NE(text.find("<matchid>77</matchid>"), std::string::npos) << text;

  source->UnlinkWrapper();
}

// The texts are read with their defaults: a missing or blank element gives the default, a
// text with blanks around it is kept as it stands.
TEST(GeniusSource, BlankSettingTextsReadAsTheirDefaults) {
  // One settings document and the texts expected from it; Name only labels a failure.
  struct TCase {
    const char* Name;
    const char* Settings;
    std::string StreamURL, RestURL, MessageTypes, APIKey;
  };
  const std::string stream = QUILLAN_GENIUS_STREAM_URL, rest = QUILLAN_GENIUS_REST_URL;
  const TCase cases[] = {
      {"missing", "<settings/>", stream, rest, kDefaultMessageTypes, ""},
      {"empty", "<settings><URL/><RESTURL></RESTURL><messagetypes/><apikey/></settings>", stream, rest,
       kDefaultMessageTypes, ""},
      {"blank", "<settings><URL> </URL><RESTURL>\t</RESTURL><messagetypes>  </messagetypes></settings>", stream, rest,
       kDefaultMessageTypes, ""},
      {"set", "<settings><URL>http://a/v2</URL><RESTURL>http://b/v1</RESTURL><messagetypes>se</messagetypes>"
              "<apikey> k </apikey></settings>",
       "http://a/v2", "http://b/v1", "se", " k "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    foundation::TXMLUnicode doc;
    doc.LoadFromString(c.Settings);
    doc.SetRoot();
    contract::TXMLi xml(&doc);
    const TGeniusParams p = ReadGeniusParams(&xml);
    EXPECT_EQ(p.StreamURL, c.StreamURL);
    EXPECT_EQ(p.RestURL, c.RestURL);
    EXPECT_EQ(p.MessageTypes, c.MessageTypes);
    EXPECT_EQ(p.APIKey, c.APIKey);
    // None of the cases sets a logging option, so true is the default here.
    EXPECT_TRUE(p.LoggingEnabled);
  }
}

}  // namespace
}  // namespace quillan::plugins::genius
