#include "client/event_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace quillan::client {

TEventQueue::TEventQueue() : FHandle(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TEventQueue::~TEventQueue() {
  if (FHandle >= 0) close(FHandle);
}

void TEventQueue::Post(TCode Code, std::int32_t Value) {
  {
    std::lock_guard lock(FLock);
    FEvents.push_back({Code, Value});
  }
  // After the push: a reader that drained the descriptor before it finds the event on its
  // next wake-up.
  const std::uint64_t one = 1;
  (void)!write(FHandle, &one, sizeof one);
}

std::deque<TEventQueue::TEvent> TEventQueue::Take() {
  std::uint64_t count;
  (void)!read(FHandle, &count, sizeof count);
  std::deque<TEvent> events;
  std::lock_guard lock(FLock);
  events.swap(FEvents);
  return events;
}

}  // namespace quillan::client
