/*
 * Checks a string-keyed hash table whose slots hold chains of buckets, each bucket carrying a key,
 * a data pointer and a tag. A lookup that finds nothing returns the table's default bucket rather
 * than null, so tests compare with that bucket. Duplicates are found in the order they were added,
 * and the counts of buckets and collisions must stay right through adding, deleting, copying and
 * switching case sensitivity. A delete handler hears of entries that go, also on renaming and
 * clearing. The last test reads one filled table from several threads without a lock.
 */
#include "foundation/hash_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace quillan::foundation {
namespace {

void* AsData(std::uintptr_t Value) { return reinterpret_cast<void*>(Value); }

TEST(HashTable, SlotCountHasAFloorOfTen) {
  const struct {
    int Requested;
    int Size;
  } cases[] = {{0, 10}, {-5, 10}, {9, 10}, {10, 10}, {4797, 4797}};
  for (const auto& c : cases) EXPECT_EQ(THashTable(c.Requested).Size(), c.Size) << c.Requested;
}

TEST(HashTable, SlotOfAnAsciiKeyFollowsTheTimes33Hash) {
  // 5381, then h * 33 + map[c]: stored tables and AddHashed callers rely on these slots.
  THashTable table(4797);
  // 5381 * 33 + 65 = 177638, * 33 + 77 = 5862131, * 33 + 80 = 193450403, and modulo 4797 that is
  // 1784.
  EXPECT_EQ(table.HashOf("amp"), 1784u);  // folded to "AMP"
  EXPECT_EQ(table.HashOf("Team12PlayerStats01"), 3454u);  // long keys are hashed 8 bytes a step
  table.SetCaseSensitive(true);
  EXPECT_EQ(table.HashOf("amp"), 4141u);
  EXPECT_EQ(table.HashOf("Team12PlayerStats01"), 1471u);
}

TEST(HashTable, MissingKeyGivesExactlyTheDefaultBucket) {
  THashTable table(31);
  table.Add("present", AsData(1));
  for (const char* key : {"absent", "", "presen", "presentt", "PRESENTX"}) {
    THashBucket* bucket = table.Lookup(key);
    EXPECT_EQ(bucket, table.DefaultBucket()) << key;
    EXPECT_EQ(bucket->Data(), nullptr);
  }
  EXPECT_NE(table.Lookup("present"), table.DefaultBucket());
}

TEST(HashTable, DuplicateKeysAreFoundFirstAddedFirstAndDeletedInTurn) {
  THashTable table(31);
  table.Add("dup", AsData(1));
  // Same key, same slot: the second bucket of a chain counts as one collision.
  table.Add("dup", AsData(2));
  EXPECT_EQ(table.BucketCount(), 2);
  EXPECT_EQ(table.Collisions(), 1);
  EXPECT_EQ(table.Lookup("dup")->Data(), AsData(1));

  EXPECT_TRUE(table.Delete("dup"));
  EXPECT_EQ(table.Lookup("dup")->Data(), AsData(2));
  EXPECT_EQ(table.Collisions(), 0);
  EXPECT_TRUE(table.Delete("dup"));
  EXPECT_FALSE(table.Delete("dup"));
  EXPECT_EQ(table.BucketCount(), 0);
  EXPECT_EQ(table.GetHashBuckets(static_cast<int>(table.HashOf("dup"))), nullptr);  // emptied chain freed
}

TEST(HashTable, CaseFoldingFollowsTheSwitch) {
  // Keys are folded by character, not by byte, so keys of different length can match: KELVIN SIGN
  // has three bytes, k has one.
  const struct {
    bool CaseSensitive;
    const char* Added;
    const char* Looked;
    bool Found;
  } cases[] = {
      {false, "Key", "kEY", true},
      {true, "Key", "kEY", false},
      {true, "Key", "Key", true},
      {false, "amp", "AMP", true},
      {false, "\xC3\x84rger", "\xC3\xA4RGER", true},               // Ärger / äRGER
      {true, "\xC3\x84", "\xC3\xA4", false},                       // Ä / ä
      {false, "\xE2\x84\xAA", "k", true},                          // KELVIN SIGN folds to k
      {false, "\xCE\xA9mega", "\xCF\x89MEGA", true},               // Ωmega / ωMEGA
      {false, "stra\xC3\x9F" "e", "STRASSE", false},               // simple folding: ß is no "ss"
      {false, "\xC3\xA9", "e", false},                             // é is not e
      {false, "\xFF", "\xFF", true},                               // malformed UTF-8 equals itself
      {false, "\xFF", "\xFE", false},
      {false, "a\xC3", "A\xC3", true},                             // cut-off sequence at the end
      {false, "a\xC3", "A\xC3\xA4", false},
  };
  for (const auto& c : cases) {
    THashTable table(97);
    table.SetCaseSensitive(c.CaseSensitive);
    table.Add(c.Added, AsData(7));
    EXPECT_EQ(table.Lookup(c.Looked) != table.DefaultBucket(), c.Found) << c.Added << " / " << c.Looked;
  }
}

TEST(HashTable, SwitchingCaseSensitivityKeepsEveryKeyFindable) {
  THashTable table(97);
  table.Add("Key", AsData(1));
  table.SetCaseSensitive(true);
  EXPECT_EQ(table.Lookup("Key")->Data(), AsData(1));
  EXPECT_EQ(table.Lookup("kEY"), table.DefaultBucket());
  table.SetCaseSensitive(false);
  EXPECT_EQ(table.Lookup("kEY")->Data(), AsData(1));

  // Keys distinct while case-sensitive become duplicates: the first added still wins.
  THashTable ordered(7);
  ordered.SetCaseSensitive(true);
  ordered.Add("b", AsData(1));
  ordered.Add("a", AsData(2));
  ordered.Add("A", AsData(3));
  // While case-sensitive, the ten slots keep "b", "a" and "A" in 1, 0 and 8. Folding moves "b" to
  // 9 and "a" to 8 beside "A", which makes the one collision; "a" has to come first in that chain.
  ordered.SetCaseSensitive(false);
  EXPECT_EQ(ordered.Lookup("A")->Data(), AsData(2));
  EXPECT_EQ(ordered.BucketCount(), 3);
  EXPECT_EQ(ordered.Collisions(), 1);
}

TEST(HashTable, RenameKeepsDataAndTagAndNotifiesForTheOldEntry) {
  std::vector<std::string> deleted;  // outlives the table, whose destructor notifies too
  THashTable table(31);
  // The bucket is still whole when the handler runs, so its key can be read.
  table.SetOnDelete([&](THashBucket* b) { deleted.push_back(b->Value()); });
  THashBucket* old = table.Add("old", AsData(5));
  old->SetTag(42);

  EXPECT_FALSE(table.Rename("missing", "new"));
  EXPECT_EQ(table.BucketCount(), 1);
  EXPECT_TRUE(deleted.empty());

  EXPECT_TRUE(table.Rename("old", "new"));
  EXPECT_EQ(table.Lookup("old"), table.DefaultBucket());
  // Looked up afresh: the delete handler has run for the old bucket, so the pointer old must not
  // be used from here on.
  THashBucket* renamed = table.Lookup("new");
  EXPECT_EQ(renamed->Data(), AsData(5));
  EXPECT_EQ(renamed->Tag(), 42);
  EXPECT_EQ(table.BucketCount(), 1);
  EXPECT_EQ(deleted, std::vector<std::string>{"old"});
}

TEST(HashTable, ClearNotifiesOncePerEntry) {
  int notified = 0;
  THashTable table(10);
  table.SetOnDelete([&](THashBucket*) { ++notified; });
  // 25 adds over 20 names, so k0 to k4 are in twice; the handler runs per entry, not per name.
  for (int i = 0; i < 25; ++i) table.Add("k" + std::to_string(i % 20));
  table.Clear();
  EXPECT_EQ(notified, 25);
  EXPECT_EQ(table.BucketCount(), 0);
  EXPECT_EQ(table.Collisions(), 0);
  for (int i = 0; i < table.Size(); ++i) EXPECT_EQ(table.GetHashBuckets(i), nullptr);
}

TEST(HashTable, BucketsOfAnotherTableAreIgnored) {
  int notified = 0;
  THashTable a(31), b(31);
  THashBucket* foreign = b.Add("x");
  a.Add("x");
  a.SetOnDelete([&](THashBucket*) { ++notified; });
  // Both tables hold "x", so ownership and not the key has to decide; the default bucket and null
  // are ignored too.
  a.DeleteBucket(foreign);
  a.DeleteBucket(a.DefaultBucket());
  a.DeleteBucket(nullptr);
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(a.BucketCount(), 1);
  EXPECT_EQ(b.Lookup("x"), foreign);
}

TEST(HashTable, AssignMakesAnIndependentCopy) {
  THashTable source(53);
  source.SetCaseSensitive(true);
  source.SetTag(9);
  // The default bucket has a tag of its own, which Assign copies as well.
  source.DefaultBucket()->SetTag(-1);
  source.Add("one", AsData(1))->SetTag(11);
  source.Add("two", AsData(2));
  source.Add("two", AsData(3));

  THashTable copy(10);
  copy.Add("stale");
  copy.Assign(source);
  EXPECT_EQ(copy.Size(), 53);
  EXPECT_EQ(copy.Tag(), 9);
  EXPECT_TRUE(copy.CaseSensitive());
  EXPECT_EQ(copy.DefaultBucket()->Tag(), -1);
  EXPECT_EQ(copy.BucketCount(), 3);
  EXPECT_EQ(copy.Collisions(), 1);
  EXPECT_EQ(copy.Lookup("stale"), copy.DefaultBucket());
  EXPECT_EQ(copy.Lookup("ONE"), copy.DefaultBucket());
  EXPECT_EQ(copy.Lookup("one")->Tag(), 11);
  EXPECT_NE(copy.Lookup("one"), source.Lookup("one"));

  // Removes both duplicates from the copy; the source still finds its first one, so the two tables
  // share no buckets.
  EXPECT_TRUE(copy.Delete("two"));
  EXPECT_TRUE(copy.Delete("two"));
  EXPECT_EQ(source.Lookup("two")->Data(), AsData(2));
  EXPECT_EQ(source.BucketCount(), 3);
}

TEST(HashTable, AddHashedTakesTheCallersSlotModuloTheSize) {
  THashTable table(10);
  // 1234 % 10 = 4, so the bucket goes to slot 4; -1 and 10 lie outside 0 to 9 and give null.
  THashBucket* bucket = table.AddHashed("placed", 1234);
  ASSERT_NE(table.GetHashBuckets(4), nullptr);
  EXPECT_EQ(table.GetHashBuckets(4)->GetItem(0), bucket);
  EXPECT_EQ(table.GetHashBuckets(-1), nullptr);
  EXPECT_EQ(table.GetHashBuckets(10), nullptr);
}

TEST(HashTable, ChainOperationsKeepTheTableCounts) {
  THashTable table(10);
  THashBucket* first = table.Add("alpha");
  THashBuckets* chain = first->Owner();
  // Added straight to the chain of alpha, whatever slot the hash of beta would give; the table's
  // counts have to follow all the same.
  THashBucket* second = chain->Add("beta");
  EXPECT_EQ(table.BucketCount(), 2);
  EXPECT_EQ(table.Collisions(), 1);
  EXPECT_EQ(chain->FindBucket("ALPHA"), first);
  EXPECT_EQ(chain->MinLen(), 4);
  EXPECT_EQ(chain->MaxLen(), 5);
  EXPECT_TRUE(chain->Delete(second));
  EXPECT_EQ(table.BucketCount(), 1);
  // With beta gone the shortest key is alpha, so MinLen goes from 4 to 5.
  EXPECT_EQ(chain->MaxLen(), 5);
  EXPECT_EQ(chain->MinLen(), 5);
}

TEST(HashTable, ManyKeysInFewSlotsStayFindableThroughDeletes) {
  THashTable table(97);
  constexpr int kKeys = 5000;
  // About 51 keys share a slot. The data is i + 1 because 0 would be null, which the default
  // bucket holds too.
  for (int i = 0; i < kKeys; ++i) table.Add("key/" + std::to_string(i), AsData(static_cast<std::uintptr_t>(i + 1)));
  // Deletes the even keys by another spelling, leaving 2500.
  for (int i = 0; i < kKeys; i += 2) ASSERT_TRUE(table.Delete("KEY/" + std::to_string(i)));
  EXPECT_EQ(table.BucketCount(), kKeys / 2);
  for (int i = 0; i < kKeys; ++i) {
    THashBucket* bucket = table.Lookup("Key/" + std::to_string(i));
    if (i % 2)
      ASSERT_EQ(bucket->Data(), AsData(static_cast<std::uintptr_t>(i + 1))) << i;
    else
      ASSERT_EQ(bucket, table.DefaultBucket()) << i;
  }
}

TEST(HashTable, AFilledTableIsReadByManyThreadsAtOnce) {
  THashTable table(211);
  // Filled before the threads start; from then on the table is only looked up in.
  for (int i = 0; i < 500; ++i) table.Add("name" + std::to_string(i), AsData(static_cast<std::uintptr_t>(i + 1)));
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      for (int round = 0; round < 20; ++round)
        for (int i = 0; i < 500; ++i)
          if (table.Lookup("NAME" + std::to_string(i))->Data() != AsData(static_cast<std::uintptr_t>(i + 1))) ++wrong;
    });
  for (auto& r : readers) r.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace quillan::foundation
