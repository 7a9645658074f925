// The live-stream connection against the fake service on loopback: REST replies with
// missing fields, the stream's header and types, lines cut as bytes arrive, a bad line
// that no longer holds up the next, a refused key, an ended response, a redirect to http,
// and an idle stream stopped at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "plugins/GeniusQuill/genius_connection.h"
#include "plugins/GeniusQuill/tests/fake_genius_service.h"

namespace quillan::plugins::genius {
namespace {

using testing::TFakeGenius;

template <class F>
bool WaitUntil(F Condition) {
  for (int i = 0; i < 500; ++i) {
    if (Condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

struct TFixture {
  TFakeGenius Service;
  TGeniusConnection Genius;
  std::mutex Lock;
  std::vector<std::string> Log;
  std::atomic<int> Changes{0};
  explicit TFixture(const std::string& Key = "secret", int MatchID = 55) {
    Genius.OnLog = [this](const std::string& Msg) {
      std::lock_guard lock(Lock);
      Log.push_back(Msg);
    };
    Genius.OnChanged = [this] { ++Changes; };
    Genius.SetParams({Key, "ac,te", Service.Base() + "/v2", Service.Base() + "/v1", true});
    TUserSettings u;
    u.MatchID = MatchID;
    Genius.SetUserSettings(u);
  }
  bool Logged(const std::string& Text) {
    std::lock_guard lock(Lock);
    for (const auto& l : Log)
      if (l.find(Text) != std::string::npos) return true;
    return false;
  }
  std::string Cell(const std::string& T, const std::string& C, const std::string& R) {
    std::lock_guard lock(Genius.Lock());
    std::string v;
    return Genius.Tables().Lookup(T, C, R, true, true, v) ? v : "<none>";
  }
};

TEST(GeniusConnection, LeaguesAndMatchesWithMissingFields) {
  TFixture f;
  ASSERT_GT(f.Service.Port(), 0);
  f.Genius.Initialize();
  EXPECT_EQ(f.Cell("leagues", "league<1>", "name"), "Test League");
  EXPECT_EQ(f.Cell("leagues", "league<1>", "id"), "7");
  EXPECT_EQ(f.Cell("leagues", "league<2>", "id"), "0");
  std::vector<TMatch> matches;
  ASSERT_TRUE(f.Genius.RequestMatches(7, false, matches));
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0].Name, "Lions vs Bears");
  EXPECT_EQ(matches[0].CompetitionName, "Cup");
  EXPECT_EQ(matches[1].Name, "Only a name");
  EXPECT_EQ(matches[1].LeagueID, 0);

  TFixture wrong("other");
  EXPECT_FALSE(wrong.Genius.RequestLeagues());  // 401 leaves the leagues as they were

  // A transport failure is logged, not thrown, and the log shows no key.
  TGeniusConnection down;
  std::vector<std::string> log;
  down.OnLog = [&](const std::string& Msg) { log.push_back(Msg); };
  down.SetParams({"s3cr3t", "", "http://127.0.0.1:1/v2", "http://127.0.0.1:1/v1", true});
  down.Initialize();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().rfind("Genius leagues request failed: ", 0), 0u) << log.back();
  for (const auto& l : log) EXPECT_EQ(l.find("s3cr3t"), std::string::npos) << l;
  EXPECT_EQ(down.WithoutKey("a s3cr3t b s3cr3t"), "a *** b ***");
}

TEST(GeniusConnection, StreamLinesCutAsBytesArriveAndStoppedAtOnce) {
  TFixture f;
  ASSERT_GT(f.Service.Port(), 0);
  f.Genius.SetConnectionEnabled(true);
  EXPECT_EQ(f.Genius.GetConfigDescription(), "Genius live running.");
  ASSERT_TRUE(WaitUntil([&] { return f.Service.Streams() == 1; }));
  EXPECT_EQ(f.Service.Last(), "ac,te|secret");
  EXPECT_TRUE(f.Logged("URL: " + f.Service.Base() + "/v2/basketball/read/55?types=ac%2Cte"));

  f.Service.Feed("{\"type\":\"box\",\"a\":\"1\"");  // mid-line
  f.Service.Feed("}\r\nnot json\n{\"type\":\"box\",\"a\":\"2\"}\n");
  ASSERT_TRUE(WaitUntil([&] { return f.Cell("box", "", "a") == "2"; }));
  EXPECT_TRUE(f.Logged("GenerateTableFromData > Error parsing JSON Data."));
  for (char c : std::string("{\"type\":\"box\",\"a\":\"3\"}\n")) f.Service.Feed(std::string(1, c));
  ASSERT_TRUE(WaitUntil([&] { return f.Cell("box", "", "a") == "3"; }));
  // The change is reported just after the table is written.
  ASSERT_TRUE(WaitUntil([&] { return f.Changes.load() >= 3; }));
  EXPECT_EQ(f.Changes.load(), 3);

  // The stream is idle: a stop wakes the reader at once and Connect works again.
  f.Genius.SetConnectionEnabled(false);
  EXPECT_TRUE(WaitUntil([&] { return f.Logged("Genius Live Connection Terminated!"); }));
  f.Genius.SetConnectionEnabled(true);
  ASSERT_TRUE(WaitUntil([&] { return f.Service.Streams() >= 1; }));
  f.Genius.Deinitialize();
  EXPECT_FALSE(f.Genius.ConnectionEnabled());
}

TEST(GeniusConnection, RefusedEndedAndRedirectedStreamsStopAndSayWhy) {
  struct TCase {
    const char* Key;
    int Match;  // 0: the redirect path
    bool End;
    const char* Reason;
  };
  const TCase cases[] = {
      {"wrong", 1, false, "HTTP status 401"},
      {"secret", 1, true, "the server ended the response"},
  };
  for (const TCase& c : cases) {
    TFixture f(c.Key, c.Match);
    ASSERT_GT(f.Service.Port(), 0);
    f.Genius.SetConnectionEnabled(true);
    if (c.End) {
      ASSERT_TRUE(WaitUntil([&] { return f.Service.Streams() == 1; }));
      f.Service.End();
    }
    ASSERT_TRUE(WaitUntil([&] { return !f.Genius.ConnectionEnabled(); })) << c.Reason;
    EXPECT_TRUE(WaitUntil([&] { return f.Logged(c.Reason); })) << c.Reason;
    EXPECT_EQ(f.Genius.LastError(), c.Reason);
    EXPECT_EQ(f.Cell("message", "", "error"), "<none>");  // an error body is no message
    EXPECT_EQ(f.Genius.GetConfigDescription(), "Genius live stream not started.");
  }
  // A redirect to http is not followed.
  TFakeGenius service;
  TLiveStream stream;
  std::mutex lock;
  std::string reason = "<none>";
  stream.Start(service.Base() + "/v2/basketball/read/redirect", "x-api-key", "secret", [](std::string_view) {},
               [&](const std::string& Reason) {
                 std::lock_guard guard(lock);
                 reason = Reason;
               });
  EXPECT_TRUE(WaitUntil([&] {
    std::lock_guard guard(lock);
    return reason != "<none>";
  }));
  stream.Stop();
  EXPECT_EQ(reason, "redirect refused (not https)");
}

}  // namespace
}  // namespace quillan::plugins::genius
