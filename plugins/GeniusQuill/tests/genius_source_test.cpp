// The live-stream source: settings, lookups (table names by case, indexes wrapped, "<3>"),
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
  EXPECT_EQ(get("leagues", "league", "name"), "Test League");

  source->Connection().SetConnectionEnabled(true);
  for (int i = 0; i < 250 && service.Streams() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(service.Last(), "se,ac,mi,te,box,pbp|secret");
  const std::size_t before = wrapper.Changes().size();
  service.Feed("{\"type\":\"box\",\"list\":[{\"v\":\"a\"},{\"v\":\"b\"},{\"v\":\"c\"}]}\n");
  ASSERT_TRUE(wrapper.WaitForChanges(before + 1));
  EXPECT_EQ(wrapper.Changes().back(), "");
  EXPECT_EQ(get("box", "list<4>", "v"), "a");  // always wrapped
  EXPECT_EQ(get("box", "<list<2>>", "v"), "b");  // the brackets dropped
  EXPECT_EQ(get("BOX", "", "type"), "<none>");  // by case
  EXPECT_EQ(get("box", "", "type"), "box");

  contract::TXMLi browse;
  EXPECT_TRUE(source->GetBrowseData(nullptr, "BOX", &browse));

  foundation::TXMLUnicode saved;
  contract::TXMLi out(&saved);
  out.CreateElement("settings");
  source->SaveToXML(&out);
  out.CloseElement();
  std::string text;
  saved.SaveToString(text, false);
  EXPECT_NE(text.find("<matchid>77</matchid>"), std::string::npos) << text;

  source->UnlinkWrapper();
}

}  // namespace
}  // namespace quillan::plugins::genius
