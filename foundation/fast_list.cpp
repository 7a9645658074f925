/*
 * Implements a pointer list ordered by a comparison function, and two keyed lists on top of it
 * that wrap each key and value in a heap entry. FSorted steers everything: while it is true, Add
 * places items by binary search; while it is false, items are appended and the next lookup sorts
 * first. The keyed lists supply comparisons for entry against entry and key against entry, and
 * free their entries themselves, since the base handles bare pointers.
 */
#include "foundation/fast_list.h"

#include "platform/text_fold.h"

namespace quillan::foundation {

// ---- TFastListEnumerator --------------------------------------------------------------

bool TFastListEnumerator::MoveNext() {
  // FIndex starts at -1, so MoveNext has to succeed once before GetCurrent. At the end it stays on
  // the last item.
  if (FIndex < FList->Count() - 1) {
    ++FIndex;
    return true;
  }
  return false;
}

void* TFastListEnumerator::GetCurrent() const { return FList->GetValueByIndex(FIndex); }

// ---- TkzFastList ----------------------------------------------------------------------

TkzFastList::TkzFastList(TFastCompareMethod compMethod, TKeyCompareMethod keyCompMethod)
    : FCompMethod(std::move(compMethod)), FKeyCompMethod(std::move(keyCompMethod)) {}

// Finds the lower bound, which is right only if the list is already in order. For 20 in 10, 20,
// 20, 30: mid 1 is not less, so hi becomes 0; mid 0 is less, so lo becomes 1, ahead of both equal
// items.
int TkzFastList::FindInsertIndexForObject(const void* item) const {
  int lo = 0, hi = Count() - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    if (FCompMethod(FList[static_cast<size_t>(mid)], item) < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return lo;
}

int TkzFastList::Add(void* item) {
  if (!FSorted) return TPointerList::Add(item);
  const int index = FindInsertIndexForObject(item);
  Insert(index, item);
  return index;
}

int TkzFastList::AddNoDupe(void* item) {
  if (!FSorted) return -1;
  int lo = 0, hi = Count() - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = FCompMethod(FList[static_cast<size_t>(mid)], item);
    // Any equal item met on the way ends the search; without one, lo finishes at the insertion
    // point.
    if (c == 0) return -1;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  Insert(lo, item);
  return lo;
}

int TkzFastList::AddUnSorted(void* item) {
  FSorted = false;
  return TPointerList::Add(item);
}

// The flag is set even for an empty or one-item list, which needs no sorting.
void TkzFastList::Sort() {
  if (Count() >= 2)
    QuickSortPointers(FList, [this](void* a, void* b) { return FCompMethod(a, b); });
  FSorted = true;
}

// Lookups come through here, so a find on an unsorted list reorders it: positions obtained before
// may then name other items.
void TkzFastList::SortIfNeeded() {
  if (!FSorted) Sort();
}

// The probe is the first argument of compare, the reverse of FindInsertIndexForObject, so the
// branches are mirrored: a negative result continues in the lower half.
int TkzFastList::Search(const void* probe, const std::function<int(const void*, const void*)>& compare) {
  SortIfNeeded();
  int lo = 0, hi = Count() - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = compare(probe, FList[static_cast<size_t>(mid)]);
    if (c == 0) return mid;
    if (c < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return -1;
}

int TkzFastList::FindObject(const void* item) { return Search(item, FCompMethod); }

// Gives the stored pointer itself. In the keyed lists that is the entry, whereas GetValueByIndex
// gives the entry's value.
void* TkzFastList::FindObjectPtr(const void* item) {
  const int i = FindObject(item);
  return i < 0 ? nullptr : FList[static_cast<size_t>(i)];
}

int TkzFastList::FindObjectIndexByKey(const void* key) {
  if (!FKeyCompMethod) return -1;
  return Search(key, FKeyCompMethod);
}

void* TkzFastList::FindObjectPtrByKey(const void* key) {
  const int i = FindObjectIndexByKey(key);
  return i < 0 ? nullptr : FList[static_cast<size_t>(i)];
}

void* TkzFastList::GetValueByIndex(int index) const { return Get(index); }

void TkzFastList::Clear() {
  TPointerList::Clear();
  // An empty list is in order, so later calls to Add insert by position again, even after
  // AddUnSorted.
  FSorted = true;
}

// ---- TFastStringList ------------------------------------------------------------------

namespace {
int CompareStrItems(const void* a, const void* b) {
  return platform::CompareTextFold(static_cast<const TStrItem*>(a)->Key, static_cast<const TStrItem*>(b)->Key);
}
// The key arrives as a pointer to a string_view, not as an entry, so a lookup needs no temporary
// TStrItem.
int CompareStrKey(const void* key, const void* item) {
  return platform::CompareTextFold(*static_cast<const std::string_view*>(key), static_cast<const TStrItem*>(item)->Key);
}
}  // namespace

TFastStringList::TFastStringList() : TkzFastList(CompareStrItems, CompareStrKey) {}

// The entries must be deleted as TStrItem for their key strings to be released, which the base
// cannot do with void pointers.
TFastStringList::~TFastStringList() { TFastStringList::Clear(); }

int TFastStringList::Add(std::string_view key, void* value) {
  auto* item = new TStrItem{std::string(key), value};
  // Until the insertion succeeds the list does not own the entry, so an exception has to free it
  // here.
  try {
    return TkzFastList::Add(item);
  } catch (...) {
    delete item;
    throw;
  }
}

int TFastStringList::GetObjectIndexByKey(std::string_view key) { return FindObjectIndexByKey(&key); }

// Returns the position the entry had, after any sorting done by the lookup, or -1. With duplicate
// keys one entry goes and the others stay.
int TFastStringList::Remove(std::string_view key) {
  const int index = GetObjectIndexByKey(key);
  if (index >= 0) Delete(index);
  return index;
}

// A linear scan in the present order: it neither sorts nor uses the keys, and the first match
// wins.
int TFastStringList::GetIndexByValue(const void* value) const {
  for (int i = 0; i < Count(); ++i)
    if (Item(i)->Value == value) return i;
  return -1;
}

int TFastStringList::RemoveByValue(const void* value) {
  const int index = GetIndexByValue(value);
  if (index >= 0) Delete(index);
  return index;
}

// A missing key and a stored null value both give nullptr; GetObjectIndexByKey tells them apart.
void* TFastStringList::GetValueByKey(std::string_view key) {
  const int index = GetObjectIndexByKey(key);
  return index < 0 ? nullptr : Item(index)->Value;
}

// Overriding the virtual method makes the inherited enumerator and range-for yield values instead
// of entries.
void* TFastStringList::GetValueByIndex(int index) const { return Item(index)->Value; }
const std::string& TFastStringList::GetKeyByIndex(int index) const { return Item(index)->Key; }
void TFastStringList::SetValueByIndex(int index, void* value) { Item(index)->Value = value; }

void TFastStringList::Delete(int index) {
  // The entry is fetched before its slot is removed, since afterwards the index no longer leads to
  // it.
  TStrItem* item = Item(index);
  TPointerList::Delete(index);
  delete item;
}

void TFastStringList::Clear() {
  for (void* p : FList) delete static_cast<TStrItem*>(p);
  TkzFastList::Clear();
}

// ---- TIntList -------------------------------------------------------------------------

namespace {
// Compares instead of subtracting, because a difference such as INT32_MIN - 1 does not fit in an
// int.
int CompareInts(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
int CompareIntItems(const void* a, const void* b) {
  return CompareInts(static_cast<const TIntItem*>(a)->Key, static_cast<const TIntItem*>(b)->Key);
}
int CompareIntKey(const void* key, const void* item) {
  return CompareInts(*static_cast<const int32_t*>(key), static_cast<const TIntItem*>(item)->Key);
}
}  // namespace

TIntList::TIntList() : TkzFastList(CompareIntItems, CompareIntKey) {}

TIntList::~TIntList() { TIntList::Clear(); }

int TIntList::Add(int32_t key, void* value) {
  auto* item = new TIntItem{key, value};
  try {
    return TkzFastList::Add(item);
  } catch (...) {
    delete item;
    throw;
  }
}

int TIntList::AddNoDupe(int32_t key, void* value) {
  auto* item = new TIntItem{key, value};
  int index;
  try {
    index = TkzFastList::AddNoDupe(item);
  } catch (...) {
    delete item;
    throw;
  }
  // A refused entry, for a duplicate key or an unsorted list, never reached the list and is freed
  // here; the value stays with the caller.
  if (index < 0) delete item;
  return index;
}

void TIntList::Delete(int index) {
  TIntItem* item = Item(index);
  TPointerList::Delete(index);
  delete item;
}

int TIntList::GetObjectIndexByKey(int32_t key) { return FindObjectIndexByKey(&key); }

int TIntList::Remove(int32_t key) {
  const int index = GetObjectIndexByKey(key);
  if (index >= 0) Delete(index);
  return index;
}

// Like every lookup by key, this may sort the list first.
bool TIntList::ContainsKey(int32_t key) { return GetObjectIndexByKey(key) >= 0; }

void* TIntList::GetValueByKey(int32_t key) {
  const int index = GetObjectIndexByKey(key);
  return index < 0 ? nullptr : Item(index)->Value;
}

void* TIntList::GetValueByIndex(int index) const { return Item(index)->Value; }
int32_t TIntList::GetKeyByIndex(int index) const { return Item(index)->Key; }

void TIntList::Clear() {
  // Frees the entries while the list still holds their pointers; the base Clear then empties it
  // and resets the sorted flag.
  for (void* p : FList) delete static_cast<TIntItem*>(p);
  TkzFastList::Clear();
}

// Goes straight to the base Clear, skipping the loop that deletes the entries.
void TIntList::ClearNoFree() { TkzFastList::Clear(); }

}  // namespace quillan::foundation
