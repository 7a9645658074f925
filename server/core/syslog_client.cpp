/*
 * Sends log messages over UDP or TCP and keeps TCP messages in order across broken links.
 * ConnectToHost picks the transport; WriteToServer then sends one datagram or, under FSendLock, a
 * frame after whatever waits in the backlog. A failed TCP send closes the socket and leaves the
 * frame queued; DoReconnect connects again and DoConnected sends the backlog. The methods ending
 * in Locked expect the caller to hold FSendLock.
 */
#include "server/core/syslog_client.h"

#include <sys/socket.h>
#include <sys/time.h>

#include "foundation/wn_socket.h"

namespace quillan::server {

TSysLogClient::TSysLogClient() { SetReconnectOnFailure(true); }

// Called here and not left to the base class, because virtual calls no longer reach this class's
// overrides once this destructor has ended.
TSysLogClient::~TSysLogClient() { Shutdown(); }

bool TSysLogClient::ConnectToHost(uint32_t Address, uint16_t Port, bool TCP) {
  return ConnectToHost(foundation::IPAddrToStr(Address), Port, TCP);
}

bool TSysLogClient::ConnectToHost(const std::string& Host, uint16_t Port, bool TCP) {
  FHostText = Host;
  FHostPort.store(Port);
  FTCP.store(TCP);
  uint32_t addr = 0;
  const bool resolved = foundation::ResolveHostAddr(Host, addr) == 0;
  FHostAddr.store(resolved ? addr : 0xFFFFFFFFu);
  if (TCP) {
    ConnectToAsync(Host, Port);
    return true;
  }
  SetReconnectOnFailure(false);
  return resolved && ConnectToUDP(addr, Port);
}

// The count is in bytes, not characters: "hello" becomes "5 hello", and a two-byte UTF-8 letter
// counts as 2.
std::string TSysLogClient::OctetCountedFrame(const std::string& Message) {
  std::string frame = std::to_string(Message.size());
  frame += ' ';
  frame += Message;
  return frame;
}

void TSysLogClient::WriteToServer(const TSysLogMessage& SysLogMessage, bool ConvertToSysLog) {
  std::string text = ConvertToSysLog ? SysLogMessage.ToSysLog() : SysLogMessage.Msg();
  if (!FTCP.load()) {
    if (State() != foundation::csConnected ||
        !Socket()->WriteTo(FHostAddr.load(), FHostPort.load(), text.data(), static_cast<int>(text.size())))
      FDropped.fetch_add(1);
    return;
  }
  std::lock_guard lock(FSendLock);
  std::string frame = OctetCountedFrame(text);
  if (State() == foundation::csConnected) {
    FlushBacklogLocked();
    // A frame may go out directly only when nothing older is left, or it would overtake the
    // messages still waiting.
    if (FBacklog.empty() && SendFrameLocked(frame)) return;
  }
  QueueLocked(std::move(frame));
}

size_t TSysLogClient::BacklogCount() const {
  std::lock_guard lock(FSendLock);
  return FBacklog.size();
}

bool TSysLogClient::SendFrameLocked(const std::string& Frame) {
  if (Socket()->WriteAll(Frame.data(), static_cast<int>(Frame.size()))) return true;
  // Wakes the reader, which ends and schedules the reconnect. A frame cut short is sent
  // again whole on the new link.
  Socket()->Close();
  return false;
}

void TSysLogClient::FlushBacklogLocked() {
  while (!FBacklog.empty()) {
    // The frame is removed only after a full send, so one that fails stays at the front for the
    // next link.
    if (!SendFrameLocked(FBacklog.front())) return;
    FBacklogBytes -= FBacklog.front().size();
    FBacklog.pop_front();
  }
}

void TSysLogClient::QueueLocked(std::string Frame) {
  FBacklogBytes += Frame.size();
  FBacklog.push_back(std::move(Frame));
  // The new frame is already in the queue here, so a single frame above kMaxBacklogBytes empties
  // it, itself included, and each frame removed counts in FDropped.
  while (!FBacklog.empty() && (FBacklog.size() > kMaxBacklogMessages || FBacklogBytes > kMaxBacklogBytes)) {
    FBacklogBytes -= FBacklog.front().size();
    FBacklog.pop_front();
    FDropped.fetch_add(1);
  }
}

void TSysLogClient::DoConnected() {
  const int fd = Socket()->Socket();
  if (fd >= 0) {
    timeval tv{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }
  std::lock_guard lock(FSendLock);
  FlushBacklogLocked();
}

// A collector sends nothing; reading notices the end of the link.
void TSysLogClient::DoDataAvailable() {
  char buffer[4096];
  Socket()->Read(buffer, sizeof buffer);
}

void TSysLogClient::DoReconnect() { ConnectToAsync(FHostText, FHostPort.load()); }

}  // namespace quillan::server
