#pragma once

// The client's connection to the server: a thread that resolves, connects, logs in and
// reads packets, and a writer thread that sends the queued ones in order.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "client/packet_framer.h"
#include "client/quillan_interfaces.h"
#include "foundation/wn_socket.h"
#include "foundation/xml_document.h"
#include "platform/event.h"

namespace quillan::client {

using TPacket = std::unique_ptr<foundation::TXMLUnicode>;

class TQuillanWriter {
 public:
  explicit TQuillanWriter(TQuillanConnection& Connection);
  // Stops the thread; packets still queued are dropped.
  ~TQuillanWriter();
  TQuillanWriter(const TQuillanWriter&) = delete;
  TQuillanWriter& operator=(const TQuillanWriter&) = delete;

  void Start();
  void QueuePacket(TPacket Packet);
  void ClearQueue();
  void Stop();

 private:
  void Execute();

  TQuillanConnection& FConnection;
  std::mutex FLock;
  std::condition_variable FEvent;
  std::deque<TPacket> FPacketList;
  bool FTerminated = false;
  std::thread FThread;
};

class TQuillanConnection {
 public:
  TQuillanConnection(IQuillanServer& Client, std::string ConnectionName);
  // Ends both threads (Terminate and Close first when the caller has not).
  ~TQuillanConnection();
  TQuillanConnection(const TQuillanConnection&) = delete;
  TQuillanConnection& operator=(const TQuillanConnection&) = delete;

  // Stores the target and starts the connection thread; true when it started.
  bool ConnectTo(std::string_view Address, std::uint16_t Port);

  // A new packet document: root "packet" with its type, left open for attributes.
  static TPacket CreatePacket(std::string_view Type);
  // Stamps the packet with the connection's next id (the last attribute of the root) and
  // queues it for the writer; the id.
  std::uint32_t SendPacket(TPacket Packet);

  void SetState(TServerClientState Value);
  TServerClientState State() const { return FState.load(); }
  void Lock() { FLock.lock(); }
  void UnLock() { FLock.unlock(); }
  // Waits up to 5000 ms for the state CS_CONNECTED.
  bool WaitForConnect();
  bool GetConnected() const { return FSocket.Connected(); }
  std::string LastResult() const;

  // Stop: the thread leaves at its next look, and Close wakes it from any socket wait.
  void Terminate();
  void Close();
  void WaitFor();
  // The owner hears no further state changes from this connection: a change under way is
  // reported before this returns, none after.
  void Detach();

  // On the writer thread and, for the login, the connection thread: false when the
  // packet could not be sent (the connection is then closed).
  bool WritePacket(foundation::TXMLUnicode& Packet);

 private:
  void Execute();
  void EndSteps();
  void ReceiveLoop();
  void SetLastResultText(std::string Text);
  std::uint32_t Stamp(foundation::TXMLUnicode& Packet);

  IQuillanServer& FClient;
  foundation::TwnSocket FSocket;
  std::string FAddressStr;
  std::uint32_t FAddress = 0;
  std::uint16_t FPort = 0;
  std::atomic<TServerClientState> FState{CS_DISCONNECTED};
  TPacketFramer FRXStream;
  foundation::TXMLUnicode FRXPacket;
  std::uint32_t FPacketID = 0;  // under FLock
  mutable std::mutex FResultLock;
  std::string FLastResult;
  std::recursive_mutex FLock;
  platform::TEvent FEvent{true};
  std::atomic<bool> FTerminated{false};
  bool FDetached = false;  // under FLock
  std::string FConnectionName;
  TQuillanWriter FWriter;
  std::thread FThread;
};

}  // namespace quillan::client
