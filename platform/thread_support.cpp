#include "platform/thread_support.h"

#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quillan::platform {

std::string TruncateThreadName(std::string_view Name) {
  if (Name.size() <= ThreadNameLimit) return std::string(Name);
  std::size_t cut = ThreadNameLimit;
  // Step back over continuation bytes so no UTF-8 sequence is split.
  while (cut > 0 && (static_cast<unsigned char>(Name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(Name.substr(0, cut));
}

bool SetThreadName(pthread_t Thread, std::string_view Name) {
  return pthread_setname_np(Thread, TruncateThreadName(Name).c_str()) == 0;
}

bool SetCurrentThreadName(std::string_view Name) {
  return prctl(PR_SET_NAME, TruncateThreadName(Name).c_str(), 0, 0, 0) == 0;
}

std::string GetCurrentThreadName() {
  char name[32] = {};
  if (prctl(PR_GET_NAME, name, 0, 0, 0) != 0) return {};
  return name;
}

pid_t CurrentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

namespace {

int NiceOf(TThreadPriority Priority) {
  switch (Priority) {
    case TThreadPriority::tpIdle: return 19;
    case TThreadPriority::tpLowest: return 10;
    case TThreadPriority::tpLower: return 5;
    case TThreadPriority::tpNormal: return 0;
    case TThreadPriority::tpHigher: return -5;
    case TThreadPriority::tpHighest: return -10;
    case TThreadPriority::tpTimeCritical: return -15;
  }
  return 0;
}

}  // namespace

bool SetThreadPriority(pid_t ThreadId, TThreadPriority Priority) {
  if (ThreadId <= 0) return false;
  sched_param param{};
  const int policy = Priority == TThreadPriority::tpIdle ? SCHED_IDLE : SCHED_OTHER;
  const bool policyOk = sched_setscheduler(ThreadId, policy, &param) == 0;
  // On Linux the nice value of PRIO_PROCESS with a thread id is that thread's own.
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(ThreadId), NiceOf(Priority)) == 0) return policyOk;
  // Raising priority was refused (no privilege): stay at normal rather than fail the thread.
  if (NiceOf(Priority) < 0) setpriority(PRIO_PROCESS, static_cast<id_t>(ThreadId), 0);
  return false;
}

}  // namespace quillan::platform
