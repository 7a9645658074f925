/*
 * Builds, sends, receives and dispatches XML packets over a socket client. A packet holds an XML
 * document plus in-memory blocks and borrowed streaming streams; BuildFrame turns it into one
 * length-prefixed frame, and SendPacket writes the streaming bytes behind it. On the way in,
 * DoDataAvailable fills a buffer, ParseFrames cuts frames from it, and each packet goes to a
 * blocked waiter or to OnPacket, directly or through a processing thread. The reader halts at a
 * streaming packet until its consumer is finished, since the stream bytes share the socket with
 * the next frame.
 */
#include "server/core/monitor_packets.h"

#include "server/core/log_helpers.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

namespace quillan::server::xmlclient {
namespace {

// Function-local statics are built on first use, so logging also works from the initializers of
// other static objects.
std::mutex& LogLock() {
  static std::mutex lock;
  return lock;
}
TMonitorLogProc& LogProc() {
  static TMonitorLogProc proc;
  return proc;
}

// Integers travel least significant byte first whatever the host's byte order: 258 becomes 02 01
// 00 00, and -1 becomes four FF bytes.
void PutInt32(std::string& Out, std::int32_t Value) {
  const auto v = static_cast<std::uint32_t>(Value);
  for (int i = 0; i < 4; ++i) Out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutInt64(std::string& Out, std::int64_t Value) {
  const auto v = static_cast<std::uint64_t>(Value);
  for (int i = 0; i < 8; ++i) Out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Needs four readable bytes at P. The cast to unsigned char matters where char is signed: a byte
// of 0x80 would otherwise widen to 0xFFFFFF80 and overwrite the higher bytes.
std::int32_t GetInt32(const char* P) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(P[i])) << (8 * i);
  return static_cast<std::int32_t>(v);
}
std::int64_t GetInt64(const char* P) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= std::uint64_t(static_cast<unsigned char>(P[i])) << (8 * i);
  return static_cast<std::int64_t>(v);
}
std::uint32_t Word(const unsigned char* P) {
  return std::uint32_t(P[0]) | std::uint32_t(P[1]) << 8 | std::uint32_t(P[2]) << 16 | std::uint32_t(P[3]) << 24;
}

// The bytes of a block from its position to its end; the position is left where it was.
std::string RemainingBytes(std::stringstream& Stream) {
  const std::string& all = Stream.str();
  // tellg reports -1 on a stream in a failed state, so the flags are cleared first; a block that
  // was read to its end then yields its true position.
  Stream.clear();
  const auto pos = Stream.tellg();
  const std::size_t from = pos < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(pos), all.size());
  return all.substr(from);
}

// Most streaming blocks a received packet may announce.
constexpr std::int32_t kMaxStreamingBlocks = 1024;

}  // namespace

void SetMonitorLog(TMonitorLogProc Proc) {
  std::lock_guard lock(LogLock());
  LogProc() = std::move(Proc);
}

// The handler runs with the log lock held, so calls to it are serialized, and it must not call
// MonitorLog or SetMonitorLog itself because the mutex is not recursive. Exceptions from the
// handler are swallowed, so logging through it cannot break the caller. LogMsg is used only while
// no handler is set.
void MonitorLog(std::string_view Msg) {
  std::lock_guard lock(LogLock());
  if (LogProc()) {
    try {
      LogProc()(Msg);
    } catch (...) {
    }
    return;
  }
  LogMsg(std::string(Msg));
}

// ---- TXMLPacket --------------------------------------------------------------------------

TXMLPacket::TXMLPacket() : FData(std::make_unique<TXMLUnicode>()) { FData->SetWriteDocType(false); }

// Destroying a packet sets its sync event. That is how a reader held up by a streaming packet
// learns that the consumer has finished with it.
TXMLPacket::~TXMLPacket() { Release(); }

// Takes ownership of the stream; a null one is ignored. A negative Position keeps the read
// position as it is. The position matters because BuildFrame sends only what lies between it and
// the end.
void TXMLPacket::AddStream(std::unique_ptr<std::stringstream> Stream, std::int64_t Position) {
  if (!Stream) return;
  if (Position >= 0) {
    Stream->clear();
    Stream->seekg(Position);
  }
  FStreams.push_back(std::move(Stream));
}

// The returned pointer is borrowed: the packet owns the stream, and the pointer dies with it.
std::stringstream* TXMLPacket::AddBufferRLE(const void* Buffer, std::uint32_t Size) {
  auto stream = std::make_unique<std::stringstream>(RLEEncode(Buffer, Size));
  auto* raw = stream.get();
  AddStream(std::move(stream), 0);
  return raw;
}

