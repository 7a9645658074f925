/*
 * Connects the transport of an OES scoreboard to the feed image that clients read. Bytes arrive in
 * Received, pass through the framer of their own channel and come back as whole packets in
 * PacketFramed, which checks them, lets the selected sport's converter write them into FFeed and
 * reports a change. ApplySettings is the one way to new settings, also for LoadFromXML: it selects
 * the sport table and opens the transport. Receive threads and callers share FFeed, FSport and
 * FSettings under FLock, while the checksum switch is an atomic read without it.
 */
#include "plugins/OESQuill/oes_source.h"

#include "plugins/DeviceKit/open_report.h"
#include "plugins/DeviceKit/received_bytes.h"

namespace quillan::plugins::oes {

using device::EscapeReceivedBytes;

namespace {

// A packet runs from 0x02 to 0x0D. The capacity is the size of the feed image, and the gap limit
// is two seconds.
device::TFramerOptions OESFraming() {
  device::TFramerOptions options;
  options.Start = 0x02;
  options.End = 0x0D;
  options.Capacity = kFeedSize;
  options.GapMs = 2000;
  return options;
}

}  // namespace

// One stream's framer: the serial port, the UDP socket, or one TCP connection.
class TOESSource::TChannel final : public device::TChannelState, public device::IFrameSink {
 public:
  explicit TChannel(TOESSource& Source) : FSource(Source), Framer(OESFraming(), Source.FClock) {}

  // The time handed on is that of the chunk, not of the processing, so the throttle measures when
  // data arrived.
  void FrameReceived(std::string_view Frame) override { FSource.PacketFramed(Frame, Framer.ChunkTime()); }
  void StrayByte(std::uint8_t Byte) override { FSource.FLink.Error(device::StrayByteLine(Byte)); }
  void FrameDropped(device::TFrameDrop Reason, std::string_view Held) override {
    FSource.FLink.Error(device::FrameDropLine(Reason, Held, Framer.Options().Capacity));
  }

