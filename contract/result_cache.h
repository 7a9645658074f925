#pragma once

// The result cache of the HTTP feed sources' table modes: one entry per URL, keyed by the
// MD5 text of the URL. Request threads acquire an entry, may start its download, and wait
// on an event until the download queue stores a result (SetData) or reports a failure
// (SignalError). Entries nobody holds expire after CacheTimeout ms.
//
// One lock guards the dictionary and every entry; Lock/Unlock of an entry take it, so a
// reader holds it while it reads a stored document or text. Whoever needs both takes its
// own source lock first. Nobody waits for a download while holding this lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/xml_document.h"
#include "platform/event.h"
#include "platform/export.h"
#include "platform/tick_clock.h"

namespace quillan::contract {

class TXMLCache;

class QUILLAN_API TCachedItem {
 public:
  TCachedItem(TXMLCache& Cache, std::string Hash, std::int64_t Now);
  TCachedItem(const TCachedItem&) = delete;
  TCachedItem& operator=(const TCachedItem&) = delete;

  // Holder count + 1; Release with the event given to AcquireCacheItem (or none).
  void Acquire() noexcept { FRefCount.fetch_add(1); }
  void Release(platform::TEvent* Event = nullptr);
  void Lock();
  void Unlock();

  // Read and written under the cache lock.
  bool DataValid = false;
  bool ResponseStatus = false;
  bool DataFetchInProgress = false;
  std::int32_t DataFormat = 0;  // the owner's format ordinal; 0 when created
  std::unique_ptr<foundation::TXMLUnicode> XML;  // never null
  std::string TXT;
  std::int64_t Timestamp;
  // Counts the stores; the owner may keep a form derived from the stored data (split text
  // rows, say) in Derived, which every store empties.
  std::uint64_t Version = 0;
  std::shared_ptr<void> Derived;

  const std::string& Hash() const noexcept { return FHash; }
  std::int32_t RefCount() const noexcept { return FRefCount.load(); }

 private:
  friend class TXMLCache;
  void SignalWaiters();  // under the cache lock

  TXMLCache& FCache;
  const std::string FHash;
  std::atomic<std::int32_t> FRefCount{0};
  std::vector<platform::TEvent*> FWaitingEvents;
};

class QUILLAN_API TXMLCache {
 public:
  explicit TXMLCache(platform::TTickClock& Clock = platform::TTickClock::Default());
  ~TXMLCache();
  TXMLCache(const TXMLCache&) = delete;
  TXMLCache& operator=(const TXMLCache&) = delete;

  // Purges what expired, then finds or makes the entry of Key and acquires it; Event (may
  // be null) joins its waiters. RefCount: the holders after this acquire.
  TCachedItem* AcquireCacheItem(const std::string& Key, platform::TEvent* Event, std::int32_t& RefCount);
  // Key's entry acquired when there is one, else null: a read that makes no entry, so
  // requests for keys nobody stores cannot grow a cache that never purges.
  TCachedItem* AcquireExisting(const std::string& Key);
  // The entry of Key, made when missing; held by nobody, so it expires like any other.
  TCachedItem* AddItem(const std::string& Key);

  // Store a document (null: none) or a text under Key and wake its waiters; OnDataChange
  // follows after the lock is released.
  void SetData(const std::string& Key, std::unique_ptr<foundation::TXMLUnicode> XML, bool ResponseStatus,
               std::int32_t DataType);
  void SetData(const std::string& Key, std::string Data, bool ResponseStatus, std::int32_t DataType);
  // Wakes the waiters of Key and clears its fetch mark; nothing when there is no entry.
  void SignalError(const std::string& Key);

  void PurgeExpired();
  // ms after which an entry nobody holds is purged; 0 or less: never.
  void SetCacheTimeout(std::int32_t Value) noexcept { FCacheTimeout.store(Value); }
  std::int32_t CacheTimeout() const noexcept { return FCacheTimeout.load(); }
  std::size_t Count();
  bool Contains(const std::string& Key);

  std::mutex& Mutex() noexcept { return FLock; }

  std::function<void()> OnDataChange;  // set before use; called on the storing thread

 private:
  friend class TCachedItem;
  template <class TStore>
  void Store(const std::string& Key, bool ResponseStatus, std::int32_t DataType, TStore&& StoreData);
  TCachedItem* FindOrAdd(const std::string& Key);  // under the lock

  platform::TTickClock& FClock;
  std::mutex FLock;
  std::unordered_map<std::string, std::unique_ptr<TCachedItem>> FCache;
  std::atomic<std::int32_t> FCacheTimeout{0};
};

// The cache key of a URL: the MD5 of its UTF-16 little-endian bytes, 32 upper-case hex
// digits.
QUILLAN_API std::string MakeCacheKey(std::string_view URL);

}  // namespace quillan::contract
