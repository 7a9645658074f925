/*
 * Bytes from the transport pass through a channel's framer, and a packet that passes the layout
 * test is copied into one shared byte image. Reads go the other way: a request or the grid finds a
 * field and cuts its text out of that image at the moment of asking, so no field values are
 * stored. Receiving and reading meet in FFeed, under FLock. Settings must be applied before text
 * can land, since that gives the image its size.
 */
#include "plugins/RTDQuill/rtd_source.h"

#include <algorithm>
#include <cstring>

#include "platform/code_page.h"
#include "platform/text_fold.h"
#include "plugins/DeviceKit/grid_request.h"
#include "plugins/DeviceKit/open_report.h"
#include "plugins/DeviceKit/received_bytes.h"

namespace quillan::plugins::rtd {

using device::EscapeReceivedBytes;

namespace {

constexpr std::uint8_t SYN = 0x16;
constexpr std::uint8_t ETB = 0x17;

// SYN starts a packet wherever it comes, ETB ends it; bytes without a SYN before them are
// held as a packet too (and tested like one).
device::TPacketFramerOptions RTDFraming() {
  device::TPacketFramerOptions options;
  options.Start = SYN;
  options.End = ETB;
  options.Capacity = kRTDBufferSize;
  options.Headless = true;
  // A pause of exactly 2000 ms still continues a packet; at 2001 ms the held bytes are dropped and
  // reported through FrameDropped.
  options.GapMs = 2000;
  return options;
}

// The five offset characters: blanks, then decimal digits (a sign allowed); false otherwise.
bool ParseOffset(std::string_view Text, std::int64_t& Value) {
  while (!Text.empty() && Text.front() == ' ') Text.remove_prefix(1);
  bool negative = false;
  if (!Text.empty() && (Text.front() == '-' || Text.front() == '+')) {
    negative = Text.front() == '-';
    Text.remove_prefix(1);
  }
  // Blanks alone or a lone sign are no number. "   10" gives 10; "-0010" gives -10, which the
  // caller turns down.
  if (Text.empty()) return false;
  Value = 0;
  for (const char c : Text) {
    if (c < '0' || c > '9') return false;
    // The caller passes five characters, so this cannot overflow. A blank after a digit fails the
    // test above.
    Value = Value * 10 + (c - '0');
  }
  if (negative) Value = -Value;
  return true;
}

}  // namespace

// Holds the half-received packet of one input between reads, so interleaved reads from two clients
// cannot mix. It owns the framer and is also its sink, which is why ReceiveOn hands the channel to
// its own framer.
class TRTDSource::TChannel final : public device::TChannelState, public device::IFrameSink {
 public:
  explicit TChannel(TRTDSource& Source) : FSource(Source), Framer(RTDFraming(), Source.FClock) {}

  void FrameReceived(std::string_view Frame) override { FSource.ProcessRTDPacket(Frame); }
  void StrayByte(std::uint8_t) override {}
  void FrameDropped(device::TFrameDrop Reason, std::string_view Held) override {
    if (Reason == device::TFrameDrop::fdGap)
      FSource.FLink.Error("Rx: Data timeout exceeded, discarding buffer: [" + EscapeReceivedBytes(Held) + "]");
    else if (Reason == device::TFrameDrop::fdOverflow)
      FSource.FLink.Error("Serial Rx: byte limit exceeded");
    // Bytes a SYN drops are dropped silently.
  }