// Hands ownership back to the caller, or null for an index out of range. Later blocks move down by
// one, so a loop that removes several should not also advance its index.
std::unique_ptr<std::stringstream> TXMLPacket::RemoveStream(int Index) {
  if (Index < 0 || Index >= StreamCount()) return nullptr;
  auto stream = std::move(FStreams[static_cast<size_t>(Index)]);
  FStreams.erase(FStreams.begin() + Index);
  return stream;
}

void TXMLPacket::RemoveStreams() { FStreams.clear(); }

// The stream is borrowed, not owned, and must stay alive until the packet has been sent. Its bytes
// are not put in the frame, which carries only their count; SendPacket reads them in chunks
// afterwards.
void TXMLPacket::AddStreamingStream(std::istream* Stream) {
  if (!Stream) return;
  FStreamingStreams.push_back(Stream);
  FHasStreamingStream = true;
}

// Makes a random version 4 GUID, keeps it in the packet and writes it as the msgid attribute. One
// generator per thread avoids a lock.
TGUID TXMLPacket::AddMessageID() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  TGUID id;
  const std::uint64_t a = random(), b = random();
  id.D1 = static_cast<std::uint32_t>(a);
  id.D2 = static_cast<std::uint16_t>(a >> 32);
  // The top four bits hold the version: random low bits of 0xABC give 0x4ABC. Below, the top two
  // bits of D4[0] are forced to binary 10 for the variant, so 0xFF becomes 0xBF.
  id.D3 = static_cast<std::uint16_t>(((a >> 48) & 0x0FFF) | 0x4000);
  for (int i = 0; i < 8; ++i) id.D4[i] = static_cast<std::uint8_t>(b >> (8 * i));
  id.D4[0] = static_cast<std::uint8_t>((id.D4[0] & 0x3F) | 0x80);
  FMessageID = id;
  FData->AddAttrib("msgid", foundation::GUIDToString(id));
  return id;
}

// Echoes the id of the request being answered, so its sender can pair the two. A null GUID,
// meaning a request without an id, adds no attribute.
void TXMLPacket::AddMessageResponse(const TGUID& MsgID) {
  if (!(MsgID == foundation::kNullGUID)) FData->AddAttrib("msgid", foundation::GUIDToString(MsgID));
}

void TXMLPacket::Release() {
  if (FSyncEvent) FSyncEvent->Set();
}

// In-memory blocks are copied in full and start again at position 0, while streaming streams are
// shared as borrowed pointers. The sync event is left out on purpose of ownership: destroying the
// copy must not release a reader that waits on the source.
void TXMLPacket::Assign(const TXMLPacket& Packet) {
  FPacketType = Packet.FPacketType;
  FPacketSubType = Packet.FPacketSubType;
  FHasStreamingStream = Packet.FHasStreamingStream;
  FStreamingStreamCount = Packet.FStreamingStreamCount;
  FMessageID = Packet.FMessageID;
  FData->Assign(Packet.FData.get());
  FStreamingStreams = Packet.FStreamingStreams;
  FStreams.clear();
  for (const auto& s : Packet.FStreams) FStreams.push_back(std::make_unique<std::stringstream>(s->str()));
}

// The caller owns the result until it passes it to a send call. The packet element is left open so
// that more content can be added; BuildFrame closes it.
TXMLPacket* MakePacket(std::string_view PacketType, std::string_view PacketSubType) {
  auto* packet = new TXMLPacket();
  packet->SetPacketType(PacketType);
  packet->SetPacketSubType(PacketSubType);
  auto& doc = packet->Data();
  doc.CreateElement("packet");
  doc.AddAttrib("type", PacketType);
  if (!PacketSubType.empty()) doc.AddAttrib("subtype", PacketSubType);
  return packet;
}

// ---- run-length coding -------------------------------------------------------------------

std::string RLEEncode(const void* Buffer, std::uint32_t Size) {
  const auto* bytes = static_cast<const unsigned char*>(Buffer);
  const std::size_t count = Size / 4;
  std::string out;
  out.reserve(Size + Size / 128 + 1);
  auto putWord = [&](std::size_t i) { out.append(reinterpret_cast<const char*>(bytes + 4 * i), 4); };
  std::size_t i = 0;
  while (i < count) {
    const std::uint32_t w = Word(bytes + 4 * i);
    std::size_t r = 1;
    while (r < 128 && i + r < count && Word(bytes + 4 * (i + r)) == w) ++r;
    if (r >= 2) {
      out.push_back(static_cast<char>((r - 1) | 0x80));
      putWord(i);
      i += r;
      continue;
    }
    std::size_t l = 1;
    while (l < 128 && i + l < count && Word(bytes + 4 * (i + l)) != w) ++l;
    out.push_back(static_cast<char>(l - 1));
    for (std::size_t k = 0; k < l; ++k) putWord(i + k);
    i += l;
  }
  return out;
}

