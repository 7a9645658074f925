#pragma once

// The packet link to the local monitor service: each packet is an XML document with a type
// and a subtype, optionally followed by binary blocks, behind a small length header
// (little-endian):
//   total (4, signed: bytes after this field up to the end of the frame)
//   XML length (4), block count N (4, signed; -1: streaming blocks and no blocks)
//   the document (UTF-8, no declaration, with line breaks)
//   N times: length L (4) and L bytes
//   S times: the length of a streaming block (8, signed), S from the root attribute "sc"
// The streaming blocks' bytes follow the frame and are not counted in total.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/guid.h"
#include "foundation/socket_client.h"
#include "foundation/threads.h"
#include "foundation/xml_document.h"
#include "platform/event.h"
#include "platform/export.h"

// The link's classes live in a namespace of their own: the protocol server has a send
// thread of the same name.
namespace quillan::server::xmlclient {

using foundation::TGUID;
using foundation::TXMLUnicode;

// Where the link and the agent write their log lines: the server log (LogMsg) unless a
// procedure is set (tests capture lines here).
using TMonitorLogProc = std::function<void(std::string_view Msg)>;
QUILLAN_API void SetMonitorLog(TMonitorLogProc Proc);
QUILLAN_API void MonitorLog(std::string_view Msg);

// Largest frame (total) accepted from a peer; a larger announcement closes the link.
inline constexpr std::int32_t kMaxMonitorFrameSize = 16 * 1024 * 1024;

class TXMLClient;
class TProcessThread;

using TStreamProgressEvent = std::function<void(std::istream& Stream, int Count)>;

class QUILLAN_API TXMLPacket {
 public:
  TXMLPacket();
  ~TXMLPacket();
  TXMLPacket(const TXMLPacket&) = delete;
  TXMLPacket& operator=(const TXMLPacket&) = delete;

  // Appends a block (owned); only the bytes from its position to its end are sent.
  void AddStream(std::unique_ptr<std::stringstream> Stream, std::int64_t Position = -1);
  // Run-length codes Size bytes (see RLEEncode) into a new block at position 0.
  std::stringstream* AddBufferRLE(const void* Buffer, std::uint32_t Size);
  // Takes the blocks out of the list without freeing them (the caller gets them).
  std::unique_ptr<std::stringstream> RemoveStream(int Index);
  void RemoveStreams();
  // A streaming block (not owned): its bytes follow the frame.
  void AddStreamingStream(std::istream* Stream);
  TGUID AddMessageID();
  void AddMessageResponse(const TGUID& MsgID);
  // Wakes a receiver that waits until this packet's consumer is done with it.
  void Release();
  void Assign(const TXMLPacket& Packet);

  TXMLClient* Client() const { return FClient; }
  void SetClient(TXMLClient* Value) { FClient = Value; }
  const std::string& PacketType() const { return FPacketType; }
  void SetPacketType(std::string_view Value) { FPacketType = Value; }
  const std::string& PacketSubType() const { return FPacketSubType; }
  void SetPacketSubType(std::string_view Value) { FPacketSubType = Value; }
  bool HasStreamingStream() const { return FHasStreamingStream; }
  void SetHasStreamingStream(bool Value) { FHasStreamingStream = Value; }
  std::int32_t StreamingStreamCount() const { return FStreamingStreamCount; }
  TXMLUnicode& Data() { return *FData; }
  int StreamCount() const { return static_cast<int>(FStreams.size()); }
  std::stringstream& Stream(int Index) { return *FStreams.at(static_cast<size_t>(Index)); }
  bool Success() const { return FPacketSubType == "1"; }
  bool FreeAfterSend() const { return FFreeAfterSend; }
  void SetFreeAfterSend(bool Value) { FFreeAfterSend = Value; }
  bool FreeAfterProcess() const { return FFreeAfterProcess; }
  void SetFreeAfterProcess(bool Value) { FFreeAfterProcess = Value; }
  TStreamProgressEvent OnStreamProgress;
  const TGUID& MessageID() const { return FMessageID; }
  // Sent in place of the XML when set; the send takes it over.
  void SetRawData(std::string Value) { FRawData = std::move(Value); FHasRawData = true; }
  bool HasRawData() const { return FHasRawData; }

