/*
 * Serves one client connection that exchanges XML documents, each behind a fixed-size length
 * header. Received bytes are cut into documents, parsed into one reused packet object and handled
 * in order of arrival. Outgoing packets pass through a queue with a writer thread of its own;
 * framed bytes that find nothing ahead of them are written at once by the calling thread. One lock
 * guards the queue and the flags that say who is writing, which keeps packets whole and in order.
 * The writer starts once the connection is accepted and cannot be started again after a stop.
 */
#include "server/core/quill_client.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "foundation/named_thread_start.h"
#include "foundation/wn_socket.h"
#include "server/core/quill_server.h"

namespace quillan::server {

using foundation::TXMLUnicode;

namespace {
constexpr std::size_t kHeaderSize = foundation::kPacketHeaderSize;
// How long a connection whose peer has finished sending stays open for the replies queued.
constexpr std::chrono::milliseconds kPeerFinishedFlushTimeout{5000};
}  // namespace

// ---------------------------------------------------------------------------------------
// TSendThread

TSendThread::TSendThread(TQuillClient& QuillClient) : FQuillClient(QuillClient) {}

void TSendThread::Start() {
  std::lock_guard lock(FLock);
  if (FThread.joinable() || FTerminated) return;
  FThread = foundation::StartNamedThread("QuillSend", [this] { Execute(); });
}

TSendThread::~TSendThread() {
  Stop();
  Clear();
}

void TSendThread::Stop() {
  {
    // The flag is set under the lock so that a thread between testing its condition and going to
    // sleep cannot miss the notification. Both the writer and callers waiting in Flush must wake.
    std::lock_guard lock(FLock);
    FTerminated = true;
  }
  FEvent.notify_all();
  FFlushed.notify_all();
  // A thread cannot join itself, so a stop that arrives on the writer thread only sets the flag.
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

// An empty queue is not enough: the writer swaps out a whole batch, and a direct write never
// enters the queue, so FWriting and FDirect count too. Waiting ends early on a stop or a failed
// write. FFlushers lets the writers skip the notification when nobody waits.
bool TSendThread::Flush(std::chrono::milliseconds Timeout) {
  std::unique_lock lock(FLock);
  const auto written = [&] { return FPackets.empty() && !FWriting && !FDirect && !FWriteFailed; };
  ++FFlushers;
  FFlushed.wait_for(lock, Timeout, [&] { return FTerminated || FWriteFailed || written(); });
  --FFlushers;
  return written();
}

void TSendThread::Clear() {
  std::deque<TItem> dropped;
  std::lock_guard lock(FLock);
  dropped.swap(FPackets);
}

int TSendThread::Count() const {
  std::lock_guard lock(FLock);
  return static_cast<int>(FPackets.size());
}

std::int64_t TSendThread::DiscardedPackets() const {
  std::lock_guard lock(FLock);
  return FDiscardedPackets;
}

void TSendThread::Add(std::unique_ptr<TXMLUnicode> Packet) {
  if (Packet) Enqueue(TItem{std::move(Packet), nullptr});
}

void TSendThread::AddFramed(std::shared_ptr<const std::string> Bytes) {
  if (Bytes) Enqueue(TItem{nullptr, std::move(Bytes)});
}

// Bytes are copied only when they must queue, and need to live only for this call. If the other
// writer finishes between the two locks, Enqueue may still claim the direct write.
void TSendThread::AddFramedCopy(std::string_view Bytes) {
  if (Bytes.empty()) return;
  bool direct;
  {
    std::lock_guard lock(FLock);
    if (FTerminated) return;
    direct = ClaimDirect();
  }
  if (direct)
    WriteDirect(Bytes, nullptr);
  else
    Enqueue(TItem{nullptr, std::make_shared<const std::string>(Bytes)});
}

// Call with FLock held. A successful claim must be followed by WriteDirect, which gives it back;
// until then the writer thread sleeps and other callers queue, so nothing can slip into the middle
// of a packet.
bool TSendThread::ClaimDirect() {
  if (!FPackets.empty() || FWriting || FDirect) return false;
  FDirect = true;
  return true;
}

void TSendThread::Enqueue(TItem Item) {
  std::string line;
  bool wake = false;
  bool direct = false;
  {
    std::lock_guard lock(FLock);
    if (FTerminated) return;
    // Only framed bytes qualify for a direct write. A document is left for the writer thread,
    // which also bears the cost of turning it into text.
    if (Item.Bytes && ClaimDirect()) {
      // Nothing ahead of it: the caller writes it (below, outside the lock).
      direct = true;
    } else if (static_cast<int>(FPackets.size()) <= kMaxQueued) {
      // A send thread that is busy writing (or waits for a caller's write) finds the packet
      // without a wake-up.
      wake = FWaiting && !FDirect;
      FPackets.push_back(std::move(Item));
      const size_t count = FPackets.size();
      if (count > 24 && count % 25 == 0)
        line = "Warning: Quillan client send queue exceeds: " + std::to_string(count) + "packets. (" +
               FQuillClient.Address() + ")";
    } else {
      ++FDiscardedPackets;
      if (FDiscardedPackets % 25 == 0)
        line = "Error: Quillan Client discarding packets for " + FQuillClient.Address() +
               ".  Total discarded packets: " + std::to_string(FDiscardedPackets);
    }
  }
  if (direct) WriteDirect(*Item.Bytes, &Item.Bytes);
  if (wake) FEvent.notify_one();
  // Item (when refused) is freed here, outside the lock.
  if (!line.empty()) FQuillClient.Log(line, true);
}

void TSendThread::WriteDirect(std::string_view Bytes, const std::shared_ptr<const std::string>* Shared) {
  // Takes only what the socket accepts now, so a slow peer does not hold up the caller.
  const int sent = FQuillClient.WriteBytesNoWait(Bytes.data(), Bytes.size());
  bool wake;
  {
    std::lock_guard lock(FLock);
    FDirect = false;
    if (sent < 0) {
      FWriteFailed = true;
    } else if (static_cast<std::size_t>(sent) < Bytes.size()) {
      // The socket is full: the rest goes first, ahead of what queued meanwhile.
      const std::string_view rest = Bytes.substr(static_cast<std::size_t>(sent));
      // Of 1000 bytes with 600 sent, the last 400 are copied to the front; with 0 sent a shared
      // string is queued again without copying. The queue limit is not applied, since dropping the
      // rest would leave the peer with half a packet.
      FPackets.push_front(
          TItem{nullptr, sent == 0 && Shared != nullptr ? *Shared : std::make_shared<const std::string>(rest)});
    }
    // Enqueue does not wake the writer during a direct write, so packets that queued meanwhile
    // depend on this wake-up.
    wake = FWaiting && !FPackets.empty();
    if (FFlushers > 0 && (FPackets.empty() || FWriteFailed)) FFlushed.notify_all();
  }
  if (wake) FEvent.notify_one();
}

void TSendThread::Execute() {
  std::string bytes;
  bool wrote = true;  // the previous batch went out
  for (;;) {
    std::deque<TItem> batch;
    {
      std::unique_lock lock(FLock);
      // The result of the last write is recorded in the same locked step that ends FWriting, so
      // Flush cannot see a failed batch as written.
      FWriting = false;
      if (!wrote) FWriteFailed = true;
      if (FFlushers > 0 && (FPackets.empty() || FWriteFailed)) FFlushed.notify_all();
      if (!FTerminated && (FPackets.empty() || FDirect)) {
        FWaiting = true;
        FEvent.wait(lock, [&] { return FTerminated || (!FPackets.empty() && !FDirect); });
        FWaiting = false;
      }
      if (FTerminated) return;
      // Taking the batch and setting FWriting under one lock leaves no moment in which the
      // connection looks idle to ClaimDirect or Flush.
      batch.swap(FPackets);
      FWriting = true;
    }
    // A lone framed packet is written as it is.
    if (batch.size() == 1 && batch.front().Bytes) {
      wrote = FQuillClient.WriteBytes(*batch.front().Bytes);
      continue;
    }
    // Everything queued so far leaves in one write, in order.
    bytes.clear();
    for (TItem& item : batch) {
      // A document that fails to save is dropped alone; the rest of the batch still goes out.
      try {
        if (item.Bytes) {
          bytes += *item.Bytes;
        } else if (item.Packet) {
          TQuillClient::FramePacket(*item.Packet, bytes);
        }
      } catch (...) {
      }
    }
    batch.clear();
    // A batch that yielded no bytes counts as written, so it does not mark the connection as
    // failed.
    wrote = bytes.empty() || FQuillClient.WriteBytes(bytes);
  }
}

// ---------------------------------------------------------------------------------------
// TQuillClient

TQuillClient::TQuillClient(TQuillServer* Server) : FServer(Server) {
  FSendThread = std::make_unique<TSendThread>(*this);
}

TQuillClient::~TQuillClient() {
  Shutdown();
  if (FServer != nullptr) FServer->UnregisterClient(this);
  // Ends and joins the writer while this object is still whole, because the writer holds a
  // reference to it.
  FSendThread.reset();
}

std::string TQuillClient::Address() const { return FAddress; }

void TQuillClient::Log(const std::string& Msg, bool Flush) {
  if (FServer != nullptr) FServer->LogLine(Msg, Flush);
}

void TQuillClient::QueuePacket(std::unique_ptr<TXMLUnicode> Packet) { FSendThread->Add(std::move(Packet)); }

void TQuillClient::QueueFramed(std::shared_ptr<const std::string> Bytes) { FSendThread->AddFramed(std::move(Bytes)); }

void TQuillClient::QueueReply() { FSendThread->AddFramedCopy(FReply.Finish()); }

// Expects the cursor on the root, as NewPacket leaves it. The header carries the byte length of
// the text, so the text is made first; when saving fails Out is unchanged.
bool TQuillClient::FramePacket(TXMLUnicode& Packet, std::string& Out) {
  Packet.CloseElement();
  Packet.SetWriteDocType(false);
  std::string text;
  if (!Packet.SaveToString(text, true)) return false;
  Out += foundation::FormatPacketHeader(static_cast<std::uint32_t>(text.size()));
  Out += text;
  return true;
}

bool TQuillClient::WriteBytes(const std::string& Bytes) {
  foundation::TwnSocket* socket = Socket();
  if (socket == nullptr || !socket->Connected()) return false;
  return socket->WriteAll(Bytes.data(), static_cast<int>(Bytes.size()));
}

int TQuillClient::WriteBytesNoWait(const char* Bytes, std::size_t Size) {
  foundation::TwnSocket* socket = Socket();
  // Negative means failure to WriteDirect; 0 would mean a full socket and queue the bytes again.
  if (socket == nullptr || !socket->Connected()) return -1;
  return socket->WriteNoWait(Bytes, static_cast<int>(Size));
}

std::unique_ptr<TXMLUnicode> TQuillClient::NewPacket(std::string_view Type) {
  auto packet = std::make_unique<TXMLUnicode>();
  packet->CreateElement("packet", "");
  packet->AddAttrib("type", Type);
  return packet;
}

void TQuillClient::DoReaderStart() {
  Log("Quillan client connected: " + FAddress, true);
}

void TQuillClient::DoAccepted() {
  if (Socket() != nullptr) {
    FAddress = foundation::IPAddrToStr(Socket()->RemoteAddress());
    // A peer that shuts down its sending side still gets the replies to what it sent.
    Socket()->SetKeepOpenAfterPeerFinished(true);
  }
  if (FServer != nullptr) SetTimeoutValue(FServer->Prefs().ClientTimeout);
  // The writer calls back into this client: it starts once the client is whole.
  FSendThread->Start();
}

void TQuillClient::DoDisconnected() {
  Log("Quillan client disconnected " + FAddress, true);
  // Nothing is written after the peer is gone.
  FSendThread->Stop();
}

void TQuillClient::DoPeerFinished() {
  // The replies to what the peer sent before it finished are still owed to it.
  if (!FSendThread->Flush(kPeerFinishedFlushTimeout))
    Log("Quillan client finished sending; replies still queued are dropped: " + FAddress, true);
}

void TQuillClient::DoIdleTimeout() {
  Log("Quillan client timed out: " + FAddress, true);
  TSocketClient::DoIdleTimeout();
}

void TQuillClient::DoReceived(const char* Data, int Size) {
  const bool awaitingHeader = !FRXHeaderRead;
  try {
    // Whole messages are read where they arrived; only the start of one still coming is kept.
    const bool kept = !FRXStream.empty();
    if (kept) FRXStream.append(Data, static_cast<std::size_t>(Size));
    const char* data = kept ? FRXStream.data() : Data;
    const std::size_t size = kept ? FRXStream.size() : static_cast<std::size_t>(Size);
    bool close = false;
    // The count includes a header whose document is still incomplete; FRXSize and FRXHeaderRead
    // remember it for the next call. If 60 of 100 bytes are used, the last 40 are kept.
    const std::size_t used = ProcessBytes(data, size, close);
    if (close) {
      Close();
      return;
    }
    if (kept)
      FRXStream.erase(0, used);
    else
      FRXStream.assign(Data + used, size - used);
  } catch (const std::exception& e) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    const std::string className = status == 0 && name != nullptr ? name : typeid(e).name();
    std::free(name);
    Log(std::string("Exception on rx ") + (awaitingHeader ? "(RXSize = 0)" : "(RXSize > 0)") + " data from " +
            FAddress + ": " + className + ": " + e.what(),
        true);
    Log("RXSize: " + std::to_string(FRXSize), true);
    Log("FRXStream Size:" + std::to_string(FRXStream.size()), true);
    Log("FRXStreamPos: 0", true);
    // The place in the stream is lost after an exception, so the next bytes received are read as a
    // new header.
    FRXStream.clear();
    FRXSize = 0;
    FRXHeaderRead = false;
  }
}

std::size_t TQuillClient::ProcessBytes(const char* Data, std::size_t Size, bool& Close) {
  std::size_t pos = 0;
  for (;;) {
    const size_t available = Size - pos;
    if (!FRXHeaderRead) {
      if (available < kHeaderSize) break;
      std::uint32_t size = 0;
      if (!foundation::ParsePacketHeader(Data + pos, size)) {
        Log("Quillan client sent a header that is not hexadecimal, closing: " + FAddress, true);
        Close = true;
        return pos;
      }
      if (size > kMaxPacketSize) {
        Log("Quillan client announced " + std::to_string(size) + " bytes, more than " +
                std::to_string(kMaxPacketSize) + ", closing: " + FAddress,
            true);
        Close = true;
        return pos;
      }
      pos += kHeaderSize;
      FRXSize = size;
      // A length of 0 has no document: nothing is handled and the next header follows directly.
      FRXHeaderRead = size > 0;
      continue;
    }
    if (available < FRXSize) break;
    FRXPacket.Clear();
    FRXPacket.LoadFromBuffer(Data + pos, FRXSize);
    pos += FRXSize;
    // Reset before handling, so an exception from HandlePacket costs only that packet and the loop
    // goes on with the next header. One from LoadFromBuffer above reaches DoReceived instead,
    // which discards what was kept.
    FRXSize = 0;
    FRXHeaderRead = false;
    try {
      HandlePacket(FRXPacket);
    } catch (...) {
    }
    FRXPacket.Clear();
  }
  return pos;
}

}  // namespace quillan::server
