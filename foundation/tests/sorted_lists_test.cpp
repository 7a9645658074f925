/*
 * Checks the pointer lists TkzList and TkzFastList and the keyed lists TFastStringList and
 * TIntList by comparing their contents and returned positions after small groups of operations.
 * The plain lists carry integers cast to pointers, so their items need no allocation or freeing,
 * while the keyed lists are read back through their keys. The rule running through the tests is
 * that Add inserts at the sorted place while the list is sorted, whereas AddUnSorted appends and
 * leaves the ordering to a later search or an explicit Sort. Each test builds its own lists, so
 * the tests do not depend on one another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "foundation/fast_list.h"
#include "foundation/kz_list.h"

namespace quillan::foundation {
namespace {

// Items of the plain lists in these tests are small integers stored in the pointer itself.
void* P(intptr_t v) { return reinterpret_cast<void*>(v); }
intptr_t V(const void* p) { return reinterpret_cast<intptr_t>(p); }
// Compares instead of subtracting, because a difference of two intptr_t values could overflow or
// lose its sign when narrowed to int.
int CompareInts(const void* a, const void* b) { return V(a) < V(b) ? -1 : (V(a) > V(b) ? 1 : 0); }

std::vector<intptr_t> Items(const TPointerList& list) {
  std::vector<intptr_t> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(V(list[i]));
  return out;
}

std::vector<int32_t> Keys(const TIntList& list) {
  std::vector<int32_t> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.GetKeyByIndex(i));
  return out;
}

std::vector<std::string> Keys(const TFastStringList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.GetKeyByIndex(i));
  return out;
}

TEST(TkzFastList, AddKeepsOrderAndReturnsPositions) {
  // Items compare by value / 10, so 21 and 25 are equal: a new equal item goes before the
  // ones already there.
  TkzFastList list([](const void* a, const void* b) { return CompareInts(P(V(a) / 10), P(V(b) / 10)); });
  // After 50, 10 and 30 the list is 10, 30, 50. Then 21 goes to position 1, and 25, equal to it,
  // takes position 1 and pushes 21 to 2. The list then has five items, so 99 lands at 5, and 0
  // goes to the front.
  struct Step {
    intptr_t item;
    int position;
  } steps[] = {{50, 0}, {10, 0}, {30, 1}, {21, 1}, {25, 1}, {99, 5}, {0, 0}};
  for (const auto& s : steps) EXPECT_EQ(list.Add(P(s.item)), s.position) << s.item;
  EXPECT_EQ(Items(list), (std::vector<intptr_t>{0, 10, 25, 21, 30, 50, 99}));
  // 20 falls into the group of 25 and 21, and the insert index is the first place of that group,
  // 2. A value above all others gives the count, 7.
  EXPECT_EQ(list.FindInsertIndexForObject(P(20)), 2);
  EXPECT_EQ(list.FindInsertIndexForObject(P(1000)), 7);
  EXPECT_EQ(list.AddNoDupe(P(22)), -1);  // equal to 21 and 25
  EXPECT_EQ(list.AddNoDupe(P(40)), 5);
  EXPECT_EQ(list.Count(), 8);
  // 29 / 10 is 2, which matches both 25 at index 2 and 21 at index 3.
  const int found = list.FindObject(P(29));
  ASSERT_TRUE(found == 2 || found == 3);  // either equal one
  EXPECT_EQ(list.FindObject(P(60)), -1);
  EXPECT_EQ(list.FindObjectPtr(P(60)), nullptr);
  // 51 / 10 equals 50 / 10, and what comes back is the stored item, not the one searched for.
  EXPECT_EQ(V(list.FindObjectPtr(P(51))), 50);
}

TEST(TkzFastList, UnsortedAdditionsSortOnFirstFind) {
  // The key comparison gets the key first and the item second. The key is a pointer to an int
  // while the item is the number itself, so just the first is dereferenced.
  TkzFastList list(CompareInts, [](const void* key, const void* item) {
    return CompareInts(P(*static_cast<const int*>(key)), item);
  });
  list.AddUnSorted(P(3));
  list.AddUnSorted(P(1));
  EXPECT_FALSE(list.Sorted());
  EXPECT_EQ(list.Add(P(2)), 2);             // appends while unsorted
  EXPECT_EQ(list.AddNoDupe(P(7)), -1);      // refused while unsorted
  EXPECT_EQ(Items(list), (std::vector<intptr_t>{3, 1, 2}));
  const int key = 2;
  EXPECT_EQ(list.FindObjectIndexByKey(&key), 1);  // sorts first
  EXPECT_TRUE(list.Sorted());
  EXPECT_EQ(Items(list), (std::vector<intptr_t>{1, 2, 3}));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(list.Sorted());
  // Without a key comparison a key search finds nothing rather than failing.
  TkzFastList noKey(CompareInts);
  noKey.Add(P(1));
  EXPECT_EQ(noKey.FindObjectIndexByKey(&key), -1);
}

TEST(TkzFastList, SortAndSearchAgreeOnLargeRandomInput) {
  // The fixed seed repeats the same input on every run. 2000 draws from 500 values make duplicates
  // certain.
  std::mt19937 rng(12345);
  TkzFastList list(CompareInts);
  std::vector<intptr_t> reference;
  for (int i = 0; i < 2000; ++i) {
    const intptr_t v = static_cast<intptr_t>(rng() % 500);
    list.AddUnSorted(P(v));
    reference.push_back(v);
  }
  list.Sort();
  std::sort(reference.begin(), reference.end());
  EXPECT_EQ(Items(list), reference);
  // The values run from 0 to 499, so -1 and 500 probe a miss just past either end.
  for (intptr_t v = -1; v <= 500; ++v) {
    const int i = list.FindObject(P(v));
    const bool present = std::binary_search(reference.begin(), reference.end(), v);
    EXPECT_EQ(i >= 0, present) << v;
    if (i >= 0) {
      // With duplicates any matching index is a right answer, so the value found there is compared
      // and not the index.
      EXPECT_EQ(V(list[i]), v);
    }
  }
  // Sorting an already sorted or all-equal list keeps every item.
  TkzList same;
  for (int i = 0; i < 1000; ++i) same.Add(P(7));
  same.SortM([](void* a, void* b) { return CompareInts(a, b); });
  EXPECT_EQ(same.Count(), 1000);
}

TEST(TkzList, SortSurvivesComparisonsThatAreNoOrder) {
  // A comparison that answers at random must give some permutation, never read outside the
  // array nor lose items.
  std::mt19937 rng(7);
  TkzList list;
  // Item 0 is a null pointer, so null must survive as an ordinary item too.
  for (int i = 0; i < 500; ++i) list.Add(P(i));
  // The lambda captures nothing and gets the generator through the user pointer. The cast to int
  // comes before the subtraction, so the results are -1, 0 or 1 and not a wrapped unsigned value.
  list.SortU([](void*, void*, void* user) { return static_cast<int>((*static_cast<std::mt19937*>(user))() % 3) - 1; },
             &rng);
  std::vector<intptr_t> items = Items(list);
  std::sort(items.begin(), items.end());
  // Once sorted, item i equals i only if none of the 500 was lost or doubled.
  for (int i = 0; i < 500; ++i) ASSERT_EQ(items[static_cast<size_t>(i)], i);
}

TEST(TkzList, ConveniencesAndSorts) {
  TkzList list;
  // On an empty list the Safe methods answer null, while Get with a bad index throws, as checked
  // at the end of this test.
  EXPECT_EQ(list.SafeFirst(), nullptr);
  EXPECT_EQ(list.SafeLast(), nullptr);
  for (intptr_t v : {5, 3, 9, 1}) list.Add(P(v));
  EXPECT_EQ(V(list.SafeFirst()), 5);
  EXPECT_EQ(V(list.SafeLast()), 1);
  list.SortM([](void* a, void* b) { return CompareInts(a, b); });
  EXPECT_EQ(Items(list), (std::vector<intptr_t>{1, 3, 5, 9}));
  int calls = 0;
  // Swapping the arguments of CompareInts gives the descending order.
  list.SortU(
      [](void* a, void* b, void* user) {
        ++*static_cast<int*>(user);
        return CompareInts(b, a);
      },
      &calls);
  EXPECT_EQ(Items(list), (std::vector<intptr_t>{9, 5, 3, 1}));
  EXPECT_GT(calls, 0);
  // FastClear drops the items but keeps the room already allocated.
  const int capacity = list.Capacity();
  list.FastClear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), capacity);
  // Fewer than two items: the comparison is never called.
  list.Add(P(1));
  list.SortU([](void*, void*, void*) -> int { throw std::logic_error("called"); }, nullptr);
  EXPECT_THROW(list.Get(1), std::out_of_range);
  EXPECT_THROW(list.Delete(-1), std::out_of_range);
}

TEST(TFastStringList, KeysIgnoreCaseAndEnumerationYieldsValues) {
  int alpha = 1, beta = 2, gamma = 3;
  TFastStringList list;
  list.Add("beta", &beta);
  list.Add("Alpha", &alpha);
  list.Add("gamma", &gamma);
  EXPECT_EQ(Keys(list), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  struct Case {
    const char* key;
    int* value;
    int index;
  } cases[] = {{"ALPHA", &alpha, 0}, {"Beta", &beta, 1}, {"GAMMA", &gamma, 2}, {"delta", nullptr, -1}, {"", nullptr, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(list.GetValueByKey(c.key), c.value) << c.key;
    EXPECT_EQ(list.GetObjectIndexByKey(c.key), c.index) << c.key;
  }
  std::vector<void*> values;
  // The enumerator starts before the first item, so MoveNext has to come before Current.
  auto en = list.GetEnumerator();
  while (en.MoveNext()) values.push_back(en.Current());
  EXPECT_EQ(values, (std::vector<void*>{&alpha, &beta, &gamma}));
  values.clear();
  for (void* v : list) values.push_back(v);
  EXPECT_EQ(values, (std::vector<void*>{&alpha, &beta, &gamma}));

  EXPECT_EQ(list.GetIndexByValue(&gamma), 2);
  // Entries 1 and 2 now both hold &beta. RemoveByValue takes entry 1, so "gamma" stays and carries
  // &beta.
  list.SetValueByIndex(2, &beta);
  EXPECT_EQ(list.RemoveByValue(&beta), 1);  // first in list order
  EXPECT_EQ(Keys(list), (std::vector<std::string>{"Alpha", "gamma"}));
  EXPECT_EQ(list.Remove("nothing"), -1);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Remove("ALPHA"), 0);
  EXPECT_EQ(list.RemoveByValue(&alpha), -1);
  // Duplicates are allowed and non-ASCII keys fold too.
  list.Add("\xC3\x89t\xC3\xA9", &alpha);
  // The two keys differ only in case and fold to the same text, so with "gamma" the count is 3.
  // Either value may be found, hence the check for non-null alone.
  list.Add("\xC3\xA9T\xC3\xA9", &beta);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_NE(list.GetValueByKey("\xC3\xA9t\xC3\x89"), nullptr);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(list.Sorted());
}

TEST(TIntList, SortedKeysNoDupesAndLazySort) {
  int a = 0, b = 0, c = 0;
  TIntList list;
  list.Add(5, &a);
  list.Add(-2, &b);
  list.Add(9, &c);
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{-2, 5, 9}));
  EXPECT_EQ(list.AddNoDupe(5, &c), -1);
  EXPECT_EQ(list.Count(), 3);
  // The extreme keys would expose a comparison by subtraction, since 5 - INT32_MIN overflows.
  EXPECT_EQ(list.AddNoDupe(INT32_MIN, &c), 0);
  EXPECT_EQ(list.AddNoDupe(INT32_MAX, &c), 4);
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{INT32_MIN, -2, 5, 9, INT32_MAX}));
  EXPECT_EQ(list.GetValueByKey(5), &a);
  EXPECT_EQ(list.GetValueByKey(6), nullptr);
  EXPECT_TRUE(list.ContainsKey(-2));
  EXPECT_EQ(list.Remove(6), -1);
  EXPECT_EQ(list.Count(), 5);
  EXPECT_EQ(list.Remove(-2), 1);
  EXPECT_FALSE(list.ContainsKey(-2));
  // Delete goes by index and Remove by key: this drops INT32_MIN, the first entry.
  list.Delete(0);
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{5, 9, INT32_MAX}));

  TIntList lazy;
  // The entries come from new because they are released with delete at the end of the test.
  lazy.AddUnSorted(new TIntItem{3, nullptr});
  lazy.AddUnSorted(new TIntItem{1, nullptr});
  lazy.AddUnSorted(new TIntItem{2, &a});
  // The search first sorts 3, 1, 2 into 1, 2, 3, so key 2 is at 1 and the new key 4 below lands at
  // 3.
  EXPECT_EQ(lazy.GetObjectIndexByKey(2), 1);
  EXPECT_EQ(lazy.GetValueByIndex(1), &a);
  EXPECT_EQ(lazy.AddNoDupe(4, nullptr), 3);

  // ClearNoFree hands the entries over to the caller.
  std::vector<TIntItem*> taken;
  // The pointers must be collected before ClearNoFree, as the list no longer leads to them
  // afterwards and they would leak.
  for (int i = 0; i < lazy.Count(); ++i) taken.push_back(static_cast<TIntItem*>(lazy.Get(i)));
  lazy.ClearNoFree();
  EXPECT_EQ(lazy.Count(), 0);
  for (TIntItem* item : taken) delete item;
}

}  // namespace
}  // namespace quillan::foundation
