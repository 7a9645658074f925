#pragma once

// The "window thread": one thread that runs an event loop and executes what other threads
// hand it, in order. Posting stands in for posting a window message, sending for sending
// one (the sender waits), timers for window timers.
//
// Headless, Run is a plain loop of our own. With windows the toolkit's loop runs on the main
// thread instead and drives the same queue: Attach makes it the window thread and names a
// wake-up the loop answers by calling ProcessPending (and again when NextTimerDue comes).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/export.h"

namespace quillan::platform {

class QUILLAN_API TWindowThread {
 public:
  using TTimerId = std::uint64_t;

  TWindowThread();
  // Quits and releases every waiting sender.
  ~TWindowThread();
  TWindowThread(const TWindowThread&) = delete;
  TWindowThread& operator=(const TWindowThread&) = delete;

  // Runs the loop on the calling thread until Quit; returns the exit code given to Quit.
  // The calling thread is the window thread from now on (also after Run returns).
  int Run();
  // Ends Run after the closure running now; queued closures are dropped and waiting
  // senders released. Any thread; later Post and Send are refused.
  void Quit(int ExitCode = 0);
  bool Quitting() const;
  // True on the thread that runs (or ran) the loop.
  bool IsWindowThread() const;

  // Queues Fn; false when the loop has quit. What Fn (or a timer's Fn) throws goes to the
  // process's report hook (ReportUnhandledException) and the loop goes on.
  bool Post(std::function<void()> Fn);
  // Runs Fn on the window thread and waits until it has run: true then. Runs it at once
  // when called on the window thread. False when the loop quits before Fn ran.
  bool Send(std::function<void()> Fn);

  // Runs Fn on a thread of its own and returns when it has returned (what it throws is thrown
  // here). Called on the window thread, the closures queued meanwhile and the due timers keep
  // running until then, so Fn may wait for threads that wait for the window thread (senders):
  // no wait of the window thread is then waited on by the window thread. Elsewhere Fn runs on
  // the calling thread.
  void RunAside(const std::function<void()>& Fn);

  // Calls Fn on the window thread every IntervalMs (at least 1) until KillTimer.
  TTimerId SetTimer(int IntervalMs, std::function<void()> Fn);
  void KillTimer(TTimerId Id);

  // Runs the closures queued so far and the due timers once, without waiting (window thread
  // only). Closures run one at a time from the queue's head, so a closure that runs a nested
  // loop (a modal dialog) which calls this again keeps the order.
  void ProcessPending();

  // For a loop other than Run: the calling thread becomes the window thread, and Wake is
  // called (from any thread, possibly under no lock of the caller's) whenever a closure is
  // queued, a timer set, or Quit called. Wake must only schedule ProcessPending, never run it.
  void Attach(std::function<void()> Wake);
  // When the next timer is due; nullopt when none is set or the loop has quit.
  std::optional<std::chrono::steady_clock::time_point> NextTimerDue() const;
  int ExitCode() const;

 private:
  struct TTask;
  struct TTimer {
    std::chrono::steady_clock::time_point Due;
    std::chrono::milliseconds Interval;
    std::shared_ptr<std::function<void()>> Fn;
  };
  bool Enqueue(const std::shared_ptr<TTask>& Task);
  void RunOne(const std::shared_ptr<TTask>& Task);
  // Runs due timers; FLock is held on entry and on return.
  void RunTimers(std::unique_lock<std::mutex>& Lock);
  // Runs queued closures and due timers, sleeping between them, until Done (read under FLock)
  // holds; once the loop has quit it only waits for Done.
  void RunUntil(std::unique_lock<std::mutex>& Lock, const std::function<bool()>& Done);
  using TWake = std::shared_ptr<const std::function<void()>>;
  // The wake-up to call once FLock is released; empty under Run.
  TWake WakeLocked() const { return FWakeDriver; }
  static void CallWake(const TWake& Wake);

  mutable std::mutex FLock;
  std::condition_variable FWake;
  std::deque<std::shared_ptr<TTask>> FQueue;
  std::map<TTimerId, TTimer> FTimers;
  TTimerId FNextTimer = 1;
  bool FQuit = false;
  int FExitCode = 0;
  std::thread::id FThread;
  TWake FWakeDriver;
};

// The process's window thread (the main thread runs it).
QUILLAN_API TWindowThread& MainWindowThread();

}  // namespace quillan::platform
