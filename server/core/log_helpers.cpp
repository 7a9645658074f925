/*
 * Routes the logging calls of the whole process to one TkzLogFile. The helpers that log, wait or
 * ask reach it through WithLog, which runs their lambda under the shared lock and skips it when no
 * log is open; OpenLogFile fills the slot and CloseLogFile empties it.
 */
#include "server/core/log_helpers.h"

#include <memory>
#include <shared_mutex>

#include "server/core/log_file.h"

namespace quillan::server {

namespace {

// Helpers log under the shared lock; opening and closing take it exclusively, so no
// helper ever reaches a log that is being freed.
struct TLogInstance {
  std::shared_mutex Lock;
  std::unique_ptr<TkzLogFile> Log;
  // This body runs before Lock and Log are destroyed, so a log still open at process exit is
  // closed while both are usable.
  ~TLogInstance() { CloseLogFile(); }
};

TLogInstance& Instance() {
  static TLogInstance instance;
  return instance;
}

template <class Fn>
void WithLog(Fn&& Body) {
  TLogInstance& instance = Instance();
  std::shared_lock lock(instance.Lock);
  if (instance.Log) Body(*instance.Log);
}

}  // namespace

bool OpenLogFile(const std::string& Path, const std::string& BaseName, const std::string& VersionString,
                 TLogRotation LogRotation, int64_t MaxFiles, int64_t MaxSize, bool UseDebugString, TLogClock& Clock) {
  TLogInstance& instance = Instance();
  std::unique_lock lock(instance.Lock);
  if (instance.Log) return false;
  instance.Log =
      std::make_unique<TkzLogFile>(Path, BaseName, VersionString, LogRotation, MaxFiles, MaxSize, "LogFile", Clock);
  instance.Log->SetUseDebugString(UseDebugString);
  // The exclusive lock is held until the writer runs, so helpers called meanwhile wait and then
  // find a started log.
  instance.Log->WaitForStart();
  return true;
}

void CloseLogFile() {
  TLogInstance& instance = Instance();
  std::unique_ptr<TkzLogFile> log;
  {
    // Only the move happens under the lock. The log is destroyed after its release, so while the
    // writer drains its queue other threads find no log and return at once.
    std::unique_lock lock(instance.Lock);
    log = std::move(instance.Log);
  }
  log.reset();
}

bool LogFileOpen() {
  bool open = false;
  WithLog([&](TkzLogFile&) { open = true; });
  return open;
}

// Holds the shared lock for the whole wait, so opening and closing block until it ends.
bool WaitForLogWritten(int TimeoutMs) {
  bool written = true;
  WithLog([&](TkzLogFile& log) { written = log.WaitUntilWritten(TimeoutMs); });
  return written;
}

void LogMsg(const std::string& Msg, TInfoLevel InfoLevel, uint32_t Components, const std::string& ID,
            PLogFrequency Frequency) {
  WithLog([&](TkzLogFile& log) { log.Log(Msg, true, InfoLevel, Components, ID, Frequency); });
}

void LogMsgNoFlush(const std::string& Msg, TInfoLevel InfoLevel, uint32_t Components, const std::string& ID,
                   PLogFrequency Frequency) {
  WithLog([&](TkzLogFile& log) { log.Log(Msg, false, InfoLevel, Components, ID, Frequency); });
}

void LogLines(const std::string& Msg, const std::vector<std::string>& Lines, TInfoLevel InfoLevel,
              uint32_t Components, const std::string& ID, PLogFrequency Frequency) {
  WithLog([&](TkzLogFile& log) { log.Log(Msg, Lines, InfoLevel, Components, ID, Frequency); });
}

void LogStream(const std::string& Msg, std::istream& Stream, bool ABase64Encode, TInfoLevel InfoLevel,
               uint32_t Components, const std::string& ID, PLogFrequency Frequency) {
  WithLog([&](TkzLogFile& log) { log.Log(Msg, Stream, ABase64Encode, InfoLevel, Components, ID, Frequency); });
}

}  // namespace quillan::server