// Returns false when the input ends inside a run; Words then holds what was decoded up to that
// point. Empty input succeeds with no words.
bool RLEDecode(std::string_view Coded, std::vector<std::uint32_t>& Words) {
  Words.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(Coded.data());
  std::size_t i = 0;
  while (i < Coded.size()) {
    const unsigned control = p[i++];
    const std::size_t n = (control & 0x7F) + 1;
    if (control & 0x80) {
      if (Coded.size() - i < 4) return false;
      Words.insert(Words.end(), n, Word(p + i));
      i += 4;
    } else {
      // Dividing the bytes left by four checks the whole stretch before any word is read, so the
      // loop below cannot run past the input.
      if ((Coded.size() - i) / 4 < n) return false;
      for (std::size_t k = 0; k < n; ++k, i += 4) Words.push_back(Word(p + i));
    }
  }
  return true;
}

// ---- framing -----------------------------------------------------------------------------

std::string BuildFrame(TXMLPacket& Packet) {
  auto& doc = Packet.Data();
  doc.CloseElement();
  const auto streaming = static_cast<std::int32_t>(Packet.FStreamingStreams.size());
  // The receiver takes the number of streaming sizes from this attribute, so it must be set before
  // the document is saved.
  if (streaming > 0 && doc.Root()) doc.Root()->AddOrUpdateAttribute("sc", std::to_string(streaming));
  std::string body;
  if (Packet.FHasRawData) {
    body = std::move(Packet.FRawData);
    Packet.FRawData.clear();
    Packet.FHasRawData = false;
  } else {
    doc.SaveToString(body, true);
  }
  std::vector<std::string> blocks;
  // The total covers everything after its own four bytes. A 100-byte body with one 10-byte block
  // gives 100 + 8 + 14 = 122, in a frame of 126 bytes. Streaming sizes count here, the streaming
  // bytes themselves do not.
  std::int64_t total = static_cast<std::int64_t>(body.size()) + 8 + 8 * std::int64_t(streaming);
  for (auto& s : Packet.FStreams) {
    blocks.push_back(RemainingBytes(*s));
    total += static_cast<std::int64_t>(blocks.back().size()) + 4;
  }
  std::string frame;
  frame.reserve(static_cast<std::size_t>(total) + 4);
  PutInt32(frame, static_cast<std::int32_t>(total));
  PutInt32(frame, static_cast<std::int32_t>(body.size()));
  // A count of -1 marks a frame that has streaming streams but no in-memory blocks.
  PutInt32(frame, blocks.empty() && streaming > 0 ? -1 : static_cast<std::int32_t>(blocks.size()));
  frame += body;
  for (const auto& b : blocks) {
    PutInt32(frame, static_cast<std::int32_t>(b.size()));
    frame += b;
  }
  for (std::istream* s : Packet.FStreamingStreams) {
    // The size is measured from the current position to the end, and the position is restored
    // because SendPacket starts reading there. A stream that cannot report its position is
    // announced as 0 bytes.
    s->clear();
    const auto pos = s->tellg();
    s->seekg(0, std::ios::end);
    const auto end = s->tellg();
    s->seekg(pos);
    PutInt64(frame, pos < 0 || end < pos ? 0 : static_cast<std::int64_t>(end - pos));
  }
  return frame;
}

// ---- TXMLClient --------------------------------------------------------------------------

TXMLClient::TXMLClient() : FRXPacket(std::make_unique<TXMLPacket>()) {
  FRXPacket->SetFreeAfterSend(false);
  FProcessThread = std::make_unique<TProcessThread>(this);
}

// Order matters: the client is shut down first, then queued packets get up to 15 seconds to be
// processed, and only then are the threads stopped. Both threads call back into this object, so
// they must end before its members go.
TXMLClient::~TXMLClient() {
  Shutdown();
  FProcessThread->WaitIdle(15000);
  FProcessThread->Shutdown();
  std::unique_ptr<TSendThread> sender;
  {
    std::lock_guard lock(FSendThreadLock);
    // Moved out under the lock but shut down outside it, so the sending thread can still take
    // FSendThreadLock while it finishes.
    sender = std::move(FSendThread);
  }
  if (sender) sender->Shutdown();
}

// Over UDP there is no connection to check, so having a socket is enough.
bool TXMLClient::Connected() const {
  return Socket() && (UDP() || Socket()->Connected());
}

