/*
 * Keeps downloaded documents and texts by key and wakes the threads waiting for them. A caller
 * acquires an entry, optionally registering an event; a store or an error signals the events, and
 * the caller then releases the entry. FLock guards the map and the entry contents, while the
 * atomic holder count keeps an entry from being purged.
 */
#include "contract/result_cache.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/md5.h"

namespace quillan::contract {

TCachedItem::TCachedItem(TXMLCache& Cache, std::string Hash, std::int64_t Now)
    : XML(std::make_unique<foundation::TXMLUnicode>()), Timestamp(Now), FCache(Cache), FHash(std::move(Hash)) {}

// Takes FLock, a plain mutex, so it must not be called between Lock and Unlock. The count drops
// last: from then on a purge on another thread may free this item.
void TCachedItem::Release(platform::TEvent* Event) {
  {
    std::lock_guard lock(FCache.FLock);
    if (Event != nullptr) std::erase(FWaitingEvents, Event);
  }
  FRefCount.fetch_sub(1);
}

void TCachedItem::Lock() { FCache.FLock.lock(); }
void TCachedItem::Unlock() { FCache.FLock.unlock(); }

void TCachedItem::SignalWaiters() {
  for (platform::TEvent* event : FWaitingEvents) event->Set();
}

TXMLCache::TXMLCache(platform::TTickClock& Clock) : FClock(Clock) {}
TXMLCache::~TXMLCache() = default;

// Rehashing moves only the unique_ptr, so the returned pointer stays good until the entry is
// erased.
TCachedItem* TXMLCache::FindOrAdd(const std::string& Key) {
  auto it = FCache.find(Key);
  if (it != FCache.end()) return it->second.get();
  auto item = std::make_unique<TCachedItem>(*this, Key, FClock.NowMs());
  TCachedItem* raw = item.get();
  FCache.emplace(Key, std::move(item));
  return raw;
}

TCachedItem* TXMLCache::AcquireCacheItem(const std::string& Key, platform::TEvent* Event, std::int32_t& RefCount) {
  // PurgeExpired locks FLock itself, so it has to run before the guard below.
  PurgeExpired();
  std::lock_guard lock(FLock);
  TCachedItem* item = FindOrAdd(Key);
  item->Acquire();
  if (Event != nullptr) item->FWaitingEvents.push_back(Event);
  RefCount = item->RefCount();
  return item;
}

TCachedItem* TXMLCache::AcquireExisting(const std::string& Key) {
  PurgeExpired();
  std::lock_guard lock(FLock);
  auto it = FCache.find(Key);
  if (it == FCache.end()) return nullptr;
  it->second->Acquire();
  return it->second.get();
}

TCachedItem* TXMLCache::AddItem(const std::string& Key) {
  std::lock_guard lock(FLock);
  return FindOrAdd(Key);
}

void TXMLCache::PurgeExpired() {
  const std::int32_t timeout = FCacheTimeout.load();
  if (timeout <= 0) return;
  std::vector<std::unique_ptr<TCachedItem>> purged;  // freed after the lock
  {
    std::lock_guard lock(FLock);
    const std::int64_t now = FClock.NowMs();
    for (auto it = FCache.begin(); it != FCache.end();) {
      // With a timeout of 1000 and a Timestamp of 5000, the entry stays at 6000 and may go at
      // 6001. The cache's acquire methods raise the count under this lock, so they cannot revive
      // an entry being erased.
      if (std::llabs(now - it->second->Timestamp) > timeout && it->second->RefCount() == 0) {
        purged.push_back(std::move(it->second));
        it = FCache.erase(it);
      } else {
        ++it;
      }
    }
  }
}

template <class TStore>
void TXMLCache::Store(const std::string& Key, bool ResponseStatus, std::int32_t DataType, TStore&& StoreData) {
  {
    std::lock_guard lock(FLock);
    TCachedItem* item = FindOrAdd(Key);
    StoreData(*item);
    item->Timestamp = FClock.NowMs();
    item->DataValid = true;
    item->DataFormat = DataType;
    item->ResponseStatus = ResponseStatus;
    ++item->Version;
    item->Derived.reset();
    item->SignalWaiters();
  }
  // Called without the lock, so the handler may call back into the cache.
  if (OnDataChange) OnDataChange();
}

void TXMLCache::SetData(const std::string& Key, std::unique_ptr<foundation::TXMLUnicode> XML, bool ResponseStatus,
                        std::int32_t DataType) {
  // The document is handed over: the old one is freed after the lock.
  std::unique_ptr<foundation::TXMLUnicode> old = XML ? std::move(XML) : std::make_unique<foundation::TXMLUnicode>();
  Store(Key, ResponseStatus, DataType, [&](TCachedItem& Item) {
    Item.XML.swap(old);
    Item.TXT.clear();
  });
}

void TXMLCache::SetData(const std::string& Key, std::string Data, bool ResponseStatus, std::int32_t DataType) {
  // XML keeps its earlier document; the replaced text is freed with Data, after the lock.
  Store(Key, ResponseStatus, DataType, [&](TCachedItem& Item) { Item.TXT.swap(Data); });
}

// Stored data and DataValid stay as they were, so an earlier result survives a failed fetch.
void TXMLCache::SignalError(const std::string& Key) {
  std::lock_guard lock(FLock);
  auto it = FCache.find(Key);
  if (it == FCache.end()) return;
  it->second->SignalWaiters();
  it->second->DataFetchInProgress = false;
}

std::size_t TXMLCache::Count() {
  std::lock_guard lock(FLock);
  return FCache.size();
}

bool TXMLCache::Contains(const std::string& Key) {
  std::lock_guard lock(FLock);
  return FCache.contains(Key);
}

std::string MakeCacheKey(std::string_view URL) { return foundation::MD5OfText(URL); }

}  // namespace quillan::contract
