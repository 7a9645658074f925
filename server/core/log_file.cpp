/*
 * Queues log entries from calling threads and lets one writer thread put them into a rotating text
 * file, with a copy to a syslog server when one is configured. Log filters by level, Execute takes
 * the waiting items as a batch, AcceptEntry applies the rate limit, and WriteEntry fills a buffer
 * that WriteOut empties into the file. FQueueLock guards the queue, its counters and FWriterDone;
 * the file, buffer and rate-limit times need no lock because only the writer uses them while it
 * runs. Stop, reload and barrier requests share the queue and so keep their place among the
 * entries.
 */
#include "server/core/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>

#include "foundation/base64.h"
#include "foundation/xml_conversions.h"
#include "platform/registry.h"

namespace quillan::server {

namespace {

using platform::TRegistry;
using platform::TRootKey;

constexpr char kInfoLevelValue[] = "LogLevelInfoLevel";
constexpr char kComponentsValue[] = "LogLevelComponents";
constexpr char kSysLogKey[] = "SOFTWARE\\Kalvoro\\voSysLog";
constexpr TInfoLevel kDefaultInfoLevel = ilInfo;
constexpr uint32_t kDefaultComponents = 0;
constexpr size_t kWriteChunk = 64 * 1024;
constexpr double kMSecsPerDay = 86400000.0;

// Rounds a day count to whole milliseconds, so that two times can be compared exactly despite the
// fraction of a double: 0.5 gives 43200000.
int64_t DateTimeMs(TDateTime Value) { return std::llround(Value * kMSecsPerDay); }

std::string Two(int Value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", Value);
  return text;
}

bool EndsWithNoCase(const std::string& Text, const std::string& Suffix) {
  if (Text.size() < Suffix.size()) return false;
  return std::equal(Suffix.begin(), Suffix.end(), Text.end() - static_cast<std::ptrdiff_t>(Suffix.size()),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                std::tolower(static_cast<unsigned char>(b)); });
}

// Creation time when the file system keeps one, else the last modification; the
// modification time also orders files created within one tick of the file-time clock.
struct TFileTimes {
  int64_t Created = 0;
  int64_t Modified = 0;
};

int64_t Ns(const statx_timestamp& T) { return static_cast<int64_t>(T.tv_sec) * 1000000000 + T.tv_nsec; }

// The returned mask tells whether the file system supplied a creation time. A file that cannot be
// queried gets zeros and therefore sorts as the oldest in DeleteOldLogFiles.
TFileTimes FileTimesOf(const std::string& FileName) {
  struct statx sx {};
  if (statx(AT_FDCWD, FileName.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0) return {};
  return {Ns((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime), Ns(sx.stx_mtime)};
}

// Size is written only when the file exists, so the caller has to initialise it.
bool FileExists(const std::string& FileName, int64_t* Size = nullptr) {
  struct stat st {};
  if (stat(FileName.c_str(), &st) != 0) return false;
  if (Size) *Size = st.st_size;
  return true;
}

}  // namespace

// The path is stored with a trailing slash because file names are made by plain concatenation. An
// empty path stays empty and means the current folder, not the root.
TkzLogFile::TkzLogFile(const std::string& Path, const std::string& BaseName, const std::string& VersionString,
                       TLogRotation LogRotation, int64_t MaxFiles, int64_t MaxSize, const std::string& ThreadName,
                       TLogClock& Clock)
    : TkzThread(ThreadName),
      FClock(Clock),
      FPath(Path.empty() || Path.back() == '/' ? Path : Path + "/"),
      FBaseName(BaseName),
      FVersionString(VersionString),
      FStartTime(Clock.NowUnixMs()),
      FLogRotation(LogRotation),
      FMaxFiles(MaxFiles),
      FMaxSize(MaxSize) {
  SetPriority(foundation::TThreadPriority::tpLower);
  InitLogLevelFromReg();
  InitSysLog();
  LoadLogTimes();
}

TkzLogFile::~TkzLogFile() {
  // The stop request goes behind everything already queued, so those entries are still written
  // before the thread ends.
  PostControl(TItem{TItemKind::ikStop, {}, nullptr});
  WaitForEx();
  // After the writer, so that the times of the last entries are kept too.
  SaveLogTimes();
  // The client is shut down last because WriteEntry uses it until the writer has ended.
  if (FSysLogClient) FSysLogClient->Shutdown();
}

// ---- Queueing (any thread) ----

TLogObject TkzLogFile::NewEntry(const std::string& Msg, bool Flush, TInfoLevel InfoLevel, uint32_t Components,
                                const std::string& ID, PLogFrequency Frequency) const {
  TLogObject entry;
  // Stamped on the calling thread, so the line shows when the event happened and not when the
  // writer reached it.
  entry.TimeStamp = FClock.NowUnixMs();
  entry.Msg = Msg;
  entry.Flush = Flush;
  entry.InfoLevel = InfoLevel;
  entry.Components = Components;
  entry.ID = ID;
  // Without a frequency all spans stay 0, and an entry with an ID is then held back only by
  // another one of the same millisecond.
  if (Frequency) entry.Frequency = *Frequency;
  return entry;
}

void TkzLogFile::Log(const std::string& Msg, bool Flush, TInfoLevel InfoLevel, uint32_t Components,
                     const std::string& ID, PLogFrequency Frequency) {
  // Rejected entries cost no string copies and no lock. AcceptEntry tests the level again, since
  // it may change while the entry waits.
  if (!PassesLevel(InfoLevel, Components)) return;
  TLogObject entry = NewEntry(Msg, Flush, InfoLevel, Components, ID, Frequency);
  Queue(std::move(entry));
}

void TkzLogFile::Log(const std::string& Msg, std::istream& Stream, bool ABase64Encode, TInfoLevel InfoLevel,
                     uint32_t Components, const std::string& ID, PLogFrequency Frequency) {
  if (!PassesLevel(InfoLevel, Components)) return;
  TLogObject entry = NewEntry(Msg, true, InfoLevel, Components, ID, Frequency);
  entry.HasStream = true;
  // Remembered so that an encoded stream can be handed back at its old position. A stream that
  // cannot tell its position reports -1 and is left where reading ended, as is one logged without
  // encoding.
  const auto start = Stream.tellg();
  std::string bytes{std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>()};
  if (ABase64Encode) {
    entry.Stream = foundation::EncodeBase64(bytes);
    if (start != std::istream::pos_type(-1)) {
      Stream.clear();
      Stream.seekg(start);
    }
  } else {
    entry.Stream = std::move(bytes);
  }
  Queue(std::move(entry));
}

void TkzLogFile::Log(const std::string& Msg, const std::vector<std::string>& Lines, TInfoLevel InfoLevel,
                     uint32_t Components, const std::string& ID, PLogFrequency Frequency) {
  if (!PassesLevel(InfoLevel, Components)) return;
  TLogObject entry = NewEntry(Msg, true, InfoLevel, Components, ID, Frequency);
  entry.HasStream = true;
  for (const auto& line : Lines) {
    entry.Stream += line;
    // Every line gets its own line end, and WriteEntry adds another before the end marker, so the
    // block closes with an empty line.
    entry.Stream += "\r\n";
  }
  Queue(std::move(entry));
}

void TkzLogFile::Queue(TLogObject&& Entry) {
  // Measured before the entry is moved away. The size of TItem is included so that many tiny
  // entries also count towards the byte limit.
  const size_t bytes = Entry.Msg.size() + Entry.Stream.size() + Entry.ID.size() + sizeof(TItem);
  {
    std::lock_guard lock(FQueueLock);
    if (FWriterDone) return;
    // A full queue drops the new entry instead of blocking the caller. Either limit is enough, so
    // one entry larger than FMaxQueuedBytes is refused even when the queue is empty. FDropped is
    // reset by the next notice, while FDroppedTotal keeps adding up.
    if (FQueuedEntries + 1 > FMaxQueuedEntries || FQueuedBytes + bytes > FMaxQueuedBytes) {
      FDropped.fetch_add(1);
      FDroppedTotal.fetch_add(1);
      return;
    }
    FQueuedEntries += 1;
    FQueuedBytes += bytes;
    FQueue.push_back(TItem{TItemKind::ikEntry, std::move(Entry), nullptr});
  }
  FQueueReady.notify_one();
}

// Control items are never refused: they carry no text and there are few of them.
void TkzLogFile::PostControl(TItem&& Item) {
  {
    std::lock_guard lock(FQueueLock);
    // Nobody will read the queue any more, so a barrier is released at once; its caller would
    // otherwise wait forever.
    if (FWriterDone) {
      if (Item.Done) Item.Done->Set();
      return;
    }
    FQueue.push_back(std::move(Item));
  }
  FQueueReady.notify_one();
}

void TkzLogFile::SetQueueLimits(size_t MaxEntries, size_t MaxBytes) {
  std::lock_guard lock(FQueueLock);
  // An entry limit of 0 counts as 1. New limits apply from the next Queue call, and entries
  // already waiting are kept.
  FMaxQueuedEntries = std::max<size_t>(1, MaxEntries);
  FMaxQueuedBytes = std::max<size_t>(1, MaxBytes);
}

// Returns once Execute is running, because setting the startup event is its first step.
void TkzLogFile::WaitForStart() {
  Start();
  FStartupEvent.Wait();
}

bool TkzLogFile::WaitUntilWritten(int TimeoutMs) {
  // Shared between caller and queue, because after a timeout the caller leaves while the writer
  // still has to set the event.
  auto done = std::make_shared<platform::TEvent>(true, false);
  PostControl(TItem{TItemKind::ikBarrier, {}, done});
  // A negative timeout waits without limit. Success means that the writer has handled everything
  // queued before the barrier, not that the data was forced to disk.
  if (TimeoutMs < 0) {
    done->Wait();
    return true;
  }
  return done->WaitFor(std::chrono::milliseconds(TimeoutMs));
}

// ---- Writer thread ----

void TkzLogFile::Execute() {
  FStartupEvent.Set();
  bool stop = false;
  while (!stop) {
    std::deque<TItem> batch;
    {
      std::unique_lock lock(FQueueLock);
      FQueueReady.wait(lock, [this] { return !FQueue.empty(); });
      // Taking the whole queue in one swap keeps the lock short, so callers never wait for file
      // access. The counters restart at 0, so the limits cover only what is waiting and not the
      // batch in hand.
      batch.swap(FQueue);
      FQueuedEntries = 0;
      FQueuedBytes = 0;
    }
    // Written ahead of the batch, although the lost lines came after entries that are in it.
    WriteDroppedNotice();
    for (TItem& item : batch) {
      switch (item.Kind) {
        case TItemKind::ikEntry:
          // A failure costs this one entry; an exception leaving the loop would end the writer and
          // all logging with it.
          try {
            if (AcceptEntry(item.Entry)) WriteEntry(item.Entry);
          } catch (...) {
          }
          break;
        case TItemKind::ikStop:
          // Only the flag is set, so items behind the stop in the same batch are still handled.
          stop = true;
          break;
        case TItemKind::ikReinitLevel:
          try {
            ReinitLogLevelFromReg();
          } catch (...) {
          }
          break;
        case TItemKind::ikBarrier:
          // The buffer has to reach the file before the event is set, or the waiting caller could
          // read the file too early.
          WriteOut(false);
          item.Done->Set();
          break;
      }
    }
    // Keeps lines from sitting in the buffer while the thread sleeps for the next batch.
    WriteOut(false);
  }
  CloseFile();
  // Whoever still waits for a barrier posted after the stop is released.
  std::lock_guard lock(FQueueLock);
  // Set under the same lock that clears the queue, so a concurrent PostControl either has its item
  // released below or sees the flag.
  FWriterDone = true;
  for (TItem& item : FQueue)
    if (item.Done) item.Done->Set();
  FQueue.clear();
}

// An entry passes by severity or by sharing one component bit. With level ilWarning and mask 4, an
// ilDebug entry with components 6 passes, since 6 & 4 is not 0.
bool TkzLogFile::PassesLevel(TInfoLevel Level, uint32_t Components) const {
  return Level <= FInfoLevel.load(std::memory_order_relaxed) ||
         (Components & FComponents.load(std::memory_order_relaxed)) != 0;
}

bool TkzLogFile::AcceptEntry(const TLogObject& Entry) {
  if (!PassesLevel(Entry.InfoLevel, Entry.Components)) return false;
  if (Entry.ID.empty()) return true;
  if (LoggedRecently(Entry.ID, Entry.Frequency, Entry.TimeStamp)) return false;
  // Noted before the write, so the entry counts as logged even if the file then fails. A rejected
  // entry leaves the old time alone, so repeats do not extend the waiting period.
  FMsgTimeDict[Entry.ID] = UnixMsToLocalDateTime(Entry.TimeStamp);
  FChangedTimes[Entry.ID] = true;
  return true;
}

// "Now" is the entry's own time stamp, so how long it waited in the queue does not matter.
bool TkzLogFile::LoggedRecently(const std::string& ID, const TLogFrequency& F, int64_t NowUnixMs) const {
  const auto it = FMsgTimeDict.find(ID);
  if (it == FMsgTimeDict.end()) return false;
  TLogTimeParts t = LocalParts(NowUnixMs);
  // Goes through the same local TDateTime conversion as the stored times, so both sides carry the
  // same zone and rounding.
  const int64_t nowMs = DateTimeMs(UnixMsToLocalDateTime(NowUnixMs));
  // Years and months by the calendar (the day kept within the shorter month), the rest
  // as a fixed length.
  const int64_t months = int64_t(t.Year) * 12 + (t.Month - 1) - (int64_t(F.Years) * 12 + F.Months);
  t.Year = static_cast<int>(months / 12);
  t.Month = static_cast<int>(months % 12) + 1;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (t.Year % 4 == 0 && t.Year % 100 != 0) || t.Year % 400 == 0;
  // Keeps the date valid: 31 March less one month becomes 28 February, or the 29th in a leap year.
  t.Day = std::min(t.Day, kDays[t.Month - 1] + (t.Month == 2 && leap ? 1 : 0));
  TDateTime start = 0;
  // A start that cannot be encoded counts as not logged recently, so the entry is written rather
  // than lost.
  if (!foundation::TryEncodeDateTime(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.MilliSecond, start))
    return false;
  // The 64-bit start of the chain keeps large spans from overflowing. One day and two hours give
  // 26 hours, or 93600000 ms.
  const int64_t span =
      ((((int64_t(F.Weeks) * 7 + F.Days) * 24 + F.Hours) * 60 + F.Minutes) * 60 + F.Seconds) * 1000 + F.MilliSeconds;
  const int64_t startMs = DateTimeMs(start) - span;
  const int64_t stored = DateTimeMs(it->second);
  // Both ends are inclusive. A stored time later than now, as after the clock was set back, does
  // not block the entry.
  return stored >= startMs && stored <= nowMs;
}

void TkzLogFile::WriteDroppedNotice() {
  // Reading and resetting in one atomic step loses no drop counted meanwhile by another thread.
  // The notice goes straight to WriteEntry, past the queue limits, the level and the rate limit.
  const uint64_t dropped = FDropped.exchange(0);
  if (dropped == 0) return;
  TLogObject entry;
  entry.TimeStamp = FClock.NowUnixMs();
  entry.Msg = "*** " + std::to_string(dropped) + (dropped == 1 ? " log line" : " log lines") +
              " dropped: the log queue was full";
  entry.Flush = true;
  entry.InfoLevel = ilWarning;
  entry.Components = 1;
  try {
    WriteEntry(entry);
  } catch (...) {
  }
}

void TkzLogFile::WriteEntry(TLogObject& Entry) {
  if (FSysLogClient) {
    // Sent before the file is touched, so the copy goes out even when the file fails.
    try {
      TSysLogMessage message;
      message.Assign(Entry);
      FSysLogClient->WriteToServer(message, true);
    } catch (...) {
    }
  }
  // When no file can be opened the entry is given up, and later entries try again.
  if (!OpenLogFor(Entry.TimeStamp)) return;
  // Added only after the syslog copy was made, because that message carries the severity in its
  // priority field.
  Entry.Msg.insert(0, InfoLevelTag(Entry.InfoLevel));
  std::string line = FormatLineStamp(LocalParts(Entry.TimeStamp));
  line += ": ";
  line += Entry.Msg;
  line += "\r\n";
  if (FUseDebugString.load()) std::fwrite(line.data(), 1, line.size(), stderr);
  FBuffer += line;
  if (Entry.HasStream) {
    FBuffer += "[OBJECT START]\r\n";
    FBuffer += Entry.Stream;
    FBuffer += "\r\n[OBJECT END]\r\n";
  }
  // A flush hands the data to the system; only flushed entries of ilError or more severe also wait
  // for the disk.
  if (Entry.Flush || FBuffer.size() >= kWriteChunk) WriteOut(Entry.Flush && Entry.InfoLevel <= ilError);
  // Tested after the entry was added, so entries are never split and a file may exceed the limit
  // by its last one. Clearing the name makes the next OpenLogFor close this file and choose
  // another.
  if (FLogRotation == lrSize && FFileSize + static_cast<int64_t>(FBuffer.size()) > FMaxSize) {
    WriteOut(false);
    FCurrentFileName.clear();
  }
}

void TkzLogFile::WriteOut(bool Sync) {
  // Without an open file the text is discarded, so the buffer cannot grow while the folder is
  // unavailable.
  if (FFile < 0) {
    FBuffer.clear();
    return;
  }
  const char* at = FBuffer.data();
  size_t left = FBuffer.size();
  while (left > 0) {
    const ssize_t n = ::write(FFile, at, left);
    // A signal may interrupt the call before anything was written, so it is repeated. A short
    // write continues with the remainder.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a write error loses what is left
    at += n;
    left -= static_cast<size_t>(n);
    FFileSize += n;
  }
  FBuffer.clear();
  if (Sync) ::fdatasync(FFile);
}

void TkzLogFile::CloseFile() {
  // The buffered lines belong to the file still open, so they must go out before the descriptor
  // changes.
  WriteOut(false);
  if (FFile >= 0) ::close(FFile);
  FFile = -1;
}

// The name follows the entry's own time, so a line queued just before midnight still goes to the
// file of its day.
bool TkzLogFile::OpenLogFor(int64_t TimeStamp) {
  const TLogTimeParts t = LocalParts(TimeStamp);
  std::string name = FBaseName;
  switch (FLogRotation) {
    case lrNone:
    case lrSize:
      break;
    case lrDaily:
      name += "-" + Two(t.Day) + "-" + Two(t.Month) + "-" + std::to_string(t.Year);
      break;
    case lrWeekly:
      name += "-" + std::to_string(ISOWeekNumber(t.Year, t.Month, t.Day)) + "-" + std::to_string(t.Year);
      break;
    case lrMonthly:
      name += "-" + std::to_string(t.Year) + "-" + Two(t.Month);
      break;
  }
  // The name compared has no size-rotation number, so a numbered file stays in use until
  // WriteEntry clears FCurrentFileName.
  if (name == FCurrentFileName && FFile >= 0) return true;
  CloseFile();
  FCurrentFileName = name;
  if (!FPath.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(FPath, ec);
  }
  std::string full = FPath + name + FExtension;
  int64_t size = 0;
  // Once the base file is over the limit, the first unused number is taken: with "_1" and "_2"
  // present, the new file ends in "_3". A base file exactly at the limit is still continued.
  if (FLogRotation == lrSize && FileExists(full, &size) && size > FMaxSize) {
    for (int64_t n = 1;; ++n) {
      std::string numbered = FPath + name + "_" + std::to_string(n) + FExtension;
      if (!FileExists(numbered)) {
        full = std::move(numbered);
        break;
      }
    }
  }
  FFile = ::open(full.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (FFile < 0) {
    // Tried again with the next entry: a folder that comes back later is used again.
    FCurrentFileName.clear();
    return false;
  }
  struct stat st {};
  // Appending to an existing file has to count what it already holds, both for size rotation and
  // for deciding on a header.
  FFileSize = ::fstat(FFile, &st) == 0 ? st.st_size : 0;
  // Runs after the new file exists, so that file counts towards FMaxFiles. Without rotation
  // nothing is deleted.
  if (FLogRotation != lrNone) DeleteOldLogFiles();
  if (FFileSize == 0) WriteHeader(FBuffer);
  return true;
}

// Shows when this log object was created, so every file begun in one run carries the same start
// time.
void TkzLogFile::WriteHeader(std::string& Buffer) {
  Buffer += "*** " + FBaseName + " " + FVersionString + " started @ " + FormatHeaderStamp(LocalParts(FStartTime)) +
            "\r\n";
}

// Candidates are chosen by extension alone, so every such file in the folder counts, whatever its
// base name. A limit of 0 or less keeps them all.
void TkzLogFile::DeleteOldLogFiles() {
  if (FMaxFiles <= 0) return;
  struct TFileItem {
    TFileTimes FileTime;
    std::string FileName;
  };
  std::vector<TFileItem> files;
  std::error_code ec;
  const std::string folder = FPath.empty() ? std::string(".") : FPath;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!EndsWithNoCase(name, FExtension)) continue;
    std::error_code typeError;
    if (it->is_directory(typeError)) continue;
    files.push_back({FileTimesOf(it->path().string()), name});
  }
  if (static_cast<int64_t>(files.size()) <= FMaxFiles) return;
  // Oldest first. The name as last key gives a fixed order when both times are equal.
  std::sort(files.begin(), files.end(), [](const TFileItem& a, const TFileItem& b) {
    if (a.FileTime.Created != b.FileTime.Created) return a.FileTime.Created < b.FileTime.Created;
    if (a.FileTime.Modified != b.FileTime.Modified) return a.FileTime.Modified < b.FileTime.Modified;
    return a.FileName < b.FileName;
  });
  // With 12 files and a limit of 10, the first two are removed. The early return above keeps this
  // subtraction from wrapping.
  const size_t remove = files.size() - static_cast<size_t>(FMaxFiles);
  for (size_t i = 0; i < remove; ++i) ::unlink((FPath + files[i].FileName).c_str());
}

// ---- Level and rate-limit times in the registry ----

std::string TkzLogFile::GetLogLevelRegPath() const { return "SOFTWARE\\Kalvoro\\" + FBaseName; }

std::string TkzLogFile::GetLogTimesRegPath() const { return GetLogLevelRegPath() + "\\Log Times"; }

// Writes the defaults for missing values, which also makes them visible for editing; SetInfoLevel
// and SetComponents work only on values that exist.
void TkzLogFile::InitLogLevelFromReg() {
  TRegistry reg(TRootKey::HKEY_CURRENT_USER);
  if (!reg.OpenKey(GetLogLevelRegPath(), true)) return;
  if (reg.ValueExists(kInfoLevelValue)) {
    FInfoLevel.store(InfoLevelInBounds(reg.ReadInteger(kInfoLevelValue, kDefaultInfoLevel)));
  } else {
    reg.WriteInteger(kInfoLevelValue, kDefaultInfoLevel);
    FInfoLevel.store(kDefaultInfoLevel);
  }
  if (reg.ValueExists(kComponentsValue)) {
    FComponents.store(static_cast<uint32_t>(reg.ReadInteger(kComponentsValue, kDefaultComponents)));
  } else {
    reg.WriteInteger(kComponentsValue, kDefaultComponents);
    FComponents.store(kDefaultComponents);
  }
}

// Values that are missing leave the current setting in place, and nothing is written back.
TLogLevel TkzLogFile::ReinitLogLevelFromReg() {
  TRegistry reg(TRootKey::HKEY_CURRENT_USER);
  if (reg.OpenKey(GetLogLevelRegPath(), false)) {
    if (reg.ValueExists(kInfoLevelValue))
      FInfoLevel.store(InfoLevelInBounds(reg.ReadInteger(kInfoLevelValue, FInfoLevel.load())));
    if (reg.ValueExists(kComponentsValue))
      FComponents.store(static_cast<uint32_t>(reg.ReadInteger(kComponentsValue, static_cast<int32_t>(FComponents.load()))));
  }
  return TLogLevel{FComponents.load(), FInfoLevel.load()};
}

void TkzLogFile::SetInfoLevel(TInfoLevel Value) {
  TRegistry reg(TRootKey::HKEY_CURRENT_USER);
  // Without the registry value the call has no effect, so the level in memory does not drift from
  // the stored one.
  if (!reg.OpenKey(GetLogLevelRegPath(), false) || !reg.ValueExists(kInfoLevelValue)) return;
  Value = InfoLevelInBounds(Value);
  reg.WriteInteger(kInfoLevelValue, Value);
  FInfoLevel.store(Value);
}

void TkzLogFile::SetComponents(uint32_t Value) {
  TRegistry reg(TRootKey::HKEY_CURRENT_USER);
  if (!reg.OpenKey(GetLogLevelRegPath(), false) || !reg.ValueExists(kComponentsValue)) return;
  // The mask is stored as a signed number. With the top bit set it is negative there, and the cast
  // on reading restores the same bits.
  reg.WriteInteger(kComponentsValue, static_cast<int32_t>(Value));
  FComponents.store(Value);
}

// Returns at once; the writer rereads the registry when it reaches this item.
void TkzLogFile::ReinitLogLevel() { PostControl(TItem{TItemKind::ikReinitLevel, {}, nullptr}); }

void TkzLogFile::LoadLogTimes() {
  TRegistry reg(TRootKey::HKEY_CURRENT_USER);
  if (!reg.OpenKey(GetLogTimesRegPath(), true)) return;
  for (const std::string& name : reg.GetValueNames())
    if (const auto value = reg.ReadDateTime(name)) FMsgTimeDict[name] = *value;
}

// Only the times that changed: every write rewrites the hive.
void TkzLogFile::SaveLogTimes() {
  if (FChangedTimes.empty()) return;
  TRegistry reg(TRootKey::HKEY_CURRENT_USER);
  if (!reg.OpenKey(GetLogTimesRegPath(), true)) return;
  // AcceptEntry sets both maps together, so each changed ID has a time here.
  for (const auto& [id, changed] : FChangedTimes) reg.WriteDateTime(id, FMsgTimeDict[id]);
}

// Syslog stays off, with a null client that WriteEntry checks for, unless both a host and a usable
// port are configured. The port is kept as text, such as "514", and TCP has to be switched on.
void TkzLogFile::InitSysLog() {
  TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
  if (!reg.OpenKeyReadOnly(kSysLogKey)) return;
  const std::string host = reg.ReadString("host");
  const std::string portText = reg.ReadString("port");
  const bool tcp = reg.ReadBool("tcp", false);
  int32_t port = 0;
  // A port outside 1..65535 is as unusable as one that is no number.
  if (host.empty() || !foundation::TryReadInt32(portText, port) || port <= 0 || port > 65535) return;
  FSysLogClient = std::make_unique<TSysLogClient>();
  FSysLogClient->ConnectToHost(host, static_cast<uint16_t>(port), tcp);
}

}  // namespace quillan::server
