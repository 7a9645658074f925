// The result cache on a fake clock: holders, expiry at the edge, stores and failures that
// wake waiters, and entries made by a store.
#include <gtest/gtest.h>

#include "contract/result_cache.h"

namespace quillan::contract {
namespace {

TEST(ResultCache, KeyIsTheMd5OfTheUtf16Url) {
  // The fixed digest pins both the encoding that is hashed and the upper-case hex form; changing
  // either would give the same URL a different key.
  EXPECT_EQ(MakeCacheKey("http://127.0.0.1:8080/feed.xml"), "40F0A32E350B2456121D9CCB005740CD");
}

TEST(ResultCache, TwoHoldersShareOneStoreAndBothWake) {
  platform::TFakeTickClock clock;
  TXMLCache cache(clock);
  int changes = 0;
  cache.OnDataChange = [&] { ++changes; };
  platform::TEvent a(false, false, clock), b(false, false, clock);
  std::int32_t holders = 0;
  TCachedItem* first = cache.AcquireCacheItem("K", &a, holders);
  EXPECT_EQ(holders, 1);
  TCachedItem* second = cache.AcquireCacheItem("K", &b, holders);
  EXPECT_EQ(holders, 2);
  EXPECT_EQ(first, second);
  // One store sets the event of both holders but reports a single change, so OnDataChange counts
  // stores, not waiters.
  cache.SetData("K", std::string("text"), true, 3);
  EXPECT_TRUE(a.IsSet());
  EXPECT_TRUE(b.IsSet());
  EXPECT_EQ(changes, 1);
  // The item's fields are read under its own lock, and each holder later releases with the event
  // it registered.
  first->Lock();
  EXPECT_TRUE(first->DataValid);
  EXPECT_EQ(first->TXT, "text");
  EXPECT_EQ(first->DataFormat, 3);
  first->Unlock();
  first->Release(&a);
  second->Release(&b);
}

TEST(ResultCache, ExpiryKeepsHeldEntriesAndPurgesOnlyPastTheTimeout) {
  platform::TFakeTickClock clock;
  TXMLCache cache(clock);
  cache.SetCacheTimeout(10000);
  std::int32_t holders = 0;
  // Acquiring and releasing at once leaves an entry without holders, so age alone decides whether
  // it is purged.
  cache.AcquireCacheItem("old", nullptr, holders)->Release();
  cache.AcquireCacheItem("edge", nullptr, holders)->Release();
  TCachedItem* held = cache.AcquireCacheItem("held", nullptr, holders);
  cache.SetData("old", std::string("o"), true, 0);
  // This one-millisecond gap puts the two entries on either side of the limit: an age equal to the
  // timeout survives, and only a greater one expires.
  clock.Advance(1);
  cache.SetData("edge", std::string("e"), true, 0);
  clock.Advance(10000);  // "old" is 10001 ms old, "edge" 10000 ms
  cache.PurgeExpired();
  EXPECT_FALSE(cache.Contains("old"));
  EXPECT_TRUE(cache.Contains("edge"));
  EXPECT_TRUE(cache.Contains("held"));
  clock.Advance(1000000);
  cache.PurgeExpired();
  EXPECT_TRUE(cache.Contains("held"));  // held however old
  // Releasing does not restart the age: the clock stands still from here, yet the next purge drops
  // the entry.
  held->Release();
  cache.PurgeExpired();
  EXPECT_FALSE(cache.Contains("held"));
}

TEST(ResultCache, AnEntryMadeByAStoreIsHeldByNobodyAndExpires) {
  platform::TFakeTickClock clock;
  TXMLCache cache(clock);
  cache.SetCacheTimeout(100);
  cache.SetData("late", std::unique_ptr<foundation::TXMLUnicode>(), false, 0);
  ASSERT_TRUE(cache.Contains("late"));
  // AddItem returns the existing entry without taking a hold; a count of 1 here would keep the
  // purge below from removing it.
  EXPECT_EQ(cache.AddItem("late")->RefCount(), 0);
  clock.Advance(101);
  cache.PurgeExpired();
  EXPECT_FALSE(cache.Contains("late"));
}

TEST(ResultCache, FailureWakesWaitersAndClearsTheFetchMark) {
  platform::TFakeTickClock clock;
  TXMLCache cache(clock);
  cache.SignalError("none");  // no entry: nothing happens
  EXPECT_FALSE(cache.Contains("none"));
  platform::TEvent event(false, false, clock);
  std::int32_t holders = 0;
  TCachedItem* item = cache.AcquireCacheItem("K", &event, holders);
  item->Lock();
  item->DataFetchInProgress = true;
  item->Unlock();
  // The event is set on failure as well as on a store, so a woken waiter has to read DataValid to
  // tell them apart.
  cache.SignalError("K");
  EXPECT_TRUE(event.IsSet());
  item->Lock();
  EXPECT_FALSE(item->DataFetchInProgress);
  EXPECT_FALSE(item->DataValid);
  item->Unlock();
  item->Release(&event);
  // With no timeout nothing is ever purged.
  clock.Advance(1LL << 40);
  // The entry has no holder by now and SetCacheTimeout was not called, so it is the default
  // timeout that keeps it.
  cache.PurgeExpired();
  EXPECT_TRUE(cache.Contains("K"));
}

}  // namespace
}  // namespace quillan::contract