bool TXMLClient::ThreadedSend() const {
  std::lock_guard lock(FSendThreadLock);
  return FSendThread != nullptr;
}

void TXMLClient::SetThreadedSend(bool Value) {
  std::lock_guard lock(FSendThreadLock);
  if (Value && !FSendThread) {
    FSendThread = std::make_unique<TSendThread>(this);
    FSendThread->Start();
  }
}

void TXMLClient::Close() {
  {
    // Wakes a caller blocked in SendPacket or WaitForPacket, which then returns with no packet
    // instead of sitting out its timeout.
    std::lock_guard lock(FWaitLock);
    if (FWaitArmed) FWaitDone = true;
  }
  FWaitChanged.notify_all();
  TSocketClient::Close();
}

bool TXMLClient::WriteBytes(std::string_view Bytes) {
  return Bytes.empty() || Socket()->WriteAll(Bytes.data(), static_cast<int>(Bytes.size()));
}

// Writes the frame and then the streaming bytes, and optionally waits for a reply whose type
// equals ReplyType, or for the next packet if that is empty. True means the data was written:
// after a reply timeout the result is still true and *Reply is null, so callers must check both. A
// packet marked FreeAfterSend is deleted on failure too and must not be touched afterwards. TXSize
// receives the frame's total, without its 4-byte prefix or the streaming bytes.
bool TXMLClient::SendPacket(TXMLPacket* Packet, std::unique_ptr<TXMLPacket>* Reply, int SendTimeout,
                            std::string_view ReplyType, std::uint32_t ReplyTimeout, std::int32_t* TXSize) {
  if (!Packet) return false;
  // Must come before the packet is wrapped below, since SendUDPPacket takes ownership itself and
  // the packet would otherwise be deleted twice.
  if (UDP()) return SendUDPPacket(Packet, TXSize);
  std::unique_ptr<TXMLPacket> owned(Packet->FreeAfterSend() ? Packet : nullptr);
  if (!Connected()) return false;
  bool ok = false;
  Lock();
  DisableTimeout();
  if (SendTimeout > 0) StartSendTimeout(static_cast<std::uint32_t>(SendTimeout));
  try {
    if (Reply) {
      Reply->reset();
      // The wait is armed before anything is written, because the reply can arrive on another
      // thread before this one starts waiting.
      std::lock_guard lock(FWaitLock);
      FWaitArmed = true;
      FWaitDone = false;
      FWaitForPacketType = ReplyType;
      FWaitResult.reset();
    }
    const std::string frame = BuildFrame(*Packet);
    if (TXSize) *TXSize = GetInt32(frame.data());
    ok = WriteBytes(frame);
    for (std::istream* s : Packet->FStreamingStreams) {
      if (!ok) break;
      s->clear();
      // Sending starts at the position BuildFrame measured from, so the byte count matches the
      // announced size. The position is put back afterwards, leaving the borrowed stream where its
      // owner had it.
      const auto pos = s->tellg();
      char chunk[65536];
      while (ok && s->read(chunk, sizeof chunk).gcount() > 0) {
        const auto n = static_cast<int>(s->gcount());
        ok = WriteBytes(std::string_view(chunk, static_cast<std::size_t>(n)));
        if (ok && Packet->OnStreamProgress) Packet->OnStreamProgress(*s, n);
      }
      s->clear();
      s->seekg(pos);
    }
    Packet->FStreamingStreams.clear();
    if (ok && Reply) {
      // Asked from the connected event, the reply comes only once the reader hands it over.
      ReleaseReader();
      std::unique_lock lock(FWaitLock);
      FWaitChanged.wait_for(lock, std::chrono::milliseconds(ReplyTimeout), [this] { return FWaitDone; });
      *Reply = std::move(FWaitResult);
    }
  } catch (...) {
    ok = false;
  }
  if (Reply) {
    // Runs after failures and exceptions as well; a wait left armed would swallow a later packet
    // that belongs to OnPacket.
    std::lock_guard lock(FWaitLock);
    FWaitArmed = false;
    FWaitResult.reset();
  }
  StopSendTimeout();
  UnLock();
  EnableTimeout();
  return ok;
}

bool TXMLClient::SendPacket(std::string_view PacketType, std::string_view Command, std::unique_ptr<TXMLPacket>* Reply,
                            int SendTimeout) {
  return SendPacket(MakePacket(PacketType, Command), Reply, SendTimeout);
}

