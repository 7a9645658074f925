#pragma once

// A private message queue as a folder: one file per message (the UTF-8 label, LF, the body
// bytes), built in the queue's "tmp" subfolder and renamed in under a unique, time-ordered
// name. Readers walk a cursor over the messages in arrival order: the files present at
// open by name, later ones as the folder's watch reports them. Receiving renames the file
// out of the queue first, so of several readers exactly one gets a message. Malformed or
// oversized files go to the "bad" subfolder with one log line.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/folder_watch_hub.h"
#include "foundation/tick_clock.h"
#include "platform/export.h"

namespace quillan::foundation {

// The largest body a message may carry (the limit of the queues this one stands in for).
inline constexpr std::size_t kMaxQueueMessageBody = 4 * 1024 * 1024;

struct TQueueMessage {
  std::string Label;
  std::string Body;
};

// The folder every private queue lives under: <common application data>/Kalvoro/
// MessageQueues/private/.
QUILLAN_API std::string MessageQueueRoot();
// The folder of a queue path ".\Private$\<name>" (the machine "." or this host's name):
// the root + the case-folded name. False with Error for any other form, or a name that is
// not one plain folder name.
QUILLAN_API bool MessageQueueFolder(std::string_view QueuePath, std::string& Folder, std::string& Error);
// Puts one message into the queue folder (which must exist with its "tmp" subfolder).
QUILLAN_API bool SendQueueMessage(const std::string& Folder, std::string_view Label, std::string_view Body,
                                  std::string& Error);

class QUILLAN_API TMessageQueue final : private IFolderWatchSubscriber {
 public:
  using TLog = std::function<void(bool IsError, const std::string& Msg)>;
  explicit TMessageQueue(TTickClock& Clock = TTickClock::Default());
  ~TMessageQueue();
  TMessageQueue(const TMessageQueue&) = delete;
  TMessageQueue& operator=(const TMessageQueue&) = delete;

  void SetOnLog(TLog Log) { FLog = std::move(Log); }
  // Opens the queue of a path (created owner-only when missing); refuses a queue folder
  // that is not the user's own or that other users may write to.
  bool Open(std::string_view QueuePath, std::string& Error);
  // The same for a queue folder given directly.
  bool OpenFolder(const std::string& Folder, std::string& Error);
  void Close();
  const std::string& Folder() const { return FFolder; }

  // The message at the cursor, waiting up to TimeoutMs for one to arrive. False at the time
  // out, after Shutdown, or when the queue folder went away (Failed() tells).
  bool PeekCurrent(TQueueMessage& Message, std::int64_t TimeoutMs);
  // Moves the cursor one message on, then as PeekCurrent.
  bool PeekNext(TQueueMessage& Message, std::int64_t TimeoutMs);
  // Takes the message at the cursor out of the queue; the cursor then stands at the next
  // one. False when another reader took it first.
  bool ReceiveCurrent(TQueueMessage& Message);
  // Wakes a waiting reader; every wait returns false from now on.
  void Shutdown();
  bool Failed() const;

 private:
  enum class TRead { Ok, Gone, Bad };

  void FolderChanged() override;
  void FolderWatchLost() override;
  void Refill();
  TRead ReadFile(const std::string& Name, TQueueMessage& Message);
  void MoveToBad(const std::string& Name, const std::string& Why);
  bool WaitForArrival(std::int64_t DeadlineMs);

  TTickClock& FClock;
  TLog FLog;
  std::string FFolder;
  bool FOpen = false;
  bool FWatched = false;
  // Guards the flags the watch and Shutdown set; the cursor and its lists belong to the
  // one reading thread.
  mutable std::mutex FLock;
  std::condition_variable FSignal;
  bool FChanged = false;
  bool FLost = false;
  bool FStopped = false;
  std::vector<std::string> FPending;  // arrival order
  std::size_t FCursor = 0;
  std::set<std::string> FSeen;
};

}  // namespace quillan::foundation
