// The handler of received bodies, driven directly: format and encoding choice with their
// log lines, decoding, failures that keep the served data, and readers that run while new
// bodies are swapped in and the wrapper is unlinked.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/http_client.h"
#include "plugins/FileSourceKit/tests/recording_wrapper.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"
#include "plugins/RSSQuill/rss_source.h"

namespace quillan::plugins::rss {
namespace {

using plugins::testing::TRecordingWrapper;
using plugins::testing::TSettingsSpec;

struct THandled {
  contract::TInterfacePtr<TRSSQuill> Source{new TRSSQuill()};
  TRecordingWrapper Wrapper;
  explicit THandled(std::vector<std::pair<std::string, std::string>> Settings) {
    Source->Init(&Wrapper);
    plugins::testing::LoadSettings(*Source, TSettingsSpec{std::move(Settings), {}});
  }
  // Wrapper is declared after Source and so is destroyed first; unlinking here keeps the source
  // from holding a pointer to a dead wrapper.
  ~THandled() { Source->UnlinkWrapper(); }
  std::string Value(const std::string& C, const std::string& R) {
    std::string value;
    return plugins::testing::Request(*Source, {{{"t", ""}, {"c", C}, {"r", R}}, {}, {}}, value) ? value : "<none>";
  }
};

TEST(RSSDataHandler, FormatsEncodingsAndTheirLogLines) {
  // The UTF-16 bodies are built with an explicit length, because they contain zero bytes at which
  // a plain C string would end.
  struct Case {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Settings;
    std::string ContentType, Body, Column, Row, Expected;
    std::vector<std::string> Lines;  // each must be logged
  } cases[] = {
      {"ANSI outside the table", {{"encoding", "9"}, {"filetype", "3"}}, "text/plain", "Caf\xE9,1", "1", "1", "Café",
       {"Default encoding is set. Encoding: windows-1252",
        "Warning: Mismatch in Data Content Encoding and RSS Encoding set in Config. Data might not be encoded properly and may not load."}},
      {"UCS2 text", {{"encoding", "5"}, {"filetype", "3"}}, "text/plain", std::string("\xFF\xFE" "a\0,\0b\0", 8), "2", "1", "b", {}},
      {"ISO-8859-9 XML", {}, "text/xml; charset=ISO-8859-9", "<a v=\"\xDD\"/>", "", "v", "İ", {"Content Type: text/xml; charset=ISO-8859-9"}},
      {"UTF-16LE XML", {}, "application/xml; charset=utf-16le",
       std::string("\xFF\xFE<\0a\0 \0v\0=\0\"\0x\0\"\0/\0>\0", 22), "", "v", "x", {}},
      {"automatic unknown type is XML", {}, "", "<a v=\"1\"/>", "", "v", "1", {"Content Type: "}},
      {"JSON forced on a text type", {{"filetype", "1"}}, "text/plain", "{\"a\":{\"v\":2}}", "a", "v", "2",
       {"Mismatch in Content Data Format and Data Format set in Config. Error loading data."}},
      {"text with newline marker", {{"filetype", "3"}, {"TXTNewLine", "<br>"}, {"TXTDelimiter", "59"}}, "text/csv",
       "a<br>b;c\r\n", "1", "1", "a\r\nb", {}},
      {"text without splitting", {{"filetype", "3"}, {"TXTDelimiter", "1"}}, "text/csv", "a,b\r\nc,d", "1", "2", "c,d", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh source and wrapper per case, so that settings, log lines and the change count do not
    // carry over.
    THandled h(c.Settings);
    h.Source->RSSThreadDataHDL(c.Body, c.ContentType);
    // In the newline marker case, 59 is the code of ";", so field 1 is "a<br>b" and is served with
    // CR LF in place of the marker.
    EXPECT_EQ(h.Value(c.Column, c.Row), c.Expected);
    // Only presence is checked; a case may log more than it lists.
    for (const auto& line : c.Lines) EXPECT_TRUE(h.Wrapper.WaitForLog(line, std::chrono::milliseconds(1))) << line;
    // One body reports one change, also in the cases that log a mismatch.
    EXPECT_EQ(h.Wrapper.ChangeCount(), 1u);
    EXPECT_EQ(h.Source->GetRepresentMode(), h.Source->CurrentDataFormat() == ftTEXT ? contract::rmGrid : contract::rmTree);
  }
}

TEST(RSSDataHandler, BadBodiesKeepTheServedDataAndStillReportAChange) {
  THandled h(std::vector<std::pair<std::string, std::string>>{});
  h.Source->RSSThreadDataHDL("<a v=\"1\"/>", "application/xml");
  ASSERT_EQ(h.Value("", "v"), "1");
  h.Source->RSSThreadDataHDL("{not json", "application/json");
  // The format follows the new body although its parsing failed and the old XML is still what is
  // served.
  EXPECT_EQ(h.Source->CurrentDataFormat(), ftJSON);
  h.Source->RSSThreadDataHDL("plain words", "application/xml");
  EXPECT_EQ(h.Value("", "v"), "1");
  // One change for the good body and one for each of the two bad ones.
  EXPECT_EQ(h.Wrapper.ChangeCount(), 3u);
  // The same body twice: the second is dropped.
  h.Source->RSSThreadDataHDL("plain words", "application/xml");
  EXPECT_EQ(h.Wrapper.ChangeCount(), 3u);

  // Text lookups that fail log why, with the request's addressing.
  THandled t({{"filetype", "3"}, {"TXTHeaderRow", "1"}});
  t.Source->RSSThreadDataHDL("id,name\r\nA,Lions\r\n", "text/csv");
  // Row key A exists, so the missing column alone makes this fail.
  EXPECT_EQ(t.Value("goals", "A"), "<none>");
  EXPECT_TRUE(t.Wrapper.HasLog("Error fetching data. Table: Column:goals Row:A. Could not find field \"goals\".", true));
  EXPECT_EQ(t.Value("name", "7"), "<none>");
  EXPECT_TRUE(t.Wrapper.HasLog("Row 7 is out of range (rowcount = 2)", true));
  // The row failure fills ErrorLine and not LastError, and the source reports no last error after
  // it.
  EXPECT_EQ(t.Source->GetLastError(), "");
}

TEST(RSSDataHandler, ReadersRunWhileBodiesChangeAndTheWrapperGoes) {
  THandled h(std::vector<std::pair<std::string, std::string>>{{"filetype", "3"}});
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const std::string v = h.Value("2", "k");
        // A reader may see no data yet, one of the numbered bodies or the last one, but never a
        // mixture or an empty value.
        EXPECT_TRUE(v == "<none>" || v == "after" || v.rfind("v", 0) == 0) << v;
        // One slot for each of the two addresses in the request below.
        contract::TResultArray data(2);
        auto request = contract::testing::MakeRequest({{{"t", ""}}, {}, {{"2", "k"}, {"1", "1"}}});
        h.Source->BeginUpdates();
        h.Source->GetMultiDataFromXML(request.get(), data);
        h.Source->EndUpdates();
        reads.fetch_add(1);
      }
    });
  }
  // Each body must differ from the one before, since a repeated body is dropped and would not
  // count as a change.
  for (int i = 0; i < 300; ++i) h.Source->RSSThreadDataHDL("k,v" + std::to_string(i) + "\r\n", "text/csv");
  // Gives the readers up to 1000 short sleeps to reach 50 reads. They keep running afterwards, so
  // the unlinking below happens while reads are under way.
  for (int i = 0; i < 1000 && reads.load() < 50; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  h.Source->UnlinkWrapper();
  h.Source->RSSThreadDataHDL("k,after\r\n", "text/csv");  // no wrapper: nothing is called
  stop.store(true);
  // The readers use h, stop and reads by reference, so they must end before these go out of scope.
  for (auto& t : readers) t.join();
  EXPECT_EQ(h.Value("2", "k"), "after");
  // The body sent after unlinking is served but not reported, so the count stays at the 300 from
  // the loop.
  EXPECT_EQ(h.Wrapper.ChangeCount(), 300u);
}