// Takes ownership like SendPacket, but the whole frame goes out as one datagram and no reply can
// be awaited. Exceptions are turned into false.
bool TXMLClient::SendUDPPacket(TXMLPacket* Packet, std::int32_t* TXSize) {
  if (!Packet) return false;
  std::unique_ptr<TXMLPacket> owned(Packet->FreeAfterSend() ? Packet : nullptr);
  try {
    Packet->FStreamingStreams.clear();  // a datagram carries no streaming blocks
    const std::string frame = BuildFrame(*Packet);
    if (TXSize) *TXSize = GetInt32(frame.data());
    return Socket()->WriteTo(UDPAddr(), Port(), frame.data(), static_cast<int>(frame.size()));
  } catch (...) {
    return false;
  }
}

bool TXMLClient::SendPacketAsync(TXMLPacket* Packet) {
  if (!Packet) return false;
  SetThreadedSend(true);
  std::lock_guard lock(FSendThreadLock);
  FSendThread->AddPacket(Packet);
  return true;
}

// Accepts the next packet of whatever type, since the type filter is cleared. Returns false on
// timeout or when Close ends the wait. It shares one wait slot with SendPacket, so only one wait
// can be pending at a time.
bool TXMLClient::WaitForPacket(std::unique_ptr<TXMLPacket>& Packet, std::uint32_t TimeOut) {
  Packet.reset();
  ReleaseReader();  // waited for from the connected event, too
  std::unique_lock lock(FWaitLock);
  FWaitArmed = true;
  FWaitDone = false;
  FWaitForPacketType.clear();
  FWaitResult.reset();
  FWaitChanged.wait_for(lock, std::chrono::milliseconds(TimeOut), [this] { return FWaitDone; });
  Packet = std::move(FWaitResult);
  FWaitArmed = false;
  return Packet != nullptr;
}

std::int64_t TXMLClient::GetStreamingStreamSize(int Index) const {
  std::lock_guard lock(FStreamLock);
  if (Index < 0 || static_cast<std::size_t>(Index) >= FRxStreamSize.size()) return 0;
  return FRxStreamSize[static_cast<std::size_t>(Index)];
}

// Streaming blocks follow one another: block Index can be read once those before it are.
// Bytes already buffered behind the frame come first, then one read from the socket.
int TXMLClient::ReadStream(void* Buffer, int Size, int StreamIndex) {
  // The sizes, the buffer and its cursor are shared between the reader and the consumer of a
  // streaming packet, hence the lock.
  std::lock_guard lock(FStreamLock);
  if (StreamIndex < 0 || static_cast<std::size_t>(StreamIndex) >= FRxStreamSize.size() || Size <= 0) return 0;
  for (int i = 0; i < StreamIndex; ++i)
    if (FRxStreamSize[static_cast<std::size_t>(i)] > 0) return 0;
  std::int64_t& remaining = FRxStreamSize[static_cast<std::size_t>(StreamIndex)];
  if (remaining <= 0) return 0;
  auto* out = static_cast<char*>(Buffer);
  int delivered = 0;
  const std::size_t buffered = FRXBuffer.size() - FRXStreamPos;
  // Bounded by the request, the block and the buffer, so bytes of the following block or frame are
  // never handed out. With Size 1000, 500 bytes left in the block and 200 buffered, 200 are copied
  // here and at most 300 are then read from the socket. Callers must expect short results and
  // loop.
  const auto fromBuffer = static_cast<int>(std::min<std::int64_t>({std::int64_t(Size), remaining, std::int64_t(buffered)}));
  if (fromBuffer > 0) {
    std::memcpy(out, FRXBuffer.data() + FRXStreamPos, static_cast<std::size_t>(fromBuffer));
    FRXStreamPos += static_cast<std::size_t>(fromBuffer);
    delivered += fromBuffer;
    remaining -= fromBuffer;
  }
  const auto rest = static_cast<int>(std::min<std::int64_t>(Size - delivered, remaining));
  if (rest > 0) {
    const int n = Socket()->Read(out + delivered, rest);
    if (n > 0) {
      delivered += n;
      remaining -= n;
    }
  }
  return delivered;
}

void TXMLClient::DoDataAvailable() {
  char chunk[65536];
  const int n = Socket()->Read(chunk, sizeof chunk);
  if (n <= 0) return;
  std::string_view data(chunk, static_cast<std::size_t>(n));
  // Drops stream bytes that a consumer left unread and that had not yet arrived. With 70 still to
  // skip, a read of 50 is discarded whole and the next one loses its first 20.
  if (FSkipBytes > 0) {
    const auto skip = static_cast<std::size_t>(std::min<std::uint64_t>(FSkipBytes, data.size()));
    data.remove_prefix(skip);
    FSkipBytes -= skip;
  }
  {
    std::lock_guard lock(FStreamLock);
    FRXBuffer.append(data);
  }
  if (!ParseFrames()) Socket()->Close();  // the reader ends; reconnection follows as for any loss
}

