#include "contract/event_links.h"

#include <algorithm>
#include <unordered_map>

namespace quillan::contract {

namespace {

// Which threads each thread blocked in a Remove waits for, over every TEventLinks of the
// process, so a Remove can see when its wait would close a circle. Taken after an object's
// own lock, never before.
std::mutex gWaitGraphLock;
std::unordered_map<std::thread::id, std::vector<std::thread::id>> gWaitsFor;

// True when one of Targets waits, directly or through others, for Me.
bool WouldWaitInCircle(const std::vector<std::thread::id>& targets, std::thread::id me) {
  std::vector<std::thread::id> pending(targets), seen;
  while (!pending.empty()) {
    const std::thread::id t = pending.back();
    pending.pop_back();
    if (t == me) return true;
    if (std::find(seen.begin(), seen.end(), t) != seen.end()) continue;
    seen.push_back(t);
    const auto it = gWaitsFor.find(t);
    if (it != gWaitsFor.end()) pending.insert(pending.end(), it->second.begin(), it->second.end());
  }
  return false;
}

}  // namespace

// ---- TReentrantLock -------------------------------------------------------------------

void TEventLinks::TReentrantLock::lock() {
  const std::thread::id me = std::this_thread::get_id();
  if (FOwner.load(std::memory_order_relaxed) == me) {
    ++FDepth;
    return;
  }
  FMutex.lock();
  FOwner.store(me, std::memory_order_relaxed);
  FDepth = 1;
}

void TEventLinks::TReentrantLock::unlock() {
  if (--FDepth == 0) {
    FOwner.store(std::thread::id(), std::memory_order_relaxed);
    FMutex.unlock();
  }
}

void TEventLinks::TReentrantLock::Wait(std::condition_variable& cv) {
  const int depth = FDepth;
  const std::thread::id me = std::this_thread::get_id();
  FDepth = 0;
  FOwner.store(std::thread::id(), std::memory_order_relaxed);
  std::unique_lock<std::mutex> held(FMutex, std::adopt_lock);
  cv.wait(held);
  held.release();
  FOwner.store(me, std::memory_order_relaxed);
  FDepth = depth;
}

// ---- TEventLinks ----------------------------------------------------------------------

TEventLinks::TEventLinks() = default;

TEventLinks::~TEventLinks() {
  std::lock_guard guard(FLock);
  ++FUpdateCount;
  // A notification still running on another thread would come back to this object.
  const std::thread::id me = std::this_thread::get_id();
  while (std::any_of(FNotifiers.begin(), FNotifiers.end(), [&](std::thread::id t) { return t != me; }))
    FLock.Wait(FIdle);
  FreeEntries();
  FItems.Clear();
}

void TEventLinks::Lock() { FLock.lock(); }
void TEventLinks::UnLock() { FLock.unlock(); }

void TEventLinks::BeginUpdate() {
  std::lock_guard guard(FLock);
  ++FUpdateCount;
}

void TEventLinks::EndUpdate() {
  std::lock_guard guard(FLock);
  if (FUpdateCount > 0) --FUpdateCount;
}

int TEventLinks::UpdateCount() {
  std::lock_guard guard(FLock);
  return FUpdateCount;
}

int TEventLinks::Count() {
  std::lock_guard guard(FLock);
  return FItems.Count();
}

void TEventLinks::Add(const TEventLink& link) {
  std::lock_guard guard(FLock);
  FItems.Add(new TLinkRecord{link});
}

void TEventLinks::AddNoDupe(const TEventLink& link) {
  std::lock_guard guard(FLock);
  if (IndexOfLink(link) < 0) FItems.Add(new TLinkRecord{link});
}

int TEventLinks::IndexOfLink(const TEventLink& link) {
  std::lock_guard guard(FLock);
  for (int i = 0; i < FItems.Count(); ++i) {
    const auto* rec = static_cast<const TLinkRecord*>(FItems[i]);
    if (rec != nullptr && rec->Link == link) return i;
  }
  return -1;
}

void TEventLinks::FreeEntries() {
  for (int i = 0; i < FItems.Count(); ++i) {
    delete static_cast<TLinkRecord*>(FItems[i]);
    FItems.Put(i, nullptr);
  }
}

void TEventLinks::Clear() {
  std::lock_guard guard(FLock);
  FreeEntries();
  // Running notifications walk the list by index: it may only shrink when none runs.
  if (FNotifyCount == 0)
    FItems.Clear();
  else
    FChanged = true;
}

void TEventLinks::Remove(const TEventLink& link) {
  std::lock_guard guard(FLock);
  const std::thread::id me = std::this_thread::get_id();
  const int index = IndexOfLink(link);
  if (index >= 0) {
    // Removed first, so no new call of it starts while we wait for the running ones.
    delete static_cast<TLinkRecord*>(FItems[index]);
    if (FNotifyCount == 0) {
      FItems.Delete(index);
    } else {
      FItems.Put(index, nullptr);
      FChanged = true;
    }
  }
  // The calls of this link running on other threads right now; calls started later (of
  // another entry of the same link) are not waited for, so the wait always ends.
  std::vector<uint64_t> running;
  for (const auto& a : FActiveItems)
    if (a.FItem == link && a.FThread != me) running.push_back(a.FCall);
  while (!running.empty()) {
    std::vector<std::thread::id> targets;
    std::erase_if(running, [&](uint64_t call) {
      const auto it = std::find_if(FActiveItems.begin(), FActiveItems.end(),
                                   [&](const TEventLinkActiveItem& a) { return a.FCall == call; });
      if (it == FActiveItems.end()) return true;
      targets.push_back(it->FThread);
      return false;
    });
    {
      std::lock_guard graph(gWaitGraphLock);
      if (running.empty() || WouldWaitInCircle(targets, me)) {
        gWaitsFor.erase(me);
        return;
      }
      gWaitsFor[me] = std::move(targets);
    }
    FLock.Wait(FIdle);
  }
}

void TEventLinks::EndActive(uint64_t call) {
  std::erase_if(FActiveItems, [&](const TEventLinkActiveItem& a) { return a.FCall == call; });
  FIdle.notify_all();
}

void TEventLinks::Notify(int state, void* data) {
  std::lock_guard guard(FLock);
  if (FUpdateCount > 0) return;
  const std::thread::id me = std::this_thread::get_id();
  ++FNotifyCount;
  FNotifiers.push_back(me);

  // Runs on the way out, also when a link throws.
  struct TFinish {
    TEventLinks& L;
    std::thread::id Me;
    ~TFinish() {
      --L.FNotifyCount;
      L.FNotifiers.erase(std::find(L.FNotifiers.begin(), L.FNotifiers.end(), Me));
      if (L.FChanged && L.FNotifyCount == 0) {
        for (int i = L.FItems.Count() - 1; i >= 0; --i)
          if (L.FItems[i] == nullptr) L.FItems.Delete(i);
        L.FChanged = false;
      }
      L.FIdle.notify_all();
    }
  } finish{*this, me};

  for (int i = FItems.Count() - 1; i >= 0; --i) {
    const auto* rec = static_cast<const TLinkRecord*>(FItems[i]);
    if (rec == nullptr) continue;
    const TEventLink link = rec->Link;
    const uint64_t call = ++FNextCall;
    FActiveItems.push_back(TEventLinkActiveItem{link, me, call});
    struct TEndCall {
      TEventLinks& L;
      uint64_t Call;
      ~TEndCall() {
        L.FLock.lock();
        L.EndActive(Call);
      }
    } endCall{*this, call};
    FLock.unlock();
    link.Code(link.Object, state, data);
  }
}

}  // namespace quillan::contract