TEST(RSSHttpClient, RefusesWhatItMustNotSend) {
  platform::THttpClient client;
  platform::THttpRequest request;
  request.URL = "http://127.0.0.1:9/";
  // A line break inside a value would end this header and start a second one on the wire.
  request.Headers = {{"X-Bad", "a\r\nInjected: 1"}};
  try {
    client.Execute(request);
    // Reached only when Execute returns without throwing.
    FAIL() << "sent";
  } catch (const platform::THttpError& e) {
    EXPECT_EQ(e.Kind(), platform::THttpError::TKind::hekBadRequest);
  }
  // With the bad header gone, the next two refusals can only come from the URL scheme.
  request.Headers.clear();
  request.URL = "file:///etc/hostname";
  EXPECT_THROW(client.Execute(request), platform::THttpError);
  request.URL = "ftp://127.0.0.1/x";
  EXPECT_THROW(client.Execute(request), platform::THttpError);
  // The abort comes before the request starts and must still stop it. The URL is the first one
  // again, now without the bad header, so the error kind tells the two refusals apart.
  client.Abort();
  request.URL = "http://127.0.0.1:9/";
  try {
    client.Execute(request);
    FAIL() << "sent";
  } catch (const platform::THttpError& e) {
    EXPECT_EQ(e.Kind(), platform::THttpError::TKind::hekAborted);
  }
  EXPECT_THROW(platform::InflateGzip("not gzip at all", 100), platform::THttpError);
  // Starts as gzip data does but breaks off inside the ten-byte header. The length is given
  // because the last byte is zero.
  EXPECT_THROW(platform::InflateGzip(std::string("\x1F\x8B\x08\x00", 4), 100), platform::THttpError);
}

}  // namespace
}  // namespace quillan::plugins::rss
