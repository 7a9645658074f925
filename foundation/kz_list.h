#pragma once

#include <functional>

#include "foundation/pointer_list.h"
#include "platform/export.h"

namespace quillan::foundation {

using TListSortCompareM = std::function<int(void* item1, void* item2)>;
using TListSortCompareU = int (*)(void* item1, void* item2, void* userData);

// A plain pointer list with a few conveniences. Items are never freed by the list.
class QUILLAN_API TkzList : public TPointerList {
 public:
  // Removes every item but keeps the storage, for lists refilled often.
  void FastClear() { FList.clear(); }
  void* SafeFirst() const { return FList.empty() ? nullptr : FList.front(); }
  void* SafeLast() const { return FList.empty() ? nullptr : FList.back(); }
  void SortM(const TListSortCompareM& compare);
  void SortU(TListSortCompareU compare, void* userData);
};

}  // namespace quillan::foundation
