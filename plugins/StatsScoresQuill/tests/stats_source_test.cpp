// The source object: settings, requests, life, and the plug-in library's factory.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "contract/source_storage.h"
#include "contract/xml_i.h"
#include "platform/registry.h"
#include "plugins/FileSourceKit/tests/plugin_library.h"
#include "plugins/FileSourceKit/tests/source_fixture.h"
#include "plugins/StatsScoresQuill/setting_key.h"
#include "plugins/StatsScoresQuill/stats_source.h"
#include "plugins/StatsScoresQuill/tests/stats_test_support.h"

namespace quillan::plugins::stats {
namespace {

using namespace testing;
using plugins::testing::CaptureXML;
using plugins::testing::LoadSettings;
using plugins::testing::TSourceFixture;

// The key text of stored passwords, set in a private registry the way a site would.
class TKeyTextSetting {
 public:
  // The variable is set before the registry is opened, so that the key is written below the
  // temporary folder and not into the user's own settings. It holds for the whole process and is
  // not restored, so an object of this class must exist before a source has to read the key.
  TKeyTextSetting() {
    setenv("XDG_CONFIG_HOME", FConfig.File("").c_str(), 1);
    platform::TRegistry reg;
    reg.OpenKey("\\SOFTWARE\\Kalvoro\\Quillan", true);
    reg.WriteString("StatsScoresKey", "site key");
  }
  // Must use the same key text that the constructor stored; otherwise the source could not decrypt
  // the result.
  std::string Encrypt(const std::string& Text) { return EncryptSetting(Text, "site key"); }

