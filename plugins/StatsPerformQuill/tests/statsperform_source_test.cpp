// The source against the fake signed API on loopback: static polling, on demand, table
// presets on an injected tick clock, settings and Configure, and what never reaches a
// log line or a saved file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "contract/tests/request_document.h"
#include "contract/tests/unknown_tables.h"
#include "contract/xml_i.h"
#include "platform/tick_clock.h"
#include "plugins/FileSourceKit/tests/recording_wrapper.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"
#include "plugins/StatsPerformQuill/statsperform_source.h"
#include "plugins/StatsPerformQuill/tests/stats_server.h"

namespace quillan::plugins::statsperform {
namespace {

using plugins::testing::TRecordingWrapper;
using plugins::testing::TSettingsSpec;
using namespace std::chrono_literals;
using Elements = std::vector<std::pair<std::string, std::string>>;
using Presets = std::vector<std::vector<std::pair<std::string, std::string>>>;
using TAnswer = testing::TStatsServer::TAnswer;

// The literal is split because a hex escape takes in as many hex digits as follow: without the
// break, the "c" of "cret" would become part of the escape. The two escaped bytes are one UTF-8
// character.
constexpr const char* kSecret = "s\xC3\xA9" "cret";

// Test harness that ties a source to a wrapper recording its log lines and changes. Wrapper is
// declared before Source and so is destroyed after it, which matters because the source is given a
// raw pointer to it.
struct TSource {
  TRecordingWrapper Wrapper;
  contract::TInterfacePtr<TStatsPerformQuill> Source;
  explicit TSource(platform::TTickClock& Clock = platform::TTickClock::Default(), TUtcClock Utc = SystemUtcClock())
      : Source(new TStatsPerformQuill(Clock, std::move(Utc))) {
    Source->Init(&Wrapper);
  }
  // The source is shut down and cut off from the wrapper in the destructor body, while both
  // members still exist.
  ~TSource() {
    Source->BeforeShutdown();
    Source->UnlinkWrapper();
  }
  // Adds the API key but no secret, so callers wrap their elements in Signed when requests must
  // pass the signature check. It may be called again on a live source to replace its settings.
  void Load(Elements E, Presets P = {}) {
    E.emplace_back("apikey", "KEY");
    plugins::testing::LoadSettings(*Source, TSettingsSpec{E, P});
  }
  std::string Value(const std::string& T, const std::string& C, const std::string& R,
                    std::vector<std::pair<std::string, std::string>> Params = {}) {
    std::string value;
    const bool found = plugins::testing::Request(*Source, {{{"t", T}, {"c", C}, {"r", R}}, Params, {}}, value);
    return found ? value : "<none>";
  }
  // Repeats the read up to 500 times with 10 ms between tries, then returns the last value, so
  // that a failing test shows it. The sleeps add up to 5 seconds at most, and a read that blocks
  // on a download comes on top.
  std::string WaitForValue(const std::string& T, const std::string& C, const std::string& R, const std::string& Want) {
    std::string v;
    for (int i = 0; i < 500; ++i) {
      v = Value(T, C, R);
      if (v == Want) break;
      std::this_thread::sleep_for(10ms);
    }
    return v;
  }
  // Compares the whole line, so a line that only contains Text does not count.
  bool HasLine(const std::string& Text) {
    for (const auto& line : Wrapper.Log())
      if (line.Text == Text) return true;
    return false;
  }
  // No line holds the key, the secret or a signature.
  void ExpectNoSecretsLogged() {
    for (const auto& line : Wrapper.Log()) {
      // A logged URL may show "sig=***", the masked form. A line with "sig=" and no such mask
      // fails.
      EXPECT_EQ(line.Text.find("sig=") != std::string::npos && line.Text.find("sig=***") == std::string::npos, false)
          << line.Text;
      EXPECT_EQ(line.Text.find("api_key=KEY"), std::string::npos) << line.Text;
      EXPECT_EQ(line.Text.find("SECRET"), std::string::npos) << line.Text;
    }
  }
};

// Settings elements with the secret stored as the source stores it.
Elements Signed(Elements E, const std::string& Secret = "SECRET") {
  // The same key is used here as in the source, which decrypts the element on load and signs with
  // the clear text.
  E.emplace_back("secret", EncryptSecret(Secret, StatsPerformCryptKey()));
  return E;
}

TEST(StatsPerformStatic, SignedFetchesFormatsAndFailures) {
  testing::TStatsServer api;
  ASSERT_GT(api.Port(), 0);
  ASSERT_TRUE(api.Set("/x", {200, "OK", "text/xml", "<g><t v=\"1\">one</t></g>"}));
  ASSERT_TRUE(api.Set("/j", {200, "OK", "application/json", "{\"g\":{\"t\":\"J\"}}"}));
  // This answer names no content type, so the source has to recognise the JSON from the body
  // itself.
  ASSERT_TRUE(api.Set("/n", {200, "OK", "", "{\"g\":{\"t\":\"N\"}}"}));
  // The body travels compressed and is announced as such, so "zipped" can be read only if it was
  // inflated before parsing.
  TAnswer gz(200, "OK", "text/xml", "<g><t>zipped</t></g>");
  gz.Gzip = true;
  gz.Headers = {"Content-Encoding: gzip"};
  ASSERT_TRUE(api.Set("/gz", gz));
  // Column is the path below the root element, and Row is an attribute name, or empty for the
  // element's text. In the first case t and v read v="1" from <g><t v="1">. In JSON a member is
  // read like an attribute, so g and t give "J".
  struct Case {
    std::string Path, Column, Row, Expected;
  } cases[] = {{"/x?a=1", "t", "v", "1"}, {"/j", "g", "t", "J"}, {"/n", "g", "t", "N"}, {"/gz", "t", "", "zipped"}};
  for (const auto& c : cases) {
    // A fresh source for each case keeps a document from an earlier case from answering the read.
    TSource s;
    s.Load(Signed({{"url", api.URL(c.Path)}, {"interval", "0"}}));
    EXPECT_EQ(s.WaitForValue("", c.Column, c.Row, c.Expected), c.Expected) << c.Path;
    EXPECT_TRUE(s.HasLine("Stats Perform API Quillan Started..."));
    s.ExpectNoSecretsLogged();
  }
  // The query already holding "?" got "&" before the signature.
  EXPECT_NE(api.Request("/x").find("a=1&api_key=KEY&sig="), std::string::npos) << api.Request("/x");
  // Interval 0: one fetch only.
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(api.Count("/j"), 1);

  // A service whose clock is far from ours refuses the signature.
  testing::TStatsServer skewed("KEY", "SECRET", 1000);
  ASSERT_GT(skewed.Port(), 0);
  ASSERT_TRUE(skewed.Set("/x", {200, "OK", "text/xml", "<g/>"}));
  TSource s;
  s.Load(Signed({{"url", skewed.URL("/x")}, {"interval", "0"}}));
  const std::string line = "HTTP Request returned status 403 - Forbidden. Invalid signature";
  // The fetch runs on the poll thread, so the log has to be awaited before the last error is
  // compared. Both carry the same text: status, reason and then the service's own detail.
  ASSERT_TRUE(s.Wrapper.WaitForLog(line));
  EXPECT_TRUE(s.Wrapper.HasLog(line, true));
  EXPECT_EQ(s.Source->GetLastError(), line);
  // The wrong secret likewise; a non-ASCII secret signs its UTF-8 bytes.
  testing::TStatsServer accented("KEY", kSecret);
  ASSERT_GT(accented.Port(), 0);
  ASSERT_TRUE(accented.Set("/x", {200, "OK", "text/xml", "<g><t>ok</t></g>"}));
  TSource good;
  good.Load(Signed({{"url", accented.URL("/x")}, {"interval", "0"}}, kSecret));
  EXPECT_EQ(good.WaitForValue("", "t", "", "ok"), "ok");
}

TEST(StatsPerformStatic, RepeatedPayloadPushesOnceAndBadStatusesKeepTheDocument) {
  testing::TStatsServer api;
  ASSERT_GT(api.Port(), 0);
  ASSERT_TRUE(api.Set("/x", {200, "OK", "text/xml", "<g><t>one</t></g>"}));
  TSource s;
  s.Load(Signed({{"url", api.URL("/x")}, {"interval", "500"}}));
  ASSERT_EQ(s.WaitForValue("", "t", "", "one"), "one");
  for (int i = 0; i < 300 && api.Count("/x") < 3; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GE(api.Count("/x"), 3);
  // Three or more downloads of the same body gave one change, so an unchanged payload is not
  // announced again.
  EXPECT_EQ(s.Wrapper.ChangeCount(), 1u);
  // 203 and 204 are success codes in HTTP, yet the source treats them as it does 404: the status
  // is logged and the body is not used. The services' answers hold no detail here, so the line
  // ends after ". ".
  for (const auto& [status, reason] : std::vector<std::pair<int, std::string>>{{203, "Partial"}, {204, "Empty"},
                                                                                {404, "Gone"}}) {
    ASSERT_TRUE(api.Set("/x", {status, reason, "text/xml", "<g><t>other</t></g>"}));
    EXPECT_TRUE(s.Wrapper.WaitForLog("HTTP Request returned status " + std::to_string(status) + " - " + reason + ". "));
    EXPECT_EQ(s.Value("", "t", ""), "one");
  }
  // A body that does not parse keeps the document but is reported as a change.
  const auto changes = s.Wrapper.ChangeCount();
  ASSERT_TRUE(api.Set("/x", {200, "OK", "text/xml", "<broken"}));
  EXPECT_TRUE(s.Wrapper.WaitForChanges(changes + 1));
  EXPECT_EQ(s.Value("", "t", ""), "one");
  s.ExpectNoSecretsLogged();
}

TEST(StatsPerformOnDemand, OneDownloadForSimultaneousRequestsTimeOutsAndExpiry) {
  testing::TStatsServer api;
  ASSERT_GT(api.Port(), 0);
  TAnswer slow(200, "OK", "text/xml", "<g><t v=\"9\">x</t></g>");
  // The delay keeps the first download running while the second request comes in, so the two have
  // to share it.
  slow.DelaySeconds = 0.4;
  ASSERT_TRUE(api.Set("/od/game", slow));
  TSource s;
  // The time-out of 8000 ms is far above the 400 ms delay, so neither request gives up. The cache
  // time-out of 800 ms is short enough for the test to outwait.
  s.Load(Signed({{"url", api.URL("/od/%table%")}, {"ondemand", "1"}, {"interval", "0"}, {"datatimeout", "8000"},
                 {"cachetimeout", "800"}}));
  // The async policy gives each request its own thread. A deferred one would run only inside
  // get(), and the two requests would never overlap.
  auto a = std::async(std::launch::async, [&] { return s.Value("game", "t", "v"); });
  auto b = std::async(std::launch::async, [&] { return s.Value("game", "t", "v"); });
  EXPECT_EQ(a.get(), "9");
  EXPECT_EQ(b.get(), "9");
  EXPECT_EQ(api.Count("/od/game"), 1);
  EXPECT_EQ(s.Value("game", "t", ""), "x");
  // The other cell of the same table comes from the cached document, so the count stays at 1.
  EXPECT_EQ(api.Count("/od/game"), 1);
  // Expired: fetched anew.
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(s.Value("game", "t", "v"), "9");
  EXPECT_EQ(api.Count("/od/game"), 2);
  // Batches are not read in this mode.
  auto batch = contract::testing::MakeRequest({{{"t", "game"}}, {}, {{"t", "v"}}});
  // The result array has one slot for the one cell in the batch.
  contract::TResultArray data(1);
  EXPECT_FALSE(s.Source->GetMultiDataFromXML(batch.get(), data));
  contract::TQuillanCaps caps{};
  s.Source->GetCaps(caps);
  // Offering prefetch tells the server that it may start the downloads of a batch ahead of the
  // reads. A static source does not offer it, as the settings test checks.
  EXPECT_TRUE(caps.bPrefetchData);

  // Past the data time-out: False and the line; then a hit without a download.
  TSource t;
  TAnswer slower(200, "OK", "text/xml", "<g><t>late</t></g>");
  // The answer takes 600 ms but a request waits only 100 ms, so the first read must fail while its
  // download is still under way.
  slower.DelaySeconds = 0.6;
  ASSERT_TRUE(api.Set("/od/late", slower));
  t.Load(Signed({{"url", api.URL("/od/%table%")}, {"ondemand", "1"}, {"interval", "0"}, {"datatimeout", "100"}}));
  EXPECT_EQ(t.Value("late", "t", ""), "<none>");
  EXPECT_TRUE(t.HasLine("GetDataFromXML: Wait for data timed out.."));
  // The request that timed out did not cancel its download, whose result still reaches the cache.
  // The key is made from the unsigned URL, so requests with different signatures share an entry.
  for (int i = 0; i < 300 && !t.Source->Cache().Contains(contract::MakeCacheKey(api.URL("/od/late"))); ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(t.WaitForValue("late", "t", "", "late"), "late");
  EXPECT_EQ(api.Count("/od/late"), 1);
  s.ExpectNoSecretsLogged();
  t.ExpectNoSecretsLogged();
}

// BuildURL needs no server or source, so the rules for placeholders and escaping are checked
// directly on a settings object.
TEST(StatsPerformOnDemand, URLBuilding) {
  TStatsPerformSettings s;
  s.DynamicURL = true;
  s.URL = "http://h/%TABLE%/%id%?lang=%lang%";
  s.TablePresets.push_back({"Scores", "sc/v1", 10, 0});
  s.URLMacros.Add("lang", "en");
  auto request = contract::testing::MakeRequest({{{"t", "x"}}, {{"id", "a/b&c"}}, {}});
  // The table name is matched to its preset without regard to case, as is %TABLE% in this mode.
  // The preset's value goes in as it is, so "sc/v1" keeps its slash, while the request parameter
  // "a/b&c" is escaped to "a%2Fb%26c".
  EXPECT_EQ(BuildURL(s, "scores", request.get(), nullptr), "http://h/sc/v1/a%2Fb%26c?lang=en");
  // A name without a preset is escaped, so its slashes cannot add path segments. With no request
  // there is no value for %id%, which stays in place, while the macro for lang is still filled in.
  EXPECT_EQ(BuildURL(s, "odd/../x", nullptr, nullptr), "http://h/odd%2F..%2Fx/%id%?lang=en");
  // Presets mode finds "%table%" in lower case only: otherwise the preset is the whole URL.
  s.DynamicURL = false;
  s.UseTables = true;
  EXPECT_EQ(BuildURL(s, "Scores", nullptr, nullptr), "sc/v1");
  s.URL = "http://h/%table%.json";
  EXPECT_EQ(BuildURL(s, "Scores", nullptr, nullptr), "http://h/sc/v1.json");
  s.UseTables = false;
  // With neither mode on there is no table to build for, and the result is empty.
  EXPECT_EQ(BuildURL(s, "Scores", nullptr, nullptr), "");
}

TEST(StatsPerformTablePresets, IntervalsOnAnInjectedTickAndConfigureKeepsPresets) {
  testing::TStatsServer api;
  ASSERT_GT(api.Port(), 0);
  ASSERT_TRUE(api.Set("/tp/fast", {200, "OK", "application/json", "{\"v\":\"F\"}"}));
  ASSERT_TRUE(api.Set("/tp/slow", {200, "OK", "text/xml", "<s v=\"S\"/>"}));
  // Due times are measured on this clock, which moves only on Advance, so the real time spent
  // waiting cannot trigger a download.
  platform::TFakeTickClock clock;
  TSource s(clock);
  // Preset intervals are given in seconds, so "1" falls due after 1000 ticks and "60" after 60000.
  // The url is empty because each val is already a full address.
  s.Load(Signed({{"url", ""}, {"usetables", "1"}, {"interval", "1000"}}),
         {{{"name", "fast"}, {"val", api.URL("/tp/fast")}, {"interval", "1"}},
          {{"name", "slow"}, {"val", api.URL("/tp/slow")}, {"interval", "60"}}});
  // Nothing read before the first download; nothing queued by the request.
  EXPECT_EQ(s.WaitForValue("fast", "", "v", "F"), "F");
  EXPECT_EQ(s.WaitForValue("slow", "", "v", "S"), "S");
  EXPECT_EQ(api.Count("/tp/slow"), 1);
  const int fast = api.Count("/tp/fast");
  // The tick has not moved since the load, so even the one-second preset has been downloaded only
  // once.
  EXPECT_EQ(fast, 1);
  clock.Advance(1000);
  for (int i = 0; i < 300 && api.Count("/tp/fast") < 2; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(api.Count("/tp/fast"), 2);
  EXPECT_EQ(api.Count("/tp/slow"), 1);
  // Together with the first step this makes 1000 + 59000 = 60000 ticks, exactly the interval of
  // the slow preset.
  clock.Advance(59000);
  for (int i = 0; i < 300 && api.Count("/tp/slow") < 2; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(api.Count("/tp/slow"), 2);

  // The batch read of this mode.
  auto batch = contract::testing::MakeRequest({{{"t", "slow"}}, {}, {{"", "v"}, {"", "none"}}});
  contract::TResultArray data(2);
  EXPECT_TRUE(s.Source->GetMultiDataFromXML(batch.get(), data));
  EXPECT_EQ(data[0], "S");
  EXPECT_EQ(data[1], "");

  // Downloads already queued by the last clock step have to end first, so that the third download
  // of the slow preset can come only from Configure.
  for (int i = 0; i < 300 && s.Source->Queue().Count() > 0; ++i) std::this_thread::sleep_for(10ms);
  // OK with an empty template keeps the presets (each is a whole URL), all due at once.
  s.Source->SetDialogRunner([](TStatsPerformSettings& Edited) {
    Edited.URL.clear();
    return true;
  });
  EXPECT_TRUE(s.Source->Configure());
  EXPECT_EQ(s.Source->Settings().TablePresets.size(), 2u);
  // The missing address is recorded as the last error even though Configure returns true, since
  // the presets can work without it.
  EXPECT_EQ(s.Source->GetLastError(), "No StatsPerform address set.");
  EXPECT_TRUE(s.HasLine("No StatsPerform address set."));
  // The clock stands still here, so a third download shows that applying the settings made the
  // presets due again.
  for (int i = 0; i < 300 && api.Count("/tp/slow") < 3; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(api.Count("/tp/slow"), 3);
  EXPECT_EQ(s.Value("fast", "", "v"), "F");
  s.ExpectNoSecretsLogged();
}

TEST(StatsPerformSettings, RoundTripDefaultsAndConfigureCancel) {
  // The load polls at once: a feed that answers, so the last error is the load's alone.
  testing::TStatsServer api("KEY", kSecret);
  ASSERT_GT(api.Port(), 0);
  ASSERT_TRUE(api.Set("/x", {200, "OK", "text/xml", "<g><t>ok</t></g>"}));
  const std::string url = api.URL("/x");
  TSource s;
  // The password is given in clear text and the preset without an interval, to show how missing
  // elements are filled in on load.
  s.Load(Signed({{"url", url}, {"authpassword", "cl\xC3\xA9" "ar"}, {"useauth", "1"}, {"interval", "0"}}, kSecret),
         {{{"name", "a"}, {"val", "v"}}});
  TStatsPerformSettings read = s.Source->Settings();
  EXPECT_EQ(read.Secret, kSecret);
  EXPECT_EQ(read.AuthPassword, "cl\xC3\xA9" "ar");  // no "authpasswordencrypted": clear text
  EXPECT_FALSE(read.WrapIndices);                   // "wrap" missing
  ASSERT_EQ(read.TablePresets.size(), 1u);
  // An interval left out becomes 10000, held in milliseconds.
  EXPECT_EQ(read.TablePresets[0].Interval, 10000);
  // Waiting for the first document makes sure that the fetch is over and has left no error of its
  // own.
  EXPECT_EQ(s.WaitForValue("", "t", "", "ok"), "ok");
  EXPECT_EQ(s.Source->GetLastError(), "");

  const std::string saved = plugins::testing::CaptureXML([&](contract::IXML* xml) {
    s.Source->SaveToXML(xml);
    return true;
  });
  // Neither the secret nor the password may appear in clear text in the saved XML, even though the
  // password was loaded that way.
  EXPECT_EQ(saved.find(kSecret), std::string::npos);
  EXPECT_EQ(saved.find("cl\xC3\xA9" "ar"), std::string::npos);
  foundation::TXMLUnicode doc;
  ASSERT_TRUE(doc.LoadFromBuffer(saved.data(), saved.size()));
  // Loading reads from the document's current element, so it is set to the root that holds the
  // saved settings.
  doc.SetCurrentElement(doc.Root());
  TSource back;
  contract::TXMLi xml(&doc);
  back.Source->LoadFromXML(&xml);
  const TStatsPerformSettings again = back.Source->Settings();
  EXPECT_EQ(again.Secret, kSecret);
  EXPECT_EQ(again.AuthPassword, read.AuthPassword);
  EXPECT_EQ(again.URL, read.URL);
  // Getting 10000 back shows that saving and loading convert the interval the same way, since a
  // one-sided conversion would scale it by 1000.
  EXPECT_EQ(again.TablePresets[0].Interval, 10000);

  // A new source wraps indices; an empty URL gives the load's text.
  EXPECT_TRUE(TStatsPerformSettings().WrapIndices);
  TSource empty;
  // Only the API key is loaded, so there is no URL. The text after a load ends in two dots,
  // whereas Configure reports the same condition with one.
  empty.Load({});
  EXPECT_EQ(empty.Source->GetLastError(), "No StatsPerform address set..");

  // Cancel changes nothing and polling goes on.
  contract::TQuillanCaps caps{};
  s.Source->GetCaps(caps);
  EXPECT_FALSE(caps.bPrefetchData);
  // Interval 0 stops further fetches, but the source still counts as polling.
  EXPECT_TRUE(s.Source->Polling());
  // The runner changes its settings and then returns false. The checks below show that it worked
  // on a copy, because neither the URL nor the preset list of the source has changed.
  s.Source->SetDialogRunner([](TStatsPerformSettings& Edited) {
    Edited.URL = "changed";
    Edited.TablePresets.clear();
    return false;
  });
  EXPECT_FALSE(s.Source->Configure());
  EXPECT_TRUE(s.Source->Polling());
  EXPECT_EQ(s.Source->Settings().URL, url);
  EXPECT_EQ(s.Source->Settings().TablePresets.size(), 1u);
}

TEST(StatsPerformSafety, SaveFolderNameAndSchemes) {
  testing::TStatsServer api;
  ASSERT_GT(api.Port(), 0);
  // The redirect points at a local file, which a client that followed it blindly would read and
  // serve as data.
  ASSERT_TRUE(api.Set("/f", {302, "Found", "", "", {"Location: file:///etc/hostname"}}));
  TSource s;
  s.Load(Signed({{"url", api.URL("/%table%")}, {"ondemand", "1"}, {"interval", "0"}, {"datatimeout", "3000"}}));
  // A redirect to a file is not followed; a request's table cannot make one either.
  EXPECT_EQ(s.Value("f", "", ""), "<none>");
  // The table name fills a placeholder in the path with its slashes escaped, so it cannot replace
  // the http scheme at the front of the template.
  EXPECT_EQ(s.Value("file:///etc/hostname", "", ""), "<none>");
  s.ExpectNoSecretsLogged();

  // Passes changes and log lines on to the recording wrapper and differs only in the name it
  // reports. It is not reference counted because it lives on the stack.
  struct TBadName final : contract::TNonRefCountedObject<contract::IQuillanWrapper> {
    TRecordingWrapper& Inner;
    explicit TBadName(TRecordingWrapper& W) : Inner(W) {}
    void DataChanged(std::string_view T) override { Inner.DataChanged(T); }
    void AddLogMessage(bool E, std::string_view M) override { Inner.AddLogMessage(E, M); }
    bool LockFactory() override { return true; }
    bool UnlockFactory() override { return true; }
    std::string GetSourceName() override { return "../x"; }
  };
  TSource named;
  TBadName bad(named.Wrapper);
  named.Source->Init(&bad);
  // Used as a folder name, "../x" would lead out of the data folder, so no save folder is given
  // and the refusal is logged as an error.
  EXPECT_EQ(named.Source->GetSaveFolder(), "");
  EXPECT_TRUE(named.Wrapper.HasLog("Response not saved: the source name \"../x\" is not a plain folder name.", true));
}

}  // namespace
}  // namespace quillan::plugins::statsperform

namespace quillan::plugins::statsperform {
namespace {

// Settings are replaced 20 times from this thread while another reads values and lists tables and
// the source downloads. The intermediate reads are not checked; the test needs the calls to return
// and the source to work at the end.
TEST(StatsPerformConcurrency, SettingsAppliedWhilePresetsRefreshAndClientsRead) {
  testing::TStatsServer api;
  ASSERT_GT(api.Port(), 0);
  ASSERT_TRUE(api.Set("/tp/a", {200, "OK", "text/xml", "<t n=\"A\"/>"}));
  TSource s;
  const Presets presets = {{{"name", "a"}, {"val", "a"}, {"interval", "0"}}};
  s.Load(Signed({{"url", api.URL("/tp/%table%")}, {"usetables", "1"}, {"interval", "1000"}}), presets);
  std::atomic<bool> stop{false};
  // The reader covers two paths into the shared settings and cache: a cell request and the table
  // listing.
  std::thread reader([&] {
    while (!stop.load()) {
      s.Value("a", "", "n");
      std::string text = plugins::testing::CaptureXML([&](contract::IXML* xml) {
        s.Source->GetTables(xml);
        return true;
      });
    }
  });
  for (int i = 0; i < 20; ++i) {
    s.Source->SetDialogRunner([&](TStatsPerformSettings& Edited) {
      // The URL switches between two forms, so the address of preset "a" differs from one round to
      // the next and old cache entries no longer match it.
      Edited.URL = api.URL(i % 2 ? "/tp/%table%" : "/tp/%table%?x=1");
      Edited.TablePresets.push_back({"b" + std::to_string(i), "a", 0, 0});
      return true;
    });
    // EXPECT lets the loop go on after a failure. Leaving the test early would destroy the reader
    // thread unjoined, which terminates the process.
    EXPECT_TRUE(s.Source->Configure());
    // Loading puts the single original preset back, so the list holds at most two entries however
    // many rounds run.
    s.Load(Signed({{"url", api.URL("/tp/%table%")}, {"usetables", "1"}, {"interval", "1000"}}), presets);
    std::this_thread::sleep_for(5ms);
  }
  // The flag must be set before the join, or the reader would never leave its loop.
  stop.store(true);
  reader.join();
  EXPECT_EQ(s.WaitForValue("a", "", "n", "A"), "A");
}

}  // namespace
}  // namespace quillan::plugins::statsperform

namespace quillan::plugins::statsperform {
namespace {

TEST(StatsPerformStatic, SavedPayloadsAreInflatedAndNamedBySecond) {
  plugins::testing::TTempFolder dir;
  // The variable is set before the source exists, so that the save folder is resolved inside the
  // temporary one.
  setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
  testing::TStatsServer api;
  ASSERT_GT(api.Port(), 0);
  TAnswer gz(200, "OK", "text/xml", "<g><t>zipped</t></g>");
  gz.Gzip = true;
  gz.Headers = {"Content-Encoding: gzip"};
  ASSERT_TRUE(api.Set("/gz", gz));
  {
    // The inner scope ends the source before the folder is read, so no download can still be
    // writing there.
    TSource s;  // the recording wrapper names the source "test"
    s.Load(Signed({{"url", api.URL("/gz")}, {"savedata", "1"}, {"interval", "0"}}));
    ASSERT_TRUE(s.Wrapper.WaitForChanges(1));
  }
  const std::filesystem::path folder = dir.File("data") + "/Kalvoro/Vorpane/StatsPerformData/test";
  ASSERT_TRUE(std::filesystem::is_directory(folder));
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.rfind("StatsPerform_", 0), 0u) << name;
    // Only the prefix and the length are checked, because the date and time in the name depend on
    // when the test runs.
    EXPECT_EQ(name.size(), std::string("StatsPerform_yymmdd_hhnnss.dat").size()) << name;
    std::ifstream in(entry.path(), std::ios::binary);
    // The extra parentheses keep the compiler from reading this as a function declaration. The
    // file must hold the inflated XML, not the compressed bytes that were received.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "<g><t>zipped</t></g>");
    ++files;
  }
  // Interval 0 gives one fetch and therefore one file.
  EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace quillan::plugins::statsperform

namespace quillan::plugins::statsperform {
namespace {

TEST(StatsPerformTablePresets, RequestsForTablesNoPresetNamesLeaveTheCacheFlat) {
  testing::TStatsServer api;
  ASSERT_GT(api.Port(), 0);
  ASSERT_TRUE(api.Set("/tp/home", {200, "OK", "text/xml", "<t n=\"Lions\"/>"}));
  TSource s;
  s.Load(Signed({{"url", ""}, {"usetables", "1"}, {"interval", "1000"}}),
         {{{"name", "Home"}, {"val", api.URL("/tp/home")}, {"interval", "60"}}});
  ASSERT_EQ(s.WaitForValue("Home", "", "n", "Lions"), "Lions");
  // The one preset accounts for one cache entry, the baseline for the count after the unknown
  // tables.
  ASSERT_EQ(s.Source->Cache().Count(), 1u);
  EXPECT_EQ(contract::testing::AskUnknownTables(*s.Source, 100000), 0);
  // An unknown name must not leave an entry behind, or clients could make the cache grow without
  // limit just by asking.
  EXPECT_EQ(s.Source->Cache().Count(), 1u);
  // A preset can also be read by its full address instead of its name, and the answer comes from
  // the same cached document.
  EXPECT_EQ(s.Value(api.URL("/tp/home"), "", "n"), "Lions");
}

// The queue's failure line of this build: the status, the text and the service's detail,
// as an error and without the other build's "Error: ".
TEST(StatsPerformOnDemand, AFailedDownloadIsLoggedWithTheServicesDetail) {
  testing::TStatsServer api;
  ASSERT_GT(api.Port(), 0);
  ASSERT_TRUE(api.Set("/od/gone", {404, "Gone", "text/plain", "", {"X-Error-Detail-Header: no such game"}}));
  TSource s;
  s.Load(Signed({{"url", api.URL("/od/%table%")}, {"ondemand", "1"}, {"interval", "0"}, {"datatimeout", "5000"}}));
  EXPECT_EQ(s.Value("gone", "", ""), "<none>");
  // The line is built from the status 404, the reason "Gone" and the text of the detail header,
  // joined as "404 - Gone. no such game".
  const std::string line = "HTTP Request returned status 404 - Gone. no such game";
  ASSERT_TRUE(s.Wrapper.WaitForLog(line));
  EXPECT_TRUE(s.Wrapper.HasLog(line, true));
  for (const auto& l : s.Wrapper.Log()) EXPECT_EQ(l.Text.rfind("Error: ", 0), std::string::npos) << l.Text;
  // The failure is kept until the entry expires: no second download.
  EXPECT_EQ(s.Value("gone", "", ""), "<none>");
  EXPECT_EQ(api.Count("/od/gone"), 1);
}

TEST(StatsPerformStatic, AnXSLTFileTransformsTheXMLPayload) {
  plugins::testing::TTempFolder dir;
  const std::string good = dir.File("flip.xslt"), broken = dir.File("broken.xslt");
  // The stream is a temporary that is destroyed at the end of the statement, so the stylesheet is
  // flushed and closed before a source opens it. It turns <g><t v="21"> into <out><score
  // home="21">, with the text of t inside score.
  std::ofstream(good) << R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)"
                      << R"(<xsl:template match="/g"><out><score home="{t/@v}"><xsl:value-of select="t"/></score></out>)"
                      << R"(</xsl:template></xsl:stylesheet>)";
  std::ofstream(broken) << "<xsl:stylesheet";
  testing::TStatsServer api;
  ASSERT_GT(api.Port(), 0);
  // The body starts with a UTF-8 byte order mark and holds a non-ASCII letter, and both have to
  // get through the transformation.
  ASSERT_TRUE(api.Set("/x", {200, "OK", "text/xml", "\xEF\xBB\xBF<g><t v=\"21\">Z\xC3\xBCrich</t></g>"}));
  TSource s;
  s.Load(Signed({{"url", api.URL("/x")}, {"interval", "0"}, {"filetype", "0"}, {"xslt", good}}));
  // Element score exists only in the transformed output, so finding it proves that the stylesheet
  // was applied.
  EXPECT_EQ(s.WaitForValue("", "score", "home", "21"), "21");
  EXPECT_EQ(s.Value("", "score", ""), "Z\xC3\xBCrich");

  TSource failing;
  failing.Load(Signed({{"url", api.URL("/x")}, {"interval", "0"}, {"filetype", "0"}, {"xslt", broken}}));
  // A payload whose transformation fails is still announced as a change, which makes this a sound
  // point to look at the log.
  ASSERT_TRUE(failing.Wrapper.WaitForChanges(1));
  bool logged = false;
  for (const auto& l : failing.Wrapper.Log())
    logged |= l.IsError && l.Text.rfind("Error in NewStatsPerform.LoadFromString for StatsPerform connection, Value: ", 0) == 0;
  EXPECT_TRUE(logged);
  // The raw payload would give "21" here, so a failed stylesheet does not fall back to the
  // untransformed document.
  EXPECT_EQ(failing.Value("", "t", "v"), "<none>");
}

// Changed settings reach the download queue whole: credentials turned off are not sent to
// the next preset's URL.
TEST(StatsPerformTablePresets, CredentialsTurnedOffAreNotSentOn) {
  testing::TStatsServer api;
  ASSERT_GT(api.Port(), 0);
  ASSERT_TRUE(api.Set("/tp/private", {401, "Unauthorized", "text/xml", "<t n=\"P\"/>",
                                      {"X-Expect-Authorization: Basic YWxpY2U6cHc="}}));
  ASSERT_TRUE(api.Set("/tp/public", {200, "OK", "text/xml", "<t n=\"O\"/>"}));
  TSource s;
  s.Load(Signed({{"url", ""}, {"usetables", "1"}, {"interval", "1000"}, {"useauth", "1"}, {"authusername", "alice"},
                 {"authpassword", "pw"}}),
         {{{"name", "T"}, {"val", api.URL("/tp/private")}, {"interval", "60"}}});
  EXPECT_EQ(s.WaitForValue("T", "", "n", "P"), "P");
  // This load leaves out useauth but keeps the user name and password, so a missing element has to
  // switch authentication off even though credentials are present.
  s.Load(Signed({{"url", ""}, {"usetables", "1"}, {"interval", "1000"}, {"authusername", "alice"},
                 {"authpassword", "pw"}}),
         {{{"name", "T"}, {"val", api.URL("/tp/public")}, {"interval", "60"}}});
  EXPECT_EQ(s.WaitForValue("T", "", "n", "O"), "O");
  // The headers are looked at only after "O" has arrived, when the public address has surely been
  // requested.
  EXPECT_EQ(api.Headers("/tp/public").find("Authorization"), std::string::npos) << api.Headers("/tp/public");
}

}  // namespace
}  // namespace quillan::plugins::statsperform
