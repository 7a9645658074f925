/*
 * Implements a bounds-checked pointer list over one std::vector, and a separate in-place quicksort
 * for such vectors. Indexes are checked before the vector is touched, so a call that throws for
 * its index leaves the list unchanged.
 */
#include "foundation/pointer_list.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace quillan::foundation {

void TPointerList::CheckIndex(int index) const {
  if (index < 0 || index >= Count())
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}

int TPointerList::Add(void* item) {
  FList.push_back(item);
  return Count() - 1;
}

// Unlike CheckIndex this allows index == Count(), which appends.
void TPointerList::Insert(int index, void* item) {
  if (index < 0 || index > Count())
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  FList.insert(FList.begin() + index, item);
}

void TPointerList::Delete(int index) {
  CheckIndex(index);
  FList.erase(FList.begin() + index);
}

int TPointerList::Remove(void* item) {
  const int index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

int TPointerList::IndexOf(const void* item) const {
  for (int i = 0; i < Count(); ++i)
    if (FList[static_cast<size_t>(i)] == item) return i;
  return -1;
}

void TPointerList::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  std::swap(FList[static_cast<size_t>(index1)], FList[static_cast<size_t>(index2)]);
}

void TPointerList::Clear() {
  FList.clear();
  FList.shrink_to_fit();
}

// Growing reserves in place. A vector doesn't shrink through reserve, so a smaller capacity needs
// a copy with less storage, swapped in.
void TPointerList::SetCapacity(int capacity) {
  if (capacity < Count()) throw std::out_of_range("List capacity below count");
  if (capacity > Capacity())
    FList.reserve(static_cast<size_t>(capacity));
  else if (capacity < Capacity()) {
    std::vector<void*> copy;
    copy.reserve(static_cast<size_t>(capacity));
    copy.assign(FList.begin(), FList.end());
    FList.swap(copy);
  }
}

void* TPointerList::Get(int index) const {
  CheckIndex(index);
  return FList[static_cast<size_t>(index)];
}

void TPointerList::Put(int index, void* item) {
  CheckIndex(index);
  FList[static_cast<size_t>(index)] = item;
}

void QuickSortPointers(std::vector<void*>& items, const TPointerCompare& compare) {
  if (items.size() < 2) return;
  ptrdiff_t lo = 0, hi = static_cast<ptrdiff_t>(items.size()) - 1;
  // Explicit stack of pending ranges; the larger part is deferred, so it holds at most
  // log2(n) entries.
  std::vector<std::pair<ptrdiff_t, ptrdiff_t>> pending;
  for (;;) {
    while (lo < hi) {
      ptrdiff_t i = lo, j = hi;
      // The pivot is kept by value because the swaps may move its element.
      void* pivot = items[static_cast<size_t>(lo + (hi - lo) / 2)];
      while (i <= j) {
        while (i < hi && compare(items[static_cast<size_t>(i)], pivot) < 0) ++i;
        while (j > lo && compare(items[static_cast<size_t>(j)], pivot) > 0) --j;
        // Swapping on equality too moves both indexes each round, so runs of equal items still
        // make progress. For 3, 1, 2 the pivot is 1: the swap gives 1, 3, 2 with i = 1 and j = 0,
        // and range 1 to 2 is deferred.
        if (i <= j) {
          std::swap(items[static_cast<size_t>(i)], items[static_cast<size_t>(j)]);
          ++i;
          --j;
        }
      }
      // [lo, j] and [i, hi] remain; loop on the smaller, defer the larger.
      if (j - lo < hi - i) {
        if (i < hi) pending.emplace_back(i, hi);
        hi = j;
      } else {
        if (lo < j) pending.emplace_back(lo, j);
        lo = i;
      }
    }
    // The current range is down to one item or none; sorting ends once no deferred range is left.
    if (pending.empty()) break;
    std::tie(lo, hi) = pending.back();
    pending.pop_back();
  }
}

}  // namespace quillan::foundation
