/*
 * Drives TkzThread, TSignalThread and TThreadPool with real threads. Handlers and jobs report
 * through events and atomics; the test thread waits for them with a bound and then reads plain
 * variables, whose writes the event or the thread's end has put before the read. Jobs held at a
 * gate need it opened before their pool goes out of scope, because the pool's destructor waits for
 * running jobs.
 */
#include "foundation/threads.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>
#include <stdexcept>
#include <thread>

#include "foundation/cpu_info.h"
#include "platform/thread_support.h"
#include "platform/unhandled_exception.h"

namespace quillan::foundation {
namespace {

using platform::TEvent;
using std::chrono::milliseconds;

// Generous bound for waits on other threads: reached only when something is broken.
constexpr milliseconds kPatience{10000};

// Polls a condition that another thread makes true, at most kPatience long.
template <typename Pred>
bool Eventually(Pred Condition) {
  // The bound counts sleeps, 10000 of 1 ms to match kPatience, so real time can run somewhat
  // longer. The check after the loop catches a condition that came true during the last sleep.
  for (int i = 0; i < 10000; ++i) {
    if (Condition()) return true;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return Condition();
}

// ---- TkzThread -------------------------------------------------------------------------

class TProbeThread : public TkzThread {
 public:
  explicit TProbeThread(std::string Name, bool Throw = false) : TkzThread(std::move(Name)), FThrow(Throw) {}
  // Setting Go frees an Execute still blocked on it, and the wait then lets it end. This belongs
  // in the derived destructor: Go, Ran and SeenName are destroyed right after it, while Execute
  // would still be using them.
  ~TProbeThread() override {
    Terminate();
    Go.Set();
    WaitForEx();
  }
  TEvent Go, Ran;
  std::string SeenName;

 protected:
  // Holding at Go gives a test time to act on the running thread before the name is read. SeenName
  // is written before Ran is set, so whoever has waited for Ran may read it.
  void Execute() override {
    Go.Wait();
    SeenName = platform::GetCurrentThreadName();
    Ran.Set();
    if (FThrow) throw std::runtime_error("escaped");
  }

 private:
  bool FThrow;
};

// What Execute throws reaches the process's report hook with the thread's whole name.
TEST(KzThread, RunsNamedAndReportsWhatExecuteThrows) {
  std::mutex lock;
  std::vector<std::string> reported;
  // The exception arrives as a pointer and has to be rethrown to get at its text. The mutex is
  // there because the hook is called for a failure on another thread.
  platform::SetUnhandledExceptionHook([&](std::exception_ptr Exception, std::string_view Thread) {
    try {
      std::rethrow_exception(Exception);
    } catch (const std::exception& e) {
      std::lock_guard guard(lock);
      reported.push_back(std::string(Thread) + ": " + e.what());
    }
  });
  TProbeThread thread("ThreadWithALongName", true);
  EXPECT_FALSE(thread.Started());
  thread.Start();
  thread.Resume();  // a second start does nothing
  thread.Go.Set();
  ASSERT_TRUE(thread.Ran.WaitFor(kPatience));
  // Execute throws after setting Ran, so Ran alone does not show that the report was made; the end
  // of the thread does.
  thread.WaitForEx();
  EXPECT_TRUE(thread.Finished());
  EXPECT_EQ(thread.SeenName, "ThreadWithALong");  // 15 bytes kept by the kernel
  EXPECT_EQ(thread.Name(), "ThreadWithALongName");
  EXPECT_GT(TkzThread::CommittedStackSize(), 0u);
  // The hook refers to the locals lock and reported, so it is taken out before they go away.
  platform::SetUnhandledExceptionHook(nullptr);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0], "ThreadWithALongName (ID " + std::to_string(thread.ThreadId()) + "): escaped");
}

TEST(KzThread, RenamingReachesTheRunningThread) {
  TProbeThread thread("before");
  thread.Start();
  // Waits for an ID so that the rename meets a thread already under way and not one still to take
  // its name at start. Go keeps it from reading the name too early.
  ASSERT_TRUE(Eventually([&] { return thread.ThreadId() != 0; }));
  thread.SetName("after");
  thread.Go.Set();
  ASSERT_TRUE(thread.Ran.WaitFor(kPatience));
  EXPECT_EQ(thread.SeenName, "after");
}

TEST(KzThread, WaitingForANeverStartedThreadReturns) {
  TProbeThread thread("idle");
  // Waiting returns although no thread exists, and Finished stays false because nothing ran.
  thread.WaitForEx();
  EXPECT_FALSE(thread.Finished());
}

// ---- TSignalThread ---------------------------------------------------------------------

TEST(SignalThread, SignalsDuringARunFoldIntoOneMoreRun) {
  TEvent gate, entered, second;
  std::atomic<int> runs{0};
  TSignalThread thread("Signal");
  thread.SetOnExecute([&](TkzThread*) {
    // Only the first run blocks, which makes the three later signals arrive while the handler is
    // certainly busy.
    if (++runs == 1) {
      entered.Set();
      gate.Wait();
    } else {
      second.Set();
    }
  });
  thread.SignalStart();
  ASSERT_TRUE(entered.WaitFor(kPatience));
  EXPECT_TRUE(thread.Executing());
  for (int i = 0; i < 3; ++i) thread.SignalStart();
  gate.Set();
  ASSERT_TRUE(second.WaitFor(kPatience));
  // Ending the thread first makes the count final: one run for the first signal and one for the
  // three that followed.
  thread.Shutdown();
  EXPECT_EQ(runs.load(), 2);
  EXPECT_FALSE(thread.Executing());
}

TEST(SignalThread, AThrowingHandlerLeavesTheThreadWaiting) {
  TEvent ran;
  std::atomic<int> runs{0};
  std::string name;
  TSignalThread thread("HttpResolveThread");
  thread.SetOnExecute([&](TkzThread* sender) {
    name = platform::GetCurrentThreadName();
    ++runs;
    ran.Set();
    EXPECT_EQ(sender, &thread);
    throw std::runtime_error("handler failed");
  });
  thread.SignalStart();
  ASSERT_TRUE(ran.WaitFor(kPatience));
  // The handler sets ran before it throws, so this waits until the exception has been dealt with.
  // The next signal then asks for a run of its own.
  ASSERT_TRUE(Eventually([&] { return !thread.Executing(); }));
  thread.SignalStart();
  // A second wait on the same event tells the runs apart only if the first wait used up its
  // signal.
  ASSERT_TRUE(ran.WaitFor(kPatience));
  thread.Shutdown();
  EXPECT_EQ(runs.load(), 2);
  EXPECT_EQ(name, "HttpResolveThre");
}

TEST(SignalThread, ShutdownIsFinalAndIdempotent) {
  std::atomic<int> runs{0};
  TSignalThread thread("Once");
  thread.SetOnExecute([&](TkzThread*) { ++runs; });
  thread.Start();
  thread.Shutdown();
  thread.Shutdown();
  // A signal after Shutdown starts nothing. None was sent before it either, so the handler never
  // runs.
  thread.SignalStart();
  EXPECT_TRUE(thread.Terminated());
  EXPECT_TRUE(thread.Finished());
  EXPECT_EQ(runs.load(), 0);
}

TEST(SignalThread, ATerminatedThreadStillShutsDown) {
  // Terminate alone does not wake the wait: Shutdown (and the destructor) must still end it.
  auto thread = std::make_unique<TSignalThread>("Terminated");
  thread->Start();
  thread->Terminate();
  thread->Shutdown();
  EXPECT_TRUE(thread->Finished());
  thread.reset();
}

TEST(SignalThread, ASignalWithoutHandlerIsIgnored) {
  // Declared before the thread, so it outlives a handler that the first signal may still reach.
  TEvent ran;
  TSignalThread thread("NoHandler");
  thread.SignalStart();
  thread.SetOnExecute([&](TkzThread*) { ran.Set(); });
  // Whether the first signal was dropped or is still pending when the handler arrives, this one
  // makes sure of a run.
  thread.SignalStart();
  EXPECT_TRUE(ran.WaitFor(kPatience));
}

class TLifecycleThread : public TSignalThread {
 public:
  TLifecycleThread() : TSignalThread("Lifecycle") {}
  // Shutdown has to be called here: in the base destructor this part of the object is gone, so
  // DeInitThread would no longer reach the override and the counters would be dead.
  ~TLifecycleThread() override { Shutdown(); }
  std::atomic<int> Inits{0}, DeInits{0};

