#pragma once

// Events of one client object on their way to the host's thread: queued with the value
// they carry when they happen, announced through an eventfd the host polls, and taken
// off by the host's DispatchEvents. Posting never waits for the host.

#include <cstdint>
#include <deque>
#include <mutex>

namespace quillan::client {

class TEventQueue {
 public:
  enum TCode : std::int32_t { ecStateChange = 1, ecQuillsUpdated = 2 };
  struct TEvent {
    TCode Code;
    std::int32_t Value;
  };

  TEventQueue();
  ~TEventQueue();
  TEventQueue(const TEventQueue&) = delete;
  TEventQueue& operator=(const TEventQueue&) = delete;

  bool Valid() const noexcept { return FHandle >= 0; }
  int Handle() const noexcept { return FHandle; }
  void Post(TCode Code, std::int32_t Value);
  // Everything queued so far, oldest first; the descriptor is no longer readable unless
  // another event was posted meanwhile.
  std::deque<TEvent> Take();

 private:
  int FHandle = -1;
  std::mutex FLock;
  std::deque<TEvent> FEvents;
};

}  // namespace quillan::client
