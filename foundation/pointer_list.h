#pragma once

#include <functional>
#include <vector>

#include "platform/export.h"

namespace quillan::foundation {

// An ordered array of untyped pointers: the base of the in-house lists. Index errors throw
// std::out_of_range. The list never frees what its items point to.
class QUILLAN_API TPointerList {
 public:
  TPointerList() = default;
  virtual ~TPointerList() = default;
  TPointerList(const TPointerList&) = delete;
  TPointerList& operator=(const TPointerList&) = delete;

  int Add(void* item);
  void Insert(int index, void* item);
  void Delete(int index);
  // Removes the first occurrence of Item; its former position or -1.
  int Remove(void* item);
  int IndexOf(const void* item) const;
  void Exchange(int index1, int index2);
  // Empties the list and gives its storage back.
  virtual void Clear();

  int Count() const { return static_cast<int>(FList.size()); }
  int Capacity() const { return static_cast<int>(FList.capacity()); }
  void SetCapacity(int capacity);
  void* Get(int index) const;
  void Put(int index, void* item);
  void* operator[](int index) const { return Get(index); }
  void* First() const { return Get(0); }
  void* Last() const { return Get(Count() - 1); }

 protected:
  void CheckIndex(int index) const;
  std::vector<void*> FList;
};

// Quicksort of the lists (middle element as pivot; not stable). Bounded whatever the
// comparison returns: a comparison that is not a consistent order gives some order, never
// a read outside the array, and the recursion goes only into the smaller part.
using TPointerCompare = std::function<int(void* item1, void* item2)>;
QUILLAN_API void QuickSortPointers(std::vector<void*>& items, const TPointerCompare& compare);

}  // namespace quillan::foundation
