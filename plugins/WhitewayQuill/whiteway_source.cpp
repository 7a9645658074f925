#include "plugins/WhitewayQuill/whiteway_source.h"

#include "platform/code_page.h"
#include "plugins/DeviceKit/grid_request.h"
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
    : TDeviceSourceBase(kWhitewayName), FClock(Clock), FGame(&GameDescriptor(gtBasketball)) {
  FStale.Reset(FClock.NowMs());
}

TWhitewaySource::~TWhitewaySource() {
  FInput.Close();
  FLink.Unlink();
}

// --- life and settings ---

void TWhitewaySource::Init(IQuillanWrapper* Wrapper) {
  TDeviceSourceBase::Init(Wrapper);
  FStale.Reset(FClock.NowMs());
}

TWhitewaySettings TWhitewaySource::Settings() {
  std::lock_guard lock(FLock);
  return FSettings;
}

bool TWhitewaySource::Connected() {
  std::lock_guard lock(FLock);
  return FConnected;
}

void TWhitewaySource::SetDialogRunner(TWhitewayDialogRunner Runner) {
  std::lock_guard lock(FLock);
  FDialogRunner = std::move(Runner);
}

bool TWhitewaySource::SelectWhitewayGame(std::int32_t Game) {
  if (!ValidGame(Game)) {
    FLink.Error("Trying to change to unknown game type");
    return false;
  }
  FGame = &GameDescriptor(Game);
  return true;
}

void TWhitewaySource::ApplySettings(const TWhitewaySettings& Settings) {
  std::lock_guard config(FConfigLock);
  const bool open = device::Reconfigure(
      FInput, FLock,
      [&] {
        FSettings = Settings;
        if (!SelectWhitewayGame(Settings.GameFeed))
          FSettings.GameFeed = static_cast<std::int32_t>(FGame - &GameDescriptor(0));
        FLogMode.store(FSettings.LogMode);
        FConnected = false;
      },
      [&] { return OpenTransport(); });
  std::lock_guard lock(FLock);
  FConnected = open;
}

bool TWhitewaySource::OpenTransport() {
  const TWhitewaySettings s = Settings();
  device::TInputSettings input;
  const bool udp = s.ConnectionType != ctSerial;
  input.Kind = udp ? device::TTransportKind::tkUDP : device::TTransportKind::tkSerial;
  input.NetPort = s.UDPPort;
  input.Serial = s.Serial;
  input.DatagramSize = 1024;
  input.SerialOnWindowThread = true;
  const std::string number = std::to_string(udp ? s.UDPPort : s.Serial.Port);
  std::string error;
  const bool ok = FInput.Open(input, error);
  if (!ok) {
    FLink.Log(true, std::string(udp ? "Error in opening UDP port" : "Error in opening COM port") +
                        " for Whiteway connection, port: " + number);
    FLink.Log(true, error);
  }
  FLink.SetLastError(ok ? (udp ? "UDP Port " : "RS232 Port ") + number + " was successfully opened"
                        : (udp ? "Failed opening UDP port " : "Failed opening RS232 port ") + number);
  FLink.Log(!ok, FLink.LastError());
  return ok;
}

bool TWhitewaySource::Configure() {
  TWhitewayDialogRunner runner;
  TWhitewaySettings copy;
  {
    std::lock_guard lock(FLock);
    runner = FDialogRunner;
    copy = FSettings;
  }
  if (!runner || !runner(copy)) return false;
  ApplySettings(copy);
  return true;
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
  device::LogReceived(static_cast<device::TLogMode>(FLogMode.load(std::memory_order_relaxed)), Bytes,
                      [&](const std::string& Line) { FLink.Log(false, Line); });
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
  const bool passed = VerifyWhitewayChecksum(Game, Packet);
  if (!passed) FLink.Log(false, NameCopy() + " checksum failed: *" + EscapeReceivedBytes(Packet) + "*");
  if (FStale.PacketSeen(Now)) FLink.Log(false, NameCopy() + " received fresh data.");
  if (!passed) {
    FLink.Error("Rx: Checksum error, flushing buffer [" + EscapeReceivedBytes(Packet) + "]");
    return;
  }
  {
    std::lock_guard lock(FLock);
    if (&Game != FGame) return;  // framed for a game no longer selected
    Game.Convert(Packet, FFeed);
  }
  FLink.DataChanged("");
}

// --- requests ---

std::string TWhitewaySource::FieldTextLocked(int Row) const {
  if (Row < 0 || static_cast<std::size_t>(Row) >= FGame->Widths.size()) return {};
  const auto at = static_cast<std::size_t>(FGame->Offsets[static_cast<std::size_t>(Row)]);
  return std::string(reinterpret_cast<const char*>(FFeed.data()) + at, static_cast<std::size_t>(FGame->Widths[static_cast<std::size_t>(Row)]));
}

std::string TWhitewaySource::DescriptionLocked(int Row) const {
  return Row >= 0 && static_cast<std::size_t>(Row) < FGame->Descriptions.size() ? FGame->Descriptions[static_cast<std::size_t>(Row)]
                                                                                 : std::string();
}

std::string TWhitewaySource::FieldText(int Row) {
  std::lock_guard lock(FLock);
  return platform::AnsiToUtf8(FieldTextLocked(Row));
}

bool TWhitewaySource::GetDataFromXML(TXMLUnicode* Request, std::string& Data) {
  std::string column, row;
  if (Request == nullptr || !device::ReadCellRequest(Request, column, row)) return false;
  std::string text;
  {
    std::lock_guard lock(FLock);
    device::TGridCell cell;
    if (!device::ResolveGridCell(column, row, FGame->NumFields, [&](int Row) { return DescriptionLocked(Row); }, cell))
      return false;
    text = cell.Column == device::TGridColumn::gcDescription ? DescriptionLocked(cell.Row) : FieldTextLocked(cell.Row);
    if (FSettings.TrimText) text = device::TrimControls(text);
  }
  Data = platform::AnsiToUtf8(text);
  if (FStale.Check(FClock.NowMs())) FLink.Log(false, NameCopy() + " stale data detected.");
  return true;
}

void TWhitewaySource::WriteGrid(IXML* xml) {
  std::lock_guard lock(FLock);
  const bool trim = FSettings.TrimText;
  device::WriteDescriptionValuesGrid(
      xml, FGame->NumFields, [&](int Row) { return DescriptionLocked(Row); },
      [&](int Row) {
        const std::string text = FieldTextLocked(Row);
        return platform::AnsiToUtf8(trim ? device::TrimControls(text) : text);
      });
}

}  // namespace quillan::plugins::whiteway