  TRTDSource& FSource;
  device::TPacketFramer Framer;
};

TRTDSource::TRTDSource(platform::TTickClock& Clock) : TConfiguredSource(kRTDName), FClock(Clock) {}

TRTDSource::~TRTDSource() {
  // The input goes first, because the packets it delivers end in calls on FLink.
  FInput.Close();
  FLink.Unlink();
}

std::size_t TRTDSource::FeedSize() {
  std::lock_guard lock(FLock);
  return FFeed.size();
}

void TRTDSource::ApplySettings(const TRTDConfig& Config) {
  ApplyAndOpen(
      FInput, Config,
      [&] {
        // Resizing keeps the bytes already received up to the new size; added bytes are zero and
        // read as blanks until a packet writes them.
        FFeed.resize(FSettings.FeedSize(), 0);
        FLogMode.store(FSettings.LogMode);
      },
      [&] { return InitComm(); });
}

bool TRTDSource::InitComm() {
  const TRTDConfig c = Settings();
  device::TInputSettings input;
  input.NetPort = c.NetPort;
  input.Serial = c.Serial;
  input.DatagramSize = 65536;
  input.ReadSize = 4096;
  input.SerialOnWindowThread = true;
  input.TCPOnWindowThread = true;
  input.RaiseModemLinesWithoutFlowControl = c.Serial.FlowControl == 2;
  input.Kind = device::ComModeKind(c.Mode);
  std::string error;
  const bool ok = FInput.Open(input, error);
  if (!ok) FLink.Error("RTD: cannot open " + device::TransportText(input) + ": " + error);
  return ok;
}

void TRTDSource::SaveToXML(IXML* xml) { Settings().SaveToXML(xml); }

void TRTDSource::LoadFromXML(IXML* xml) {
  TRTDConfig config;
  config.LoadFromXML(xml);
  ApplySettings(config);
}

std::string TRTDSource::GetConfigDescription() {
  std::lock_guard lock(FLock);
  return device::ComModeDescription(FSettings.Mode, FConnected, FSettings.NetPort, FSettings.Serial);
}

// --- receiving ---

std::unique_ptr<device::TChannelState> TRTDSource::NewChannelState() { return std::make_unique<TChannel>(*this); }

void TRTDSource::Received(device::TInputChannel& Channel, std::string_view Bytes) {
  // The cast relies on NewChannelState making a TChannel for this source's inputs.
  ReceiveOn(static_cast<TChannel&>(*Channel.State), Bytes);
}

void TRTDSource::ReceiveOn(TChannel& Channel, std::string_view Bytes) {
  LogReceived(Bytes);
  // A device pads its writes with zeros: those at a chunk's end are no data.
  Bytes = device::WithoutTrailingZeros(Bytes);
  if (!Bytes.empty()) Channel.Framer.Feed(Bytes, Channel);
}

void TRTDSource::ReceiveForTest(std::string_view Bytes) {
  // The channel is kept between calls, so a packet may be split over several of them.
  if (!FTestChannel) FTestChannel = std::make_unique<TChannel>(*this);
  ReceiveOn(*FTestChannel, Bytes);
}

void TRTDSource::ProcessRTDPacket(std::string_view Packet) {
  // SYN, 8 header bytes, SOH, "004", 2 bytes, a five-character offset, STX, the text, EOT,
  // two checksum bytes, ETB at index L.
  const std::size_t L = Packet.size() - 1;
  // L is the index of the last byte, not the length. Past this test the fixed positions up to 20
  // can be read without a bounds check.
  if (L <= 20) return;
  const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(Packet[i]); };
  std::int64_t offset = 0;
  if (at(9) != 0x01 || Packet.substr(10, 3) != "004" || !ParseOffset(Packet.substr(15, 5), offset) || offset < 0 ||
      at(20) != 0x02 || at(L - 3) != 0x04)
    return;
  // The text runs from index 21 up to the EOT at L - 3, hence L - 24 bytes: "12:34" makes L 29 and
  // count 5. An L of 21 to 23 has already failed above, since its EOT would have to stand on an
  // offset character or on the STX.
  const std::size_t count = L > 24 ? L - 24 : 0;
  {
    std::lock_guard lock(FLock);
    // A run that does not fit is dropped whole, not cut short. In an image of 1044 bytes, five
    // characters at 1039 end at 1043 and fit; at 1040 they do not.
    if (offset + static_cast<std::int64_t>(count) - 1 >= static_cast<std::int64_t>(FFeed.size())) return;
    if (count > 0) std::memcpy(FFeed.data() + offset, Packet.data() + 21, count);
  }
  // Called after the lock is released, so a reader reacting to the change need not wait for it. A
  // packet without text gets here too and counts as a change.
  FLink.DataChanged("");
}

// --- requests ---

std::string TRTDSource::FieldTextLocked(const TRTDField& Field) const {
  const auto size = static_cast<std::int64_t>(FFeed.size());
  // The caller holds FLock. Both ends are clamped to the image, in 64 bits so that a huge length
  // cannot overflow: a field at 9 with length 2000000000 reads from 9 to the image's end, and a
  // negative length reads as empty.
  const std::int64_t from = std::min(Field.StartByte, size);
  const std::int64_t to = std::min(from + std::max<std::int32_t>(Field.Length, 0), size);
  std::string text(reinterpret_cast<const char*>(FFeed.data()) + from, static_cast<std::size_t>(to - from));
  // Replaced one for one, so an untrimmed field keeps its width, and done before trimming: " 7"
  // followed by 0x01 is served as "7" when Trim is set.
  for (char& c : text)
    if (static_cast<std::uint8_t>(c) < 0x20) c = ' ';
  return platform::AnsiToUtf8(Field.Trim ? device::TrimControls(text) : text);
}

std::string TRTDSource::FieldText(int Index) {
  std::lock_guard lock(FLock);
  const TRTDField* field = FSettings.GetField(Index);
  return field != nullptr ? FieldTextLocked(*field) : std::string();
}

bool TRTDSource::GetDataFromXML(TXMLUnicode* Request, std::string& Data) {
  std::string column, row;
  if (Request == nullptr || !device::ReadCellRequest(Request, column, row) || column.empty() || row.empty()) return false;
  std::lock_guard lock(FLock);
  device::TGridCell cell;
  // Grid rows count from 1 and FieldNum from 0, so 0 is free to mean that no field has this name.
  const auto byName = [&](std::string_view Name) {
    const TRTDField* field = FSettings.FieldByName(Name);
    return field != nullptr ? field->FieldNum + 1 : 0;
  };
  if (!device::ResolveGridCellBy(column, row, FSettings.FieldCount(), byName, cell)) return false;
  const TRTDField& field = *FSettings.GetField(cell.Row - 1);
  Data = cell.Column == device::TGridColumn::gcDescription ? field.Name : FieldTextLocked(field);
  return true;
}

void TRTDSource::WriteGrid(IXML* xml) {
  // Held for the whole grid, so its rows come from one state of the image and the field list
  // cannot change between them.
  std::lock_guard lock(FLock);
  xml->WriteElementInt("usecolumn", 0);
  device::WriteDescriptionValuesGrid(
      xml, FSettings.FieldCount(), [&](int Row) { return FSettings.GetField(Row - 1)->Name; },
      [&](int Row) { return FieldTextLocked(*FSettings.GetField(Row - 1)); });
}

}  // namespace quillan::plugins::rtd
