// The static source against a real feed server on loopback: formats and encodings,
// compression, failures that keep the old data, time-outs and stops, TLS, proxies,
// authentication, saved responses and the poll thread's timing on a fake clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/tick_clock.h"
#include "plugins/FileSourceKit/tests/recording_wrapper.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"
#include "plugins/RSSQuill/rss_source.h"
#include "plugins/RSSQuill/tests/feed_server.h"

namespace quillan::plugins::rss {
namespace {

using plugins::testing::TRecordingWrapper;
using plugins::testing::TSettingsSpec;
using plugins::testing::TTempFolder;
using namespace std::chrono_literals;
using Elements = std::vector<std::pair<std::string, std::string>>;

// Owns a source with its recording wrapper. The wrapper is declared last and so destroyed first,
// which is why the destructor stops polling and then unlinks it: the source must not reach a
// wrapper that is gone.
struct TSource {
  contract::TInterfacePtr<TRSSQuill> Source;
  TRecordingWrapper Wrapper;
  explicit TSource(platform::TTickClock& Clock = platform::TTickClock::Default()) : Source(new TRSSQuill(Clock)) {
    Source->Init(&Wrapper);
  }
  ~TSource() {
    Source->BeforeShutdown();
    Source->UnlinkWrapper();
  }
  void Load(Elements E) {
    // Adds an interval of 500 unless the caller gave one. In that case a blank entry is added,
    // which the erase below removes: {"interval", "100"} stays as it is and the blank one goes. A
    // blank interval from the caller would go too.
    E.emplace_back("interval", E.end() == std::find_if(E.begin(), E.end(), [](auto& p) { return p.first == "interval"; })
                                   ? "500"
                                   : "");
    std::erase_if(E, [](auto& p) { return p.first == "interval" && p.second.empty(); });
    plugins::testing::LoadSettings(*Source, TSettingsSpec{E, {}});
  }
  std::string Value(const std::string& C, const std::string& R) {
    std::string value;
    // Gives a marker text when the request finds nothing, so that a missing cell differs from an
    // empty one.
    const bool found = plugins::testing::Request(*Source, {{{"t", ""}, {"c", C}, {"r", R}}, {}, {}}, value);
    return found ? value : "<none>";
  }
  bool WaitForErrorLine(const std::string& Text, std::chrono::milliseconds Timeout = 10s) {
    for (auto end = std::chrono::steady_clock::now() + Timeout; std::chrono::steady_clock::now() < end;) {
      if (HasError(Text)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  bool HasError(const std::string& Text) {
    for (const auto& line : Wrapper.Log())
      if (line.IsError && line.Text.find(Text) != std::string::npos) return true;
    return false;
  }
};

TEST(RSSFeed, ServesXmlJsonAndTextBodies) {
  testing::TFeedServer feed;
  ASSERT_GT(feed.Port(), 0);
  // Expected is the cell at Column and Row. In /csv with a header row, column "name" and row "2"
  // give "Bears"; without one, columns go by number and row "A" is found by its first cell, so
  // column "3" gives "12".
  struct Case {
    std::string Path;
    Elements Extra;
    TDataFormat Format;
    std::string Column, Row, Expected;
  } cases[] = {
      {"/xml", {}, ftXML, "item<2>", "title", "Second"},
      {"/json", {}, ftJSON, "game", "note", "Zürich"},
      {"/csv", {{"TXTHeaderRow", "1"}}, ftTEXT, "name", "2", "Bears"},
      {"/csv", {}, ftTEXT, "3", "A", "12"},
      // The byte-order mark is not part of the first column's name.
      {"/csvbom", {{"TXTHeaderRow", "1"}}, ftTEXT, "id", "B", "B"},
      // A UTF-16BE body starts with a zero byte and is not empty for that.
      {"/utf16be", {{"TXTHeaderRow", "1"}}, ftTEXT, "name", "1", "Äpfel"},
      {"/iso", {{"TXTHeaderRow", "1"}}, ftTEXT, "name", "A", "İş"},
      {"/gzip", {}, ftXML, "item", "id", "1"},
      // Content codings ignore case.
      {"/GZIP", {}, ftXML, "item<2>", "", "beta"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    // A new source for each case, with no filetype set, so the format checked below is the one the
    // source settled on for this response alone.
    TSource s;
    Elements e = c.Extra;
    e.emplace_back("url", feed.URL(c.Path));
    s.Load(e);
    ASSERT_TRUE(s.Wrapper.WaitForChanges(1));
    EXPECT_EQ(s.Source->CurrentDataFormat(), c.Format);
    EXPECT_EQ(s.Value(c.Column, c.Row), c.Expected);
  }
}

TEST(RSSFeed, ContentTypeLinesOnlyForTheFirstBodyAndUnchangedBodiesAreDropped) {
  testing::TFeedServer feed;
  ASSERT_TRUE(feed.Set("/mis", {200, "OK", "text/plain", "<a v=\"1\"/>"}));
  TSource s;
  // With filetype "0" the body is read as XML although the server calls it text, so the load works
  // and the mismatch is merely logged.
  s.Load({{"url", feed.URL("/mis")}, {"filetype", "0"}});
  ASSERT_TRUE(s.Wrapper.WaitForChanges(1));
  EXPECT_EQ(s.Value("", "v"), "1");  // parsed as configured
  EXPECT_TRUE(s.Wrapper.HasLog("Content Type: text/plain", false));
  EXPECT_TRUE(s.Wrapper.HasLog("Mismatch in Content Data Format and Data Format set in Config. Error loading data.", true));
  // The same body again: no change report; a new one: a report but no further mismatch line.
  for (int i = 0; i < 300 && feed.Count("/mis") < 3; ++i) std::this_thread::sleep_for(10ms);
  // Three requests mean that the same body has come again at least once after the first, yet the
  // count of changes stays at 1.
  EXPECT_EQ(s.Wrapper.ChangeCount(), 1u);
  ASSERT_TRUE(feed.Set("/mis", {200, "OK", "text/plain", "<a v=\"2\"/>"}));
  ASSERT_TRUE(s.Wrapper.WaitForChanges(2));
  EXPECT_EQ(s.Value("", "v"), "2");
  // Two different bodies have been loaded from the same mislabelled path by now, so a count of 1
  // shows that the line is tied to the first.
  int mismatches = 0;
  for (const auto& line : s.Wrapper.Log()) mismatches += line.Text.find("Mismatch in Content") != std::string::npos;
  EXPECT_EQ(mismatches, 1);

  // JSON with its charset: no mismatch lines at all.
  TSource j;
  j.Load({{"url", feed.URL("/json")}});
  ASSERT_TRUE(j.Wrapper.WaitForChanges(1));
  for (const auto& line : j.Wrapper.Log()) EXPECT_EQ(line.Text.find("Mismatch"), std::string::npos) << line.Text;
  EXPECT_TRUE(j.Wrapper.HasLog("Content Type: application/json; charset=utf-8", false));
}

TEST(RSSFeed, FailuresKeepTheOldData) {
  testing::TFeedServer feed;
  struct Case {
    std::string Name;
    testing::TFeedServer::TAnswer Answer;
    Elements Extra;
    std::string ErrorLine;
  } cases[] = {
      {"304", {304, "Not Modified Here"}, {}, "HTTP Request returned status 304 - Not Modified Here"},
      {"404", {404, "Nothing Here"}, {}, "HTTP Request returned status 404 - Nothing Here"},
      {"empty text", {200, "OK", "text/plain", ""}, {}, "No text data received from host."},
      {"not xml", {200, "OK", "application/xml", "no markup here"}, {}, ""},
      {"redirect to a file", {302, "Found", "", "", {"Location: file:///etc/hostname"}}, {}, "Protocol \"file\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Serves a good body first so that there is old data to keep. The empty text case needs text
    // here: "a,b" has "b" in row 1, column 2.
    ASSERT_TRUE(feed.Set("/f", {200, "OK", c.Name == "empty text" ? "text/plain" : "application/xml",
                                c.Name == "empty text" ? "a,b" : "<a v=\"old\"/>"}));
    TSource s;
    Elements e = c.Extra;
    e.emplace_back("url", feed.URL("/f"));
    s.Load(e);
    ASSERT_TRUE(s.Wrapper.WaitForChanges(1));
    const std::string before = c.Name == "empty text" ? s.Value("2", "1") : s.Value("", "v");
    EXPECT_EQ(before, c.Name == "empty text" ? "b" : "old");
    // Taken before the answer is swapped. One more fetch could still slip in ahead of the swap and
    // get the old body, so the wait below asks for two.
    const int fetched = feed.Count("/f");
    ASSERT_TRUE(feed.Set("/f", c.Answer));
    if (!c.ErrorLine.empty()) {
      EXPECT_TRUE(s.Wrapper.WaitForLog(c.ErrorLine)) << c.ErrorLine;
    } else {
      for (int i = 0; i < 500 && feed.Count("/f") < fetched + 2; ++i) std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(c.Name == "empty text" ? s.Value("2", "1") : s.Value("", "v"), before);
  }
}

TEST(RSSFeed, StyleSheetTransformsAndAFailingOneKeepsTheOldData) {
  testing::TFeedServer feed;
  TTempFolder dir;
  const std::string xsl = dir.File("t.xsl");
  std::ofstream(xsl) << R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)"
                        R"(<xsl:template match="/feed"><out n="{count(item)}"><xsl:value-of select="item[2]"/></out>)"
                        R"(</xsl:template></xsl:stylesheet>)";
  TSource s;
  s.Load({{"url", feed.URL("/dyn")}, {"xslt", xsl}});
  // The body opens with a UTF-8 byte-order mark, which must not stop the transform. The output
  // element has n="2" for two items, and its text is that of item 2, "b".
  ASSERT_TRUE(feed.Set("/dyn", {200, "OK", "application/xml", "\xEF\xBB\xBF<feed><item>a</item><item>b</item></feed>"}));
  ASSERT_TRUE(s.Wrapper.WaitForChanges(1));
  EXPECT_EQ(s.Value("", "n"), "2");
  EXPECT_EQ(s.Value("", ""), "b");
  std::ofstream(xsl, std::ios::trunc) << "<not a style sheet";
  // The body has to differ, since an unchanged one is dropped and the broken style sheet might go
  // unnoticed.
  ASSERT_TRUE(feed.Set("/dyn", {200, "OK", "application/xml", "<feed><item>c</item></feed>"}));
  EXPECT_TRUE(s.WaitForErrorLine("Error applying XSLT file. Value: "));
  EXPECT_EQ(s.Value("", ""), "b");
}

TEST(RSSFeed, OversizeBodiesAndGzipBombsAreRefused) {
  testing::TFeedServer feed;
  for (const char* path : {"/big", "/bomb"}) {
    SCOPED_TRACE(path);
    TSource s;
    // Set before Load, so that the first fetch already runs under them. The third value is the
    // largest body in bytes: 1 << 20 is the 1048576 of the error text. For the gzip body it has to
    // apply to the unpacked size.
    s.Source->SetFetchLimits(5000, 30, 1 << 20);
    s.Load({{"url", feed.URL(path)}});
    EXPECT_TRUE(s.WaitForErrorLine("larger than 1048576 bytes"));
    EXPECT_EQ(s.Wrapper.ChangeCount(), 0u);
  }
}

TEST(RSSFeed, HangingServerTimesOutAndStopAbortsAtOnce) {
  testing::TFeedServer feed;
  {
    TSource s;
    // The second value, 1, is the short patience that makes the transfer fail as too slow; the
    // body limit is the default because size plays no part here.
    s.Source->SetFetchLimits(5000, 1, platform::kDefaultMaxHttpBodyBytes);
    s.Load({{"url", feed.URL("/hang")}});
    EXPECT_TRUE(s.WaitForErrorLine("Operation too slow", 15s));
  }
  TSource s;
  s.Load({{"url", feed.URL("/hang")}});
  for (int i = 0; i < 500 && feed.Count("/hang") == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_GT(feed.Count("/hang"), 0);
  const auto start = std::chrono::steady_clock::now();
  // The destructor of s calls this again, so it has to bear being called twice.
  s.Source->BeforeShutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_FALSE(s.Source->Polling());
}

TEST(RSSFeed, BasicAuthenticationOnChallengeOrUpFront) {
  testing::TFeedServer feed;
  // user:pass
  ASSERT_TRUE(feed.Set("/basic", {401, "", "application/xml", "<ok v=\"in\"/>", {"X-Expect-Authorization: Basic dXNlcjpwYXNz"}}));
  {
    TSource s;
    s.Load({{"url", feed.URL("/basic")}, {"useauth", "1"}, {"authusername", "user"}, {"authpassword", "pass"}});
    ASSERT_TRUE(s.Wrapper.WaitForChanges(1));
    EXPECT_EQ(s.Value("", "v"), "in");
    // The first request goes out without credentials and is answered 401; the retry carries them,
    // which makes at least two for one load.
    EXPECT_GE(feed.Count("/basic"), 2);  // challenged first
  }
  {
    TSource s;
    s.Load({{"url", feed.URL("/xml")}, {"useauth", "1"}, {"preemptiveauth", "1"}, {"authusername", "user"},
            {"authpassword", "pass"}});
    // Loads the same settings a second time. The poll thread lets one interval pass before it
    // fetches, so this comes ahead of the first request and the count below can still be 1.
    plugins::testing::LoadSettings(
        *s.Source, TSettingsSpec{{{"url", feed.URL("/xml")}, {"interval", "500"}, {"useauth", "1"}, {"preemptiveauth", "1"},
                                  {"authusername", "user"}, {"authpassword", "pass"}},
                                 {}});
    ASSERT_TRUE(s.Wrapper.WaitForChanges(1));
    const std::string headers = feed.Headers("/xml");
    EXPECT_NE(headers.find("Cache-Control: no-cache\nAuthorization: Basic dXNlcjpwYXNz\nAccept-Encoding: gzip\n"),
              std::string::npos)
        << headers;
    EXPECT_EQ(feed.Count("/xml"), 1);
  }
}

TEST(RSSFeed, CustomHeadersComeFirstInOrder) {
  testing::TFeedServer feed;
  TSource s;
  // Written as XML by hand to fix the order of the headers: X-B stands before X-A, so a sorted
  // list would fail the check below.
  foundation::TXMLUnicode doc;
  doc.LoadFromString("<settings><url>" + feed.URL("/xml") + "</url><interval>500</interval><headers>"
                     "<item name=\"X-B\" val=\"2\"/><item name=\"X-A\" val=\"1\"/></headers></settings>");
  doc.SetCurrentElement(doc.Root());
  contract::TXMLi xml(&doc);
  s.Source->LoadFromXML(&xml);
  ASSERT_TRUE(s.Wrapper.WaitForChanges(1));
  const std::string headers = feed.Headers("/xml");
  EXPECT_NE(headers.find("X-B: 2\nX-A: 1\nCache-Control: no-cache\nAccept-Encoding: gzip\n"), std::string::npos) << headers;
  EXPECT_NE(headers.find("User-Agent: Vorpane Quillan Server"), std::string::npos) << headers;
  EXPECT_EQ(headers.find("Authorization"), std::string::npos);
}

TEST(RSSFeed, RedirectToAnotherPortIsFollowed) {
  testing::TFeedServer feed, other;
  ASSERT_TRUE(feed.Set("/moved", {302, "Found", "", "", {"Location: " + other.URL("/xml")}}));
  TSource s;
  s.Load({{"url", feed.URL("/moved")}});
  ASSERT_TRUE(s.Wrapper.WaitForChanges(1));
  EXPECT_EQ(s.Value("item", "title"), "First");
  EXPECT_EQ(other.Count("/xml"), 1);
}

TEST(RSSFeed, TlsWithTheTestCA) {
  TTempFolder dir;
  testing::TTestCertificates certs(dir.File(""));
  ASSERT_TRUE(certs.Made);
  testing::TFeedServer feed(certs.ServerCert, certs.ServerKey);
  ASSERT_GT(feed.Port(), 0);
  // Has to be in place before a source connects, because the TLS library takes its trusted roots
  // from it. It holds for the whole process, so the test removes it at the end.
  setenv("SSL_CERT_FILE", certs.CA.c_str(), 1);
  {
    TSource s;
    s.Load({{"url", feed.URL("/xml", "localhost")}});
    ASSERT_TRUE(s.Wrapper.WaitForChanges(1));
    EXPECT_EQ(s.Value("item<2>", "id"), "2");
  }
  {
    // The certificate names localhost, not the address.
    TSource s;
    s.Load({{"url", feed.URL("/xml", "127.0.0.1")}});
    EXPECT_TRUE(s.WaitForErrorLine("target host name"));
    EXPECT_EQ(s.Wrapper.ChangeCount(), 0u);
  }
  // Now the host name fits but the issuer is unknown, the reverse of the case above: either
  // mismatch alone must stop the load.
  setenv("SSL_CERT_FILE", certs.OtherCA.c_str(), 1);
  {
    TSource s;
    s.Load({{"url", feed.URL("/xml", "localhost")}});
    EXPECT_TRUE(s.WaitForErrorLine("certificate"));
    EXPECT_EQ(s.Wrapper.ChangeCount(), 0u);
  }
  unsetenv("SSL_CERT_FILE");
}

TEST(RSSFeed, ProxyWhenAskedAndNeverFromTheEnvironment) {
  TTempFolder dir;
  testing::TTinyProxy proxy(dir.File(""));
  ASSERT_TRUE(proxy.Ready());
  testing::TFeedServer feed;
  {
    TSource s;
    s.Load({{"url", feed.URL("/xml")}, {"useproxy", "1"}, {"proxyhost", "127.0.0.1"},
            {"proxyport", std::to_string(proxy.Port())}});
    ASSERT_TRUE(s.Wrapper.WaitForChanges(1));
    EXPECT_NE(feed.Headers("/xml").find("quillantestproxy"), std::string::npos) << feed.Headers("/xml");
  }
  const std::string proxyURL = "http://127.0.0.1:" + std::to_string(proxy.Port());
  // Both spellings are set, since programs differ in which one they read; the source has no
  // useproxy setting here and must go direct.
  setenv("http_proxy", proxyURL.c_str(), 1);
  setenv("HTTP_PROXY", proxyURL.c_str(), 1);
  {
    TSource s;
    s.Load({{"url", feed.URL("/json")}});
    ASSERT_TRUE(s.Wrapper.WaitForChanges(1));
    EXPECT_EQ(feed.Headers("/json").find("Via"), std::string::npos) << feed.Headers("/json");
  }
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
}

TEST(RSSFeed, SavedResponsesGoToOneFolderPerPlainSourceName) {
  TTempFolder dir;
  setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
  testing::TFeedServer feed;
  {
    TSource s;  // the recording wrapper names the source "test"
    s.Load({{"url", feed.URL("/xml")}, {"savedata", "1"}});
    ASSERT_TRUE(s.Wrapper.WaitForChanges(1));
  }
  const std::filesystem::path folder = dir.File("data") + "/Kalvoro/Vorpane/RSSData/test";
  ASSERT_TRUE(std::filesystem::is_directory(folder));
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().filename().string().rfind("RSS_", 0), 0u);
    EXPECT_EQ(entry.path().extension(), ".dat");
    ++files;
  }
  EXPECT_GE(files, 1);

  // A wrapper that can report whatever source name a case needs. It lives on the stack without a
  // reference count, so the source must be unlinked before the wrapper's scope ends.
  struct TNamedWrapper final : contract::TNonRefCountedObject<contract::IQuillanWrapper> {
    std::string Name;
    std::vector<std::string> Errors;
    void DataChanged(std::string_view) override {}
    void AddLogMessage(bool IsError, std::string_view Msg) override {
      if (IsError) Errors.emplace_back(Msg);
    }
    bool LockFactory() override { return true; }
    bool UnlockFactory() override { return true; }
    std::string GetSourceName() override { return Name; }
  };
  // Used as a folder name, these would climb out of the data folder or make a nested one. They are
  // refused outright with a single error and an empty path, not turned into another name.
  for (const char* name : {"../escape", "a/b", ".."}) {
    SCOPED_TRACE(name);
    contract::TInterfacePtr<TRSSQuill> source(new TRSSQuill());
    TNamedWrapper wrapper;
    wrapper.Name = name;
    source->Init(&wrapper);
    EXPECT_EQ(source->GetSaveFolder(), "");
    ASSERT_EQ(wrapper.Errors.size(), 1u);
    EXPECT_NE(wrapper.Errors[0].find("is not a plain folder name"), std::string::npos);
    source->UnlinkWrapper();
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("data") + "/Kalvoro/Vorpane/escape"));
  unsetenv("XDG_DATA_HOME");
}

TEST(RSSFeed, PollThreadWaitsOneIntervalOnTheClock) {
  testing::TFeedServer feed;
  platform::TFakeTickClock clock;
  TSource s(clock);
  s.Load({{"url", feed.URL("/xml")}, {"interval", "100"}});  // 500 at the least
  // The waiting thread keeps reading the clock, so five more reads show that it has looked at the
  // current time since the last step. Without this, the check for no fetch could pass merely
  // because the thread had not run.
  auto waitForReads = [&] {
    const auto reads = clock.Reads();
    for (int i = 0; i < 1000 && clock.Reads() < reads + 5; ++i) std::this_thread::sleep_for(1ms);
  };
  // Lets the thread note its start time before the clock moves. If it started after the step of
  // 499, the later 1 ms would not complete the interval.
  waitForReads();
  clock.Advance(499);
  waitForReads();
  EXPECT_EQ(s.Source->Fetches(), 0u);
  clock.Advance(1);
  ASSERT_TRUE(s.Wrapper.WaitForChanges(1));
  EXPECT_EQ(s.Source->Fetches(), 1u);

  TSource never(clock);
  // An interval of 0 means no fetch by time: a million milliseconds pass and the thread still runs
  // without a request.
  never.Load({{"url", feed.URL("/json")}, {"interval", "0"}});
  clock.Advance(1000000);
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(never.Source->Polling());
  EXPECT_EQ(never.Source->Fetches(), 0u);
}

}  // namespace
}  // namespace quillan::plugins::rss
