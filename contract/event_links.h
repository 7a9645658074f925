#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "contract/ref_counted.h"
#include "foundation/kz_list.h"
#include "platform/export.h"

namespace quillan::contract {

// A procedure of an object: Code is called with Object, a state code and a data pointer.
// Two links are the same link when both Code and Object are equal.
struct TEventLink {
  void (*Code)(void* object, int state, void* data) = nullptr;
  void* Object = nullptr;

  bool operator==(const TEventLink& other) const { return Code == other.Code && Object == other.Object; }
  explicit operator bool() const { return Code != nullptr; }

  // The link for a member function: TEventLink::Of<&TMyClass::OnEvent>(this).
  // Each shared library has its own copy of the generated Code, so add and remove a link
  // from the same library (usually the listener's own constructor and destructor).
  template <auto Method, class C>
  static TEventLink Of(C* object) {
    return TEventLink{[](void* o, int state, void* data) { (static_cast<C*>(o)->*Method)(state, data); }, object};
  }
};

// A thread-safe list of links that one object offers to any number of listeners; Notify
// calls every link, the last added first.
//
// Any thread may call any operation. The lock is never held while a link runs, so a link
// may call Notify, Add or Remove on the same object. Remove returns only when no other
// thread is still inside a call of that link, so the listener may be freed right after; a
// link may remove itself (or another) from inside its own call without deadlock: when
// waiting would close a circle of threads waiting for each other (two threads each
// removing a link the other is running, on this or another TEventLinks), the Remove that
// would close it returns at once; the link is removed and no new call of it starts.
class QUILLAN_API TEventLinks : public TRefCounted {
 public:
  TEventLinks();
  // Stops notifications, waits for those running on other threads to end, then clears.
  ~TEventLinks() override;

  void Lock();
  void UnLock();

  // While UpdateCount is above 0, Notify does nothing (suppressed notifications are lost).
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount();

  void Add(const TEventLink& link);
  void AddNoDupe(const TEventLink& link);
  void Remove(const TEventLink& link);
  void Clear();
  // Calls every link from the last to the first as the list stood when it began. An
  // exception thrown by a link ends this notification and reaches the caller.
  void Notify(int state, void* data);
  int IndexOfLink(const TEventLink& link);
  // Entries, counting those removed while notifications run (compacted when they end).
  int Count();

 private:
  // A re-entrant lock whose waits release every level the waiting thread holds.
  class TReentrantLock {
   public:
    void lock();
    void unlock();
    bool HeldByCurrentThread() const { return FOwner.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
    void Wait(std::condition_variable& cv);

   private:
    std::mutex FMutex;
    std::atomic<std::thread::id> FOwner{};
    int FDepth = 0;
  };

  struct TLinkRecord {
    TEventLink Link;
  };
  // One per link being called right now.
  struct TEventLinkActiveItem {
    TEventLink FItem;
    std::thread::id FThread;
    uint64_t FCall;  // unique per call
  };

  void FreeEntries();  // under the lock
  void EndActive(uint64_t call);

  TReentrantLock FLock;
  std::condition_variable FIdle;  // an active call or a notification ended
  foundation::TkzList FItems;     // TLinkRecord*, nullptr for entries removed during notifications
  int FUpdateCount = 0;
  bool FChanged = false;
  int FNotifyCount = 0;
  std::vector<std::thread::id> FNotifiers;  // one per running Notify
  std::vector<TEventLinkActiveItem> FActiveItems;
  uint64_t FNextCall = 0;
};

}  // namespace quillan::contract
