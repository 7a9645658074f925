/*
 * Keeps a message queue as a folder with one file per message: a label line, then the body. A
 * sender writes the file in tmp and renames it into the folder; a reader lists the folder into
 * FPending, peeks at the entry under FCursor and claims it by renaming it away. The watch
 * callbacks and Shutdown only set flags under FLock and signal, while FPending, FSeen and FCursor
 * are used without the lock and so belong to the reading side. OpenFolder must succeed before
 * peeking or receiving.
 */
#include "foundation/message_queue/message_queue.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "foundation/string_tools.h"
#include "platform/paths.h"
#include "platform/text_fold.h"

namespace quillan::foundation {

using platform::CommonAppDataPath;
using platform::FoldCase;
using platform::IsPlainName;

namespace {

std::string ErrnoText() { return std::strerror(errno); }

// A name that exists counts as success whatever its type; OpenFolder checks the queue folder
// itself afterwards.
bool MakeFolder(const std::string& Folder, mode_t Mode) {
  return ::mkdir(Folder.c_str(), Mode) == 0 || errno == EEXIST;
}

// Every folder of Path, made when missing (the last ones owner-only).
bool MakeFolders(const std::string& Path, mode_t Mode) {
  // Starts at 1 to skip the leading slash: /a/b/c makes /a and /a/b here, then /a/b/c below with
  // Mode.
  for (std::size_t at = 1; (at = Path.find('/', at)) != std::string::npos; ++at)
    if (!MakeFolder(Path.substr(0, at), 0755)) return false;
  return MakeFolder(Path, Mode);
}

// A unique name that sorts in the order the messages were written.
std::string NewMessageName() {
  static std::atomic<std::uint32_t> counter{0};
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  char name[80];
  // The zero padding makes text order equal time order. The process id and the counter tell apart
  // messages stamped in the same nanosecond.
  std::snprintf(name, sizeof name, "%020lld-%010d-%08u.msg", static_cast<long long>(ns), static_cast<int>(::getpid()),
                counter.fetch_add(1));
  return name;
}

// Leaves out dot names and the two working subfolders; the .msg ending is not required.
bool IsMessageName(const char* Name) { return Name[0] != '.' && std::strcmp(Name, "tmp") != 0 && std::strcmp(Name, "bad") != 0; }

}  // namespace

std::string MessageQueueRoot() { return CommonAppDataPath() + "/Kalvoro/MessageQueues/private/"; }

bool MessageQueueFolder(std::string_view QueuePath, std::string& Folder, std::string& Error) {
  const std::size_t first = QueuePath.find('\\');
  // Without a first backslash npos carries over, so the one check below covers both.
  // ".\Private$\Orders" splits into ".", "Private$" and "Orders".
  const std::size_t second = first == std::string_view::npos ? first : QueuePath.find('\\', first + 1);
  if (second == std::string_view::npos) {
    Error = "Not a private queue path: " + std::string(QueuePath);
    return false;
  }
  const std::string_view machine = QueuePath.substr(0, first);
  const std::string_view kind = QueuePath.substr(first + 1, second - first - 1);
  const std::string_view name = QueuePath.substr(second + 1);
  // The call gets one byte less than the array, so a cut-off host name still ends in a zero.
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  if (machine != "." && !SameTextAscii(machine, host)) {
    Error = "Only queues of this machine are served: " + std::string(QueuePath);
    return false;
  }
  if (!SameTextAscii(kind, "Private$") || !IsPlainName(name)) {
    Error = "Not a private queue path: " + std::string(QueuePath);
    return false;
  }
  // Folding the case gives spellings that differ only in case the same folder.
  Folder = MessageQueueRoot() + FoldCase(name);
  return true;
}

bool SendQueueMessage(const std::string& Folder, std::string_view Label, std::string_view Body, std::string& Error) {
  // Readers split at the first line feed, so one inside the label would push the rest of it into
  // the body.
  if (Body.size() > kMaxQueueMessageBody || Label.find('\n') != std::string_view::npos) {
    Error = Body.size() > kMaxQueueMessageBody ? "Message body over 4 MB" : "Message label holds a line feed";
    return false;
  }
  const std::string name = NewMessageName();
  const std::string temp = Folder + "/tmp/" + name;
  // O_EXCL refuses to overwrite an existing file. The tmp folder must exist already; OpenFolder
  // makes it.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    Error = "Cannot write " + temp + ": " + ErrnoText();
    return false;
  }
  std::string data;
  data.reserve(Label.size() + 1 + Body.size());
  data.append(Label).append(1, '\n').append(Body);
  std::size_t done = 0;
  // A write may take only part of the data, so the loop goes on from done and repeats a call that
  // a signal interrupted.
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // The rename makes the message visible in one step, so no reader lists a half-written file.
  if (done != data.size() || ::rename(temp.c_str(), (Folder + "/" + name).c_str()) != 0) {
    Error = "Cannot write " + temp + ": " + ErrnoText();
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

TMessageQueue::TMessageQueue(TTickClock& Clock) : FClock(Clock) {}

TMessageQueue::~TMessageQueue() { Close(); }

bool TMessageQueue::Open(std::string_view QueuePath, std::string& Error) {
  std::string folder;
  return MessageQueueFolder(QueuePath, folder, Error) && OpenFolder(folder, Error);
}

bool TMessageQueue::OpenFolder(const std::string& Folder, std::string& Error) {
  // Drops the old watch and lists first; if a later check fails, the queue stays closed.
  Close();
  if (!MakeFolders(Folder, 0700)) {
    Error = "Cannot create the queue folder " + Folder + ": " + ErrnoText();
    return false;
  }
  struct stat st {};
  // lstat does not follow links, so a symbolic link in place of the folder is refused.
  if (::lstat(Folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Error = "Not a queue folder: " + Folder;
    return false;
  }
  // Anyone who can write here could put documents in front of the readers.
  if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    Error = "The queue folder may be written by other users: " + Folder;
    return false;
  }
  if (!MakeFolder(Folder + "/tmp", 0700) || !MakeFolder(Folder + "/bad", 0700)) {
    Error = "Cannot create the queue folder " + Folder + ": " + ErrnoText();
    return false;
  }
  FFolder = Folder;
  {
    std::lock_guard lock(FLock);
    // Clearing the flags lets a queue that was shut down or lost its watch be opened again.
    FChanged = FLost = FStopped = false;
  }
  FPending.clear();
  FSeen.clear();
  FCursor = 0;
  FOpen = true;
  // Watch before listing, so nothing renamed in between is missed.
  FWatched = foundation::TFolderWatchHub::Instance().Subscribe(Folder, this) == foundation::TFolderWatchResult::fwWatching;
  Refill();
  return true;
}

// Leaves FStopped and FLost as they are; only OpenFolder clears them.
void TMessageQueue::Close() {
  if (FWatched) foundation::TFolderWatchHub::Instance().Unsubscribe(this);
  FWatched = false;
  FOpen = false;
  FPending.clear();
  FSeen.clear();
  FCursor = 0;
}

// Wakes a waiting peek and makes later peeks return false until the queue is reopened.
// ReceiveCurrent does not look at this flag.
void TMessageQueue::Shutdown() {
  std::lock_guard lock(FLock);
  FStopped = true;
  FSignal.notify_all();
}

// A closed queue counts as failed, but one ended by Shutdown does not, so callers can tell the two
// apart.
bool TMessageQueue::Failed() const {
  std::lock_guard lock(FLock);
  return FLost || !FOpen;
}

// Only marks the change; WaitForArrival does the listing, so this callback never touches the
// pending list.
void TMessageQueue::FolderChanged() {
  std::lock_guard lock(FLock);
  FChanged = true;
  FSignal.notify_all();
}

void TMessageQueue::FolderWatchLost() {
  std::lock_guard lock(FLock);
  FLost = true;
  FSignal.notify_all();
}

// Must be called without FLock held, because the failure path takes it.
void TMessageQueue::Refill() {
  DIR* dir = ::opendir(FFolder.c_str());
  if (dir == nullptr) {
    std::lock_guard lock(FLock);
    FLost = true;
    return;
  }
  std::vector<std::string> fresh;
  std::set<std::string> present;
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsMessageName(entry->d_name)) continue;
    present.insert(entry->d_name);
    // A name listed before is not queued twice: with A seen and A, B in the folder, only B is
    // added.
    if (FSeen.count(entry->d_name) == 0) fresh.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  // Only names still in the folder are remembered: the list stays as long as the queue.
  FSeen = std::move(present);
  // readdir gives no useful order, while sorted names follow the sending time. New names go behind
  // those already pending, so FCursor still points at the same entry.
  std::sort(fresh.begin(), fresh.end());
  FPending.insert(FPending.end(), fresh.begin(), fresh.end());
}

// Reads a message but leaves its file in place. Gone means the file has vanished, usually to
// another reader, and needs no report; Bad files are set aside.
TMessageQueue::TRead TMessageQueue::ReadFile(const std::string& Name, TQueueMessage& Message) {
  const std::string path = FFolder + "/" + Name;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? TRead::Gone : (MoveToBad(Name, "unreadable"), TRead::Bad);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    MoveToBad(Name, "not a message file");
    return TRead::Bad;
  }
  // The label line is at most as long as a body may be.
  if (static_cast<std::uint64_t>(st.st_size) > 2 * kMaxQueueMessageBody + 1) {
    ::close(fd);
    MoveToBad(Name, "oversized");
    return TRead::Bad;
  }
  std::string data(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // The file may have turned out shorter than fstat said; this cuts off the unused zero bytes.
  data.resize(done);
  const std::size_t lf = data.find('\n');
  if (lf == std::string::npos) {
    MoveToBad(Name, "malformed (no label line)");
    return TRead::Bad;
  }
  // Counts the bytes after the line feed: "ab\nxyz" has 6 bytes with lf at 2, so the body is 3.
  if (data.size() - lf - 1 > kMaxQueueMessageBody) {
    MoveToBad(Name, "oversized");
    return TRead::Bad;
  }
  Message.Label = data.substr(0, lf);
  Message.Body = data.substr(lf + 1);
  return TRead::Ok;
}

void TMessageQueue::MoveToBad(const std::string& Name, const std::string& Why) {
  const std::string from = FFolder + "/" + Name;
  // ENOENT means the file is already gone, so there is nothing to log.
  if (::rename(from.c_str(), (FFolder + "/bad/" + Name).c_str()) != 0 && errno == ENOENT) return;
  if (FLog) FLog(true, "Message file " + Name + " is " + Why + ", moved to " + FFolder + "/bad");
}

// Returns true only when a listing added names, and false on the deadline, Shutdown or a lost
// watch.
bool TMessageQueue::WaitForArrival(std::int64_t DeadlineMs) {
  std::unique_lock lock(FLock);
  for (;;) {
    if (FStopped || FLost) return false;
    // Without a watch the folder is looked at every slice.
    const bool look = FChanged || !FWatched;
    // Cleared before the listing, so a change that arrives during it sets the flag again and the
    // loop looks once more before sleeping.
    FChanged = false;
    if (look) {
      lock.unlock();
      const std::size_t before = FPending.size();
      Refill();
      if (FPending.size() > before) return true;
      lock.lock();
      if (FStopped || FLost) return false;
      if (FChanged) continue;
    }
    const std::int64_t left = DeadlineMs - FClock.NowMs();
    if (left <= 0) return false;
    // Sleeping in slices lets the loop read FClock again. Without a watch a slice is at most 50
    // ms: with 200 ms left, the folder is listed about every 50 ms.
    std::int64_t slice = std::min(left, FClock.MaxWaitSliceMs());
    if (!FWatched) slice = std::min<std::int64_t>(slice, 50);
    FSignal.wait_for(lock, std::chrono::milliseconds(slice));
  }
}

bool TMessageQueue::PeekCurrent(TQueueMessage& Message, std::int64_t TimeoutMs) {
  if (!FOpen) return false;
  // A negative timeout counts as zero: pending messages are still returned, but there is no
  // waiting.
  const std::int64_t deadline = FClock.NowMs() + std::max<std::int64_t>(TimeoutMs, 0);
  for (;;) {
    {
      std::lock_guard lock(FLock);
      if (FStopped || FLost) return false;
    }
    while (FCursor < FPending.size()) {
      const TRead read = ReadFile(FPending[FCursor], Message);
      if (read == TRead::Ok) return true;
      // Erasing moves the next entry under FCursor: with A, B, C and the cursor at 1, losing B
      // leaves it on C.
      FPending.erase(FPending.begin() + static_cast<std::ptrdiff_t>(FCursor));
    }
    if (!WaitForArrival(deadline)) return false;
  }
}

bool TMessageQueue::PeekNext(TQueueMessage& Message, std::int64_t TimeoutMs) {
  // The cursor stops one past the last entry, so the next arrival lands under it. Skipped messages
  // stay pending.
  if (FCursor < FPending.size()) ++FCursor;
  return PeekCurrent(Message, TimeoutMs);
}

bool TMessageQueue::ReceiveCurrent(TQueueMessage& Message) {
  if (!FOpen || FCursor >= FPending.size()) return false;
  const std::string name = FPending[FCursor];
  // Dropped before the claim is tried, so after a lost race the next PeekCurrent moves on to the
  // following message.
  FPending.erase(FPending.begin() + static_cast<std::ptrdiff_t>(FCursor));
  // The rename is the claim: of several readers only one moves the file.
  const std::string claimed = FFolder + "/tmp/" + name + ".taken-" + std::to_string(::getpid()) + "-" +
                              std::to_string(reinterpret_cast<std::uintptr_t>(this));
  if (::rename((FFolder + "/" + name).c_str(), claimed.c_str()) != 0) return false;
  const int fd = ::open(claimed.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  std::string data;
  if (fd >= 0) {
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      data.append(buffer, static_cast<std::size_t>(n));
      if (data.size() > 2 * kMaxQueueMessageBody + 1) break;
    }
    ::close(fd);
  }
  const std::size_t lf = data.find('\n');
  if (fd < 0 || lf == std::string::npos || data.size() - lf - 1 > kMaxQueueMessageBody) {
    ::rename(claimed.c_str(), (FFolder + "/bad/" + name).c_str());
    if (FLog) FLog(true, "Message file " + name + " is malformed, moved to " + FFolder + "/bad");
    return false;
  }
  ::unlink(claimed.c_str());
  // The file is deleted by now, so the caller holds the only copy.
  Message.Label = data.substr(0, lf);
  Message.Body = data.substr(lf + 1);
  return true;
}

}  // namespace quillan::foundation