// Frame starts after the total length and must hold at least the 8 bytes of body length and block
// count; ParseFrames ensures that. Returns null when a length points past the end of the frame,
// and the stored streaming sizes then stay unchanged.
std::unique_ptr<TXMLPacket> TXMLClient::ParseFrame(std::string_view Frame) {
  const std::int32_t xmlLength = GetInt32(Frame.data());
  const std::int32_t blockCount = GetInt32(Frame.data() + 4);
  if (xmlLength < 0 || static_cast<std::size_t>(xmlLength) > Frame.size() - 8) return nullptr;
  auto packet = std::make_unique<TXMLPacket>();
  packet->SetFreeAfterSend(false);
  auto& doc = packet->Data();
  if (xmlLength > 0) doc.LoadFromBuffer(Frame.data() + 8, static_cast<std::size_t>(xmlLength));
  if (auto* root = doc.Root()) {
    packet->FPacketType = root->Attrib("type").AsString();
    packet->FPacketSubType = root->Attrib("subtype").AsString();
    TGUID id{};
    packet->FMessageID = foundation::TryStringToGUID(root->Attrib("msgid").AsString(), id) ? id : TGUID{};
    packet->FStreamingStreamCount = root->Attrib("sc").AsInteger();
  }
  std::size_t pos = 8 + static_cast<std::size_t>(xmlLength);
  for (std::int32_t i = 0; i < blockCount; ++i) {
    // pos never passes the end of the frame, so this unsigned subtraction cannot wrap. Lengths are
    // compared with what is left rather than added to pos for the same reason.
    if (Frame.size() - pos < 4) return nullptr;
    const std::int32_t length = GetInt32(Frame.data() + pos);
    pos += 4;
    if (length > 0 && static_cast<std::size_t>(length) > Frame.size() - pos) return nullptr;
    auto block = std::make_unique<std::stringstream>(length > 0 ? std::string(Frame.substr(pos, static_cast<std::size_t>(length))) : std::string());
    packet->AddStream(std::move(block), 0);
    if (length > 0) pos += static_cast<std::size_t>(length);
  }
  // A packet without streaming keeps one entry of 0, so asking for the size of stream 0 gives 0.
  std::vector<std::int64_t> sizes{0};
  const std::int32_t sc = packet->FStreamingStreamCount;
  if (sc > 0 || blockCount == -1) {
    // The announced count is checked against the limit and the bytes present before the vector is
    // sized from it.
    if (sc < 0 || sc > kMaxStreamingBlocks || (Frame.size() - pos) / 8 < static_cast<std::size_t>(sc)) return nullptr;
    packet->FHasStreamingStream = true;
    sizes.assign(static_cast<std::size_t>(sc), 0);
    for (std::int32_t i = 0; i < sc; ++i, pos += 8) sizes[static_cast<std::size_t>(i)] = std::max<std::int64_t>(0, GetInt64(Frame.data() + pos));
    if (sizes.empty()) sizes.push_back(0);
  }
  std::lock_guard lock(FStreamLock);
  FRxStreamSize = std::move(sizes);
  return packet;
}

