#include "plugins/WhitewayQuill/whiteway_source.h"

#include "plugins/DeviceKit/open_report.h"
#include "plugins/DeviceKit/received_bytes.h"

namespace quillan::plugins::whiteway {

using device::EscapeReceivedBytes;

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// The game's framing: an ASCII packet ends at its end byte wherever it comes and restarts at
// a start byte; a binary one ends only at the end byte after LenPacket bytes and takes start
// bytes as data. LenPacket + 2 bytes without an end resynchronise on the next start byte held.
device::TPacketFramerOptions Framing(const TGameDescriptor& Game) {
  device::TPacketFramerOptions options;
  options.Start = Game.StartByte;
  options.End = Game.EndByte;
  options.Capacity = static_cast<std::size_t>(Game.LenPacket) + 2;
  options.EndIndex = Game.ASCIIData ? 0 : static_cast<std::size_t>(Game.LenPacket) + 1;
  options.StartRestarts = Game.ASCIIData;
  options.ResyncOnOverflow = true;
  options.GapMs = 2000;
  return options;
}

}  // namespace

// The framer of the one stream (serial port or UDP socket), for the game selected when it opened.
class TWhitewaySource::TChannel final : public device::TChannelState, public device::IFrameSink {
 public:
  TChannel(TWhitewaySource& Source, const TGameDescriptor& Game)
      : FSource(Source), Game(Game), Framer(Framing(Game), Source.FClock) {}

  void FrameReceived(std::string_view Frame) override { FSource.PacketFramed(Game, Frame, Framer.ChunkTime()); }
  void StrayByte(std::uint8_t Byte) override {
    // Byte by byte in a garbled stream: the line is built without allocating.
    char line[] = "Rx: Expecting Header but received $00";
    line[sizeof line - 3] = kHex[Byte >> 4];
    line[sizeof line - 2] = kHex[Byte & 15];
    FSource.FLink.Error(std::string_view(line, sizeof line - 1));
  }
  void FrameDropped(device::TFrameDrop Reason, std::string_view Held) override {
    switch (Reason) {
      case device::TFrameDrop::fdRestarted:
        FSource.FLink.Error("Rx: Recived unexpected Header, flushing current buffer [" + EscapeReceivedBytes(Held) + "]");
        break;
      case device::TFrameDrop::fdGap:
        FSource.FLink.Error("Serial Rx: Data timeout exceeded, discarding buffer: [" + EscapeReceivedBytes(Held) + "]");
        break;
      case device::TFrameDrop::fdOverflow: {
        // The bytes kept from the next start byte are shown apart. The line's storage is
        // kept for the next one.
        const std::size_t next = Held.size() > 1 ? Held.find(static_cast<char>(Game.StartByte), 1) : std::string_view::npos;
        FLine.assign("Rx: Unexpected data size, trimming current buffer [");
        device::AppendEscapedBytes(FLine, Held.substr(0, next));
        if (next != std::string_view::npos) {
          FLine += "];[";
          device::AppendEscapedBytes(FLine, Held.substr(next));
        }
        FLine += ']';
        FSource.FLink.Error(FLine);
        break;
      }
    }
  }

  TWhitewaySource& FSource;
  const TGameDescriptor& Game;
  device::TPacketFramer Framer;
  std::string FLine;
};

TWhitewaySource::TWhitewaySource(platform::TTickClock& Clock)
    : TConfiguredSource(kWhitewayName, Clock, BlankFeed()), FGame(&GameDescriptor(gtBasketball)) {}

TWhitewaySource::~TWhitewaySource() {
  FInput.Close();
  FLink.Unlink();
}

// --- life and settings ---

bool TWhitewaySource::SelectWhitewayGame(std::int32_t Game) {
  if (!ValidGame(Game)) {
    FLink.Error("Trying to change to unknown game type");
    return false;
  }
  FGame = &GameDescriptor(Game);
  return true;
}

void TWhitewaySource::ApplySettings(const TWhitewaySettings& Settings) {
  ApplyAndOpen(
      FInput, Settings,
      [&] {
        if (!SelectWhitewayGame(Settings.GameFeed))
          FSettings.GameFeed = static_cast<std::int32_t>(FGame - &GameDescriptor(0));
        FLogMode.store(FSettings.LogMode);
      },
      [&] { return OpenTransport(); });
}

