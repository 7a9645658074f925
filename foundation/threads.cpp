/*
 * Runs named threads and hands work to them. TkzThread::Start creates the thread, whose Run
 * applies the stored name, priority and affinity and then calls the derived Execute. TSignalThread
 * and TWorkerThread loop there, sleeping on an event and testing Terminated after each wake-up.
 * TThreadPool links its idle workers through FNext: AddWork takes one off, the worker runs the
 * job, and WorkerDone puts it back or lets it end. The pool's FLock guards that list and the
 * counts; each thread guards its own settings with a separate lock.
 */
#include "foundation/threads.h"

#include <pthread.h>

#include "foundation/cpu_info.h"
#include "foundation/guarded_call.h"

namespace quillan::foundation {

// ---- TkzThread -------------------------------------------------------------------------

TkzThread::TkzThread(std::string Name) : FName(std::move(Name)) {}

TkzThread::~TkzThread() {
  Terminate();
  std::thread thread;
  {
    // Moved out under the lock but joined after its release, because Run and the thread's own
    // calls to Name or SetName need FLock to get on.
    std::lock_guard<std::mutex> guard(FLock);
    thread = std::move(FThread);
  }
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id())
    thread.detach();  // freed from its own thread: it cannot wait for itself
  else
    thread.join();
}

void TkzThread::Start() {
  std::lock_guard<std::mutex> guard(FLock);
  if (FStarted) return;
  FStarted = true;
  // FLock is still held here, so Run, which takes it before applying the settings, cannot pass
  // that point until FThread has been assigned.
  FThread = std::thread([this] { Run(); });
}

bool TkzThread::Started() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FStarted;
}

void TkzThread::Run() {
  // Stored before the lock is taken: SetPriority either finds the id and applies its value itself,
  // or has left it in FPriority for the lines below.
  FThreadId.store(platform::CurrentThreadId());
  {
    // Applied under the lock so a SetPriority/SetAffinity/SetName racing with the start
    // cannot be overwritten by the values read here.
    std::lock_guard<std::mutex> guard(FLock);
    if (!FName.empty()) platform::SetCurrentThreadName(FName);
    if (FPriority != TThreadPriority::tpNormal) platform::SetThreadPriority(FThreadId.load(), FPriority);
    if (FAffinity) platform::SetThreadAffinity(pthread_self(), *FAffinity);
  }
  RunThreadBody(Name(), [this] { Execute(); });
  FFinished.store(true);
}

void TkzThread::WaitForEx() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> guard(FLock);
    if (!FThread.joinable() || FThread.get_id() == std::this_thread::get_id()) return;
    thread = std::move(FThread);
  }
  thread.join();
}

std::string TkzThread::Name() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FName;
}

void TkzThread::SetName(std::string_view Value) {
  std::lock_guard<std::mutex> guard(FLock);
  if (FName == Value) return;
  FName = std::string(Value);
  if (!FThread.joinable() || FFinished.load()) return;  // a thread not yet started takes it at Start
  if (FThread.get_id() == std::this_thread::get_id())
    platform::SetCurrentThreadName(FName);
  else
    platform::SetThreadName(FThread.native_handle(), FName);
}

TThreadPriority TkzThread::Priority() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FPriority;
}

void TkzThread::SetPriority(TThreadPriority Value) {
  std::lock_guard<std::mutex> guard(FLock);
  FPriority = Value;
  if (FThread.joinable() && !FFinished.load() && FThreadId.load() > 0)
    platform::SetThreadPriority(FThreadId.load(), Value);
}

bool TkzThread::SetAffinity(const platform::TProcessorMask& Mask) {
  if (Mask.Empty()) return false;
  std::lock_guard<std::mutex> guard(FLock);
  FAffinity = Mask;
  // Without a running thread the mask is only stored, and true says no more than that; Run applies
  // it at the start and drops the result.
  if (!FThread.joinable() || FFinished.load()) return true;
  return platform::SetThreadAffinity(FThread.native_handle(), Mask);
}

std::size_t TkzThread::CommittedStackSize() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* base = nullptr;
  std::size_t size = 0;
  const int rc = pthread_attr_getstack(&attr, &base, &size);
  pthread_attr_destroy(&attr);
  return rc == 0 ? size : 0;
}

// ---- TSignalThread ---------------------------------------------------------------------

TSignalThread::TSignalThread(std::string Name) : TkzThread(std::move(Name)) {}

TSignalThread::~TSignalThread() { Shutdown(); }

void TSignalThread::SignalStart() {
  if (Terminated()) return;
  Start();  // a signal before Start still runs, on the thread it starts
  FEvent.Set();
}

