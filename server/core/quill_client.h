#pragma once

// One protocol connection: the framing of received messages (8 hexadecimal digits, CR LF,
// the XML document), dispatch of the requests on the reader thread, and the send thread
// with its bounded queue that writes replies and pushes.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/client_protocol.h"
#include "foundation/socket_client.h"
#include "foundation/xml_document.h"
#include "platform/export.h"
#include "server/core/reply_writer.h"

namespace quillan::server {

class TQuillClient;
class TQuillServer;

using foundation::kMaxPacketSize;

// The connection's writer: a queue of at most kMaxQueued + 1 packets, written in order by a
// thread of its own. Framed bytes that find the queue empty and nothing being written are
// written at once by the caller, as far as the socket takes them without waiting; the rest
// is queued first in line. That saves waking the thread for most replies and pushes, and
// keeps the order: while a caller writes, packets queue behind it and the thread waits.
class QUILLAN_API TSendThread {
 public:
  static constexpr int kMaxQueued = 1000;

  explicit TSendThread(TQuillClient& QuillClient);
  // Stops the thread; packets still queued are freed unsent.
  ~TSendThread();
  TSendThread(const TSendThread&) = delete;
  TSendThread& operator=(const TSendThread&) = delete;

  // Takes the packet; refused (and counted) when the queue is full.
  void Add(std::unique_ptr<foundation::TXMLUnicode> Packet);
  // The same for a packet already framed (a push shared by every connection).
  void AddFramed(std::shared_ptr<const std::string> Bytes);
  // The same for framed bytes the caller keeps: copied only when they cannot be written at once.
  void AddFramedCopy(std::string_view Bytes);
  void Clear();
  int Count() const;
  std::int64_t DiscardedPackets() const;
  // Runs the thread (packets queued before wait for it); once, and never after Stop.
  void Start();
  // Ends the thread (further packets are dropped); idempotent.
  void Stop();
  // Waits until everything queued so far is written, a write fails, the thread stops or
  // Timeout passes; true when the queue was written out. Returns at once while the thread
  // is not running.
  bool Flush(std::chrono::milliseconds Timeout);

 private:
  struct TItem {
    std::unique_ptr<foundation::TXMLUnicode> Packet;
    std::shared_ptr<const std::string> Bytes;
  };
  void Enqueue(TItem Item);
  // Under FLock: true when nothing is queued or being written, and then FDirect is taken.
  bool ClaimDirect();
  // Writes Bytes from the calling thread after it claimed the writer; what the socket does
  // not take is queued first, as Shared when given and nothing of it went out.
  void WriteDirect(std::string_view Bytes, const std::shared_ptr<const std::string>* Shared);
  void Execute();

  mutable std::mutex FLock;
  TQuillClient& FQuillClient;
  std::condition_variable FEvent;
  std::deque<TItem> FPackets;
  std::int64_t FDiscardedPackets = 0;
  bool FTerminated = false;
  bool FWaiting = false;  // the thread sleeps on FEvent
  bool FWriting = false;  // the thread writes a batch taken from FPackets
  bool FDirect = false;   // a caller writes; the thread leaves the queue alone meanwhile
  bool FWriteFailed = false;
  int FFlushers = 0;  // threads waiting on FFlushed
  std::condition_variable FFlushed;
  std::thread FThread;
};

class QUILLAN_API TQuillClient : public foundation::TSocketClient {
 public:
  explicit TQuillClient(TQuillServer* Server);
  ~TQuillClient() override;

  TQuillServer* QuillServer() const { return FServer; }
  // The peer's address in dotted form.
  std::string Address() const;
  void Log(const std::string& Msg, bool Flush);
  // Hands the packet to the send thread, which owns it from then on.
  void QueuePacket(std::unique_ptr<foundation::TXMLUnicode> Packet);
  void QueueFramed(std::shared_ptr<const std::string> Bytes);
  // The reply in FReply, finished.
  void QueueReply();
  // On the send thread: the framed bytes of Packet appended to Out (false when it could
  // not be written).
  static bool FramePacket(foundation::TXMLUnicode& Packet, std::string& Out);
  bool WriteBytes(const std::string& Bytes);
  // What the socket takes of Bytes without waiting (see TwnSocket::WriteNoWait).
  int WriteBytesNoWait(const char* Bytes, std::size_t Size);

  // Dispatches one received document (requests run on the reader thread).
  void HandlePacket(foundation::TXMLUnicode& Packet);

  // A new packet <packet type="Type"/> with the cursor on its root.
  static std::unique_ptr<foundation::TXMLUnicode> NewPacket(std::string_view Type);

 protected:
  void DoReaderStart() override;
  void DoAccepted() override;
  void DoDisconnected() override;
  void DoPeerFinished() override;
  void DoIdleTimeout() override;
  bool ReceivesBytes() const override { return true; }
  void DoReceived(const char* Data, int Size) override;

 private:
  // Handles the whole messages at the start of Data; the bytes used (those of a message
  // not yet whole stay). Close: set when the connection must close.
  std::size_t ProcessBytes(const char* Data, std::size_t Size, bool& Close);

  // Request: the request answered (its id is echoed), or null for an unasked list.
  void SendSourceList(const foundation::TXMLElement* Request = nullptr);
  void SendTypes(const foundation::TXMLElement* Request = nullptr);
  void HandleGetText(foundation::TXMLUnicode& Packet);
  void HandleUpdate(foundation::TXMLUnicode& Packet);
  void HandleGetList(foundation::TXMLUnicode& Packet);
  void HandleBrowse(foundation::TXMLUnicode& Packet);
  void HandleTables(foundation::TXMLUnicode& Packet);
  void HandleDelete(foundation::TXMLUnicode& Packet);
  void HandleGetConfig(foundation::TXMLUnicode& Packet);
  void HandleSetConfig(foundation::TXMLUnicode& Packet);
  void HandleAdd(foundation::TXMLUnicode& Packet);
  bool AdminAllowed(const foundation::TXMLUnicode& Packet);

  TQuillServer* FServer;
  std::uint32_t FRXSize = 0;
  bool FRXHeaderRead = false;  // FRXSize is the announced length of the message being received
  foundation::TXMLUnicode FRXPacket;
  std::string FRXStream;  // received bytes not yet used
  std::string FAddress;
  // The reply being written (reader thread only); its storage serves reply after reply.
  TReplyWriter FReply;
  std::unique_ptr<TSendThread> FSendThread;
};

}  // namespace quillan::server