// Handles every complete frame in the buffer and returns false when the connection should be
// closed. FRXSize carries the state between calls: 0 means a length is expected next, other values
// mean that many bytes must be buffered before the frame can be cut out.
bool TXMLClient::ParseFrames() {
  for (;;) {
    std::size_t available;
    {
      std::lock_guard lock(FStreamLock);
      available = FRXBuffer.size() - FRXStreamPos;
    }
    if (FRXSize == 0) {
      if (available < 4) break;
      const std::int32_t total = GetInt32(FRXBuffer.data() + FRXStreamPos);
      {
        std::lock_guard lock(FStreamLock);
        FRXStreamPos += 4;
      }
      if (total < 8 || total > kMaxMonitorFrameSize) {
        MonitorLog("Invalid socket size " + std::to_string(total) + " message received.");
        if (total > kMaxMonitorFrameSize) return false;
        continue;
      }
      FRXSize = total;
      continue;
    }
    if (available < static_cast<std::size_t>(FRXSize)) break;
    const std::string frame = FRXBuffer.substr(FRXStreamPos, static_cast<std::size_t>(FRXSize));
    {
      std::lock_guard lock(FStreamLock);
      FRXStreamPos += static_cast<std::size_t>(FRXSize);
    }
    // The frame is already taken off the buffer and the state reset before parsing, so a malformed
    // frame is logged and dropped while reading goes on behind it.
    FRXSize = 0;
    std::unique_ptr<TXMLPacket> packet = ParseFrame(frame);
    if (!packet) {
      MonitorLog("Invalid frame of " + std::to_string(frame.size()) + " bytes received.");
      continue;
    }
    const bool streaming = packet->HasStreamingStream();
    if (ThreadedProcess()) {
      std::shared_ptr<platform::TEvent> dispatched;
      if (streaming) {
        dispatched = std::make_shared<platform::TEvent>(true, false);
        packet->FSyncEvent = dispatched;
      }
      // From here the processing thread owns the packet and may already have deleted it, which is
      // why the streaming flag and the event were saved first.
      FProcessThread->AddPacket(packet.release());
      // The consumer reads the streaming blocks from the socket before the reader goes on.
      while (dispatched && !dispatched->WaitFor(std::chrono::milliseconds(100)))
        if (!Socket()->Connected()) return false;
    } else {
      ProcessPacket(packet.get());
    }
    if (streaming) {
      // What the consumer left unread is skipped, so the next frame starts where it should.
      std::lock_guard lock(FStreamLock);
      std::uint64_t rest = 0;
      // Sums what is left and zeroes each size, so a late ReadStream gets nothing from the next
      // frame. With 100 bytes unread and 30 of them buffered, the cursor moves by 30 and
      // FSkipBytes grows by 70.
      for (auto& s : FRxStreamSize) rest += static_cast<std::uint64_t>(std::max<std::int64_t>(0, s)), s = 0;
      const auto buffered = std::min<std::uint64_t>(rest, FRXBuffer.size() - FRXStreamPos);
      FRXStreamPos += static_cast<std::size_t>(buffered);
      FSkipBytes += rest - buffered;
    }
  }
  std::lock_guard lock(FStreamLock);
  // Consumed bytes are erased once per call rather than per frame; until then only the cursor
  // moves. A partial frame stays at the front for the next read.
  FRXBuffer.erase(0, FRXStreamPos);
  FRXStreamPos = 0;
  return true;
}

void TXMLClient::ProcessPacket(TXMLPacket* Packet) {
  try {
    TXMLPacket* reply = DispatchPacket(Packet);
    if (reply) SendPacket(reply);
  } catch (...) {
  }
}

// A pending wait comes first: a matching packet is copied to the waiter and OnPacket does not see
// it. Otherwise OnPacket may supply a reply, which ProcessPacket sends.
TXMLPacket* TXMLClient::DispatchPacket(TXMLPacket* Packet) {
  std::shared_ptr<platform::TEvent> sync;
  bool matched = false;
  {
    std::lock_guard lock(FWaitLock);
    // FWaitDone limits a wait to one packet; a second match arriving before the waiter wakes goes
    // to OnPacket.
    if (FWaitArmed && !FWaitDone && (FWaitForPacketType.empty() || FWaitForPacketType == Packet->PacketType())) {
      auto copy = std::make_unique<TXMLPacket>();
      copy->Assign(*Packet);
      if (Packet->HasStreamingStream()) {
        sync = std::make_shared<platform::TEvent>(true, false);
        copy->FSyncEvent = sync;
      }
      FWaitResult = std::move(copy);
      FWaitDone = true;
      matched = true;
    }
  }
  if (matched) FWaitChanged.notify_all();
  if (sync) {
    // The waiter reads the streaming blocks through its copy, so this thread holds until that copy
    // is released or destroyed, or the connection is lost.
    while (!sync->WaitFor(std::chrono::milliseconds(100)))
      if (!Socket()->Connected()) break;
  }
  if (matched) return nullptr;
  Packet->SetClient(this);
  TXMLPacket* reply = nullptr;
  if (OnPacket) OnPacket(this, Packet, reply);
  return reply;
}

void TXMLClient::DoConnected() {
  try {
    if (OnConnect) OnConnect(this);
  } catch (const std::exception& e) {
    MonitorLog(std::string("Exception in XML Client OnConnect: ") + e.what());
  }
}

void TXMLClient::DoDisconnected() {
  if (OnDisconnect) OnDisconnect(this);
}
void TXMLClient::DoConnectFailed() {
  if (OnConnectFailure) OnConnectFailure(this);
}
void TXMLClient::DoResolveFailed() {
  if (OnResolveFailure) OnResolveFailure(this);
}
void TXMLClient::DoReconnect() {
  if (OnReconnect) OnReconnect(this);
}
void TXMLClient::DoStateChanged() {
  if (OnStateChanged) OnStateChanged(this);
}

void TXMLClient::DoSendTimeout() {
  if (OnSendTimeout) OnSendTimeout(this);
  // The reader sees the closed socket and reports the disconnection once.
  Socket()->Close();
}

void TXMLClient::DoSendNOOP() { SendPacket(MakePacket("noop", "")); }