 private:
  // As a member it is created before the constructor body runs, so the folder is already there
  // when its path goes into the environment.
  TTempFolder FConfig;
};

// Returns the settings as the source itself would store them, without a document type, so tests
// can compare the text exactly.
std::string SavedSettings(TStatsSource& Source) {
  TXMLUnicode doc;
  doc.CreateElement("settings");
  contract::TXMLi xml(&doc);
  Source.SaveToXML(&xml);
  doc.SetWriteDocType(false);
  std::string text;
  doc.SaveToString(text, false);
  return text;
}

TEST(StatsSource, SettingsRoundTripWithoutThePasswordInClear) {
  TKeyTextSetting key;
  TTempFolder data;
  TSourceFixture<TStatsSource> f;
  // An ftp address does not count as a configured URL, so the settings are taken over but the
  // engine is not started. The round trip can then be checked without a cycle running beside it.
  LoadSettings(*f.Source, SettingsOf({{"URL", "ftp://nowhere/"},
                                         {"username", "me"},
                                         {"localdata", data.File("feed")},
                                         {"pastdays", "2"},
                                         {"futuredays", "3"},
                                         {"dateformat", "d/m/yy"},
                                         {"timeformat", "hh:nn"},
                                         {"tz", "Europe/Berlin"}}));
  EXPECT_TRUE(f.Wrapper.HasLog("URL not configured.", false));
  EXPECT_FALSE(f.Source->Stats().Initialized());
  EXPECT_TRUE(fs::is_directory(data.File("feed")));
  // The source adds the final slash, and the saved settings contain the folder in that form.
  EXPECT_EQ(f.Source->Settings().LocalDataFolder, data.File("feed") + "/");

  const std::string first = SavedSettings(*f.Source);
  // Compared as a whole, so the names and order of the elements are checked too. An empty password
  // is written as an empty element.
  EXPECT_EQ(first,
            "<settings><URL>ftp://nowhere/</URL><username>me</username><password/><localdata>" + data.File("feed") +
                "/</localdata><pastdays>2</pastdays><futuredays>3</futuredays><dateformat>d/m/yy</dateformat>"
                "<timeformat>hh:nn</timeformat><tz>Europe/Berlin</tz></settings>");

  // A stored password is AES text that reads back.
  TSourceFixture<TStatsSource> h;
  {
    TXMLUnicode settings;
    settings.CreateElement("settings");
    // The settings carry the password in its encrypted form, as a stored configuration would;
    // LoadFromXML turns it back into clear text in memory.
    settings.WriteElement("password", std::string_view(key.Encrypt("s\xC3\xA9same")));
    // The source reads from the current element, so this goes back to the root after writing.
    settings.SetCurrentElement(settings.Root());
    contract::TXMLi xml(&settings);
    h.Source->LoadFromXML(&xml);
  }
  const std::string saved = SavedSettings(*h.Source);
  EXPECT_EQ(saved.find("s\xC3\xA9same"), std::string::npos);
  EXPECT_EQ(h.Source->Settings().Password, "s\xC3\xA9same");
  TXMLUnicode back;
  // The saved text goes into a third source, which proves that what was written can be decrypted
  // and does not merely differ from the password.
  back.LoadFromString(saved);
  back.SetCurrentElement(back.Root());
  contract::TXMLi xml(&back);
  TSourceFixture<TStatsSource> k;
  k.Source->LoadFromXML(&xml);
  EXPECT_EQ(k.Source->Settings().Password, "s\xC3\xA9same");
}

TEST(StatsSource, DefaultsOfANewAndOfAnOlderSource) {
  // No settings are loaded here, so these are the constructor's own defaults.
  TSourceFixture<TStatsSource> fresh;
  EXPECT_EQ(fresh.Source->Settings().Timezone, "US Eastern Standard Time");
  EXPECT_EQ(fresh.Source->GetName(), "Stats Perform Scores");
  EXPECT_EQ(fresh.Source->Settings().LocalDataFolder, contract::SourceDataFolder("STATS"));

  TSourceFixture<TStatsSource> older;
  // Settings that exist but have no tz element get America/Toronto and not the default of a new
  // source; keep the two apart when changing either. The other missing elements fall back to their
  // usual formats and folder.
  LoadSettings(*older.Source, SettingsOf({{"URL", ""}}));
  EXPECT_EQ(older.Source->Settings().Timezone, "America/Toronto");
  EXPECT_EQ(older.Source->Settings().DateFormat, "dd/mm/yyyy");
  EXPECT_EQ(older.Source->Settings().TimeFormat, "h:nn am/pm");
  EXPECT_EQ(older.Source->Settings().LocalDataFolder, contract::SourceDataFolder("STATS"));
  // The URL is empty, so nothing follows the prefix.
  EXPECT_EQ(older.Source->GetConfigDescription(), "Stats Perform: ");
}

TEST(StatsSource, ServesTheEngineOutputAndReportsChanges) {
  TKeyTextSetting key;
  TTempFolder data;
  TFakeService service;
  service.Put("NFL_SCHEDULE.xml", ScheduleFile("football-nfl-schedule", "1", "NFL", {{.Key = "g1", .Hour = 9}}));
  service.Put(kFileListName, FileList({{.Name = "NFL_SCHEDULE.xml"}}));
  TSourceFixture<TStatsSource> f;
  // Has to come before the settings, because loading them starts the engine. On the real clock the
  // game of 10 March 2026 would be outside the window on other days.
  f.Source->Stats().Now = TestNow;
  LoadSettings(*f.Source, SettingsOf({{"URL", service.URL()},
                                         {"username", "scores"},
                                         {"localdata", data.File("")},
                                         {"tz", "America/New_York"}}));
  f.Source->Configure();  // headless: counts as Cancel and restarts the engine
  EXPECT_TRUE(f.Wrapper.HasLog("Stopped..", false));
  EXPECT_TRUE(f.Source->Stats().Initialized());
  // The password is wrong (none): refused, logged.
  ASSERT_TRUE(f.Wrapper.WaitForChanges(1));
  // The cycle runs on the engine's own thread, so the log is polled, for at most 500 times 10 ms,
  // or about 5 seconds.
  for (int i = 0; i < 500 && !f.Wrapper.HasLog("HTTP Error: 401 - Unauthorized", true); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(f.Wrapper.HasLog("HTTP Error: 401 - Unauthorized", true));

  // Loading settings into a running source applies them and starts the engine again, now with a
  // password the service accepts.
  LoadSettings(*f.Source, SettingsOf({{"URL", service.URL()},
                                         {"username", "scores"},
                                         {"password", key.Encrypt("s\xC3\xA9same")},
                                         {"localdata", data.File("")},
                                         {"tz", "America/New_York"}}));
  EXPECT_TRUE(f.Wrapper.HasLog("Started..", false));
  std::string value;
  // Waits for the first game to reach the output, with the same limit of about 5 seconds.
  for (int i = 0; i < 500 && f.Value([] {
           contract::testing::TRequestShape r;
           r.Attributes = {{"c", "game"}, {"r", "id"}};
           return r;
         }()) != "g1"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Angle brackets around a whole name are dropped, so "<game>" reads like "game", while a number
  // in them is an index. %p% is replaced by the parameter p, which turns "%p%\\league" into
  // "game\\league". With a single game, index 2 wraps round to g1.
  struct Case {
    std::string Column, Row, Param;
    std::string Expected;
  } cases[] = {
      {"<game>", "id", "", "g1"},
      {"game", "<id>", "", "g1"},
      {"", "gameCount", "", "1"},
      {"%p%\\league", "alias", "game", "NFL"},
      {"game<2>", "id", "", "g1"},  // wraps round
      {"game", "none", "", "<none>"},
  };
  for (const auto& c : cases) {
    contract::testing::TRequestShape request;
    request.Attributes = {{"c", c.Column}, {"r", c.Row}};
    if (!c.Param.empty()) request.Params = {{"p", c.Param}};
    EXPECT_EQ(f.Value(request), c.Expected) << c.Column;
  }

  contract::TQuillanCaps caps;
  f.Source->GetCaps(caps);
  EXPECT_TRUE(caps.bHasRuntimeForm);
  EXPECT_FALSE(caps.bPrefetchData);
  contract::TResultArray cells(2);
  EXPECT_FALSE(f.Source->GetMultiDataFromXML(nullptr, cells));
  EXPECT_EQ(CaptureXML([&](contract::IXML* xml) { return f.Source->GetTables(xml); }),
            "<data><tables><table name=\"\"/></tables></data>");
  const std::string browse =
      CaptureXML([&](contract::IXML* xml) { return f.Source->GetBrowseData(nullptr, "", xml); });
  // Only the beginning is compared, since the rest of the output is covered by other tests.
  EXPECT_EQ(browse.rfind("<data><stats gameCount=\"1\"><game id=\"g1\"", 0), 0u) << browse;
  f.Source->ShowRuntime();  // headless: nothing

  // Stops the engine; the store must be on disk afterwards, ready for the next start.
  f.Source->BeforeShutdown();
  EXPECT_FALSE(f.Source->Stats().Initialized());
  EXPECT_TRUE(fs::exists(data.File("Data.xml")));
}

// "sc" and "gc" arrive on connection threads while the cycle runs, requests read and the
// runtime window rebuilds the output: the thread checker's run finds no race between them.
TEST(StatsSource, SettingsChangeWhileTheCycleRunsAndTheWindowBuildsOutput) {
  TKeyTextSetting key;
  TTempFolder data;
  TFakeService service;
  service.Put("NFL_SCHEDULE.xml", ScheduleFile("football-nfl-schedule", "1", "NFL", {{.Key = "g1", .Hour = 9}}));
  service.Put(kFileListName, FileList({{.Name = "NFL_SCHEDULE.xml"}}));
  TSourceFixture<TStatsSource> f;
  // This source runs on the real clock, so the window is opened to 100000 days each way, over 270
  // years, and the game stays inside whatever the date. Only the date format varies between calls,
  // which makes it visible which settings the output was built with.
  const auto settings = [&](const std::string& DateFormat) {
    return SettingsOf({{"URL", service.URL()}, {"username", "scores"}, {"password", key.Encrypt("s\xC3\xA9same")},
                       {"localdata", data.File("")}, {"tz", "UTC"}, {"pastdays", "100000"}, {"futuredays", "100000"},
                       {"dateformat", DateFormat}});
  };
  LoadSettings(*f.Source, settings("yyyy"));
  contract::testing::TRequestShape request;
  request.Attributes = {{"c", "game\\UTC"}, {"r", "formattedDate"}};
  for (int i = 0; i < 500 && f.Value(request) != "2026"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The threads start only after a first complete output exists, so they work on real data from
  // the beginning.
  ASSERT_EQ(f.Value(request), "2026");
  std::atomic<bool> done{false};
  std::vector<std::thread> others;
  others.emplace_back([&] {
    while (!done.load()) EXPECT_NE(SavedSettings(*f.Source).find("<URL>"), std::string::npos);
  });
  // Stands for the runtime window: it rebuilds the output and writes the store while the engine's
  // cycle does the same.
  others.emplace_back([&] {
    while (!done.load()) {
      f.Source->Stats().GenerateOutput();
      f.Source->Stats().Save();
    }
  });
  // Stands for client requests. The value is not checked, because it may be a year or a month
  // depending on the settings in force at that moment.
  others.emplace_back([&] {
    while (!done.load()) {
      f.Value(request);
      f.Source->GetConfigDescription();
    }
  });
  // Even rounds set "mm" and odd ones "yyyy". The last round is 19, so the source ends on "yyyy"
  // and the final value has to be 2026 again.
  for (int i = 0; i < 20; ++i) LoadSettings(*f.Source, settings(i % 2 == 0 ? "mm" : "yyyy"));
  done.store(true);
  // The threads use the source by reference, so they must end before it is destroyed; it also
  // leaves DateFormat free to be read directly below.
  for (auto& t : others) t.join();
  for (int i = 0; i < 500 && f.Value(request) != "2026"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(f.Value(request), "2026");
  EXPECT_EQ(f.Source->Stats().DateFormat, "yyyy");
}

TEST(StatsSource, NoWrapperCallAfterUnlinking) {
  TTempFolder data;
  TFakeService service;
  service.Put(kFileListName, FileList({}));
  service.Control(R"({"stall": ["FILE_LIST.xml"]})");
  // Declared after the folder and the service and therefore destroyed before them, so the source
  // is gone while both still exist.
  TSourceFixture<TStatsSource> f;
  LoadSettings(*f.Source, SettingsOf({{"URL", service.URL()}, {"localdata", data.File("")}}));
  for (int i = 0; i < 200 && service.CountRequests("/feed/FILE_LIST.xml") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(service.CountRequests("/feed/FILE_LIST.xml"), 1);  // a cycle is in a stalled transfer
  f.Source->UnlinkWrapper();  // aborts it and waits for the cycle
  // Counted only after the unlink has returned: calls made before that are allowed, later ones are
  // not.
  const std::size_t changes = f.Wrapper.ChangeCount();
  const std::size_t lines = f.Wrapper.Log().size();
  // Lifts the stall, so that a transfer still alive by mistake could finish and show itself in the
  // counts.
  service.Control("{}");
  f.Source->Stats().FlushData();  // would report a change through a linked wrapper
  // Gives a late call from another thread time to arrive; without the pause the comparison could
  // pass too early.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(f.Wrapper.ChangeCount(), changes);
  EXPECT_EQ(f.Wrapper.Log().size(), lines);
}

TEST(StatsSource, PluginLibraryMakesTheSourceType) {
  std::string error;
  auto factory = plugins::testing::LoadPluginFactory("StatsScoresQuill", error);
  // Without a factory the calls below would have no object, so the test stops here and prints the
  // loader's error.
  ASSERT_TRUE(factory) << error;
  EXPECT_EQ(factory->GetUID(), 0x31415453u);
  EXPECT_EQ(factory->GetName(), "Stats Perform Quillan Source");
  EXPECT_EQ(factory->GetDescription(), "Provides access to Stats Perform Out of Town Scores.");
  // Declared after the factory, so the source is released first.
  contract::TInterfacePtr<contract::IQuillan> source;
  ASSERT_TRUE(factory->CreateQuillan(source));
  // The same name as that of a source built directly, which shows that the library creates this
  // source type.
  EXPECT_EQ(source->GetName(), "Stats Perform Scores");
  EXPECT_EQ(source->GetRepresentMode(), contract::rmTree);
}

}  // namespace
}  // namespace quillan::plugins::stats
