// The table modes of the RSS/HTTP source against the real feed server: URL building,
// on-demand requests sharing downloads, prefetch, table presets with their change report,
// and the OAuth2 token workflow against a token endpoint on the same server.
#include <gtest/gtest.h>

#include <future>

#include "contract/tests/request_document.h"
#include "contract/tests/unknown_tables.h"
#include "contract/xml_i.h"
#include "platform/tick_clock.h"
#include "plugins/FileSourceKit/tests/recording_wrapper.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"
#include "plugins/RSSQuill/rss_oauth2.h"
#include "plugins/RSSQuill/rss_source.h"
#include "plugins/RSSQuill/rss_url.h"
#include "plugins/RSSQuill/tests/feed_server.h"

namespace quillan::plugins::rss {
namespace {

using plugins::testing::TRecordingWrapper;
using plugins::testing::TSettingsSpec;
using namespace std::chrono_literals;
using Elements = std::vector<std::pair<std::string, std::string>>;
using Presets = std::vector<std::vector<std::pair<std::string, std::string>>>;

// Runs BuildURL over templates in both table modes. Each case switches on exactly one mode; the
// last check has neither and expects an empty URL.
TEST(RSSBuildURL, TemplatesPresetsMacrosAndInjection) {
  // The settings object is shared by the cases, so the preset and the macro are present even where
  // a template does not use them.
  TRSSSettings s;
  s.TablePresets.Add("Scores", "live/scores");
  s.URLMacros.Add("host", "127.0.0.1:81");
  struct Case {
    bool OnDemand;
    std::string URL, Table;
    std::vector<std::pair<std::string, std::string>> Params;
    std::string Expected;
  } cases[] = {
      // A preset whose name differs only in case gives its value, then the parameter, then macros.
      {true, "http://%HOST%/%table%/%id%.xml", "scores", {{"id", "7"}}, "http://127.0.0.1:81/live/scores/7.xml"},
      // Without "%" the template stands as it is.
      {true, "http://h/feed.xml", "x", {{"id", "7"}}, "http://h/feed.xml"},
      // Request texts are encoded; presets and macros are not.
      {true, "http://h/%table%?q=%id%", "a/../b?x=1#y@h", {{"id", "a b&c=d"}},
       "http://h/a%2F..%2Fb%3Fx%3D1%23y%40h?q=a%20b%26c%3Dd"},
      {true, "http://h/%Table%/%TABLE%", "t", {}, "http://h/t/t"},
      // Table presets: "%table%" (exact case) takes each preset's value...
      {false, "http://%host%/%table%.xml", "Scores", {{"id", "7"}}, "http://127.0.0.1:81/live/scores.xml"},
      // ...a URL without it (here "%TABLE%") makes each preset the whole URL...
      {false, "http://h/%TABLE%", "Scores", {}, "live/scores"},
      // ...and an unknown table is the URL itself.
      {false, "http://h/x", "http://other/raw?x", {}, "http://other/raw?x"},
  };
  for (const auto& c : cases) {
    // The two modes are set as opposites, because they treat the same template differently: on
    // demand "%TABLE%" is replaced, with presets it is not recognised.
    s.DynamicURL = c.OnDemand;
    s.UseTables = !c.OnDemand;
    s.URL = c.URL;
    // The table name is passed twice, as an argument and as the request's "t" attribute; the extra
    // parameters feed placeholders such as "%id%".
    auto request = contract::testing::MakeRequest({{{"t", c.Table}}, c.Params, {}});
    EXPECT_EQ(BuildURL(s, c.Table, request.get(), nullptr), c.Expected) << c.URL << " " << c.Table;
  }
  s.DynamicURL = s.UseTables = false;
  EXPECT_EQ(BuildURL(s, "Scores", nullptr, nullptr), "");
}

// A source wired to a recording wrapper, with helpers to load settings, ask for values and watch
// the log. Members are destroyed in reverse order, so the wrapper goes before the source; the
// destructor body unlinks them while both still exist. A clock passed in must outlive this object.
struct TSource {
  contract::TInterfacePtr<TRSSQuill> Source;
  TRecordingWrapper Wrapper;
  explicit TSource(platform::TTickClock& Clock = platform::TTickClock::Default()) : Source(new TRSSQuill(Clock)) {
    Source->Init(&Wrapper);
  }
  // Shutting down comes first, so the source has stopped its work before it loses the wrapper.
  // Some tests have already called BeforeShutdown by then, so a second call has to be harmless.
  ~TSource() {
    Source->BeforeShutdown();
    Source->UnlinkWrapper();
  }
  void Load(Elements E, Presets P = {}) { plugins::testing::LoadSettings(*Source, TSettingsSpec{E, P}); }
  std::string Value(const std::string& T, const std::string& C, const std::string& R,
                    std::vector<std::pair<std::string, std::string>> Params = {}) {
    std::string value;
    const bool found = plugins::testing::Request(*Source, {{{"t", T}, {"c", C}, {"r", R}}, Params, {}}, value);
    return found ? value : "<none>";
  }
  // Matches any part of a line, so callers can leave out what surrounds the text they look for.
  bool HasLine(const std::string& Text) {
    for (const auto& line : Wrapper.Log())
      if (line.Text.find(Text) != std::string::npos) return true;
    return false;
  }
  // Looks for the line every 10 ms until the deadline, for lines that another thread writes. The
  // deadline is tested before the log, so a timeout of 0 returns false without looking.
  bool WaitForLine(const std::string& Text, std::chrono::milliseconds Timeout = 10s) {
    for (auto end = std::chrono::steady_clock::now() + Timeout; std::chrono::steady_clock::now() < end;) {
      if (HasLine(Text)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
};

// Covers how requests for the same table share a download, then how failed downloads reach their
// waiters. A shared download is seen in the server's request count, not in the values.
TEST(RSSOnDemand, SimultaneousRequestsShareOneDownloadAndFailuresWakeAtOnce) {
  testing::TFeedServer feed;
  ASSERT_GT(feed.Port(), 0);
  testing::TFeedServer::TAnswer slow(200, "OK", "application/xml", "<g><t v=\"9\">x</t></g>");
  // Keeps the download open long enough for the second request to arrive while the first is still
  // waiting, yet far below the data time-out of 8000 ms.
  slow.DelaySeconds = 0.4;
  ASSERT_TRUE(feed.Set("/od/game.xml", slow));
  TSource s;
  s.Load({{"url", feed.URL("/od/%table%.xml")}, {"ondemand", "1"}, {"interval", "0"}, {"datatimeout", "8000"}});
  // The async policy forces real threads. With the default policy both calls could be deferred to
  // get() and run one after the other, and nothing would be simultaneous.
  auto a = std::async(std::launch::async, [&] { return s.Value("game", "t", "v"); });
  auto b = std::async(std::launch::async, [&] { return s.Value("game", "t", "v"); });
  EXPECT_EQ(a.get(), "9");
  EXPECT_EQ(b.get(), "9");
  EXPECT_EQ(feed.Count("/od/game.xml"), 1);
  // An empty row name asks for the element's text, "x", where "v" asked for the attribute. Both
  // come from the one downloaded body.
  EXPECT_EQ(s.Value("game", "t", ""), "x");  // from the cache
  EXPECT_EQ(feed.Count("/od/game.xml"), 1);
  // Batches are not read in this mode.
  auto batch = contract::testing::MakeRequest({{{"t", "game"}}, {}, {{"t", "v"}}});
  contract::TResultArray data(1);
  // The table is already cached at this point, so the refusal comes from the mode and not from
  // missing data.
  EXPECT_FALSE(s.Source->GetMultiDataFromXML(batch.get(), data));
  EXPECT_EQ(data[0], "");

  // A body that does not load fails the key: the waiter wakes long before its time-out.
  ASSERT_TRUE(feed.Set("/od/broken.xml", {200, "OK", "application/xml", "not xml", {}}));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(s.Value("broken", "t", ""), "<none>");
  // The limit of 6 s lies below the 8000 ms data time-out, so a waiter that slept until its
  // time-out would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
  EXPECT_FALSE(s.HasLine("GetDataFromXML: Wait for data timed out.."));
  // A 404 is a cached failure.
  EXPECT_EQ(s.Value("missing", "t", ""), "<none>");
  // Waits for the line instead of testing for it once, since it may be written after Value has
  // returned.
  EXPECT_TRUE(s.WaitForLine("Error: HTTP Request returned status 404 - Not Found"));
  EXPECT_EQ(s.Value("missing", "t", ""), "<none>");
  // Two requests, one download: the failure is remembered, so asking again does not reach the
  // server.
  EXPECT_EQ(feed.Count("/od/missing.xml"), 1);
}

// A waiter that gives up does not cancel the download. The body is stored when it arrives and
// serves the next request.
TEST(RSSOnDemand, TimeOutLineAndTheResultStoredLater) {
  testing::TFeedServer feed;
  ASSERT_GT(feed.Port(), 0);
  TSource s;
  s.Load({{"url", feed.URL("/%table%")}, {"ondemand", "1"}, {"interval", "0"}, {"datatimeout", "200"}});
  EXPECT_EQ(s.Value("slow", "", "title"), "<none>");  // the answer takes 1.5 s
  EXPECT_TRUE(s.HasLine("GetDataFromXML: Wait for data timed out.."));
  // Has to come before the next request: until the download is finished, asking again would only
  // run into the 200 ms limit once more.
  ASSERT_TRUE(s.WaitForLine("Finished receiving URL : " + feed.URL("/slow")));
  // "item<2>" picks the second item element. The count of 1 below shows that this value came from
  // the download the first request had started.
  EXPECT_EQ(s.Value("slow", "item<2>", "title"), "Second");
  EXPECT_EQ(feed.Count("/slow"), 1);

  // A configured format the content type contradicts: the line, then the body does not load.
  TSource json;
  // No data time-out is given, so the stored default of 2500 ms applies.
  json.Load({{"url", feed.URL("/%table%")}, {"ondemand", "1"}, {"interval", "0"}, {"filetype", "1"}});
  EXPECT_EQ(json.Value("xml", "item", "id"), "<none>");
  EXPECT_TRUE(json.WaitForLine("Error: Mismatch in Content Data Format and Data Format set in Config. Error loading data."));
}

TEST(RSSOnDemand, PrefetchOfABatchDownloadsSideBySide) {
  testing::TFeedServer feed;
  ASSERT_GT(feed.Port(), 0);
  testing::TFeedServer::TAnswer slow(200, "OK", "application/xml", "<g v=\"1\"/>");
  // Half a second each, so that the three downloads overlap. Run one after another they would
  // never be in flight together, and the highest count would stay at 1.
  slow.DelaySeconds = 0.5;
  for (const char* p : {"/p/a", "/p/b", "/p/c"}) ASSERT_TRUE(feed.Set(p, slow));
  TSource s;
  s.Load({{"url", feed.URL("/p/%table%")}, {"ondemand", "1"}, {"interval", "0"}, {"datatimeout", "5000"}});
  // The braces clear the structure, so a set flag must come from GetCaps.
  contract::TQuillanCaps caps{};
  s.Source->GetCaps(caps);
  EXPECT_TRUE(caps.bPrefetchData);
  for (const char* t : {"a", "b", "c"}) {
    auto request = contract::testing::MakeRequest({{{"t", t}, {"c", ""}, {"r", "v"}}, {}, {}});
    // Only queues the download and does not wait for it. If it blocked, the second request would
    // start after the first had ended.
    s.Source->PrefetchData(request.get());
  }
  EXPECT_TRUE(s.HasLine("Prefetch: Add URL to HTTP pool: " + feed.URL("/p/a")));
  // These requests join the prefetched downloads or read their results; either way they must give
  // the value.
  for (const char* t : {"a", "b", "c"}) EXPECT_EQ(s.Value(t, "", "v"), "1");
  EXPECT_EQ(feed.MostInFlight(), 3);
}

// Follows two presets of different formats from the first load through reading, batches, browsing
// and a refresh to shutdown.
TEST(RSSTablePresets, RefreshQueuesEveryPresetAndReportsOneChange) {
  testing::TFeedServer feed;
  ASSERT_GT(feed.Port(), 0);
  ASSERT_TRUE(feed.Set("/tp/home.xml", {200, "OK", "application/xml", "<t n=\"Lions\"/>", {}}));
  ASSERT_TRUE(feed.Set("/tp/away.csv", {200, "OK", "text/csv", "id,name\r\nA,Bears\r\n", {}}));
  TSource s;
  // The timed interval is long enough to stay out of the test. The first load happens without a
  // RefreshTick; the second is started by hand below.
  s.Load({{"url", feed.URL("/tp/%table%")}, {"usetables", "1"}, {"interval", "60000"}, {"TXTHeaderRow", "1"}},
         {{{"name", "Home"}, {"val", "home.xml"}}, {{"name", "Away"}, {"val", "away.csv"}}});
  // One change is reported for the whole round, so the loop after it still checks that both tables
  // can be read. It allows 500 tries of 10 ms, about 5 s.
  ASSERT_TRUE(s.Wrapper.WaitForChanges(1));
  for (int i = 0; i < 500 && (s.Value("Away", "name", "A") == "<none>" || s.Value("Home", "", "n") == "<none>"); ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(s.Value("Home", "", "n"), "Lions");
  // Preset names are matched without regard to case. With the header row on, "name" is a column
  // title, and "A" in the first column names the row.
  EXPECT_EQ(s.Value("away", "name", "A"), "Bears");
  EXPECT_EQ(s.Value("Nothing", "", "n"), "<none>");  // read from the cache, never fetched
  EXPECT_EQ(feed.Count("/tp/Nothing"), 0);
  // Cells of both presets in one batch.
  auto batch = contract::testing::MakeRequest({{{"t", "Home"}}, {}, {{"", "n"}}});
  contract::TResultArray data(1);
  // Batch reads stand between BeginUpdates and EndUpdates, and the result array has one place for
  // each requested cell.
  s.Source->BeginUpdates();
  EXPECT_TRUE(s.Source->GetMultiDataFromXML(batch.get(), data));
  s.Source->EndUpdates();
  EXPECT_EQ(data[0], "Lions");
  // Browsing ends with the URL, also for a table without data.
  for (const auto& [table, expected] : std::vector<std::pair<std::string, std::string>>{
           {"Home", "<data><t n=\"Lions\"/></data><info><url>" + feed.URL("/tp/home.xml") + "</url></info>"},
           {"Nothing", "<data/><info><url>" + feed.URL("/tp/Nothing") + "</url></info>"}}) {
    // A new document for each table. The test opens "data", while the expected text has "info"
    // beside it and not inside, so GetBrowseData itself leaves the data element before it writes
    // the URL.
    foundation::TXMLUnicode out;
    out.CreateElement("reply");
    out.CreateElement("data");
    contract::TXMLi xml(&out);
    // The result tells whether there was data. For "Nothing" it is false, though the URL is still
    // written.
    EXPECT_EQ(s.Source->GetBrowseData(nullptr, table, &xml), table == "Home");
    out.CloseElement();
    std::string text;
    out.SaveToString(text, false);
    EXPECT_NE(text.find(expected), std::string::npos) << text;
  }
  // Every refresh queues each preset once; a new body is served after it.
  ASSERT_TRUE(feed.Set("/tp/home.xml", {200, "OK", "application/xml", "<t n=\"Tigers\"/>", {}}));
  // Taken before the refresh, so that the wait below is for a new change and not for one already
  // counted.
  const std::size_t before = s.Wrapper.ChangeCount();
  s.Source->RefreshTick();
  ASSERT_TRUE(s.Wrapper.WaitForChanges(before + 1));
  for (int i = 0; i < 200 && s.Value("Home", "", "n") != "Tigers"; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(s.Value("Home", "", "n"), "Tigers");
  // Shut down: no more downloads.
  s.Source->BeforeShutdown();
  const int count = feed.Count("/tp/home.xml");
  s.Source->RefreshTick();
  // Gives a download started by mistake time to reach the server before the counts are compared.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(feed.Count("/tp/home.xml"), count);
}

// Table names come from requests, so storing an entry for each unknown one would let the cache
// grow without limit. The entry count must stay at 1 after 100000 of them.
TEST(RSSTablePresets, RequestsForTablesNoPresetNamesLeaveTheCacheFlat) {
  testing::TFeedServer feed;
  ASSERT_GT(feed.Port(), 0);
  ASSERT_TRUE(feed.Set("/tp/home.xml", {200, "OK", "application/xml", "<t n=\"Lions\"/>", {}}));
  TSource s;
  // With an empty URL setting the preset value is the whole address. The interval of 0 switches
  // timed polling off, so the test calls RefreshTick itself.
  s.Load({{"url", ""}, {"usetables", "1"}, {"interval", "0"}}, {{{"name", "Home"}, {"val", feed.URL("/tp/home.xml")}}});
  s.Source->RefreshTick();
  for (int i = 0; i < 500 && s.Value("Home", "", "n") != "Lions"; ++i) std::this_thread::sleep_for(10ms);
  // An assertion and not an expectation: the count of one entry below makes sense only once the
  // preset has been loaded.
  ASSERT_EQ(s.Value("Home", "", "n"), "Lions");
  ASSERT_EQ(s.Source->Cache().Count(), 1u);
  EXPECT_EQ(contract::testing::AskUnknownTables(*s.Source, 100000), 0);
  EXPECT_EQ(s.Source->Cache().Count(), 1u);
  // The preset's own URL as the table still reads its entry.
  EXPECT_EQ(s.Value(feed.URL("/tp/home.xml"), "", "n"), "Lions");
}

// A batch over a text table reports the outcome of its last lookup, so it can succeed although an
// earlier cell failed. The failed cell stays empty and leaves an error line.
TEST(RSSTablePresets, ABatchOfFailedTextLookupsFails) {
  testing::TFeedServer feed;
  ASSERT_GT(feed.Port(), 0);
  ASSERT_TRUE(feed.Set("/tp/rows.csv", {200, "OK", "text/csv", "id,name\r\nA,Bears\r\n", {}}));
  TSource s;
  s.Load({{"url", ""}, {"usetables", "1"}, {"interval", "0"}, {"TXTHeaderRow", "1"}},
         {{{"name", "Rows"}, {"val", feed.URL("/tp/rows.csv")}}});
  s.Source->RefreshTick();
  for (int i = 0; i < 500 && s.Value("Rows", "name", "A") != "Bears"; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(s.Value("Rows", "name", "A"), "Bears");
  // Sends one batch against the "Rows" table. Data must already have one place for each cell,
  // since its size is kept.
  const auto batch = [&](std::vector<std::pair<std::string, std::string>> Cells, contract::TResultArray& Data) {
    auto request = contract::testing::MakeRequest({{{"t", "Rows"}}, {}, std::move(Cells)});
    // Empties the results of the previous batch, so that a value left over from it cannot pass for
    // a new one.
    Data.assign(Data.size(), std::string());
    s.Source->BeginUpdates();
    const bool ok = s.Source->GetMultiDataFromXML(request.get(), Data);
    s.Source->EndUpdates();
    return ok;
  };
  contract::TResultArray data(2);
  // Both lookups fail for different reasons: the first names a column the header lacks, the second
  // a row that does not exist.
  EXPECT_FALSE(batch({{"nothing", "A"}, {"name", "Z"}}, data));
  EXPECT_EQ(data, (contract::TResultArray{"", ""}));
  // The last lookup decides, as for the source's own rows.
  EXPECT_TRUE(batch({{"nothing", "A"}, {"name", "A"}}, data));
  EXPECT_EQ(data, (contract::TResultArray{"", "Bears"}));
  EXPECT_TRUE(s.HasLine("Error fetching data. Table:Rows Column:nothing Row:A. Could not find field \"nothing\"."));
}

// Settings the dialog changes reach the download queue whole, also when the URL setting is
// empty because the presets hold whole URLs.
TEST(RSSSettingsChange, TheDialogsSettingsReachTheQueueWhole) {
  // Each step uses its own path on the server, so the recorded headers show which settings a
  // download was made with.
  testing::TFeedServer feed;
  ASSERT_GT(feed.Port(), 0);
  ASSERT_TRUE(feed.Set("/token-one", {200, "OK", "application/json", R"({"access_token":"tok-one","expires_in":3600})", {}}));
  // The second token endpoint always fails, so any token still in use after the switch could only
  // be the old one.
  ASSERT_TRUE(feed.Set("/token-two", {500, "Broken", "text/plain", "", {}}));
  for (const char* p : {"/p1", "/p2", "/p3"}) ASSERT_TRUE(feed.Set(p, {200, "OK", "application/xml", "<d/>", {}}));
  TSource s;
  s.Load({{"url", ""}, {"usetables", "1"}, {"interval", "0"}, {"useauth", "1"}, {"preemptiveauth", "1"},
          {"authusername", "alice"}, {"authpassword", "pw"}},
         {{{"name", "Data"}, {"val", feed.URL("/p1")}}});
  // Starts a refresh, waits up to about 5 s for the path to be requested and returns the headers
  // the server saw. The path must not have been fetched before, because an old count would end the
  // wait at once.
  const auto fetch = [&](const std::string& Path) {
    s.Source->RefreshTick();
    for (int i = 0; i < 500 && feed.Count(Path) == 0; ++i) std::this_thread::sleep_for(10ms);
    return feed.Headers(Path);
  };
  // The Base64 form of "alice:pw".
  EXPECT_NE(fetch("/p1").find("Authorization: Basic YWxpY2U6cHc="), std::string::npos);
  // Applies one edit and points the single preset at another path. The edit starts from the
  // settings applied last, so authentication, once switched off, stays off in the later steps.
  const auto configure = [&](const std::function<void(TRSSSettings&)>& Edit, const std::string& Path) {
    s.Source->SetDialogRunner([&, Path](TRSSSettings& S) {
      Edit(S);
      // Cleared first, since adding alone would leave the earlier path in the list as well.
      S.TablePresets.Clear();
      S.TablePresets.Add("Data", feed.URL(Path));
      return true;
    });
    return s.Source->Configure();
  };
  ASSERT_TRUE(configure([](TRSSSettings& S) { S.UseAuthentication = false; }, "/p2"));
  // If the queue kept its old credentials after the change, the header would still be sent here.
  EXPECT_EQ(fetch("/p2").find("Authorization"), std::string::npos) << feed.Headers("/p2");

  // A token belongs to the settings that asked for it.
  ASSERT_TRUE(configure(
      [&](TRSSSettings& S) {
        S.OAuth2Authorization = true;
        S.OAuth2Resource = feed.URL("/token-one");
      },
      "/p2"));
  s.Source->RefreshTick();
  // Checked directly after the tick without waiting: the token request runs inside RefreshTick.
  ASSERT_EQ(s.Source->AccessToken(), "tok-one");
  ASSERT_TRUE(configure([&](TRSSSettings& S) { S.OAuth2Resource = feed.URL("/token-two"); }, "/p3"));
  // The old token is dropped by Configure itself, before any new one is requested.
  EXPECT_EQ(s.Source->AccessToken(), "");
  EXPECT_EQ(fetch("/p3").find("Authorization"), std::string::npos) << feed.Headers("/p3");
  // Shows that the new endpoint was asked and failed, so the missing header above is not due to
  // OAuth2 being skipped.
  EXPECT_EQ(feed.Count("/token-two"), 1);
}

// ---- OAuth2 ----------------------------------------------------------------------------

struct TTokenCase {
  std::string Name;
  Elements Settings;
  // What the server should insist on. An empty text means that no such condition is set for the
  // case.
  std::string ExpectAuthorization, ExpectQuery;
  std::string Body, ContentType = "application/json";
  std::int64_t Lifetime;  // seconds; -1: no token
};

// Each case asks for a token in a different way and then checks when it is renewed, using a clock
// the test moves by hand.
TEST(RSSOAuth2, TokenRequestsAndLifetimes) {
  testing::TFeedServer feed;
  ASSERT_GT(feed.Port(), 0);
  // The client secret is always stored encrypted.
  const std::string pw = EncryptSecret("pw", RSSCryptKey());
  const Elements basic = {{"OAuth2AuthType", "0"}, {"OAuth2BasicAuthUserName", "id"}, {"OAuth2BasicAuthPassword", pw}};
  // The Base64 form of "id:pw".
  const std::string basicValue = "Basic aWQ6cHc=";
  // The second lifetime, 1000000000 s, is 10^12 ms and does not fit into 32 bits. The third case
  // leaves out where the key goes, so the default of 1 puts it into the query; its token lies in a
  // nested object, and without "expires_in" 1800 s are assumed. The last answer is XML and gives
  // no token.
  const TTokenCase cases[] = {
      {"basic", basic, basicValue, "", R"({"access_token":"A1","expires_in":3600})", "application/json", 3600},
      {"keyheader",
       {{"OAuth2AuthType", "1"}, {"OAuth2APIKeyAuthKey", "X-Key"}, {"OAuth2APIKeyAuthValue", "k1"}, {"OAbup0HFUXnxBxsrTfjLl", "0"}},
       "", "", R"({"access_token":"A2","expires_in":1000000000})", "application/json", 1000000000},
      {"keyquery",
       {{"OAuth2AuthType", "1"}, {"OAuth2APIKeyAuthKey", "key"}, {"OAuth2APIKeyAuthValue", "k2"}},
       "", "key=k2", R"({"token":{"access_token":"A3"}})", "application/json", 1800},
      {"xml", basic, basicValue, "", "<t access_token=\"X\"/>", "application/xml", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = "/token-" + c.Name;
    std::vector<std::string> headers;
    // These lines are conditions for the server, not headers of its answer: a request that does
    // not meet them does not get the token.
    if (!c.ExpectAuthorization.empty()) headers.push_back("X-Expect-Authorization: " + c.ExpectAuthorization);
    if (!c.ExpectQuery.empty()) headers.push_back("X-Expect-Query: " + c.ExpectQuery);
    ASSERT_TRUE(feed.Set(path, {200, "OK", c.ContentType, c.Body, headers}));
    // Declared before the source, which holds on to it, and new for each case, so that time moved
    // in one case does not reach the next.
    platform::TFakeTickClock clock;
    TSource s(clock);
    Elements e = c.Settings;
    // Preset mode without presets and without timed polling, so a tick has nothing to do but see
    // to the token.
    e.insert(e.end(), {{"url", feed.URL("/xml")}, {"usetables", "1"}, {"interval", "0"}, {"OAuth2Authorization", "1"},
                       {"OAuth2Resource", feed.URL(path)}, {"OAuth2ContentType", "93"},
                       {"OAuth2ContentValue", "scope=all"}});
    s.Load(e);
    s.Source->RefreshTick();
    EXPECT_EQ(feed.Count(path), 1);
    EXPECT_EQ(feed.Request(path).substr(0, 4), "POST");
    // The conditions above cover only the Authorization header and the query, so the key's own
    // header is looked up in what the server recorded.
    if (c.Name == "keyheader") {
      EXPECT_NE(feed.Headers(path).find("X-Key: k1"), std::string::npos);
    }
    if (c.Lifetime < 0) {
      EXPECT_TRUE(s.HasLine("XML not supported."));
      EXPECT_EQ(s.Source->AccessToken(), "");
      // No token means no lifetime, so the renewal checks below do not apply.
      continue;
    }
    EXPECT_NE(s.Source->AccessToken(), "");
    EXPECT_TRUE(s.HasLine("Token expires (expires_in) in " + std::to_string(c.Lifetime) + " seconds."));
    // Depends on the token not being empty, as checked above; an empty one would turn this into a
    // search for a single space.
    EXPECT_FALSE(s.HasLine(s.Source->AccessToken() + " "));
    // Renewed 60 s before it expires, not earlier.
    clock.Advance(c.Lifetime * 1000 - 60000);
    s.Source->RefreshTick();
    EXPECT_EQ(feed.Count(path), 1);
    clock.Advance(1);
    s.Source->RefreshTick();
    EXPECT_EQ(feed.Count(path), 2);
  }
}

// One tick runs both rounds: "/auth" gives the first token along with R1, then R1 is traded at
// "/refresh" for the token that the feed accepts.
TEST(RSSOAuth2, RefreshRoundAnd401AndTheBearerAtTheFeed) {
  testing::TFeedServer feed;
  ASSERT_GT(feed.Port(), 0);
  // Here "expires_in" is a date and not a number of seconds; ReadTokenLifetime accepts both.
  ASSERT_TRUE(feed.Set("/auth", {200, "OK", "application/json",
                                 R"({"access_token":"first","refresh_token":"R1","expires_in":"2099-01-01T00:00:00Z"})",
                                 {"X-Expect-Authorization: Basic aWQ6cHc="}}));
  // Only a refresh request of the specified shape is answered.
  ASSERT_TRUE(feed.Set("/refresh", {200, "OK", "application/json",
                                    R"({"access_token":"tok-2nd","refresh_token":"R2","expires_in":600})",
                                    {"X-Expect-Query: refresh_token=R1", "X-Expect-Authorization: Basic aWQ6cHc="}}));
  // Only the token from the refresh round opens this path, so a source that went on using "first"
  // would get no data.
  ASSERT_TRUE(feed.Set("/data", {200, "OK", "application/xml", "<d v=\"ok\"/>", {"X-Expect-Authorization: Bearer tok-2nd"}}));
  ASSERT_TRUE(feed.Set("/deny", {401, "Unauthorized", "application/json", "{}", {"X-Expect-Authorization: never"}}));
  TSource s;
  s.Load({{"url", feed.URL("/%table%")}, {"ondemand", "1"}, {"interval", "0"}, {"OAuth2Authorization", "1"},
          {"OAuth2Resource", feed.URL("/auth")}, {"OAuth2GrantType", "1"}, {"OAuth2RefreshTokenResource", feed.URL("/refresh")},
          {"OAuth2BasicAuthUserName", "id"}, {"OAuth2BasicAuthPassword", EncryptSecret("pw", RSSCryptKey())}});
  s.Source->RefreshTick();
  // The refresh token travels in the query because the setting that places it is left at its
  // default of 1.
  EXPECT_EQ(feed.Request("/refresh"), "POST refresh_token=R1 0");
  EXPECT_EQ(s.Source->AccessToken(), "tok-2nd");
  EXPECT_TRUE(s.HasLine("##Refresh Token generated successfully!##"));
  EXPECT_EQ(s.Value("data", "", "v"), "ok");
  // Goes through the complete log after a successful download, so the token must not appear in a
  // token line or in a feed line.
  for (const auto& line : s.Wrapper.Log()) EXPECT_EQ(line.Text.find("tok-2nd"), std::string::npos) << line.Text;

  // A 401 gives no token and leaves the last one; turning OAuth2 off drops it.
  TSource denied;
  denied.Load({{"url", feed.URL("/%table%")}, {"ondemand", "1"}, {"interval", "0"}, {"OAuth2Authorization", "1"},
               {"OAuth2Resource", feed.URL("/deny")}});
  denied.Source->RefreshTick();
  EXPECT_TRUE(denied.HasLine("HTTP Request for Access Token returned status 401 - Unauthorized"));
  // This source never had a token, so the refused request must leave it empty.
  EXPECT_EQ(denied.Source->AccessToken(), "");
  // The new settings leave out the OAuth2 switch, and a missing switch loads as off.
  s.Load({{"url", feed.URL("/%table%")}, {"ondemand", "1"}, {"interval", "0"}});
  EXPECT_EQ(s.Source->AccessToken(), "");
}

// A shutdown must not wait for a slow token endpoint. The request is aborted from another thread
// while it hangs.
TEST(RSSOAuth2, ShutdownAbortsATokenRequestAndFetchesNothingMore) {
  testing::TFeedServer feed;
  ASSERT_GT(feed.Port(), 0);
  TSource s;
  s.Load({{"url", feed.URL("/%table%")}, {"ondemand", "1"}, {"interval", "0"}, {"OAuth2Authorization", "1"},
          {"OAuth2Resource", feed.URL("/hang")}});
  // RefreshTick blocks until the endpoint answers, so it needs a thread of its own for the test to
  // be able to shut the source down meanwhile.
  auto tick = std::async(std::launch::async, [&] { s.Source->RefreshTick(); });
  // Makes sure the request has reached the server; a shutdown before that would test a tick that
  // never connected.
  for (int i = 0; i < 500 && feed.Count("/hang") == 0; ++i) std::this_thread::sleep_for(10ms);
  const auto start = std::chrono::steady_clock::now();
  s.Source->BeforeShutdown();
  EXPECT_EQ(tick.wait_for(5s), std::future_status::ready);  // the endpoint would answer after 30 s
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // After the shutdown a tick must not ask again, so the count stays at the one aborted request.
  s.Source->RefreshTick();
  EXPECT_EQ(feed.Count("/hang"), 1);
}

// The second argument is the current time in seconds since 1970. It matters only for dates, as a
// plain number is already a lifetime.
TEST(RSSOAuth2, LifetimeTexts) {
  std::int64_t seconds = 0;
  EXPECT_TRUE(ReadTokenLifetime("3600", 0, seconds));
  EXPECT_EQ(seconds, 3600);
  // Spaces around the text are ignored. The date is 3600 s after the epoch, and with the current
  // time at 600 that leaves 3000 s.
  EXPECT_TRUE(ReadTokenLifetime(" 1970-01-01T01:00:00Z ", 600, seconds));
  EXPECT_EQ(seconds, 3000);
  // An empty text and one that is neither a number nor a date are refused, leaving the caller to
  // choose a lifetime.
  EXPECT_FALSE(ReadTokenLifetime("", 0, seconds));
  EXPECT_FALSE(ReadTokenLifetime("soon", 0, seconds));
}

}  // namespace
}  // namespace quillan::plugins::rss