// ---- TProcessThread ----------------------------------------------------------------------

TProcessThread::TProcessThread(TXMLClient* Client) : TkzThread("XMLClientProcessThread"), FClient(Client) {}

TProcessThread::~TProcessThread() { Shutdown(); }

// Takes ownership in every case: after shutdown has begun the packet is deleted at once, which
// also sets its sync event.
void TProcessThread::AddPacket(TXMLPacket* Packet) {
  {
    std::lock_guard lock(FLock);
    if (FStop) {
      delete Packet;
      return;
    }
    FList.push_back(Packet);
  }
  // Started by the first packet, not by the client's constructor: the thread calls the
  // client's virtual DoProcessThreadStart, so the client must be whole.
  Start();
  FChanged.notify_all();
}

// An empty list is not enough, because the packet being processed has already left it; FBusy
// covers that gap. Returns false on timeout.
bool TProcessThread::WaitIdle(int TimeoutMs) {
  std::unique_lock lock(FLock);
  return FChanged.wait_for(lock, std::chrono::milliseconds(TimeoutMs), [this] { return FList.empty() && !FBusy; });
}

void TProcessThread::Shutdown() {
  std::deque<TXMLPacket*> rest;
  {
    std::lock_guard lock(FLock);
    FStop = true;
  }
  FChanged.notify_all();
  Terminate();
  WaitForEx();
  {
    std::lock_guard lock(FLock);
    // Taken out under the lock and deleted outside it. Deletion sets the sync events, freeing a
    // reader that still waits for one of these packets.
    rest.swap(FList);
  }
  for (auto* p : rest) delete p;
}

void TProcessThread::Execute() {
  FClient->DoProcessThreadStart();
  std::unique_lock lock(FLock);
  while (!FStop) {
    if (FList.empty()) {
      FChanged.wait(lock, [this] { return FStop || !FList.empty(); });
      continue;
    }
    TXMLPacket* packet = FList.front();
    FList.pop_front();
    // Set before the lock is released, so WaitIdle cannot see an empty list while this packet is
    // still being handled.
    FBusy = true;
    lock.unlock();
    FClient->ProcessPacket(packet);
    // The event is held by its own shared pointer because the packet may be deleted on the next
    // line. Setting it explicitly also frees the reader when the packet is kept.
    auto sync = packet->FSyncEvent;
    if (packet->FreeAfterProcess()) delete packet;
    if (sync) sync->Set();
    lock.lock();
    FBusy = false;
    FChanged.notify_all();
  }
  lock.unlock();
  FClient->DoProcessThreadStop();
}

// ---- TSendThread -------------------------------------------------------------------------

TSendThread::TSendThread(TXMLClient* Client) : TkzThread("XMLClientSendThread"), FClient(Client) {}

TSendThread::~TSendThread() { Shutdown(); }

// When the queue is full or stopped, a packet marked FreeAfterSend is deleted here; others stay
// with their owner. Either way the caller must not use a FreeAfterSend packet after this call.
bool TSendThread::AddPacket(TXMLPacket* Packet) {
  bool queued = false;
  {
    std::lock_guard lock(FLock);
    if (!FStop && static_cast<int>(FPackets.size()) < FQueueLimit) {
      FPackets.push_back(Packet);
      queued = true;
    }
  }
  if (!queued && Packet->FreeAfterSend()) delete Packet;
  FChanged.notify_all();
  return queued;
}

int TSendThread::Queued() {
  std::lock_guard lock(FLock);
  return static_cast<int>(FPackets.size());
}

// Packets still queued are dropped unsent. Those not marked FreeAfterSend belong to someone else
// and are left alone.
void TSendThread::Shutdown() {
  {
    std::lock_guard lock(FLock);
    FStop = true;
  }
  FChanged.notify_all();
  Terminate();
  WaitForEx();
  std::deque<TXMLPacket*> rest;
  {
    std::lock_guard lock(FLock);
    rest.swap(FPackets);
  }
  for (auto* p : rest)
    if (p->FreeAfterSend()) delete p;
}

void TSendThread::Execute() {
  std::unique_lock lock(FLock);
  while (!FStop) {
    if (FPackets.empty()) {
      FChanged.wait(lock, [this] { return FStop || !FPackets.empty(); });
      continue;
    }
    TXMLPacket* packet = FPackets.front();
    FPackets.pop_front();
    // Sending can block for long, so the lock is released and other threads can go on queueing.
    // The packet is not used after SendPacket, which may have deleted it.
    lock.unlock();
    FClient->SendPacket(packet);
    lock.lock();
  }
}

}  // namespace quillan::server::xmlclient