 private:
  friend class TXMLClient;
  friend class TProcessThread;
  friend QUILLAN_API std::string BuildFrame(TXMLPacket& Packet);
  TXMLClient* FClient = nullptr;
  bool FFreeAfterSend = true;
  std::string FPacketType;
  std::string FPacketSubType;
  std::unique_ptr<TXMLUnicode> FData;
  std::vector<std::unique_ptr<std::stringstream>> FStreams;
  std::vector<std::istream*> FStreamingStreams;
  std::shared_ptr<platform::TEvent> FSyncEvent;
  bool FHasStreamingStream = false;
  TGUID FMessageID{};
  bool FFreeAfterProcess = true;
  std::string FRawData;
  bool FHasRawData = false;
  std::int32_t FStreamingStreamCount = 0;
};

// A new packet whose document is <packet type=".." [subtype=".."]/>, cursor on the root.
QUILLAN_API TXMLPacket* MakePacket(std::string_view PacketType, std::string_view PacketSubType);

// Run-length coding of Size div 4 little-endian 32-bit words (a trailing 1 to 3 bytes are
// ignored): a control byte with the high bit set is followed by one word repeated (low 7
// bits + 1) times, otherwise by (value + 1) literal words. A literal run ends only where its
// first word comes again.
QUILLAN_API std::string RLEEncode(const void* Buffer, std::uint32_t Size);
// The words back; false for a truncated or malformed input (Words then holds what decoded).
QUILLAN_API bool RLEDecode(std::string_view Coded, std::vector<std::uint32_t>& Words);

// The frame of a packet as it goes on the wire, without the streaming blocks' bytes (the
// streaming lengths are included). Closes the document's current element and adds "sc" as a
// send does; takes RawData over.
QUILLAN_API std::string BuildFrame(TXMLPacket& Packet);

using TPacketEvent = std::function<void(TXMLClient* Client, TXMLPacket* Packet, TXMLPacket*& Reply)>;
using TClientNotifyEvent = std::function<void(TXMLClient* Client)>;

class TProcessThread;
class TSendThread;

// The packet client: frames, sends, receives and dispatches packets over an outgoing
// connection. Received packets are handed to a process thread, so OnPacket never blocks the
// reader. Packets passed to a send are freed by it when their FreeAfterSend is set.
class QUILLAN_API TXMLClient : public foundation::TSocketClient {
 public:
  TXMLClient();
  ~TXMLClient() override;

  TXMLPacket* CreatePacket(std::string_view PacketType, std::string_view PacketSubType) {
    return MakePacket(PacketType, PacketSubType);
  }
  TXMLPacket* CreatePacket(std::string_view PacketType, bool PacketSubType) {
    return MakePacket(PacketType, PacketSubType ? "1" : "0");
  }

  // Writes the packet; with Reply, waits up to ReplyTimeout ms for a packet of ReplyType
  // (empty: any) and hands the caller a copy it owns (nullptr when none came). The result
  // tells only whether the packet was written.
  bool SendPacket(TXMLPacket* Packet, std::unique_ptr<TXMLPacket>* Reply = nullptr, int SendTimeout = 0,
                  std::string_view ReplyType = {}, std::uint32_t ReplyTimeout = 10000, std::int32_t* TXSize = nullptr);
  bool SendPacket(std::string_view PacketType, std::string_view Command, std::unique_ptr<TXMLPacket>* Reply = nullptr,
                  int SendTimeout = 0);
  bool SendUDPPacket(TXMLPacket* Packet, std::int32_t* TXSize = nullptr);
  // Queues the packet for the send thread (created on first use); a packet refused because
  // 250 wait is discarded. Always True.
  bool SendPacketAsync(TXMLPacket* Packet);
  // The next received packet of any type, as a copy the caller owns; nullptr on time-out.
  bool WaitForPacket(std::unique_ptr<TXMLPacket>& Packet, std::uint32_t TimeOut);
  // Bytes of a streaming block of the last received packet; see the source.
  int ReadStream(void* Buffer, int Size, int StreamIndex);
  std::int64_t StreamSize() const { return GetStreamingStreamSize(0); }
  std::int64_t GetStreamingStreamSize(int Index) const;

