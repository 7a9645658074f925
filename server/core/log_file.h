#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <istream>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/threads.h"
#include "platform/event.h"
#include "platform/export.h"
#include "server/core/log_clock.h"
#include "server/core/log_common.h"
#include "server/core/syslog_client.h"

namespace quillan::server {

// The server's log: any thread queues entries, one writer thread writes them in queue
// order as lines of the current log file (one file a day in the server), deletes the
// oldest files beyond MaxFiles, drops entries below the verbosity kept in the registry
// and repeats of rate-limited messages, and copies every accepted entry to the syslog
// collector configured under HKEY_LOCAL_MACHINE "SOFTWARE\Kalvoro\voSysLog".
//
// Queueing never waits for the disk: the caller copies the text into the queue under a
// short lock. The queue is bounded (SetQueueLimits: entries and bytes waiting; the batch
// the writer is working through is not counted, so at most twice the bound is held). An
// entry that does not fit is dropped and counted, and before its next batch the writer
// writes one line saying how many were lost.
//
// Every line reaches the kernel as soon as the writer has worked through what is queued;
// an entry with Flush is written out before the next entry is looked at, and when it is
// also an error (ilError or more severe) the file is synced to the disk.
class QUILLAN_API TkzLogFile : public foundation::TkzThread {
 public:
  static constexpr size_t kDefaultMaxQueuedEntries = 100000;
  static constexpr size_t kDefaultMaxQueuedBytes = 64 * 1024 * 1024;

  // Path: the folder (created when missing); BaseName: the first part of every file name
  // and the name under "SOFTWARE\Kalvoro\" of the level key.
  TkzLogFile(const std::string& Path, const std::string& BaseName, const std::string& VersionString,
             TLogRotation LogRotation, int64_t MaxFiles, int64_t MaxSize, const std::string& ThreadName,
             TLogClock& Clock = TLogClock::Default());
  // The writer starts with Start (or WaitForStart), never in the constructor: entries
  // logged before wait for it.
  // Writes what was queued before, then stops the writer and keeps the rate-limit times.
  ~TkzLogFile() override;

  void Log(const std::string& Msg, bool Flush, TInfoLevel InfoLevel, uint32_t Components,
           const std::string& ID = {}, PLogFrequency Frequency = nullptr);
  // Attaches the bytes from the stream's position to its end; with Base64 they are
  // attached as Base64 text and the stream's position is kept. Always flushed.
  void Log(const std::string& Msg, std::istream& Stream, bool ABase64Encode, TInfoLevel InfoLevel,
           uint32_t Components, const std::string& ID = {}, PLogFrequency Frequency = nullptr);
  // Attaches the lines, each followed by CR LF. Always flushed.
  void Log(const std::string& Msg, const std::vector<std::string>& Lines, TInfoLevel InfoLevel,
           uint32_t Components, const std::string& ID = {}, PLogFrequency Frequency = nullptr);

  // Starts the writer when it is not running yet and waits until it runs.
  void WaitForStart();
  // Waits until everything queued before the call is written (false on time-out; a
  // negative time-out waits without limit).
  bool WaitUntilWritten(int TimeoutMs = -1);

  TInfoLevel InfoLevel() const { return FInfoLevel.load(); }
  uint32_t Components() const { return FComponents.load(); }
  // Only when the level key exists and already holds the value: stored there and used.
  void SetInfoLevel(TInfoLevel Value);
  void SetComponents(uint32_t Value);
  // Asks the writer to read the level from the registry again.
  void ReinitLogLevel();
  // Reads the level key (never creates it); a missing key changes nothing.
  TLogLevel ReinitLogLevelFromReg();
  std::string GetLogLevelRegPath() const;
  std::string GetLogTimesRegPath() const;

  bool UseDebugString() const { return FUseDebugString.load(); }
  // Also copy every line to the standard error stream.
  void SetUseDebugString(bool Value) { FUseDebugString.store(Value); }
  const std::string& Extension() const { return FExtension; }
  const std::string& Path() const { return FPath; }

  void SetQueueLimits(size_t MaxEntries, size_t MaxBytes);
  // Entries lost to a full queue since the start.
  uint64_t DroppedCount() const { return FDroppedTotal.load(); }
  // The syslog sender, absent when none is configured.
  TSysLogClient* SysLogClient() const { return FSysLogClient.get(); }

 protected:
  void Execute() override;
  virtual void WriteHeader(std::string& Buffer);

 private:
  enum class TItemKind { ikEntry, ikStop, ikReinitLevel, ikBarrier };
  struct TItem {
    TItemKind Kind = TItemKind::ikEntry;
    TLogObject Entry;
    std::shared_ptr<platform::TEvent> Done;
  };

  // The fields every entry carries, stamped now.
  TLogObject NewEntry(const std::string& Msg, bool Flush, TInfoLevel InfoLevel, uint32_t Components,
                      const std::string& ID, PLogFrequency Frequency) const;
  void Queue(TLogObject&& Entry);
  void PostControl(TItem&& Item);
  bool PassesLevel(TInfoLevel Level, uint32_t Components) const;
  bool AcceptEntry(const TLogObject& Entry);
  bool LoggedRecently(const std::string& ID, const TLogFrequency& Frequency, int64_t NowUnixMs) const;
  void WriteEntry(TLogObject& Entry);
  bool OpenLogFor(int64_t TimeStamp);
  void CloseFile();
  void WriteOut(bool Sync);
  void DeleteOldLogFiles();
  void WriteDroppedNotice();
  void InitLogLevelFromReg();
  void InitSysLog();
  void LoadLogTimes();
  void SaveLogTimes();

  TLogClock& FClock;
  std::string FPath;
  std::string FBaseName;
  std::string FVersionString;
  int64_t FStartTime;
  std::string FExtension = ".log";
  TLogRotation FLogRotation;
  int64_t FMaxFiles;
  int64_t FMaxSize;
  std::atomic<bool> FUseDebugString{false};
  platform::TEvent FStartupEvent{true, false};
  std::atomic<TInfoLevel> FInfoLevel{ilInfo};
  std::atomic<uint32_t> FComponents{0};

  // The queue between callers and the writer.
  std::mutex FQueueLock;
  std::condition_variable FQueueReady;
  std::deque<TItem> FQueue;
  bool FWriterDone = false;  // nothing is queued any more
  size_t FQueuedEntries = 0;
  size_t FQueuedBytes = 0;
  size_t FMaxQueuedEntries = kDefaultMaxQueuedEntries;
  size_t FMaxQueuedBytes = kDefaultMaxQueuedBytes;
  std::atomic<uint64_t> FDropped{0};  // not yet reported in the file
  std::atomic<uint64_t> FDroppedTotal{0};

  // Writer thread only.
  std::string FCurrentFileName;
  int FFile = -1;
  int64_t FFileSize = 0;
  std::string FBuffer;  // formatted lines not yet handed to the kernel
  std::unordered_map<std::string, TDateTime> FMsgTimeDict;  // also read after the writer ends
  std::unordered_map<std::string, bool> FChangedTimes;

  std::unique_ptr<TSysLogClient> FSysLogClient;
};

}  // namespace quillan::server