  TOESSource& FSource;
  device::TStartEndFramer Framer;
};

TOESSource::TOESSource(platform::TTickClock& Clock) : TConfiguredSource(kOESName, Clock, BlankFeed()) {
  // FSport points at a table from construction on, so FieldTable and PacketFramed need no null
  // check even before settings are applied.
  FSport = &SportTable(gtFootball);
}

TOESSource::~TOESSource() {
  // The input goes first: its threads deliver into this object and report through FLink, so both
  // must still be intact until they have stopped.
  FInput.Close();
  FLink.Unlink();
}

// --- life and settings ---

bool TOESSource::SelectGameType(std::int32_t Sport) {
  // An unknown number leaves FSport as it was; the caller has to bring the stored setting back in
  // line.
  if (!ValidGameType(Sport)) {
    FLink.Error("Trying to change to unknown game type");
    return false;
  }
  FSport = &SportTable(Sport);
  return true;
}

void TOESSource::ApplySettings(const TOESSettings& Settings) {
  ApplyAndOpen(
      FInput, Settings,
      [&] {
        // After a refusal GameFeed is set to the table still in use. All tables lie in one vector,
        // so the pointer difference is the sport's number: with Hockey selected, a GameFeed of 99
        // becomes 4.
        if (!SelectGameType(Settings.GameFeed)) FSettings.GameFeed = static_cast<std::int32_t>(FSport - &SportTable(0));
        FLogMode.store(FSettings.LogMode);
        // Sums are verified only when the sport has them and the user has not switched the check
        // off.
        FVerifySums.store(FSport->Checksum && !FSettings.IgnoreChksum);
      },
      [&] { return OpenTransport(); });
}

bool TOESSource::OpenTransport() {
  const TOESSettings s = Settings();
  device::TInputSettings input;
  input.NetPort = s.UDPPort;
  input.Serial = s.Serial;
  input.DatagramSize = 1024;
  input.ReadSize = 4096;
  // Any value other than ctUDP and ctSerial opens the TCP server, and GetConfigDescription words
  // it the same way.
  input.Kind = s.ConnectionType == ctUDP      ? device::TTransportKind::tkUDP
               : s.ConnectionType == ctSerial ? device::TTransportKind::tkSerial
                                              : device::TTransportKind::tkTCPServer;
  return device::OpenAndReport(FInput, input, "OES", FLink);
}

void TOESSource::CloseSerialAndUDP() {
  const std::int32_t kind = Settings().ConnectionType;
  if (kind == ctTCP) return;  // the TCP server stops when the source goes
  // Closed before FLock is taken: closing joins the receive threads, and one of them may be
  // waiting for FLock in PacketFramed.
  FInput.Close();
  std::lock_guard lock(FLock);
  FConnected = false;
}

void TOESSource::BeforeDelete() { CloseSerialAndUDP(); }
void TOESSource::BeforeShutdown() { CloseSerialAndUDP(); }

void TOESSource::SaveToXML(IXML* xml) {
  // One copy is taken up front, so all elements come from the same settings even if they are
  // changed meanwhile. The names must stay equal to those in LoadFromXML.
  const TOESSettings s = Settings();
  xml->WriteElementInt("GameFeed", s.GameFeed);
  xml->WriteElementBool("TrimText", s.TrimText);
  xml->WriteElementInt("ConnectionType", s.ConnectionType);
  xml->WriteElementInt("UDPPort", s.UDPPort);
  device::WriteSerialSettings(xml, s.Serial);
  xml->WriteElementBool("IgnoreChksum", s.IgnoreChksum);
  xml->WriteElementInt("LogMode", s.LogMode);
  xml->WriteElementBool("gametime99", s.GameTime99);
}

void TOESSource::LoadFromXML(IXML* xml) {
  TOESSettings s;  // a missing key takes its default
  s.GameFeed = xml->TextByName("GameFeed")->AsInteger(s.GameFeed);
  s.TrimText = xml->TextByName("TrimText")->AsBool(s.TrimText);
  s.ConnectionType = xml->TextByName("ConnectionType")->AsInteger(s.ConnectionType);
  s.UDPPort = xml->TextByName("UDPPort")->AsInteger(s.UDPPort);
  device::ReadSerialSettings(xml, s.Serial);
  s.IgnoreChksum = xml->TextByName("IgnoreChksum")->AsBool(s.IgnoreChksum);
  s.LogMode = xml->TextByName("LogMode")->AsInteger(s.LogMode);
  s.GameTime99 = xml->TextByName("gametime99")->AsBool(s.GameTime99);
  ApplySettings(s);
}

std::string TOESSource::GetConfigDescription() {
  // Held throughout, so the connection state and the settings in the text belong together.
  std::lock_guard lock(FLock);
  const TOESSettings& s = FSettings;
  const std::string port = std::to_string(s.UDPPort);
  if (FConnected) {
    std::string text = GameName(s.GameFeed);
    if (s.ConnectionType == ctUDP) return text + ": UDP Port " + port;
    if (s.ConnectionType == ctSerial) return text + ": " + device::SerialDescription(s.Serial);
    return text + ": TCP Server Port: " + port;
  }
  if (s.ConnectionType == ctUDP) return "Not Connected, error connecting to port " + port;
  if (s.ConnectionType == ctSerial) return "Not Connected, please check settings";
  return "Not Connected, error opening port " + port;
}

// --- receiving ---

std::unique_ptr<device::TChannelState> TOESSource::NewChannelState() { return std::make_unique<TChannel>(*this); }

void TOESSource::ChannelConnected(device::TInputChannel& Channel) {
  FLink.Log(false, "OES TCP client connected: " + Channel.Peer);
}

void TOESSource::ChannelDisconnected(device::TInputChannel& Channel) {
  FLink.Log(false, "OES TCP client disconnected: " + Channel.Peer);
}

void TOESSource::Received(device::TInputChannel& Channel, std::string_view Bytes) {
  // The cast holds because NewChannelState creates the state of every channel as a TChannel.
  ReceiveOn(static_cast<TChannel&>(*Channel.State), Bytes);
}

void TOESSource::ReceiveOn(TChannel& Channel, std::string_view Bytes) {
  LogReceived(Bytes);
  Channel.Framer.Feed(Bytes, Channel);
}

void TOESSource::ReceiveForTest(std::string_view Bytes) {
  // The channel is kept between calls, so a packet split over two calls is put together as on a
  // real stream.
  if (!FTestChannel) FTestChannel = std::make_unique<TChannel>(*this);
  ReceiveOn(*FTestChannel, Bytes);
}

bool TOESSource::VerifyChecksum(std::string_view Packet) const {
  // The flag guards no other data, so relaxed order is enough. With the check on, the last byte
  // must equal the sum of all bytes before it, and an empty packet fails.
  if (!FVerifySums.load(std::memory_order_relaxed)) return true;
  return !Packet.empty() &&
         device::SevenBitSum(Packet.substr(0, Packet.size() - 1)) == static_cast<std::uint8_t>(Packet.back());
}

void TOESSource::PacketFramed(std::string_view Packet, std::int64_t Now) {
  if (!PacketChecked(Packet, VerifyChecksum(Packet), Now)) return;
  bool accepted = false;
  bool report = false;
  {
    std::lock_guard lock(FLock);
    const THandlingFlags flags = FSettings.GameFeed == gtSoccer && FSettings.GameTime99 ? THandlingFlags{hfGameTimeOver99} : THandlingFlags{0};
    bool changed = false;
    accepted = FSport->Convert(Packet, FFeed, flags, changed);
    // Asked only for accepted packets and under FLock, which also protects the throttle's state
    // between receive threads.
    if (accepted) report = FThrottle.ShouldReport(changed, Now);
  }
  // Both reports go out after the block above has released FLock, so a listener may call back into
  // the source.
  if (!accepted)
    FLink.Error("Rx: Incorrect message length, flushing buffer [" + EscapeReceivedBytes(Packet) + "]");
  else if (report)
    FLink.DataChanged("");
}

// --- requests ---

device::TFieldTable TOESSource::FieldTable() const {
  // The pointers lead into static tables, so they stay valid when another sport is selected later.
  return {FSport->NumFields, &FSport->Descriptions, &FSport->Widths, &FSport->Offsets};
}

}  // namespace quillan::plugins::oes
