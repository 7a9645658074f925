#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/pointer_list.h"
#include "platform/export.h"

namespace quillan::foundation {

// Negative, zero or positive as Item1 sorts before, with or after Item2.
using TFastCompareMethod = std::function<int(const void* item1, const void* item2)>;
// The same for a bare key against an item.
using TKeyCompareMethod = std::function<int(const void* key, const void* item)>;

class TkzFastList;

class QUILLAN_API TFastListEnumerator {
 public:
  explicit TFastListEnumerator(const TkzFastList* list) : FList(list) {}
  bool MoveNext();
  void* GetCurrent() const;
  void* Current() const { return GetCurrent(); }

 private:
  int FIndex = -1;
  const TkzFastList* FList;
};

// A pointer list kept sorted by a caller-supplied comparison and searched by binary search.
// Appending unsorted (AddUnSorted, or Sorted false) is cheap; the first find sorts once.
class QUILLAN_API TkzFastList : public TPointerList {
 public:
  explicit TkzFastList(TFastCompareMethod compMethod, TKeyCompareMethod keyCompMethod = {});

  // Sorted: inserts before the first item that does not sort before Item (so before equal
  // ones) and returns that position. Not sorted: appends (the list stays unsorted).
  int Add(void* item);
  // Sorted: like Add unless an equal item exists (then -1). Not sorted: -1, nothing added.
  int AddNoDupe(void* item);
  int AddUnSorted(void* item);
  void Sort();
  // Where Add would insert; does not sort first.
  int FindInsertIndexForObject(const void* item) const;
  // Sort when needed, then binary search; -1 / nullptr when absent. With several equal
  // items any of them may be found.
  int FindObject(const void* item);
  void* FindObjectPtr(const void* item);
  int FindObjectIndexByKey(const void* key);
  void* FindObjectPtrByKey(const void* key);

  // The item at Index; the keyed lists give the entry's value.
  virtual void* GetValueByIndex(int index) const;
  void Clear() override;

  bool Sorted() const { return FSorted; }
  void SetSorted(bool sorted) { FSorted = sorted; }
  const TFastCompareMethod& CompareMethod() const { return FCompMethod; }
  void SetCompareMethod(TFastCompareMethod m) { FCompMethod = std::move(m); }
  const TKeyCompareMethod& KeyCompare() const { return FKeyCompMethod; }
  void SetKeyCompare(TKeyCompareMethod m) { FKeyCompMethod = std::move(m); }

  TFastListEnumerator GetEnumerator() const { return TFastListEnumerator(this); }

  // Range-for over the values (GetValueByIndex), like the enumerator.
  class Iterator {
   public:
    Iterator(const TkzFastList* list, int index) : FList(list), FIndex(index) {}
    void* operator*() const { return FList->GetValueByIndex(FIndex); }
    Iterator& operator++() {
      ++FIndex;
      return *this;
    }
    bool operator!=(const Iterator& o) const { return FIndex != o.FIndex; }

   private:
    const TkzFastList* FList;
    int FIndex;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, Count()); }

 protected:
  // Binary search with Compare(probe, element); -1 when none compares equal.
  int Search(const void* probe, const std::function<int(const void*, const void*)>& compare);
  void SortIfNeeded();

  TFastCompareMethod FCompMethod;
  TKeyCompareMethod FKeyCompMethod;
  bool FSorted = true;
};

// Entries of TFastStringList, owned by the list.
struct TStrItem {
  std::string Key;
  void* Value;
};

// Text keys (case ignored: Unicode simple case folding) to untyped values. Duplicates are
// allowed. The list owns its entries, never what Value points to. The key given to the
// inherited FindObject...ByKey calls is a pointer to a std::string_view.
class QUILLAN_API TFastStringList : public TkzFastList {
 public:
  TFastStringList();
  ~TFastStringList() override;

  int Add(std::string_view key, void* value);
  int Remove(std::string_view key);
  int RemoveByValue(const void* value);
  void* GetValueByKey(std::string_view key);
  int GetObjectIndexByKey(std::string_view key);
  void* GetValueByIndex(int index) const override;
  const std::string& GetKeyByIndex(int index) const;
  void SetValueByIndex(int index, void* value);
  int GetIndexByValue(const void* value) const;
  void Delete(int index);
  void Clear() override;

 private:
  TStrItem* Item(int index) const { return static_cast<TStrItem*>(Get(index)); }
};

// Entries of TIntList, owned by the list.
struct TIntItem {
  int32_t Key;
  void* Value;
};

// Integer keys, ascending, to untyped values. The list owns its entries, never what Value
// points to. The key given to the inherited FindObject...ByKey calls is a pointer to an
// int32_t.
class QUILLAN_API TIntList : public TkzFastList {
 public:
  TIntList();
  ~TIntList() override;

  int Add(int32_t key, void* value);
  int AddNoDupe(int32_t key, void* value);
  void Delete(int index);
  int Remove(int32_t key);
  bool ContainsKey(int32_t key);
  int GetObjectIndexByKey(int32_t key);
  void* GetValueByKey(int32_t key);
  void* GetValueByIndex(int index) const override;
  int32_t GetKeyByIndex(int index) const;
  void Clear() override;
  // Empties the list without freeing the entries: the caller has taken them over and frees
  // each with delete.
  void ClearNoFree();

 private:
  TIntItem* Item(int index) const { return static_cast<TIntItem*>(Get(index)); }
};

}  // namespace quillan::foundation