bool TWhitewaySource::OpenTransport() {
  const TWhitewaySettings s = Settings();
  device::TInputSettings input;
  input.Kind = s.ConnectionType != ctSerial ? device::TTransportKind::tkUDP : device::TTransportKind::tkSerial;
  input.NetPort = s.UDPPort;
  input.Serial = s.Serial;
  input.DatagramSize = 1024;
  input.SerialOnWindowThread = true;
  return device::OpenAndReport(FInput, input, "Whiteway", FLink);
}

void TWhitewaySource::SaveToXML(IXML* xml) {
  const TWhitewaySettings s = Settings();
  xml->WriteElementInt("GameFeed", s.GameFeed);
  xml->WriteElementBool("TrimText", s.TrimText);
  xml->WriteElementInt("ConnectionType", s.ConnectionType);
  xml->WriteElementInt("UDPPort", s.UDPPort);
  device::WriteSerialSettings(xml, s.Serial);
  xml->WriteElementInt("LogMode", s.LogMode);
}

void TWhitewaySource::LoadFromXML(IXML* xml) {
  TWhitewaySettings s;  // a missing key takes its default
  s.GameFeed = xml->TextByName("GameFeed")->AsInteger(s.GameFeed);
  s.TrimText = xml->TextByName("TrimText")->AsBool(s.TrimText);
  s.ConnectionType = xml->TextByName("ConnectionType")->AsInteger(s.ConnectionType);
  s.UDPPort = xml->TextByName("UDPPort")->AsInteger(s.UDPPort);
  device::ReadSerialSettings(xml, s.Serial);
  s.LogMode = xml->TextByName("LogMode")->AsInteger(s.LogMode);
  ApplySettings(s);
}

std::string TWhitewaySource::GetConfigDescription() {
  std::lock_guard lock(FLock);
  const TWhitewaySettings& s = FSettings;
  const bool serial = s.ConnectionType == ctSerial;
  if (FConnected)
    return GameName(s.GameFeed) + (serial ? ": " + device::SerialDescription(s.Serial) : ": UDP Port " + std::to_string(s.UDPPort));
  return serial ? "Not Connected, please check settings" : "Not Connected, error connecting to port " + std::to_string(s.UDPPort);
}

// --- receiving ---

std::unique_ptr<device::TChannelState> TWhitewaySource::NewChannelState() {
  std::lock_guard lock(FLock);
  return std::make_unique<TChannel>(*this, *FGame);
}

void TWhitewaySource::Received(device::TInputChannel& Channel, std::string_view Bytes) {
  ReceiveOn(static_cast<TChannel&>(*Channel.State), Bytes);
}

void TWhitewaySource::ReceiveOn(TChannel& Channel, std::string_view Bytes) {
  LogReceived(Bytes);
  Channel.Framer.Feed(Bytes, Channel);
}

void TWhitewaySource::ReceiveForTest(std::string_view Bytes) {
  {
    std::lock_guard lock(FLock);
    if (!FTestChannel || &FTestChannel->Game != FGame) FTestChannel = std::make_unique<TChannel>(*this, *FGame);
  }
  ReceiveOn(*FTestChannel, Bytes);
}

void TWhitewaySource::PacketFramed(const TGameDescriptor& Game, std::string_view Packet, std::int64_t Now) {
  // A packet of any other length than the game's (an ASCII end byte come early) fails here,
  // so nothing is read past the bytes received.
  if (!PacketChecked(Packet, VerifyWhitewayChecksum(Game, Packet), Now)) return;
  {
    std::lock_guard lock(FLock);
    if (&Game != FGame) return;  // framed for a game no longer selected
    Game.Convert(Packet, FFeed);
  }
  FLink.DataChanged("");
}

// --- requests ---

device::TFieldTable TWhitewaySource::FieldTable() const {
  return {FGame->NumFields, &FGame->Descriptions, &FGame->Widths, &FGame->Offsets};
}

}  // namespace quillan::plugins::whiteway