void TSignalThread::Shutdown() {
  // Keyed on our own flag, not on Terminated: a thread terminated by hand still needs
  // the wake-up, or it would sleep on its event forever.
  if (FShutdown.exchange(true)) return;
  // Flag before event: the loop tests Terminated right after Wait, and in the opposite order it
  // could use up the wake-up, see no flag and sleep again.
  Terminate();
  FEvent.Set();
  WaitForEx();
}

TThreadNotifyEvent TSignalThread::OnExecute() const {
  std::lock_guard<std::mutex> guard(FHandlerLock);
  return FOnExecute ? *FOnExecute : TThreadNotifyEvent();
}

void TSignalThread::SetOnExecute(TThreadNotifyEvent Handler) {
  auto handler = Handler ? std::make_shared<const TThreadNotifyEvent>(std::move(Handler)) : nullptr;
  std::lock_guard<std::mutex> guard(FHandlerLock);
  FOnExecute = std::move(handler);
}

void TSignalThread::Execute() {
  Guarded([this] { InitThread(); });
  while (!Terminated()) {
    FEvent.Wait();
    if (Terminated()) break;
    std::shared_ptr<const TThreadNotifyEvent> handler;
    {
      std::lock_guard<std::mutex> guard(FHandlerLock);
      // The copied shared_ptr keeps this handler alive for the whole run even if SetOnExecute
      // replaces it meanwhile. It also lets the handler run without FHandlerLock, so it may call
      // SetOnExecute itself.
      handler = FOnExecute;
    }
    if (!handler) continue;
    FExecuting.store(true);
    Guarded([&] { (*handler)(this); });
    FExecuting.store(false);
  }
  Guarded([this] { DeInitThread(); });
}

// ---- TWorkerThread ---------------------------------------------------------------------

void TWorkerThread::Execute() {
  FPool->WorkerStarting(this);
  while (!Terminated()) {
    FEvent.Wait();
    if (Terminated()) break;
    if (FMethod) Guarded([this] { FMethod(FData1, FData2, FData3); });
    // Reached even for an empty FMethod, because AddWork has already counted the worker as active
    // and WorkerDone is what takes that back.
    FPool->WorkerDone(this);
  }
  FPool->WorkerEnding(this);
}

// ---- TThreadPool -----------------------------------------------------------------------

TThreadPool::TThreadPool(std::string PoolName, TThreadPriority Priority, int NumWorkerThreads)
    : FPoolName(std::move(PoolName)), FPriority(Priority) {
  // Workers may run wherever the process may: a mask of "the first N processors" would
  // name processors the process is not allowed on when it runs restricted (taskset).
  if (!platform::ProcessAffinity(FAllowed) || FAllowed.Empty())
    FAllowed = platform::TProcessorMask::FirstN(ProcessorCount());
  FCPUAffinity = FAllowed;
  FCount = NumWorkerThreads > 0 ? NumWorkerThreads : 0;
}

void TThreadPool::Start() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  if (FStarted || FDestroying) return;
  FStarted = true;
  // AddWorker raises FCount itself, so the wanted number is set aside and the count restarts: for
  // 4 workers FCount runs from 0 to 4.
  const int wanted = FCount;
  FCount = 0;
  while (FCount < wanted) AddWorker();
}

TThreadPool::~TThreadPool() {
  std::vector<std::unique_ptr<TWorkerThread>> workers;
  {
    std::unique_lock<std::recursive_mutex> guard(FLock);
    // Every running job ends first (woken by WorkerDone, no polling).
    FActivityChanged.wait(guard, [this] { return FActiveCount == 0; });
    // Set under the same hold of the lock that saw FActiveCount at 0, so no AddWork can slip a job
    // in between.
    FDestroying = true;
    for (auto& worker : FWorkersList) {
      worker->Terminate();
      worker->FEvent.Set();
    }
    workers = std::move(FWorkersList);
    FWorkersList.clear();
    FIdle = nullptr;
    FIdleCount = 0;
  }
  // Joined outside the lock: OnDeInitThread may still ask the pool for its counts.
  for (auto& worker : workers) worker->WaitForEx();
}

void TThreadPool::AddWorker() {
  std::unique_ptr<TWorkerThread> worker(new TWorkerThread(this, FPoolName));
  worker->SetPriority(FPriority);
  worker->SetAffinity(FCPUAffinity);
  // The caller holds FLock, so the new thread waits in WorkerStarting until the worker is linked
  // and counted.
  worker->Start();
  worker->FNext = FIdle;
  FIdle = worker.get();
  FWorkersList.push_back(std::move(worker));
  ++FCount;
  ++FIdleCount;
  FWorkers.fetch_add(1);
}

int TThreadPool::Count() const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return FCount;
}

void TThreadPool::SetCount(int Value) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  ReapFinished();
  if (Value <= 0 || Value == FCount || FDestroying) return;
  if (!FStarted) {
    FCount = Value;  // the workers come with Start
    return;
  }
  while (FCount < Value) AddWorker();
  // Matters when lowering: no worker is stopped here, WorkerDone compares the counts and ends the
  // surplus one by one.
  FCount = Value;
}

