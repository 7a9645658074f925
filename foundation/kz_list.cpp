/*
 * Sorts a pointer list with either kind of comparison callback; lists of fewer than two items are
 * left as they are.
 */
#include "foundation/kz_list.h"

namespace quillan::foundation {

void TkzList::SortM(const TListSortCompareM& compare) {
  if (Count() >= 2) QuickSortPointers(FList, compare);
}

void TkzList::SortU(TListSortCompareU compare, void* userData) {
  if (Count() >= 2) QuickSortPointers(FList, [&](void* a, void* b) { return compare(a, b, userData); });
}

}  // namespace quillan::foundation
