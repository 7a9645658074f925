/*
 * Runs closures and timers on one thread while other threads feed it. Post and Send put tasks into
 * FQueue through Enqueue; the window thread takes them out in RunUntil (under Run or RunAside) or
 * in ProcessPending and executes them in RunOne. FLock guards the queue, the timers, the quit flag
 * and the tasks' flags, and is released around each closure so that it may call back into the
 * object. Quit is final: nothing resets FQuit, so a later Run returns at once.
 */
#include "platform/window_thread.h"

#include <exception>
#include <vector>

#include "platform/thread_support.h"
#include "platform/unhandled_exception.h"

namespace quillan::platform {

struct TWindowThread::TTask {
  std::function<void()> Fn;
  bool Waited = false;  // a sender waits for it
  bool Done = false;    // ran (or threw)
  // Dropped by Quit before it ran; ends the sender's wait with Done still false.
  bool Released = false;
  std::condition_variable Finished;
};

TWindowThread::TWindowThread() = default;

TWindowThread::~TWindowThread() { Quit(FExitCode); }

bool TWindowThread::IsWindowThread() const {
  std::lock_guard lock(FLock);
  return FThread == std::this_thread::get_id();
}

bool TWindowThread::Quitting() const {
  std::lock_guard lock(FLock);
  return FQuit;
}

void TWindowThread::Quit(int ExitCode) {
  std::deque<std::shared_ptr<TTask>> dropped;
  TWake wake;
  {
    std::lock_guard lock(FLock);
    // The first Quit decides: Quit(3) followed by Quit(5) leaves 3.
    if (!FQuit) FExitCode = ExitCode;
    FQuit = true;
    dropped.swap(FQueue);
    FTimers.clear();
    for (const auto& task : dropped) {
      task->Released = true;
      task->Finished.notify_all();
    }
    // Under the lock: the loop may end and this object go as soon as the lock is free.
    FWake.notify_all();
    wake = WakeLocked();
  }
  CallWake(wake);
}

void TWindowThread::CallWake(const TWake& Wake) {
  if (Wake && *Wake) (*Wake)();
}

void TWindowThread::Attach(std::function<void()> Wake) {
  std::lock_guard lock(FLock);
  FThread = std::this_thread::get_id();
  FWakeDriver = Wake ? std::make_shared<const std::function<void()>>(std::move(Wake)) : nullptr;
}

std::optional<std::chrono::steady_clock::time_point> TWindowThread::NextTimerDue() const {
  std::lock_guard lock(FLock);
  if (FQuit || FTimers.empty()) return std::nullopt;
  auto next = std::chrono::steady_clock::time_point::max();
  for (const auto& [id, timer] : FTimers) next = std::min(next, timer.Due);
  return next;
}

int TWindowThread::ExitCode() const {
  std::lock_guard lock(FLock);
  return FExitCode;
}

bool TWindowThread::Enqueue(const std::shared_ptr<TTask>& Task) {
  TWake wake;
  {
    std::lock_guard lock(FLock);
    // Tested under the same lock as the push, so a task is either refused here or found by Quit,
    // and no sender is left waiting.
    if (FQuit) return false;
    FQueue.push_back(Task);
    FWake.notify_one();
    wake = WakeLocked();
  }
  CallWake(wake);
  return true;
}

bool TWindowThread::Post(std::function<void()> Fn) {
  auto task = std::make_shared<TTask>();
  task->Fn = std::move(Fn);
  return Enqueue(task);
}

bool TWindowThread::Send(std::function<void()> Fn) {
  // Waiting here for its own queue would never end, so the closure runs directly, ahead of what is
  // queued. One that throws still counts as run, since RunOne reports the exception.
  if (IsWindowThread()) {
    if (Quitting()) return false;
    auto task = std::make_shared<TTask>();
    task->Fn = std::move(Fn);
    RunOne(task);
    return true;
  }
  auto task = std::make_shared<TTask>();
  task->Fn = std::move(Fn);
  task->Waited = true;
  if (!Enqueue(task)) return false;
  std::unique_lock lock(FLock);
  task->Finished.wait(lock, [&] { return task->Done || task->Released; });
  return task->Done;
}

void TWindowThread::RunOne(const std::shared_ptr<TTask>& Task) {
  try {
    if (Task->Fn) Task->Fn();
  } catch (...) {
    ReportUnhandledException(std::current_exception());
  }
  std::lock_guard lock(FLock);
  Task->Done = true;
  // Cleared before FLock is free, so the closure and its captures are gone when the waiting Send
  // returns.
  Task->Fn = nullptr;
  Task->Finished.notify_all();
}

TWindowThread::TTimerId TWindowThread::SetTimer(int IntervalMs, std::function<void()> Fn) {
  TTimerId id = 0;
  TWake wake;
  {
    std::lock_guard lock(FLock);
    const auto interval = std::chrono::milliseconds(IntervalMs > 0 ? IntervalMs : 1);
    id = FNextTimer++;
    FTimers[id] = TTimer{std::chrono::steady_clock::now() + interval, interval,
                         std::make_shared<std::function<void()>>(std::move(Fn))};
    FWake.notify_all();
    wake = WakeLocked();
  }
  CallWake(wake);
  return id;
}

void TWindowThread::KillTimer(TTimerId Id) {
  std::lock_guard lock(FLock);
  FTimers.erase(Id);
}

void TWindowThread::RunTimers(std::unique_lock<std::mutex>& Lock) {
  const auto now = std::chrono::steady_clock::now();
  // Due timers are collected first, because their closures run unlocked and may change FTimers;
  // the shared pointer keeps a closure alive that kills its own timer. Due moves on before the
  // call: a 100 ms timer due at 1000 and reached at 1350 runs once and is next due at 1450.
  std::vector<std::pair<TTimerId, std::shared_ptr<std::function<void()>>>> due;
  for (auto& [id, timer] : FTimers) {
    if (timer.Due > now) continue;
    due.emplace_back(id, timer.Fn);
    // Missed intervals are not made up, as with window timers.
    timer.Due = now + timer.Interval;
  }
  for (auto& [id, fn] : due) {
    if (FQuit || FTimers.find(id) == FTimers.end()) continue;  // killed meanwhile
    Lock.unlock();
    try {
      (*fn)();
    } catch (...) {
      ReportUnhandledException(std::current_exception());
    }
    Lock.lock();
  }
}

void TWindowThread::ProcessPending() {
  std::unique_lock lock(FLock);
  // Only what is queued now: a closure that keeps posting cannot hold the caller's loop.
  for (size_t n = FQueue.size(); n > 0 && !FQuit && !FQueue.empty(); --n) {
    auto task = FQueue.front();
    // Taken out before it runs, so a nested loop inside the closure goes on with the next one.
    FQueue.pop_front();
    lock.unlock();
    RunOne(task);
    lock.lock();
  }
  if (!FQuit) RunTimers(lock);
}

void TWindowThread::RunAside(const std::function<void()>& Fn) {
  if (!IsWindowThread()) {
    Fn();
    return;
  }
  bool done = false;  // under FLock
  std::exception_ptr error;
  // The helper is not the window thread, so a Send from Fn is queued and served by RunUntil below.
  std::thread helper([&] {
    SetCurrentThreadName("WindowAside");
    try {
      Fn();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(FLock);
    done = true;
    FWake.notify_all();
  });
  {
    std::unique_lock lock(FLock);
    RunUntil(lock, [&done] { return done; });
  }
  helper.join();
  if (error) std::rethrow_exception(error);
}

void TWindowThread::RunUntil(std::unique_lock<std::mutex>& Lock, const std::function<bool()>& Done) {
  while (!Done()) {
    if (!FQuit && !FQueue.empty()) {
      auto task = FQueue.front();
      FQueue.pop_front();
      Lock.unlock();
      RunOne(task);
      Lock.lock();
      continue;
    }
    if (!FQuit) RunTimers(Lock);
    // RunTimers gives up the lock while closures run, so a notification may have passed unheard;
    // look again before sleeping.
    if (Done() || (!FQuit && !FQueue.empty())) continue;
    if (FQuit || FTimers.empty()) {
      FWake.wait(Lock);
    } else {
      auto next = std::chrono::steady_clock::time_point::max();
      for (const auto& [id, timer] : FTimers) next = std::min(next, timer.Due);
      FWake.wait_until(Lock, next);
    }
  }
}

int TWindowThread::Run() {
  std::unique_lock lock(FLock);
  FThread = std::this_thread::get_id();
  RunUntil(lock, [this] { return FQuit; });
  return FExitCode;
}

TWindowThread& MainWindowThread() {
  static TWindowThread instance;
  return instance;
}

}  // namespace quillan::platform