int TThreadPool::IdleCount() const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return FIdleCount;
}

int TThreadPool::ActiveCount() const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return FActiveCount;
}

bool TThreadPool::AddWork(TExecuteMethod Method, void* Data1, void* Data2, void* Data3, std::string_view Name) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  Start();
  ReapFinished();
  if (FDestroying || !FIdle) return false;
  TWorkerThread* worker = FIdle;
  FIdle = worker->FNext;
  worker->FNext = nullptr;
  worker->FData1 = Data1;
  worker->FData2 = Data2;
  worker->FData3 = Data3;
  worker->FMethod = std::move(Method);
  if (!Name.empty()) worker->SetName(FPoolName + " (" + std::string(Name) + ")");
  ++FActiveCount;
  --FIdleCount;
  // Comes last, since the worker reads FMethod and the data without FLock as soon as it wakes.
  worker->FEvent.Set();
  return true;
}

void TThreadPool::WorkerStarting(TWorkerThread* Worker) {
  TThreadNotifyEvent handler;
  {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // Copied under the lock and called without it, so a slow handler does not hold up AddWork or
    // the other workers.
    handler = FOnInitThread;
  }
  if (handler) Guarded([&] { handler(Worker); });
}

void TThreadPool::WorkerDone(TWorkerThread* Worker) {
  TOnFinished finished;
  {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    finished = FOnFinished;
  }
  // The worker is still off the idle list here, so no AddWork can overwrite its data while the
  // handler reads it. An AddWork made by the handler needs another idle worker.
  if (finished) Guarded([&] { finished(Worker->FData1, Worker->FData2, Worker->FData3); });

  std::lock_guard<std::recursive_mutex> guard(FLock);
  // This worker still counts as active. After lowering from 4 to 2 with 3 active and 1 idle, 2 < 4
  // ends the first to finish, 2 < 3 the next, and 2 < 2 keeps the third.
  if (FCount < FActiveCount + FIdleCount || FDestroying) {
    Worker->Terminate();  // more workers than wanted: this one ends
  } else {
    Worker->FNext = FIdle;
    FIdle = Worker;
    ++FIdleCount;
    if (FOnWorkerIdle) Guarded([&] { FOnWorkerIdle(Worker); });
  }
  // Ends the count of the old job only. The OnWorkerIdle handler may call AddWork and get this
  // very worker; in a pool of one, FActiveCount then goes from 1 to 2 and back to 1, and the
  // destructor goes on waiting for the new job.
  --FActiveCount;
  FActivityChanged.notify_all();
}

void TThreadPool::WorkerEnding(TWorkerThread* Worker) {
  TThreadNotifyEvent handler;
  {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    handler = FOnDeInitThread;
  }
  if (handler) Guarded([&] { handler(Worker); });
  FWorkers.fetch_sub(1);
}

void TThreadPool::ReapFinished() {
  // Surplus workers that ended are joined here (their threads have returned or are about
  // to), never from their own thread.
  for (auto it = FWorkersList.begin(); it != FWorkersList.end();) {
    // Finished turns true only after WorkerEnding, the worker's last use of the pool's FLock, so
    // joining while the caller holds that lock cannot deadlock.
    if ((*it)->Finished()) {
      (*it)->WaitForEx();
      it = FWorkersList.erase(it);
    } else {
      ++it;
    }
  }
}

void TThreadPool::SetOnFinished(TOnFinished Handler) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  FOnFinished = std::move(Handler);
}

void TThreadPool::SetOnWorkerIdle(TThreadNotifyEvent Handler) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  FOnWorkerIdle = std::move(Handler);
}

void TThreadPool::SetOnInitThread(TThreadNotifyEvent Handler) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  FOnInitThread = std::move(Handler);
}

void TThreadPool::SetOnDeInitThread(TThreadNotifyEvent Handler) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  FOnDeInitThread = std::move(Handler);
}

platform::TProcessorMask TThreadPool::CPUAffinity() const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return FCPUAffinity;
}

void TThreadPool::SetCPUAffinity(const platform::TProcessorMask& Value) {
  // Processors outside FAllowed drop out: with 0 to 3 allowed, asking for 2 to 5 gives 2 and 3.
  // FAllowed needs no lock because it does not change after construction.
  const platform::TProcessorMask mask = Value & FAllowed;
  if (mask.Empty()) return;  // no allowed processor: the kernel would refuse it anyway
  std::lock_guard<std::recursive_mutex> guard(FLock);
  if (mask == FCPUAffinity) return;
  FCPUAffinity = mask;
  for (auto& worker : FWorkersList)
    if (!worker->Finished()) worker->SetAffinity(mask);
}

}  // namespace quillan::foundation
