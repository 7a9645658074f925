#pragma once

// Batch output: a second TCP server whose listeners receive, every batch interval, the
// values of all batch fields as one XML or JSON document followed by a zero byte and CR LF.
// Values are read from the sources when output starts and re-read for a source whenever it
// reports changed data, so a push never asks a source anything.
//
// Threads: StartBatch, StopBatch, UpdateAllBatchData and renames on the window thread;
// UpdateSourceBatchData on the thread of the source that reported a change; the push on the
// batch timer thread. The field list batch output works on is its own copy of the
// preferences' list, taken at StartBatch and guarded by one lock with the values, so the
// preferences may be edited meanwhile. Sends never block: a listener that stops reading
// keeps at most one document pending and is dropped when it stays full.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/socket_server.h"
#include "foundation/timer_thread.h"
#include "platform/export.h"
#include "server/core/preferences.h"
#include "server/core/quill_server.h"

namespace quillan::server {

// The batch port's server: listeners never time out, what they send is read and dropped.
class QUILLAN_API TBatchServer : public foundation::TSocketServer {
 public:
  // Consecutive pushes a listener may leave unread before it is dropped.
  static constexpr int kStalledPushLimit = 4;

  TBatchServer();
  ~TBatchServer() override;

  // Sends Message to every listener without waiting; returns how many took it whole or in
  // part. A listener still holding unsent bytes of an earlier message skips this one.
  int SendToAll(const std::shared_ptr<const std::string>& Message);

 protected:
  void DoLog(const std::string& Msg) override;
};

class QUILLAN_API TBatchOutput {
 public:
  static constexpr int kMinimumInterval = 500;

  // Binds to the server's data-change and rename events; construct before sources change
  // names or report data, and destroy after the server stops.
  TBatchOutput(TQuillServer& Server, TQuillanServerPreferences& Prefs);
  ~TBatchOutput();
  TBatchOutput(const TBatchOutput&) = delete;
  TBatchOutput& operator=(const TBatchOutput&) = delete;

  // Stops, then, when batch processing is on, listens on the batch port, reads every
  // field and pushes at once and every max(500, interval) ms. False when it is off or the
  // port could not be taken (logged).
  bool StartBatch();
  void StopBatch();
  bool Running() const;
  // The port listened on (0 while stopped).
  std::uint16_t Port() const;

  // Re-reads every field whose source exists and is enabled.
  void UpdateAllBatchData();
  // Re-reads the fields of Source (names compared ignoring case).
  void UpdateSourceBatchData(TQuillan& Source);
  // Fields of OldName (ignoring case) follow the source to NewName, in the running copy
  // and in the preferences.
  void SourceRenamed(std::string_view OldName, std::string_view NewName);

  // The message sent to listeners, as the next push would send it.
  std::string BuildMessage();
  // The value a batch field would send now ("" when there is no such id).
  std::string FieldValue(std::int32_t ID) const;

 private:
  struct TFieldAddress;
  void PushBatchData();
  // Reads the cells of Fields from Source outside the lock, then stores them.
  void ReadFields(TQuillan& Source, const std::vector<TFieldAddress>& Fields);

  TQuillServer& FServer;
  TQuillanServerPreferences& FPrefs;
  TQuillanRenameEvent FPreviousRename;

  mutable std::mutex FLock;  // FFields (values included), FFormat, FLogging, FLogDir
  TQSBatchFieldList FFields;
  TDataFormat FFormat = ftXML;
  bool FLogging = false;
  std::string FLogDir;
  bool FLogWriteFailed = false;  // timer thread only

  mutable std::mutex FStartLock;  // StartBatch, StopBatch and the server's replacement
  // Read on plug-in threads when a source reports a change; the preferences are not.
  std::atomic<bool> FActive{false};
  std::unique_ptr<TBatchServer> FBatchServer;
  std::unique_ptr<foundation::TTimerThread> FBatchTimer;
};

// Text of a JSON document with every character beyond ASCII written as \u escapes
// (surrogate pairs beyond the BMP), so it reads the same in any single-byte code page.
QUILLAN_API std::string EscapeJSONNonAscii(std::string_view Json);

}  // namespace quillan::server
