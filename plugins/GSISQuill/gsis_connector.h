#pragma once

// TGSISConnector: opens a private message queue and runs a reader thread that takes, in
// arrival order, the messages whose label the owner accepts and hands over their label and
// body; messages with other labels stay queued. A reader that fails (the queue folder went
// away, say) logs the error and reopens the queue after 1 s, doubling to 30 s.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/export.h"
#include "foundation/message_queue/message_queue.h"
#include "platform/tick_clock.h"

namespace quillan::plugins::gsis {

class QUILLAN_API TGSISConnector {
 public:
  using TMessageEvent = std::function<void(const std::string& MsgLabel, const std::string& MsgBody)>;
  using TAcceptEvent = std::function<bool(const std::string& MsgLabel)>;
  using TLogEvent = std::function<void(bool IsError, const std::string& Msg)>;

  explicit TGSISConnector(platform::TTickClock& Clock = platform::TTickClock::Default());
  ~TGSISConnector();

  // Set before Init; called on the reader thread.
  TMessageEvent OnMessage;
  TAcceptEvent OnAcceptMessage;
  TLogEvent OnLogMessage;

  // Stops a running reader, opens the queue of QueuePath and starts the reader.
  bool Init(const std::string& QueuePath, const std::string& MsgLabel);
  // Stops the reader (waits for it) and closes the queue.
  void DeInit();
  std::string LastError() const;
  bool Running() const { return FReader.joinable(); }

  static constexpr std::int64_t kPeekTimeoutMs = 500;
  static constexpr std::int64_t kFirstRetryMs = 1000;
  static constexpr std::int64_t kLastRetryMs = 30000;

 private:
  void Execute();
  void Log(bool IsError, const std::string& Msg);
  bool Accepts(const std::string& Label);
  // Waits Ms on the clock; false when stopped meanwhile.
  bool Pause(std::int64_t Ms);

  platform::TTickClock& FClock;
  mutable std::mutex FLock;  // FLastError, the stop signal
  std::condition_variable FStopSignal;
  std::atomic<bool> FStop{false};
  std::string FLastError;
  std::string FQueuePath;
  std::string FMsgLabel;
  foundation::TMessageQueue FQueue;
  std::thread FReader;
};

}  // namespace quillan::plugins::gsis
