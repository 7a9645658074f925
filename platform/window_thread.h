#pragma once

// The "window thread": one thread that runs an event loop and executes what other threads
// hand it, in order. Posting stands in for posting a window message, sending for sending
// one (the sender waits), timers for window timers.
//
// A plain loop of our own (no toolkit): the server runs headless, and a windowed front end
// can drive the same queue from its own loop later by calling ProcessPending.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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

  // Queues Fn; false when the loop has quit. What Fn throws is caught and dropped.
  bool Post(std::function<void()> Fn);
  // Runs Fn on the window thread and waits until it has run: true then. Runs it at once
  // when called on the window thread. False when the loop quits before Fn ran.
  bool Send(std::function<void()> Fn);

  // Calls Fn on the window thread every IntervalMs (at least 1) until KillTimer.
  TTimerId SetTimer(int IntervalMs, std::function<void()> Fn);
  void KillTimer(TTimerId Id);

  // Runs the queued closures and due timers once without waiting (window thread only).
  void ProcessPending();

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

  mutable std::mutex FLock;
  std::condition_variable FWake;
  std::deque<std::shared_ptr<TTask>> FQueue;
  std::map<TTimerId, TTimer> FTimers;
  TTimerId FNextTimer = 1;
  bool FQuit = false;
  int FExitCode = 0;
  std::thread::id FThread;
};

// The process's window thread (the main thread runs it).
QUILLAN_API TWindowThread& MainWindowThread();

}  // namespace quillan::platform
