#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

// Members on the lookup path stay inside the library, so calls to them bind locally and inline.
#define QUILLAN_HASH_INTERNAL __attribute__((visibility("hidden")))

namespace quillan::foundation {

class THashBuckets;
class TCustomHashTable;

// Character map for hashing and comparing ASCII characters: identity, with "a".."z" mapped
// to upper case when the table is not case-sensitive. Characters beyond ASCII fold by
// Unicode simple case folding instead.
using THashGenTable = std::array<std::uint8_t, 256>;

// What hashing a key yields: its full 32-bit hash, its length in characters and whether
// it is plain ASCII (which allows the byte-wise comparison).
struct THashKeyInfo {
  std::uint32_t Hash;
  int Len;
  bool Ascii;
};

// One entry: a key (UTF-8), an untyped pointer the table never owns, and an integer tag.
class QUILLAN_API THashBucket {
 public:
  explicit THashBucket(std::string_view Key = {});

  void* Data() const { return FData; }
  void SetData(void* Value) { FData = Value; }
  const std::string& Value() const { return FValue; }
  int Len() const { return FLen; }  // key length in characters
  int Tag() const { return FTag; }
  void SetTag(int Value) { FTag = Value; }
  THashBuckets* Owner() const { return FOwner; }

  // Copies Data, key, length and Tag.
  void Assign(const THashBucket& Bucket);

 private:
  friend class THashBuckets;
  friend class TCustomHashTable;

  void* FData = nullptr;
  std::string FValue;
  int FLen = 0;
  int FTag = 0;
  THashBuckets* FOwner = nullptr;
  std::uint32_t FHash = 0;   // full hash of the key under the table's folding
  std::uint64_t FOrder = 0;  // insertion order, kept when the table is rehashed
  bool FAscii = true;
};

using TItemEvent = std::function<void(THashBucket* Bucket)>;

// The chain of one slot, entries in insertion order.
class QUILLAN_API THashBuckets {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  THashBucket* GetItem(int Index) const;
  int MinLen() const { return FMinLen; }
  int MaxLen() const { return FMaxLen; }
  TCustomHashTable* Owner() const { return FOwner; }

  // Appends to this chain, counted by the table like AddHashed into this slot.
  THashBucket* Add(std::string_view Source);
  // The first entry whose key matches Source under the table's folding, else the default bucket.
  THashBucket* FindBucket(std::string_view Source) const;
  // Deletes a bucket of this chain through the table (as DeleteBucket); False for others.
  bool Delete(THashBucket* Bucket);

 private:
  friend class TCustomHashTable;
  THashBuckets(TCustomHashTable* Owner, std::uint32_t Slot) : FOwner(Owner), FSlot(Slot) {}

  QUILLAN_HASH_INTERNAL THashBucket* Append(std::unique_ptr<THashBucket> Bucket);
  QUILLAN_HASH_INTERNAL bool Remove(THashBucket* Bucket);
  QUILLAN_HASH_INTERNAL void Assign(const THashBuckets& Buckets);
  QUILLAN_HASH_INTERNAL THashBucket* Find(std::string_view Source, const THashKeyInfo& Info) const;
  QUILLAN_HASH_INTERNAL void UpdateBounds();

  std::vector<std::unique_ptr<THashBucket>> FItems;
  THashBucket* FFirst = nullptr;  // FItems[0], one load less on the usual hit
  TCustomHashTable* FOwner;
  std::uint32_t FSlot;
  int FMaxLen = -1;
  int FMinLen = -1;
};

// String-keyed hash table with a slot count fixed at creation, chained entries, duplicate
// keys allowed (lookups find the first) and a default bucket returned instead of nothing.
// Not locked: a table filled before other threads start may be read by many at once.
class QUILLAN_API TCustomHashTable {
 public:
  explicit TCustomHashTable(int TableSize);
  virtual ~TCustomHashTable();
  TCustomHashTable(const TCustomHashTable&) = delete;
  TCustomHashTable& operator=(const TCustomHashTable&) = delete;

  THashBucket* Add(std::string_view Source);
  THashBucket* Add(std::string_view Source, void* Data);
  // Adds into slot Hash (taken modulo Size) instead of the key's own slot.
  THashBucket* AddHashed(std::string_view Source, std::uint32_t Hash);

  // The first entry with this key; DefaultBucket() when there is none (never null).
  THashBucket* Lookup(std::string_view Source) const;
  bool Delete(std::string_view Source);
  // Removes and frees a bucket of this table (OnDelete sees it first); others are ignored.
  void DeleteBucket(THashBucket* Bucket);
  bool Rename(std::string_view OldName, std::string_view NewName);
  void Clear();
  void Assign(const TCustomHashTable& Table);

  // Slot index of a key.
  std::uint32_t HashOf(std::string_view Source) const;
  THashBuckets* GetHashBuckets(int Index) const;

  THashBucket* DefaultBucket() const { return FDefBucket.get(); }
  int Collisions() const { return FCollisions; }
  int BucketCount() const { return FBucketCount; }
  int Size() const { return static_cast<int>(FTableSize); }
  int Tag() const { return FTag; }
  void SetTag(int Value) { FTag = Value; }
  bool CaseSensitive() const { return FCaseSensitive; }
  // Rebuilds the map and rehashes the entries, so every key stays findable.
  void SetCaseSensitive(bool Value);
  const TItemEvent& OnDelete() const { return FOnDelete; }
  void SetOnDelete(TItemEvent Value) { FOnDelete = std::move(Value); }
  const THashGenTable& HashGenTable() const { return FHashTable; }

 protected:
  virtual void InitHashGenTable();
  THashGenTable FHashTable{};

 private:
  friend class THashBuckets;
  QUILLAN_HASH_INTERNAL THashKeyInfo KeyInfo(std::string_view Key) const;
  QUILLAN_HASH_INTERNAL bool KeysMatch(const THashBucket& Bucket, std::string_view Key,
                                       const THashKeyInfo& Info) const;
  QUILLAN_HASH_INTERNAL THashBucket* Insert(std::string_view Source, std::uint32_t Slot, const THashKeyInfo& Info);
  QUILLAN_HASH_INTERNAL THashBuckets& ChainOf(std::uint32_t Slot);
  QUILLAN_HASH_INTERNAL void FreeSlot(std::uint32_t Slot);
  QUILLAN_HASH_INTERNAL void Rehash();
  QUILLAN_HASH_INTERNAL std::uint32_t SlotOf(std::uint32_t Hash) const {
    // Hash modulo the slot count by multiplication (exact for 32-bit values), no division.
    return static_cast<std::uint32_t>((static_cast<unsigned __int128>(FModMagic * Hash) * FTableSize) >> 64);
  }

  std::uint32_t FTableSize;
  std::uint64_t FModMagic;
  std::vector<std::unique_ptr<THashBuckets>> FItems;
  std::unique_ptr<THashBucket> FDefBucket;
  int FCollisions = 0;
  int FBucketCount = 0;
  int FTag = 0;
  bool FCaseSensitive = false;
  TItemEvent FOnDelete;
  std::uint64_t FNextOrder = 0;
};

class QUILLAN_API THashTable : public TCustomHashTable {
 public:
  using TCustomHashTable::TCustomHashTable;
};

}  // namespace quillan::foundation
