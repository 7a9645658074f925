#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/socket_client.h"
#include "platform/export.h"
#include "server/core/log_common.h"

namespace quillan::server {

// Sends log entries to a syslog collector as RFC 5424 messages, one datagram each over
// UDP, or over TCP framed by octet counting (RFC 6587: the byte count, a blank, the
// message), which keeps messages apart whatever they hold.
//
// A TCP link that fails or ends is made again after ReconnectInterval; messages written
// while it is down wait in a bounded backlog (oldest dropped first) and go out as soon as
// the link is back. Connecting never blocks the caller: the connect runs on the client's
// connect worker.
class QUILLAN_API TSysLogClient : public foundation::TSocketClient {
 public:
  static constexpr size_t kMaxBacklogMessages = 10000;
  static constexpr size_t kMaxBacklogBytes = 4 * 1024 * 1024;
  // A send to a collector that has stopped reading gives up after this long, and the link
  // is made again, so the log writer is never held up for longer.
  static constexpr int kSendTimeoutMs = 2000;

  TSysLogClient();
  ~TSysLogClient() override;

  // Address in network byte order.
  bool ConnectToHost(uint32_t Address, uint16_t Port, bool TCP);
  // Host as dotted IPv4 text or a name (its first IPv4 address). For UDP, False when the
  // name cannot be resolved; for TCP the name is looked up again on every connect.
  bool ConnectToHost(const std::string& Host, uint16_t Port, bool TCP);

  // Sends ToSysLog (ConvertToSysLog) or the bare message, UTF-8, no byte-order mark.
  void WriteToServer(const TSysLogMessage& SysLogMessage, bool ConvertToSysLog);

  bool TCP() const { return FTCP.load(); }
  uint32_t HostAddr() const { return FHostAddr.load(); }
  uint16_t HostPort() const { return FHostPort.load(); }
  // Messages lost: backlog overflow, or UDP sends that failed.
  uint64_t DroppedCount() const { return FDropped.load(); }
  size_t BacklogCount() const;

  // RFC 6587 octet-counting frame of one message.
  static std::string OctetCountedFrame(const std::string& Message);

 protected:
  void DoConnected() override;
  void DoDataAvailable() override;
  void DoReconnect() override;

 private:
  bool SendFrameLocked(const std::string& Frame);
  void FlushBacklogLocked();
  void QueueLocked(std::string Frame);

  std::atomic<bool> FTCP{false};
  std::atomic<uint32_t> FHostAddr{0};
  std::atomic<uint16_t> FHostPort{0};
  std::string FHostText;  // set before the first connect, then only read

  mutable std::mutex FSendLock;  // guards the backlog and the order of TCP writes
  std::deque<std::string> FBacklog;
  size_t FBacklogBytes = 0;
  std::atomic<uint64_t> FDropped{0};
};

}  // namespace quillan::server