 protected:
  void InitThread() override {
    ++Inits;
    throw std::runtime_error("init failed");  // caught: the loop still runs
  }
  void DeInitThread() override { ++DeInits; }
};

TEST(SignalThread, InitAndDeInitRunOnceEach) {
  TLifecycleThread thread;
  EXPECT_FALSE(thread.Started());  // nothing runs before the object is whole
  thread.Start();
  TEvent ran;
  thread.SetOnExecute([&](TkzThread*) { ran.Set(); });
  thread.SignalStart();
  ASSERT_TRUE(ran.WaitFor(kPatience));
  thread.Shutdown();
  // DeInitThread is called even though InitThread threw.
  EXPECT_EQ(thread.Inits.load(), 1);
  EXPECT_EQ(thread.DeInits.load(), 1);
}

// ---- TThreadPool -----------------------------------------------------------------------

// A job that blocks until released: Data1 points to its gate, Data2 to a "started" event.
void GatedJob(void* Data1, void* Data2, void*) {
  // The start is announced before blocking; the other way round, a test that waits for the start
  // before opening the gate would run into its time limit.
  static_cast<TEvent*>(Data2)->Set();
  static_cast<TEvent*>(Data1)->Wait();
}

TEST(ThreadPool, RefusesWorkWhenNoWorkerIsIdle) {
  // Declared before the pool so that it outlives the workers, whose idle handler may still set it
  // while the pool is being destroyed.
  TEvent idle;
  TThreadPool pool("Pool", TThreadPriority::tpNormal, 2);
  pool.SetOnWorkerIdle([&](TkzThread*) { idle.Set(); });
  EXPECT_EQ(pool.IdleCount(), 0);  // no worker before Start
  pool.Start();
  EXPECT_EQ(pool.IdleCount(), 2);
  TEvent gate1, gate2, started1, started2;
  ASSERT_TRUE(pool.AddWork(GatedJob, &gate1, &started1, nullptr));
  ASSERT_TRUE(pool.AddWork(GatedJob, &gate2, &started2, nullptr));
  ASSERT_TRUE(started1.WaitFor(kPatience));
  ASSERT_TRUE(started2.WaitFor(kPatience));
  EXPECT_EQ(pool.ActiveCount(), 2);
  EXPECT_EQ(pool.IdleCount(), 0);
  // With both workers busy the job is refused, not queued, so the gate and event passed here are
  // not used a second time.
  EXPECT_FALSE(pool.AddWork(GatedJob, &gate1, &started1, nullptr));

  gate1.Set();
  // Opening the gate only lets the job return. AddWork could still be refused until the worker has
  // reported itself idle.
  ASSERT_TRUE(idle.WaitFor(kPatience));
  TEvent ran;
  EXPECT_TRUE(pool.AddWork([&](void*, void*, void*) { ran.Set(); }, nullptr, nullptr, nullptr));
  ASSERT_TRUE(ran.WaitFor(kPatience));
  gate2.Set();
}

TEST(ThreadPool, JobNamesRenameTheWorker) {
  // A single worker takes all the jobs, so the name left by one job can be seen in the next.
  TThreadPool pool("Pool", TThreadPriority::tpNormal, 1);
  std::string seen;
  std::string workerName;
  TEvent idle;
  pool.SetOnWorkerIdle([&](TkzThread* worker) {
    workerName = worker->Name();
    idle.Set();
  });
  // An empty job name keeps the worker's current name, which is why the third row still shows
  // "dl". The last row is cut to the 15 bytes the kernel keeps; Name gives it whole.
  const struct {
    const char* Job;
    const char* Expected;
  } cases[] = {{"", "Pool"}, {"dl", "Pool (dl)"}, {"", "Pool (dl)"}, {"a-very-long-job", "Pool (a-very-lo"}};
  for (const auto& c : cases) {
    // No Start is needed, as AddWork gets the workers going itself.
    ASSERT_TRUE(pool.AddWork([&](void*, void*, void*) { seen = platform::GetCurrentThreadName(); }, nullptr,
                             nullptr, nullptr, c.Job));
    // The only worker must be idle again, or the next AddWork would be refused. The wait also puts
    // the write of seen before its read.
    ASSERT_TRUE(idle.WaitFor(kPatience));
    EXPECT_EQ(seen, c.Expected) << c.Job;
  }
  EXPECT_EQ(workerName, "Pool (a-very-long-job)");
}

TEST(ThreadPool, LoweringTheCountEndsSurplusWorkersAsTheyFinish) {
  TThreadPool pool("Shrink", TThreadPriority::tpNormal, 4);
  std::atomic<int> finished{0};
  pool.SetOnFinished([&](void*, void*, void*) { ++finished; });
  TEvent gates[3], started[3];
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool.AddWork(GatedJob, &gates[i], &started[i], nullptr));
  for (auto& s : started) ASSERT_TRUE(s.WaitFor(kPatience));
  // Count changes at once, but all four threads remain until jobs finish, the idle one included.
  pool.SetCount(2);
  EXPECT_EQ(pool.Count(), 2);
  EXPECT_EQ(pool.WorkerThreads(), 4);

