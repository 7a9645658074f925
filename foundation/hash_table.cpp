/*
 * A chained hash table from text to caller data, with optional case folding. KeyInfo turns a key
 * into a hash, a length in code points and an ASCII flag; the hash picks the slot, and the chain
 * there compares these cheap values before the text itself. Adding never looks for an existing
 * key, so duplicates are kept and the first added in a chain is found first. The number of slots
 * does not grow with the entries. A failed lookup gives the shared default bucket, not null, and
 * callers in this code compare against it.
 */
#include "foundation/hash_table.h"

#include <algorithm>
#include <cstring>

#include "platform/text_fold.h"
#include "platform/utf8.h"

namespace quillan::foundation {

namespace {

constexpr std::uint32_t kHashSeed = 5381;

using platform::NextCodePoint;

// Byte equality of two keys of length N, without a library call for short keys: two
// overlapping loads cover any length from 4 to 16.
inline bool EqualBytes(const char* A, const char* B, std::size_t N) {
  const auto load64 = [](const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  };
  const auto load32 = [](const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  };
  if (N >= 8) {
    if (N > 16) return std::memcmp(A, B, N) == 0;
    // For N = 10 the loads cover bytes 0 to 7 and 2 to 9; the overlap is harmless and nothing
    // outside the key is read.
    return load64(A) == load64(B) && load64(A + N - 8) == load64(B + N - 8);
  }
  if (N >= 4) return load32(A) == load32(B) && load32(A + N - 4) == load32(B + N - 4);
  for (std::size_t i = 0; i < N; ++i)
    if (A[i] != B[i]) return false;
  return true;
}

}  // namespace

// ---- THashBucket -----------------------------------------------------------------------

THashBucket::THashBucket(std::string_view Key) : FValue(Key) {}

// Owner and insertion order are not copied, as they belong to the entry's place in its table; the
// chain's Assign sets them.
void THashBucket::Assign(const THashBucket& Bucket) {
  FData = Bucket.FData;
  FValue = Bucket.FValue;
  FLen = Bucket.FLen;
  FTag = Bucket.FTag;
  FHash = Bucket.FHash;
  FAscii = Bucket.FAscii;
}

// ---- THashBuckets ----------------------------------------------------------------------

THashBucket* THashBuckets::GetItem(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FItems[static_cast<std::size_t>(Index)].get();
}

// The entry goes into this chain's slot, whichever slot the key's own hash would pick.
THashBucket* THashBuckets::Add(std::string_view Source) {
  return FOwner->Insert(Source, FSlot, FOwner->KeyInfo(Source));
}

THashBucket* THashBuckets::Append(std::unique_ptr<THashBucket> Bucket) {
  Bucket->FOwner = this;
  const int len = Bucket->FLen;
  if (FItems.empty()) {
    FMinLen = FMaxLen = len;
  } else {
    FMinLen = std::min(FMinLen, len);
    FMaxLen = std::max(FMaxLen, len);
  }
  // The vector may move its pointers when it grows, but the buckets stay where they are, so
  // pointers handed out earlier remain valid.
  FItems.push_back(std::move(Bucket));
  FFirst = FItems.front().get();
  return FItems.back().get();
}

THashBucket* THashBuckets::FindBucket(std::string_view Source) const {
  return Find(Source, FOwner->KeyInfo(Source));
}

THashBucket* THashBuckets::Find(std::string_view Source, const THashKeyInfo& Info) const {
  // Length bounds reject most misses without touching an entry.
  if (Info.Len < FMinLen || Info.Len > FMaxLen) return FOwner->DefaultBucket();
  // The length check above also protects this access: an emptied chain has both bounds at -1,
  // which no key length can meet. The first entry is tried without going through the vector.
  if (FFirst->FHash == Info.Hash && FFirst->FLen == Info.Len && FOwner->KeysMatch(*FFirst, Source, Info))
    return FFirst;
  for (const auto& item : FItems)
    if (item->FHash == Info.Hash && item->FLen == Info.Len && FOwner->KeysMatch(*item, Source, Info))
      return item.get();
  return FOwner->DefaultBucket();
}

bool THashBuckets::Delete(THashBucket* Bucket) {
  if (!Bucket || Bucket->FOwner != this) return false;
  // Through the table, so its counters stay right and an emptied chain is freed.
  FOwner->DeleteBucket(Bucket);
  return true;
}

// Unlinks and destroys the entry without touching the table's counters or calling its delete
// handler; DeleteBucket does both around this call.
bool THashBuckets::Remove(THashBucket* Bucket) {
  auto it = std::find_if(FItems.begin(), FItems.end(), [Bucket](const auto& item) { return item.get() == Bucket; });
  if (it == FItems.end()) return false;
  FItems.erase(it);
  UpdateBounds();
  return true;
}

void THashBuckets::Assign(const THashBuckets& Buckets) {
  FItems.clear();
  for (const auto& item : Buckets.FItems) {
    auto copy = std::make_unique<THashBucket>();
    copy->Assign(*item);
    copy->FOrder = item->FOrder;
    copy->FOwner = this;
    FItems.push_back(std::move(copy));
  }
  FMinLen = Buckets.FMinLen;
  FMaxLen = Buckets.FMaxLen;
  FFirst = FItems.empty() ? nullptr : FItems.front().get();
}

// Needed after a removal, since the entry that left may have been the first, the shortest or the
// longest.
void THashBuckets::UpdateBounds() {
  FFirst = FItems.empty() ? nullptr : FItems.front().get();
  FMinLen = FMaxLen = -1;
  for (const auto& item : FItems) {
    if (FMinLen < 0 || item->FLen < FMinLen) FMinLen = item->FLen;
    if (item->FLen > FMaxLen) FMaxLen = item->FLen;
  }
}

// ---- TCustomHashTable ------------------------------------------------------------------

TCustomHashTable::TCustomHashTable(int TableSize)
    : FTableSize(static_cast<std::uint32_t>(std::max(TableSize, 10))),
      FModMagic(~std::uint64_t{0} / FTableSize + 1),
      FItems(FTableSize),
      FDefBucket(std::make_unique<THashBucket>()) {
  InitHashGenTable();
}

TCustomHashTable::~TCustomHashTable() {
  // Notifications during destruction still reach a handler, but it must not use the table.
  Clear();
}

void TCustomHashTable::InitHashGenTable() {
  for (int i = 0; i < 256; ++i) FHashTable[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  // Clearing bit 0x20 maps "a" (0x61) to "A" (0x41). Both hashing and comparing go through this
  // map, so keys that compare equal also hash equal.
  if (!FCaseSensitive)
    for (int c = 'a'; c <= 'z'; ++c) FHashTable[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c & ~0x20);
}

namespace {

constexpr std::uint32_t Pow33(int N) {
  std::uint32_t p = 1;
  for (int i = 0; i < N; ++i) p *= 33;
  return p;
}

}  // namespace

// The non-ASCII rest of a key, from byte I on: code point by code point, folded.
__attribute__((noinline)) static THashKeyInfo KeyInfoTail(const THashGenTable& Map, bool CaseSensitive,
                                                          std::string_view Key, std::size_t I, std::uint32_t H) {
  int len = static_cast<int>(I);
  while (I < Key.size()) {
    std::uint32_t cp = NextCodePoint(Key, I);
    if (cp < 0x80) {
      cp = Map[cp];
    } else if (!CaseSensitive) {
      cp = platform::FoldCodePoint(cp);
      // Some characters fold into ASCII (KELVIN SIGN to "k"): they join the ASCII map.
      if (cp < 0x80) cp = Map[cp];
    }
    H = H * 33 + cp;
    ++len;
  }
  return {H, len, false};
}

inline __attribute__((always_inline)) THashKeyInfo TCustomHashTable::KeyInfo(std::string_view Key) const {
  // Each step is h * 33 + mapped byte, wrapping at 32 bits. With case folded, "a" gives 5381 * 33
  // + 65 = 177638, the same as "A".
  std::uint32_t h = kHashSeed;
  const auto* bytes = reinterpret_cast<const unsigned char*>(Key.data());
  const std::size_t n = Key.size();
  std::size_t i = 0;
  // Eight ASCII bytes per step: h*33^8 + m0*33^7 + ... + m7 is the same hash as eight
  // single steps, with the multiplications independent of each other.
  while (i + 8 <= n) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    // A set top bit marks a byte beyond ASCII. The loop below then takes the ASCII bytes before it
    // one at a time, so the tail starts exactly on a code point.
    if (word & 0x8080808080808080ull) break;
    const unsigned char* b = bytes + i;
    h = h * Pow33(8) + FHashTable[b[0]] * Pow33(7) + FHashTable[b[1]] * Pow33(6) + FHashTable[b[2]] * Pow33(5) +
        FHashTable[b[3]] * Pow33(4) + FHashTable[b[4]] * Pow33(3) + FHashTable[b[5]] * Pow33(2) +
        FHashTable[b[6]] * Pow33(1) + FHashTable[b[7]];
    i += 8;
  }
  for (; i < n && bytes[i] < 0x80; ++i) h = h * 33 + FHashTable[bytes[i]];
  if (i < n) return KeyInfoTail(FHashTable, FCaseSensitive, Key, i, h);
  return {h, static_cast<int>(n), true};
}

// Keys with a character beyond ASCII: compared code point by code point, folded. Kept out
// of line so the lookup loop stays small.
__attribute__((noinline)) static bool FoldedKeysMatch(const THashGenTable& Map, std::string_view Stored,
                                                      std::string_view Key) {
  const auto fold = [&Map](std::uint32_t cp) -> std::uint32_t {
    if (cp < 0x80) return Map[cp];
    cp = platform::FoldCodePoint(cp);
    return cp < 0x80 ? Map[cp] : cp;
  };
  // Byte lengths may differ for equal keys: KELVIN SIGN takes three bytes and matches the one-byte
  // "k". So the positions advance separately, and both must reach the end.
  std::size_t i = 0, j = 0;
  while (i < Stored.size() && j < Key.size())
    if (fold(NextCodePoint(Stored, i)) != fold(NextCodePoint(Key, j))) return false;
  return i == Stored.size() && j == Key.size();
}

inline __attribute__((always_inline)) bool TCustomHashTable::KeysMatch(const THashBucket& Bucket, std::string_view Key, const THashKeyInfo& Info) const {
  const std::string& stored = Bucket.FValue;
  // With case kept, equal text means equal bytes, and no decoding is needed.
  if (FCaseSensitive) return stored.size() == Key.size() && EqualBytes(stored.data(), Key.data(), Key.size());
  if (Bucket.FAscii && Info.Ascii) {
    if (stored.size() != Key.size()) return false;
    const auto* a = reinterpret_cast<const unsigned char*>(stored.data());
    const auto* b = reinterpret_cast<const unsigned char*>(Key.data());
    for (std::size_t i = 0; i < Key.size(); ++i)
      if (FHashTable[a[i]] != FHashTable[b[i]]) return false;
    return true;
  }
  return FoldedKeysMatch(FHashTable, stored, Key);
}

// Gives the slot number, not the full hash.
std::uint32_t TCustomHashTable::HashOf(std::string_view Source) const { return SlotOf(KeyInfo(Source).Hash); }

// FCollisions is kept equal to the entries minus the slots in use: three entries in one slot and
// one in another make 4 - 2 = 2. Only call this when an entry is about to be appended, because it
// creates the chain and does the counting.
THashBuckets& TCustomHashTable::ChainOf(std::uint32_t Slot) {
  auto& chain = FItems[Slot];
  if (!chain) {
    chain.reset(new THashBuckets(this, Slot));
  } else {
    ++FCollisions;
  }
  return *chain;
}

THashBucket* TCustomHashTable::Insert(std::string_view Source, std::uint32_t Slot, const THashKeyInfo& Info) {
  auto bucket = std::make_unique<THashBucket>(Source);
  bucket->FLen = Info.Len;
  bucket->FHash = Info.Hash;
  bucket->FAscii = Info.Ascii;
  // The number rises across the whole table, which lets Rehash restore the order of entries coming
  // from different chains.
  bucket->FOrder = FNextOrder++;
  THashBucket* result = ChainOf(Slot).Append(std::move(bucket));
  ++FBucketCount;
  return result;
}

THashBucket* TCustomHashTable::Add(std::string_view Source) {
  const THashKeyInfo info = KeyInfo(Source);
  return Insert(Source, SlotOf(info.Hash), info);
}

THashBucket* TCustomHashTable::Add(std::string_view Source, void* Data) {
  THashBucket* bucket = Add(Source);
  bucket->FData = Data;
  return bucket;
}

// Hash chooses only the slot; the stored hash is still computed from Source, and a later Rehash
// places the entry by that one.
THashBucket* TCustomHashTable::AddHashed(std::string_view Source, std::uint32_t Hash) {
  return Insert(Source, Hash % FTableSize, KeyInfo(Source));
}

THashBucket* TCustomHashTable::Lookup(std::string_view Source) const {
  const THashKeyInfo info = KeyInfo(Source);
  const THashBuckets* chain = FItems[SlotOf(info.Hash)].get();
  return chain ? chain->Find(Source, info) : FDefBucket.get();
}

bool TCustomHashTable::Delete(std::string_view Source) {
  THashBucket* bucket = Lookup(Source);
  if (bucket == FDefBucket.get()) return false;
  DeleteBucket(bucket);
  return true;
}

void TCustomHashTable::DeleteBucket(THashBucket* Bucket) {
  // A bucket that belongs to another table is left alone.
  if (!Bucket || !Bucket->FOwner || Bucket->FOwner->FOwner != this) return;
  THashBuckets* chain = Bucket->FOwner;
  const std::uint32_t slot = chain->FSlot;
  // The handler runs while the entry is still linked, so it can read the key and data.
  if (FOnDelete) FOnDelete(Bucket);
  if (!chain->Remove(Bucket)) return;
  --FBucketCount;
  // The last entry of a chain never counted as a collision, so only a chain that still has entries
  // lowers the count.
  if (chain->FItems.empty())
    FreeSlot(slot);
  else
    --FCollisions;
}

void TCustomHashTable::FreeSlot(std::uint32_t Slot) { FItems[Slot].reset(); }

bool TCustomHashTable::Rename(std::string_view OldName, std::string_view NewName) {
  THashBucket* old = Lookup(OldName);
  if (old == FDefBucket.get()) return false;
  // Added before the old entry goes, since its data and tag are still to be copied. Deleting by
  // pointer removes the right one even when both names are the same. The renamed entry counts as
  // newly added, so an earlier entry with NewName is still found first.
  THashBucket* renamed = Add(NewName);
  renamed->FData = old->FData;
  renamed->FTag = old->FTag;
  DeleteBucket(old);
  return true;
}

// FNextOrder is not reset, so later entries keep getting higher numbers.
void TCustomHashTable::Clear() {
  for (auto& chain : FItems) {
    if (!chain) continue;
    if (FOnDelete)
      for (const auto& item : chain->FItems) FOnDelete(item.get());
    chain.reset();
  }
  FCollisions = 0;
  FBucketCount = 0;
}

void TCustomHashTable::Assign(const TCustomHashTable& Table) {
  if (&Table == this) return;
  // This table's own delete handler hears of its old entries here; the handler itself is not
  // replaced by the source's.
  Clear();
  FTableSize = Table.FTableSize;
  FModMagic = Table.FModMagic;
  FItems.clear();
  FItems.resize(FTableSize);
  FDefBucket->Assign(*Table.FDefBucket);
  FTag = Table.FTag;
  // The flag travels with the map: a copy that folds like its source must also say so.
  FCaseSensitive = Table.FCaseSensitive;
  FHashTable = Table.FHashTable;
  FCollisions = Table.FCollisions;
  FBucketCount = Table.FBucketCount;
  // Entries added to the copy later must sort after the copied ones in a Rehash.
  FNextOrder = Table.FNextOrder;
  for (std::uint32_t slot = 0; slot < FTableSize; ++slot) {
    if (!Table.FItems[slot]) continue;
    FItems[slot].reset(new THashBuckets(this, slot));
    FItems[slot]->Assign(*Table.FItems[slot]);
  }
}

// Null also for a slot that holds no entries.
THashBuckets* TCustomHashTable::GetHashBuckets(int Index) const {
  if (Index < 0 || static_cast<std::uint32_t>(Index) >= FTableSize) return nullptr;
  return FItems[static_cast<std::size_t>(Index)].get();
}

void TCustomHashTable::SetCaseSensitive(bool Value) {
  if (Value == FCaseSensitive) return;
  FCaseSensitive = Value;
  // The map must be rebuilt first, because Rehash hashes every key through it.
  InitHashGenTable();
  Rehash();
}

void TCustomHashTable::Rehash() {
  // Keys hashed under the old folding would sit in the wrong slots; move every entry to
  // its new slot, keeping insertion order so duplicates are still found first-added first.
  std::vector<std::unique_ptr<THashBucket>> all;
  all.reserve(static_cast<std::size_t>(FBucketCount));
  for (auto& chain : FItems) {
    if (!chain) continue;
    for (auto& item : chain->FItems) all.push_back(std::move(item));
    chain.reset();
  }
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a->FOrder < b->FOrder; });
  // ChainOf counts the collisions again from nothing, while the number of entries stays the same.
  // The buckets are moved, not copied, so pointers to them survive and no delete handler runs.
  FCollisions = 0;
  for (auto& bucket : all) {
    const THashKeyInfo info = KeyInfo(bucket->FValue);
    // Length and ASCII flag do not depend on case folding, so only the hash is renewed.
    bucket->FHash = info.Hash;
    ChainOf(SlotOf(info.Hash)).Append(std::move(bucket));
  }
}

}  // namespace quillan::foundation
