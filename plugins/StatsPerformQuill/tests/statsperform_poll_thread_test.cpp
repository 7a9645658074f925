// The poll thread keeps polling whatever a fetch throws, and the cache lets a result
// stored for a purged key expire like any other.
#include <gtest/gtest.h>

#include <thread>

#include "contract/result_cache.h"
#include "plugins/StatsPerformQuill/statsperform_poll_thread.h"
#include "plugins/StatsPerformQuill/tests/stats_server.h"

namespace quillan::plugins::statsperform {
namespace {

using namespace std::chrono_literals;

TEST(StatsPerformPollThread, AnyThrownObjectIsReportedAndPollingGoesOn) {
  testing::TStatsServer api;
  ASSERT_GT(api.Port(), 0);
  ASSERT_TRUE(api.Set("/x", {200, "OK", "text/xml", "<g/>"}));
  TStatsPerformPollSettings settings;
  settings.URL = api.URL("/x");
  settings.Interval = 500;
  settings.SaveData = true;
  settings.APIKey = "KEY";
  settings.Secret = "SECRET";
  TStatsPerformPollThread thread(settings, SystemUtcClock());
  std::mutex lock;
  std::vector<std::string> errors;
  thread.OnGetFolder = []() -> std::string { throw 42; };  // not an exception class at all
  thread.OnError = [&](const std::string& Message) {
    std::lock_guard l(lock);
    errors.push_back(Message);
  };
  thread.Start();
  for (int i = 0; i < 500 && thread.Fetches() < 3; ++i) std::this_thread::sleep_for(10ms);
  thread.Stop();
  EXPECT_GE(thread.Fetches(), 3u);
  std::lock_guard l(lock);
  ASSERT_GE(errors.size(), 2u);
  EXPECT_EQ(errors[0], "Unknown error while polling");
}

TEST(StatsPerformCache, AStoreForAPurgedKeyExpires) {
  platform::TFakeTickClock clock;
  contract::TXMLCache cache(clock);
  cache.OnDataChange = [] {};
  cache.SetCacheTimeout(100);
  // The download ended after its key was purged: the store makes the entry anew.
  cache.SetData("K", std::make_unique<foundation::TXMLUnicode>(), true, 0);
  EXPECT_TRUE(cache.Contains("K"));
  clock.Advance(150);
  cache.PurgeExpired();
  EXPECT_FALSE(cache.Contains("K"));
}

}  // namespace
}  // namespace quillan::plugins::statsperform
