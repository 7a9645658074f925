#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "platform/export.h"
#include "platform/processor_info.h"
#include "platform/thread_support.h"

namespace quillan::foundation {

using platform::TThreadPriority;

class TkzThread;
class TThreadPool;

// Handlers that get the thread concerned as sender.
using TThreadNotifyEvent = std::function<void(TkzThread* Sender)>;
// The work a pool worker runs, and the pool's completion event.
using TExecuteMethod = std::function<void(void* Data1, void* Data2, void* Data3)>;
using TOnFinished = std::function<void(void* Data1, void* Data2, void* Data3)>;

// A std::thread with a name that the kernel, ps and debuggers see (cut to 15 bytes there;
// Name() keeps it whole). Created suspended: Start() runs Execute on the new thread, so a
// derived class starts it at the end of its own constructor, never earlier. Whatever
// Execute throws is caught at the top of the thread and reported (RunThreadBody).
//
// A derived class whose Execute waits must make it return (Terminate plus its own wake-up)
// in its destructor: the base destructor only terminates and joins.
class QUILLAN_API TkzThread {
 public:
  explicit TkzThread(std::string Name = {});
  virtual ~TkzThread();
  TkzThread(const TkzThread&) = delete;
  TkzThread& operator=(const TkzThread&) = delete;

  // Runs the thread; later calls do nothing. Resume is the same.
  void Start();
  void Resume() { Start(); }
  void Terminate() { FTerminated.store(true); }
  bool Terminated() const { return FTerminated.load(); }
  // True once Execute has returned.
  bool Finished() const { return FFinished.load(); }
  bool Started() const;
  // Waits for the thread to end (at once when never started, or on the thread itself).
  void WaitForEx();

  std::string Name() const;
  void SetName(std::string_view Value);
  TThreadPriority Priority() const;
  // Applied on the thread as far as Linux allows (see platform::SetThreadPriority).
  void SetPriority(TThreadPriority Value);
  // False when the processors cannot be set (none of them allowed to the process).
  bool SetAffinity(const platform::TProcessorMask& Mask);
  // Kernel id of the thread once it runs, else 0.
  pid_t ThreadId() const { return FThreadId.load(); }

  // Stack size of the calling thread.
  static std::size_t CommittedStackSize();

 protected:
  virtual void Execute() = 0;

 private:
  void Run();

  mutable std::mutex FLock;  // guards the fields below it
  std::string FName;
  std::thread FThread;
  bool FStarted = false;
  TThreadPriority FPriority = TThreadPriority::tpNormal;
  std::optional<platform::TProcessorMask> FAffinity;

  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  std::atomic<pid_t> FThreadId{0};
};

// A named thread that sleeps on an auto-reset event and runs OnExecute once for each
// SignalStart; signals while OnExecute runs fold into one more run. Runs from Start (or
// the first SignalStart) until Shutdown (the destructor calls it).
class QUILLAN_API TSignalThread : public TkzThread {
 public:
  explicit TSignalThread(std::string Name);
  ~TSignalThread() override;

  void SignalStart();
  // Ends the loop and waits for the thread; later calls return at once.
  void Shutdown();
  bool Executing() const { return FExecuting.load(); }

  TThreadNotifyEvent OnExecute() const;
  void SetOnExecute(TThreadNotifyEvent Handler);

 protected:
  // Derived classes that override InitThread/DeInitThread call Shutdown() at the start of
  // their destructor.
  // Called once on the thread before the first wait, and once after the loop ends.
  virtual void InitThread() {}
  virtual void DeInitThread() {}
  void Execute() override;

 private:
  platform::TEvent FEvent{false, false};
  mutable std::mutex FHandlerLock;
  std::shared_ptr<const TThreadNotifyEvent> FOnExecute;
  std::atomic<bool> FExecuting{false};
  std::atomic<bool> FShutdown{false};
};

// One thread of a TThreadPool; the pool creates, runs and frees it.
class QUILLAN_API TWorkerThread : public TkzThread {
 public:
  TThreadPool* Pool() const { return FPool; }
  // The current (or last) job's data, valid on the worker's own thread.
  void* Data1() const { return FData1; }
  void* Data2() const { return FData2; }
  void* Data3() const { return FData3; }

 protected:
  void Execute() override;

 private:
  friend class TThreadPool;
  TWorkerThread(TThreadPool* Pool, std::string Name) : TkzThread(std::move(Name)), FPool(Pool) {}

  void* FData1 = nullptr;
  void* FData2 = nullptr;
  void* FData3 = nullptr;
  TExecuteMethod FMethod;
  platform::TEvent FEvent{false, false};
  TWorkerThread* FNext = nullptr;
  TThreadPool* FPool;
};

// A fixed set of named workers that run a job on the first idle worker. It does not
// queue: AddWork refuses when no worker is idle and the caller keeps the job. Destroying
// the pool waits for every running job to end. The workers start with Start (or the
// first AddWork), so the handlers set after construction see every worker.
class QUILLAN_API TThreadPool {
 public:
  TThreadPool(std::string PoolName, TThreadPriority Priority, int NumWorkerThreads);
  ~TThreadPool();
  TThreadPool(const TThreadPool&) = delete;
  TThreadPool& operator=(const TThreadPool&) = delete;

  // Starts the workers; later calls do nothing.
  void Start();

  // Hands the job to an idle worker; with a Name the worker is renamed
  // "<pool name> (<Name>)". False when no worker is idle (or the pool is being destroyed).
  bool AddWork(TExecuteMethod Method, void* Data1, void* Data2, void* Data3, std::string_view Name = {});

  // The pool's lock (re-entrant): OnWorkerIdle runs inside it.
  void Lock() { FLock.lock(); }
  void Unlock() { FLock.unlock(); }

  int Count() const;
  // Raising adds workers at once; lowering lets surplus workers end as they finish jobs.
  // Zero or less changes nothing.
  void SetCount(int Value);
  int IdleCount() const;
  int ActiveCount() const;
  // Worker threads still running (terminating ones included until they end).
  int WorkerThreads() const { return FWorkers.load(); }

  void SetOnFinished(TOnFinished Handler);
  void SetOnWorkerIdle(TThreadNotifyEvent Handler);
  void SetOnInitThread(TThreadNotifyEvent Handler);
  void SetOnDeInitThread(TThreadNotifyEvent Handler);

  platform::TProcessorMask CPUAffinity() const;
  // Keeps only processors the process may use; an empty result changes nothing.
  void SetCPUAffinity(const platform::TProcessorMask& Value);

 private:
  friend class TWorkerThread;
  void AddWorker();
  void WorkerStarting(TWorkerThread* Worker);
  void WorkerDone(TWorkerThread* Worker);
  void WorkerEnding(TWorkerThread* Worker);
  void ReapFinished();

  mutable std::recursive_mutex FLock;
  std::condition_variable_any FActivityChanged;
  std::vector<std::unique_ptr<TWorkerThread>> FWorkersList;
  TWorkerThread* FIdle = nullptr;
  int FIdleCount = 0;
  int FActiveCount = 0;
  int FCount = 0;
  std::string FPoolName;
  TThreadPriority FPriority;
  std::atomic<int> FWorkers{0};
  TOnFinished FOnFinished;
  TThreadNotifyEvent FOnDeInitThread;
  TThreadNotifyEvent FOnInitThread;
  TThreadNotifyEvent FOnWorkerIdle;
  platform::TProcessorMask FAllowed;
  platform::TProcessorMask FCPUAffinity;
  bool FDestroying = false;
  bool FStarted = false;
};

}  // namespace quillan::foundation
