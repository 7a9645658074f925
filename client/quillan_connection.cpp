/*
 * Runs one client connection on two threads. The thread started by ConnectTo resolves, connects,
 * writes the login itself and then loops over received packets, handing them parsed to the owner;
 * the writer thread empties a queue that SendPacket fills. Either thread can report a failure
 * through SetLastResult and SetState. To stop, call Terminate, then Close, then WaitFor: the flag
 * must be set before the socket closes. The connection's FLock is taken before the writer's, not
 * the other way round.
 */
#include "client/quillan_connection.h"

#include "foundation/client_protocol.h"
#include "foundation/named_thread_start.h"

namespace quillan::client {

using foundation::TXMLUnicode;

// ---------------------------------------------------------------------------------------
// TQuillanWriter

TQuillanWriter::TQuillanWriter(TQuillanConnection& Connection) : FConnection(Connection) {}

TQuillanWriter::~TQuillanWriter() {
  Stop();
  ClearQueue();
}

void TQuillanWriter::Start() {
  FThread = foundation::StartNamedThread("QuillanWriter", [this] { Execute(); });
}

void TQuillanWriter::Stop() {
  {
    // Setting the flag under the lock keeps it from falling between the writer's check and its
    // sleep, where the wake-up would be lost. A second Stop finds nothing to join, so the
    // destructor may repeat it.
    std::lock_guard lock(FLock);
    FTerminated = true;
  }
  FEvent.notify_all();
  if (FThread.joinable()) FThread.join();
}

void TQuillanWriter::QueuePacket(TPacket Packet) {
  {
    std::lock_guard lock(FLock);
    // After Stop the packet is freed here unsent, though SendPacket still returns its id.
    if (FTerminated) return;
    FPacketList.push_back(std::move(Packet));
  }
  FEvent.notify_one();
}

void TQuillanWriter::ClearQueue() {
  // Declared before the lock, so the packets are destroyed after it is released.
  std::deque<TPacket> dropped;
  std::lock_guard lock(FLock);
  dropped.swap(FPacketList);
}

void TQuillanWriter::Execute() {
  std::unique_lock lock(FLock);
  for (;;) {
    FEvent.wait(lock, [this] { return FTerminated || !FPacketList.empty(); });
    // Termination wins over a filled queue: what is left stays unsent.
    if (FTerminated) return;
    TPacket packet = std::move(FPacketList.front());
    FPacketList.pop_front();
    // New packets may be queued while this one is written.
    lock.unlock();
    // FLock must be free here: a failed write takes the connection's lock in SetState, while
    // SendPacket holds that lock when it asks for this one.
    FConnection.WritePacket(*packet);
    packet.reset();
    lock.lock();
  }
}

// ---------------------------------------------------------------------------------------
// TQuillanConnection

TQuillanConnection::TQuillanConnection(IQuillanServer& Client, std::string ConnectionName)
    : FClient(Client), FConnectionName(std::move(ConnectionName)), FWriter(*this) {
  FSocket.SetLowLatency(true);
  FWriter.Start();
}

TQuillanConnection::~TQuillanConnection() {
  Terminate();
  Close();
  WaitFor();
  FWriter.Stop();
}

bool TQuillanConnection::ConnectTo(std::string_view Address, std::uint16_t Port) {
  // A finished thread stays joinable until WaitFor joins it, so a second start is refused before
  // that.
  if (FThread.joinable()) return false;
  FAddressStr = Address;
  FPort = Port;
  FAddress = 0;
  FState.store(CS_DISCONNECTED);
  try {
    FThread = foundation::StartNamedThread("QuillanConnection", [this] { Execute(); });
  } catch (...) {
    return false;
  }
  return true;
}

TPacket TQuillanConnection::CreatePacket(std::string_view Type) {
  auto packet = std::make_unique<TXMLUnicode>();
  packet->CreateElement("packet", "");
  packet->AddAttrib("type", Type);
  return packet;
}

std::uint32_t TQuillanConnection::Stamp(TXMLUnicode& Packet) {
  std::lock_guard lock(FLock);
  // The counter starts at 0, so the login gets id 1 and the next packet 2. The steps below go back
  // to the root, so the id lands there even when the packet has children.
  const std::uint32_t id = ++FPacketID;
  Packet.CloseElement();
  Packet.SetCurrentElement(Packet.Root());
  Packet.AddAttrib("id", std::string_view(std::to_string(id)));
  return id;
}

std::uint32_t TQuillanConnection::SendPacket(TPacket Packet) {
  // Stamped and queued under one lock, so ids go out in ascending order.
  std::lock_guard lock(FLock);
  const std::uint32_t id = Stamp(*Packet);
  FWriter.QueuePacket(std::move(Packet));
  return id;
}

bool TQuillanConnection::WritePacket(TXMLUnicode& Packet) {
  try {
    Packet.SetWriteDocType(false);
    std::string text;
    if (Packet.SaveToString(text, true)) {
      // Header and text leave in one buffer. An exception or a failed save ends like a failed
      // send: the connection closes.
      std::string bytes = foundation::FormatPacketHeader(static_cast<std::uint32_t>(text.size()));
      bytes += text;
      if (FSocket.WriteAll(bytes.data(), static_cast<int>(bytes.size()))) return true;
    }
  } catch (...) {
  }
  // The text first: a host woken by the state change reads it.
  SetLastResultText("Error sending packet...");
  FSocket.Close();
  FClient.SetLastResult(ceEnded, *this);
  SetState(CS_DISCONNECTED);
  return false;
}

void TQuillanConnection::SetState(TServerClientState Value) {
  // The owner hears of the change under the lock Detach takes, so none lands after it.
  std::lock_guard lock(FLock);
  // A repeated state neither notifies nor touches the event, which lets EndSteps run after a
  // failure has already been reported.
  if (FState.load() == Value) return;
  FState.store(Value);
  if (!FDetached) FClient.SetState(Value);
  if (Value == CS_CONNECTED)
    FEvent.Set();
  else
    FEvent.Reset();
}

bool TQuillanConnection::WaitForConnect() { return FEvent.WaitFor(std::chrono::milliseconds(5000)); }

std::string TQuillanConnection::LastResult() const {
  std::lock_guard lock(FResultLock);
  return FLastResult;
}

void TQuillanConnection::SetLastResultText(std::string Text) {
  std::lock_guard lock(FResultLock);
  FLastResult = std::move(Text);
}

void TQuillanConnection::Detach() {
  std::lock_guard lock(FLock);
  FDetached = true;
}

void TQuillanConnection::Terminate() { FTerminated.store(true); }

void TQuillanConnection::Close() {
  // Under the lock the connection thread creates its socket under: a Close never falls
  // between that and the connect, where it would be lost.
  std::lock_guard lock(FLock);
  FSocket.Close();
}

void TQuillanConnection::WaitFor() {
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

void TQuillanConnection::EndSteps() {
  FSocket.Close();
  FClient.SetLastResult(ceEnded, *this);
  SetState(CS_DISCONNECTED);
  FClient.Disconnected();
}

void TQuillanConnection::Execute() {
  SetLastResultText({});
  SetState(CS_RESOLVING);
  std::uint32_t address = 0;
  if (foundation::ResolveHostAddr(FAddressStr, address) != 0) {
    SetLastResultText("Unable to resolve host: " + FAddressStr);
    FClient.SetLastResult(ceNotResolved, *this);
    SetState(CS_DISCONNECTED);
    EndSteps();
    return;
  }
  FAddress = address;
  SetState(CS_CONNECTING);
  bool created;
  {
    std::lock_guard lock(FLock);
    // Terminate sets the flag before Close takes this lock, so either the flag is seen here or
    // Close finds the socket already created.
    created = !FTerminated.load() && FSocket.CreateSocket();
  }
  if (!created || !FSocket.ConnectTo(FAddress, FPort)) {
    SetLastResultText("Unable to connect to host: " + FAddressStr + " (" + foundation::IPAddrToStr(FAddress) + ")");
    FClient.SetLastResult(ceConnectFailed, *this);
    SetState(CS_DISCONNECTED);
    EndSteps();
    return;
  }
  {
    TPacket login = CreatePacket(FConnectionName);
    // The login bypasses the queue, so its failure is known here. CS_CONNECTED follows once it is
    // written, without waiting for an answer.
    Stamp(*login);
    if (!WritePacket(*login)) {
      EndSteps();
      return;
    }
  }
  // Hands over the empty text set at the start, so an old error is gone before the owner sees
  // CS_CONNECTED.
  FClient.SetLastResult(ceLoggedIn, *this);
  SetState(CS_CONNECTED);
  ReceiveLoop();
  EndSteps();
}

void TQuillanConnection::ReceiveLoop() {
  while (!FTerminated.load() && !FSocket.Error() && FSocket.Connected()) {
    try {
      std::string_view packet;
      switch (FRXStream.Next(packet)) {
        case TPacketFramer::TResult::rPacket:
          FRXPacket.Clear();
          FRXPacket.LoadFromBuffer(packet.data(), packet.size());
          // An exception from the owner costs only this packet; the connection goes on.
          try {
            FClient.PacketReceived(FRXPacket);
          } catch (...) {
          }
          FRXPacket.Clear();
          // Looks for another packet first: one read may have brought several, and waiting now
          // would leave them unhandled until more data came.
          continue;
        case TPacketFramer::TResult::rBadHeader:
          FSocket.Close();
          return;
        case TPacketFramer::TResult::rTooLarge:
          SetLastResultText("The server announced a packet of " + std::to_string(FRXStream.AnnouncedSize()) +
                            " bytes, more than the limit of " + std::to_string(foundation::kMaxPacketSize) +
                            "; connection closed");
          FSocket.Close();
          return;
        case TPacketFramer::TResult::rNeedMore:
          break;
      }
      if (FSocket.WaitForData(-1, -1) != 1) return;
      char* at = FRXStream.Reserve();
      const int got = FSocket.Read(at, static_cast<int>(TPacketFramer::kReadChunk));
      // After 0 or an error nothing is committed, and the loop condition decides whether to go on.
      if (got > 0) FRXStream.Commit(static_cast<std::size_t>(got));
    } catch (...) {
    }
  }
}

}  // namespace quillan::client
