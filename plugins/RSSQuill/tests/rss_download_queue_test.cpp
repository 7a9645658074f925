// The download queue against the real feed server: the request's headers, one download
// per key, three at once, failures stored or signalled, Clear, new settings and
// destruction while downloads run, and credentials that do not follow a redirect to
// another port.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "contract/http_download_queue.h"
#include "plugins/RSSQuill/tests/feed_server.h"

namespace quillan::contract {
namespace {

using plugins::rss::testing::TFeedServer;
using namespace std::chrono_literals;

// Cache stands before Queue because the queue is constructed with it, and members are destroyed in
// reverse, so the queue has gone before the cache does. The callbacks feed the lines and the store
// count that the tests read.
struct TQueue {
  TXMLCache Cache;
  THttpQueueManager Queue;
  std::mutex Lock;
  std::vector<std::string> Lines;
  std::atomic<int> Stores{0};

  TQueue() : Queue(Cache, Options()) {
    // Log lines can come from download threads while the test thread searches them in HasLine, so
    // both sides take the same lock.
    Queue.OnLog = [this](std::string_view Msg, bool) {
      std::lock_guard lock(Lock);
      Lines.emplace_back(Msg);
    };
    // Throws for a body whose first character is not "<", an empty one included, since find then
    // gives npos. The test with /bad relies on the exception's text reaching the log and on no
    // entry being stored.
    Queue.OnData = [this](const THttpDownload& D) {
      if (D.Body.find("<") != 0) throw std::runtime_error("not XML");
      auto doc = std::make_unique<foundation::TXMLUnicode>();
      doc->LoadFromBuffer(D.Body.data(), D.Body.size());
      Cache.SetData(D.Hash, std::move(doc), true, 0);
    };
    // Counts stored results, not requests: a download dropped by Clear adds nothing, which the
    // Clear test checks.
    Cache.OnDataChange = [this] { ++Stores; };
  }
  static THttpQueueOptions Options() {
    THttpQueueOptions o;
    o.UserAgent = "test";
    return o;
  }
  bool HasLine(const std::string& Text) {
    std::lock_guard lock(Lock);
    for (const auto& l : Lines)
      if (l.find(Text) != std::string::npos) return true;
    return false;
  }
  // Polls every 5 ms and gives false at the time-out, so callers can assert on it. Results are
  // read right after it returns true, so Count must stay above zero while downloads still run, not
  // just while they are queued.
  bool WaitIdle(std::chrono::milliseconds Timeout = 10s) {
    for (auto end = std::chrono::steady_clock::now() + Timeout; std::chrono::steady_clock::now() < end;) {
      if (Queue.Count() == 0) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  // Valid, success.
  std::pair<bool, bool> Entry(const std::string& Key) {
    // Both flags are read under the item's lock, so they belong to the same store, and Release
    // pairs with the acquire. A null event means that nobody waits here. The bad key shows what a
    // lookup without stored data gives: {false, false}.
    std::int32_t holders;
    TCachedItem* item = Cache.AcquireCacheItem(Key, nullptr, holders);
    item->Lock();
    std::pair<bool, bool> out{item->DataValid, item->ResponseStatus};
    item->Unlock();
    item->Release();
    return out;
  }
};

TEST(HttpDownloadQueue, HeadersInOrderForEachAuthenticationChoice) {
  TXMLCache cache;
  THttpQueueManager queue(cache);
  // BuildRequest is called directly, so no server is needed. The token counts only without
  // UseAuth: row two turns "tok" into a bearer header before Cache-Control, while rows three and
  // four have the same token and send none.
  struct Case {
    bool UseAuth, Preemptive;
    std::string Token;
    std::vector<std::string> Expected;  // names, in order
  } cases[] = {
      {false, false, "", {"X-One", "X-Two", "Cache-Control"}},
      {false, false, "tok", {"X-One", "X-Two", "Authorization", "Cache-Control"}},
      {true, false, "tok", {"X-One", "X-Two", "Cache-Control"}},  // basic on challenge, no bearer
      {true, true, "tok", {"X-One", "X-Two", "Cache-Control", "Authorization"}},
  };
  for (const auto& c : cases) {
    THttpQueueSettings s;
    s.CustomHeaders.Add("X-One", "1");
    s.CustomHeaders.Add("X-Two", "2");
    s.UseAuth = c.UseAuth;
    s.PreemptiveAuth = c.Preemptive;
    s.AuthName = "user";
    s.AuthPassword = "pass";
    s.OAuth2BearerToken = c.Token;
    const platform::THttpRequest r = queue.BuildRequest("127.0.0.1/x", s);
    std::vector<std::string> names;
    for (const auto& [name, value] : r.Headers) {
      names.push_back(name);
      EXPECT_FALSE(value.empty()) << name;
      if (name == "Authorization")
        EXPECT_EQ(value, c.UseAuth ? "Basic dXNlcjpwYXNz" : "Bearer tok");
      if (name == "Cache-Control") EXPECT_EQ(value, "no-cache");
    }
    EXPECT_EQ(names, c.Expected);
    // True for row three alone: credentials are kept back until the server asks.
    EXPECT_EQ(r.ChallengeAuth, c.UseAuth && !c.Preemptive);
    EXPECT_EQ(r.URL, "http://127.0.0.1/x");
  }
}

TEST(HttpDownloadQueue, ThreeAtOnceOneDownloadPerKeyAndFailures) {
  TFeedServer feed;
  ASSERT_GT(feed.Port(), 0);
  for (const char* p : {"/s1", "/s2", "/s3", "/s4"})
    ASSERT_TRUE(feed.Set(p, {200, "OK", "application/xml", "<a v=\"1\"/>", {}}));
  TFeedServer::TAnswer slow(200, "OK", "application/xml", "<a v=\"1\"/>");
  // The delay keeps three downloads running while the rest are added, so the limit and the
  // repeated key are tested against a busy queue.
  slow.DelaySeconds = 0.6;
  for (const char* p : {"/s1", "/s2", "/s3", "/s4"}) ASSERT_TRUE(feed.Set(p, slow));
  ASSERT_TRUE(feed.Set("/bad", {200, "OK", "application/xml", "not a document", {}}));
  TQueue q;
  EXPECT_TRUE(q.Queue.Add("K1", feed.URL("/s1")));
  EXPECT_FALSE(q.Queue.Add("K1", feed.URL("/s1")));  // already queued
  EXPECT_TRUE(q.Queue.Add("K2", feed.URL("/s2")));
  EXPECT_TRUE(q.Queue.Add("K3", feed.URL("/s3")));
  EXPECT_TRUE(q.Queue.Add("K4", feed.URL("/s4")));
  EXPECT_TRUE(q.Queue.Add("404", feed.URL("/404")));
  EXPECT_TRUE(q.Queue.Add("bad", feed.URL("/bad")));
  ASSERT_TRUE(q.WaitIdle());
  EXPECT_EQ(feed.Count("/s1"), 1);
  EXPECT_EQ(feed.MostInFlight(), 3);
  // The fourth starts only once one of the first three has ended.
  const std::string events = feed.Events();
  // The search for "end /s" finds whichever of the slow answers ends first. If none had ended,
  // npos would be the larger position and the comparison would fail.
  const auto fourth = events.find("start /s4"), firstEnd = events.find("end /s");
  EXPECT_LT(firstEnd, fourth) << events;
  EXPECT_EQ(q.Entry("K4"), std::make_pair(true, true));
  // An HTTP failure is a valid entry without success; a body that does not load is no entry.
  EXPECT_EQ(q.Entry("404"), std::make_pair(true, false));
  EXPECT_TRUE(q.HasLine("Error: HTTP Request returned status 404 - Nothing Here"));
  EXPECT_EQ(q.Entry("bad"), std::make_pair(false, false));
  EXPECT_TRUE(q.HasLine("not XML"));
  EXPECT_TRUE(q.HasLine("Fetching URL : " + feed.URL("/s1") + " Hash: K1"));
  EXPECT_TRUE(q.HasLine("Finished receiving URL : " + feed.URL("/s1") + " in "));
}

TEST(HttpDownloadQueue, ClearDropsQueuedItemsWhileRunningOnesFinish) {
  TFeedServer feed;
  ASSERT_GT(feed.Port(), 0);
  TFeedServer::TAnswer slow(200, "OK", "application/xml", "<a/>");
  slow.DelaySeconds = 0.5;
  for (const char* p : {"/c1", "/c2", "/c3", "/c4", "/c5"}) ASSERT_TRUE(feed.Set(p, slow));
  TQueue q;
  platform::TEvent waiting;
  std::int32_t holders;
  // The event is registered before anything is queued, under a key that Clear will drop; each path
  // serves as its own key.
  TCachedItem* item = q.Cache.AcquireCacheItem("/c5", &waiting, holders);
  for (const char* p : {"/c1", "/c2", "/c3", "/c4", "/c5"}) q.Queue.Add(p, feed.URL(p));
  // Waits up to 2 s until three run, which leaves /c4 and /c5 in the queue when Clear comes.
  for (int i = 0; i < 400 && feed.MostInFlight() < 3; ++i) std::this_thread::sleep_for(5ms);
  q.Queue.Clear();
  // A request waiting for a dropped key wakes at once.
  EXPECT_TRUE(waiting.IsSet());
  item->Release(&waiting);
  ASSERT_TRUE(q.WaitIdle());
  EXPECT_EQ(q.Stores.load(), 3);
  EXPECT_EQ(feed.Count("/c4") + feed.Count("/c5"), 0);
}

TEST(HttpDownloadQueue, NewSettingsReplaceTheTokenAndDropWhatWasQueuedUnderTheOldOnes) {
  TFeedServer feed;
  ASSERT_GT(feed.Port(), 0);
  TFeedServer::TAnswer slow(200, "OK", "application/xml", "<a/>");
  slow.DelaySeconds = 0.5;
  for (const char* p : {"/n1", "/n2", "/n3", "/n4", "/n5"}) ASSERT_TRUE(feed.Set(p, slow));
  TQueue q;
  q.Queue.SetOAuth2BearerToken("old-token");
  for (const char* p : {"/n1", "/n2", "/n3", "/n4"}) q.Queue.Add(p, feed.URL(p));
  for (int i = 0; i < 400 && feed.MostInFlight() < 3; ++i) std::this_thread::sleep_for(5ms);
  // No token is set here, so taking over these settings has to wipe "old-token" as well. By now
  // three downloads run and /n4 is still queued under the old settings.
  THttpQueueSettings fresh;
  fresh.CustomHeaders.Add("X-New", "1");
  q.Queue.SetSettings(fresh);
  EXPECT_EQ(q.Queue.OAuth2BearerToken(), "");
  q.Queue.Add("/n5", feed.URL("/n5"));
  ASSERT_TRUE(q.WaitIdle());
  EXPECT_EQ(feed.Count("/n4"), 0);
  EXPECT_NE(feed.Headers("/n5").find("X-New: 1"), std::string::npos);
  EXPECT_EQ(feed.Headers("/n5").find("Authorization"), std::string::npos) << feed.Headers("/n5");
}

TEST(HttpDownloadQueue, DestructionAbortsAHangingDownloadAndWakesItsWaiters) {
  TFeedServer feed;
  ASSERT_GT(feed.Port(), 0);
  auto q = std::make_unique<TQueue>();
  platform::TEvent event;
  std::int32_t holders;
  TCachedItem* item = q->Cache.AcquireCacheItem("hang", &event, holders);
  q->Queue.Add("hang", feed.URL("/hang"));
  for (int i = 0; i < 400 && feed.Count("/hang") == 0; ++i) std::this_thread::sleep_for(5ms);
  const auto start = std::chrono::steady_clock::now();
  // Ends the queue alone, while the cache, the item and the event live on to be checked. The
  // placement new puts a live queue back, because TQueue's destructor will destroy that member
  // again.
  q->Queue.~THttpQueueManager();
  new (&q->Queue) THttpQueueManager(q->Cache);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // the answer would take 30 s
  EXPECT_TRUE(event.IsSet());
  item->Release(&event);
}

TEST(HttpDownloadQueue, CredentialsDoNotFollowARedirectToAnotherPort) {
  TFeedServer target, origin;
  ASSERT_GT(target.Port(), 0);
  ASSERT_GT(origin.Port(), 0);
  ASSERT_TRUE(origin.Set("/moved", {302, "Found", "", "", {"Location: " + target.URL("/xml")}}));
  TQueue q;
  THttpQueueSettings s;
  s.OAuth2BearerToken = "secret-token";
  q.Queue.SetSettings(s);
  q.Queue.SetOAuth2BearerToken("secret-token");
  q.Queue.Add("R", origin.URL("/moved"));
  ASSERT_TRUE(q.WaitIdle());
  EXPECT_NE(origin.Headers("/moved").find("Authorization: Bearer secret-token"), std::string::npos);
  // Shows that the redirect was followed; otherwise the missing header below would prove nothing.
  ASSERT_EQ(target.Count("/xml"), 1);
  EXPECT_EQ(target.Headers("/xml").find("Authorization"), std::string::npos) << target.Headers("/xml");
  EXPECT_FALSE(q.HasLine("secret-token"));
}

}  // namespace
}  // namespace quillan::contract