  bool Connected() const;
  bool ThreadedSend() const;
  void SetThreadedSend(bool Value);
  bool ThreadedProcess() const { return FThreadedProcess.load(); }
  void SetThreadedProcess(bool Value) { FThreadedProcess.store(Value); }
  void Close() override;

  TPacketEvent OnPacket;
  TClientNotifyEvent OnConnect, OnDisconnect, OnConnectFailure, OnResolveFailure, OnReconnect, OnStateChanged,
      OnSendTimeout;

 protected:
  void DoDisconnected() override;
  void DoConnectFailed() override;
  void DoResolveFailed() override;
  void DoDataAvailable() override;
  void DoConnected() override;
  void DoSendNOOP() override;
  void DoReconnect() override;
  void DoStateChanged() override;
  void DoSendTimeout() override;
  virtual void DoProcessThreadStart() {}
  virtual void DoProcessThreadStop() {}
  virtual TXMLPacket* DispatchPacket(TXMLPacket* Packet);

 private:
  friend class TProcessThread;
  void ProcessPacket(TXMLPacket* Packet);
  // Parses the frames in the buffer; false when the link must be closed.
  bool ParseFrames();
  std::unique_ptr<TXMLPacket> ParseFrame(std::string_view Frame);
  bool WriteBytes(std::string_view Bytes);

  std::string FRXBuffer;
  std::size_t FRXStreamPos = 0;
  std::int32_t FRXSize = 0;
  std::unique_ptr<TXMLPacket> FRXPacket;
  std::uint64_t FSkipBytes = 0;  // unread streaming bytes of the last packet

  // The reply wait: one awaited reply at a time.
  std::mutex FWaitLock;
  std::condition_variable FWaitChanged;
  bool FWaitArmed = false;
  bool FWaitDone = false;
  std::string FWaitForPacketType;
  std::unique_ptr<TXMLPacket> FWaitResult;

  mutable std::mutex FStreamLock;
  std::vector<std::int64_t> FRxStreamSize{0};

  std::unique_ptr<TProcessThread> FProcessThread;
  mutable std::mutex FSendThreadLock;
  std::unique_ptr<TSendThread> FSendThread;
  std::atomic<bool> FThreadedProcess{true};
};

// Dispatches received packets one after another on its own thread.
class QUILLAN_API TProcessThread : public foundation::TkzThread {
 public:
  explicit TProcessThread(TXMLClient* Client);
  ~TProcessThread() override;
  void AddPacket(TXMLPacket* Packet);
  // Waits up to TimeoutMs for the queue to run empty.
  bool WaitIdle(int TimeoutMs);
  // Ends the thread; packets still queued are freed.
  void Shutdown();

 protected:
  void Execute() override;

 private:
  TXMLClient* FClient;
  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<TXMLPacket*> FList;
  bool FBusy = false;
  bool FStop = false;
};

// Writes queued packets on its own thread ("XMLClientSendThread").
class QUILLAN_API TSendThread : public foundation::TkzThread {
 public:
  static constexpr int kQueueLimit = 250;
  explicit TSendThread(TXMLClient* Client);
  ~TSendThread() override;
  // False when the queue was full and the packet discarded.
  bool AddPacket(TXMLPacket* Packet);
  void Shutdown();
  int QueueLimit() const { return FQueueLimit; }
  void SetQueueLimit(int Value) { FQueueLimit = Value; }
  int Queued();

 protected:
  void Execute() override;

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  TXMLClient* FClient;
  std::deque<TXMLPacket*> FPackets;
  int FQueueLimit = kQueueLimit;
  bool FStop = false;
};

}  // namespace quillan::server::xmlclient

namespace quillan::server {
using xmlclient::MonitorLog;
using xmlclient::SetMonitorLog;
using xmlclient::TMonitorLogProc;
}  // namespace quillan::server