  // With three jobs on four workers, the first to finish leaves 2 active and 1 idle, 3 threads in
  // all. The second leaves 1 and 1, and the third stays, making 2 idle.
  const struct {
    int Threads, Idle;
  } after[] = {{3, 1}, {2, 1}, {2, 2}};  // the first two to finish end, the third idles
  for (int i = 0; i < 3; ++i) {
    gates[i].Set();
    ASSERT_TRUE(Eventually([&] { return pool.ActiveCount() == 2 - i && pool.WorkerThreads() == after[i].Threads; }))
        << i;
    EXPECT_EQ(pool.IdleCount(), after[i].Idle) << i;
  }
  EXPECT_EQ(finished.load(), 3);

  // Zero and negative counts are ignored and the old count stands.
  for (int bad : {0, -1}) {
    pool.SetCount(bad);
    EXPECT_EQ(pool.Count(), 2);
  }
  // Raising the count adds the missing worker before SetCount returns, so no wait is needed here.
  pool.SetCount(3);
  EXPECT_EQ(pool.IdleCount(), 3);
  EXPECT_EQ(pool.WorkerThreads(), 3);
}

TEST(ThreadPool, IdleHandlerHandsOutWaitingWork) {
  TThreadPool pool("Feeder", TThreadPriority::tpNormal, 1);
  std::deque<int> waiting = {1, 2, 3, 4, 5};
  std::vector<int> done;
  TEvent all;
  // The list done needs no lock of its own, because the pool's one worker runs the jobs one after
  // another. That also fixes the order checked at the end.
  auto job = [&](void* Data1, void*, void*) {
    done.push_back(static_cast<int>(reinterpret_cast<std::intptr_t>(Data1)));
    if (done.size() == 5) all.Set();
  };
  // Runs inside the pool lock: AddWork re-enters it on the same thread.
  pool.SetOnWorkerIdle([&](TkzThread*) {
    if (waiting.empty()) return;
    const int next = waiting.front();
    // An item leaves the queue only once the pool has accepted it; a refused one stays in front
    // for the next idle call.
    if (pool.AddWork(job, reinterpret_cast<void*>(static_cast<std::intptr_t>(next)), nullptr, nullptr))
      waiting.pop_front();
  });
  // The lock covers both handing out the first item and removing it. Without it the worker could
  // finish and call the idle handler while 1 is still in front, and 1 would run twice.
  pool.Lock();
  ASSERT_TRUE(pool.AddWork(job, reinterpret_cast<void*>(std::intptr_t{waiting.front()}), nullptr, nullptr));
  waiting.pop_front();
  pool.Unlock();
  ASSERT_TRUE(all.WaitFor(kPatience));
  EXPECT_EQ(done, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(ThreadPool, ThrowingJobsAndHandlersLeaveWorkersRunning) {
  TThreadPool pool("Throwing", TThreadPriority::tpNormal, 1);
  TEvent idle;
  std::atomic<int> idles{0};
  pool.SetOnFinished([](void*, void*, void*) { throw std::runtime_error("finished"); });
  pool.SetOnWorkerIdle([&](TkzThread*) {
    ++idles;
    idle.Set();
    // An int gets past a catch of std::exception, so the worker must stop exceptions of any type.
    throw 42;
  });
  // Each round needs the one worker to have survived the exceptions of the round before, from the
  // job and from both handlers.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(pool.AddWork([](void*, void*, void*) { throw std::logic_error("job"); }, nullptr, nullptr, nullptr));
    ASSERT_TRUE(idle.WaitFor(kPatience));
  }
  EXPECT_EQ(idles.load(), 3);
  EXPECT_EQ(pool.IdleCount(), 1);
  EXPECT_EQ(pool.WorkerThreads(), 1);
}

TEST(ThreadPool, DestructionWaitsForRunningJobsAndEndsEveryWorker) {
  // The counters, the gate and the releaser live outside the block, so they are still there while
  // the pool's destructor ends its workers.
  std::atomic<int> inits{0}, deinits{0};
  std::atomic<bool> jobEnded{false};
  TEvent gate, started;
  std::thread releaser;
  {
    TThreadPool pool("Ending", TThreadPriority::tpNormal, 1);
    pool.SetOnDeInitThread([&](TkzThread*) { ++deinits; });
    pool.SetOnInitThread([&](TkzThread*) { ++inits; });  // before Start: every worker sees it
    // Set before Start, so three workers begin and each is counted once by both handlers.
    pool.SetCount(3);
    pool.Start();
    ASSERT_TRUE(pool.AddWork(
        [&](void*, void*, void*) {
          started.Set();
          gate.Wait();
          jobEnded = true;
        },
        nullptr, nullptr, nullptr));
    ASSERT_TRUE(started.WaitFor(kPatience));
    // The test thread will be blocked in the pool's destructor, so another thread has to open the
    // gate. The delay makes it likely that the destructor is already waiting; the expected results
    // are the same if it is not.
    releaser = std::thread([&] {
      std::this_thread::sleep_for(milliseconds(20));
      gate.Set();
    });
  }
  EXPECT_TRUE(jobEnded.load());
  EXPECT_EQ(deinits.load(), 3);
  EXPECT_EQ(inits.load(), 3);
  releaser.join();
}

TEST(ThreadPool, AffinityKeepsOnlyProcessorsTheProcessMayUse) {
  platform::TProcessorMask allowed;
  ASSERT_TRUE(platform::ProcessAffinity(allowed));
  TThreadPool pool("Affinity", TThreadPriority::tpNormal, 2);
  EXPECT_EQ(pool.CPUAffinity(), allowed);

  platform::TProcessorMask wide = platform::TProcessorMask::FirstN(4096);
  pool.SetCPUAffinity(wide);
  EXPECT_EQ(pool.CPUAffinity(), allowed);  // bits beyond the machine dropped

  platform::TProcessorMask none;
  none.Set(5000);
  pool.SetCPUAffinity(none);
  EXPECT_EQ(pool.CPUAffinity(), allowed);  // nothing usable: unchanged

  platform::TProcessorMask one;
  // Taken from the allowed set and not fixed, as the process may be barred from some processors.
  one.Set(allowed.Processors().back());
  pool.SetCPUAffinity(one);
  EXPECT_EQ(pool.CPUAffinity(), one);
  platform::TProcessorMask seen;
  TEvent ran;
  ASSERT_TRUE(pool.AddWork(
      [&](void*, void*, void*) {
        // Asks the system from within the worker, so the mask in force is tested and not just the
        // value the pool has stored.
        platform::GetThreadAffinity(pthread_self(), seen);
        ran.Set();
      },
      nullptr, nullptr, nullptr));
  ASSERT_TRUE(ran.WaitFor(kPatience));
  EXPECT_EQ(seen, one);
}

TEST(ThreadPool, WorkersTakeTheLowerPriority) {
  // Going from a higher nice value back down to 5 needs privilege: only from 5 or less.
  if (getpriority(PRIO_PROCESS, 0) > 5) GTEST_SKIP() << "the test runs already niced above 5";
  TThreadPool pool("Low", TThreadPriority::tpLower, 1);
  // Lies outside the range of nice values, so it cannot pass for a real reading.
  int nice = -100;
  TEvent ran;
  ASSERT_TRUE(pool.AddWork(
      [&](void*, void*, void*) {
        // On Linux the nice value belongs to the single thread, so the worker's own thread ID is
        // passed.
        nice = getpriority(PRIO_PROCESS, static_cast<id_t>(platform::CurrentThreadId()));
        ran.Set();
      },
      nullptr, nullptr, nullptr));
  ASSERT_TRUE(ran.WaitFor(kPatience));
  EXPECT_EQ(nice, 5);
}

}  // namespace
}  // namespace quillan::foundation
