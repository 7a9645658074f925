/*
 * Takes bytes from a serial, UDP or TCP input, cuts them into frames and applies the accepted ones
 * to one XML document that the host browses and queries. Bytes pass from Received through
 * ReceiveOn into the channel's framer, which calls back into FrameReceived; there the length,
 * checksum, version and meet checks come before the parser, and a parsed frame ends in
 * DataChanged. FLock guards the document, parser, settings and connection state, which receiving
 * and requests share. FConfigLock keeps calls of ApplySettings apart, and the atomics FLogMode and
 * FVerifySums are read without a lock.
 */
#include "plugins/ToteSourceKit/tote_source.h"

#include <exception>

#include "contract/document_browse.h"
#include "contract/quillan_utils.h"
#include "platform/code_page.h"
#include "platform/text_fold.h"
#include "plugins/DeviceKit/grid_request.h"
#include "plugins/DeviceKit/open_report.h"
#include "plugins/DeviceKit/received_bytes.h"

namespace quillan::plugins::tote {

using device::EscapeReceivedBytes;

namespace {

// Text without the characters of code 32 and below at either end.
std::string_view TrimLow(std::string_view Text) {
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= 32) Text.remove_prefix(1);
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= 32) Text.remove_suffix(1);
  // The unsigned casts keep bytes from 128 up, as in UTF-8 letters, from comparing as negative and
  // being trimmed.
  return Text;
}

// Filter items and the meet names of frames both pass through here, so they match whatever their
// case or outer blanks.
std::string FoldedName(std::string_view Text) { return platform::FoldCase(TrimLow(Text)); }

}  // namespace

// One stream's framer: the serial port, the UDP socket, one TCP connection or the
// outgoing client.
class TToteSource::TChannel final : public device::TChannelState, public device::IFrameSink {
 public:
  // Each channel owns its framer, so half a frame from one TCP peer is never continued with the
  // bytes of another.
  explicit TChannel(TToteSource& Source) : FSource(Source), Framer(Options(Source.FProtocol), Source.FClock) {}

  static device::TFramerOptions Options(const TToteProtocol& Protocol) {
    device::TFramerOptions options;
    options.Start = Protocol.Start;
    options.End = Protocol.End;
    options.EndInFrame = Protocol.EndInFrame;
    options.Capacity = Protocol.BufferSize;
    options.GapMs = Protocol.GapMs;
    return options;
  }

  void FrameReceived(std::string_view Frame) override { FSource.FrameReceived(Frame); }
  void StrayByte(std::uint8_t Byte) override { FSource.FLink.Error(device::StrayByteLine(Byte)); }
  void FrameDropped(device::TFrameDrop Reason, std::string_view Held) override {
    FSource.FLink.Error(device::FrameDropLine(Reason, Held, Framer.Options().Capacity));
  }

  TToteSource& FSource;
  device::TStartEndFramer Framer;
};

TToteSource::TToteSource(const TToteProtocol& Protocol, platform::TTickClock& Clock)
    : TSettingsSource(Protocol.DefaultName), FProtocol(Protocol), FClock(Clock), FInput(*this, Clock) {
  std::lock_guard lock(FLock);
  // FParser is still null here, so the early return in SetGameFeed is not taken, and a supported
  // version 0 gets its parser and an initialized document before any settings arrive.
  SetGameFeed(0);
  FSettings.GameFeed = FGameFeed;
}

TToteSource::~TToteSource() {
  // The input is closed first, while the members its callbacks use still exist.
  FInput.Close();
  FLink.Unlink();
}

// ---- life and settings ---------------------------------------------------------------------

std::int32_t TToteSource::GetRepresentMode() { return contract::rmTree; }

bool TToteSource::Connected() {
  std::lock_guard lock(FLock);
  return FConnected;
}

TToteDialogVariant TToteSource::DialogVariant() const {
  return {FProtocol.DialogCaption, FProtocol.VersionNames, FProtocol.HasFrameChecks};
}

void TToteSource::ReportLog(bool IsError, std::string_view Msg) {
  if (IsError)
    FLink.Error(Msg);
  else
    FLink.Log(false, Msg);
}

// Nothing is replaced until a new parser has been made, so a refused version leaves FParser,
// FGameFeed and the document as they were. Asking for the version already in use returns at once
// and keeps the data received so far; a real change starts the document afresh.
bool TToteSource::SetGameFeed(std::int32_t Value) {
  if (Value == FGameFeed && FParser) return true;
  std::unique_ptr<IToteParser> parser = FProtocol.NewParser ? FProtocol.NewParser(Value) : nullptr;
  if (!parser) {
    ReportLog(true, "Trying to change to an unsupported version number");
    return false;
  }
  parser->SetOnLog([this](bool IsError, std::string_view Msg) { ReportLog(IsError, Msg); });
  parser->InitDataFeed(FDataFeed);
  FParser = std::move(parser);
  FGameFeed = Value;
  return true;
}

void TToteSource::ApplySettings(const TToteSettings& Settings) {
  // Held to the end, so two callers cannot mix their changes of settings with each other's opening
  // of the transport.
  std::lock_guard config(FConfigLock);
  const bool open = device::Reconfigure(
      FInput, FLock,
      [&] {
        FSettings = Settings;
        SetGameFeed(Settings.GameFeed);
        // Writes back the version really in use, so the settings saved and shown match the parser:
        // a refused 3 becomes 0 when 0 was active.
        FSettings.GameFeed = FGameFeed;
        FFilter.clear();
        // Names are trimmed and folded once here, so each frame needs only a plain comparison. An
        // empty FilterList gives no items, which lets every meet pass.
        for (const std::string& item : CommaTextItems(FSettings.FilterList)) FFilter.push_back(FoldedName(item));
        FLogMode.store(FSettings.LogMode);
        // Kept as an atomic so that FrameReceived can decide on the checksum before it takes
        // FLock. Protocols without frame checks never verify.
        FVerifySums.store(FProtocol.HasFrameChecks && !FSettings.IgnoreChecksum);
        if (FSettings.SampleData && FParser) FParser->GenerateSampleData("SAMPLE DATA", FDataFeed);
        FConnected = false;
      },
      [&] { return OpenTransport(); });
  // The client mode's state is set by each connection attempt.
  std::lock_guard lock(FLock);
  if (FSettings.ConnectionType != ctTCPClient) FConnected = open;
}

bool TToteSource::OpenTransport() {
  const TToteSettings s = Settings();
  device::TInputSettings input;
  input.NetPort = s.NetPort;
  input.Host = s.HostName;
  input.Serial = s.Serial;
  input.DatagramSize = 8192;
  input.ReadSize = 8192;
  input.SerialOnWindowThread = true;
  switch (s.ConnectionType) {
    case ctTCP: input.Kind = device::TTransportKind::tkTCPServer; break;
    case ctSerial: input.Kind = device::TTransportKind::tkSerial; break;
    case ctTCPClient:
      input.Kind = device::TTransportKind::tkTCPClient;
      // A client without a host is not started at all; FConnected then stays false from the reset
      // in ApplySettings.
      if (s.HostName.empty()) return false;
      break;
    case ctUDP: input.Kind = device::TTransportKind::tkUDP; break;
    default: return false;  // no such transport: not connected, "please check settings"
  }
  return device::OpenAndReport(FInput, input, FProtocol.Word, FLink);
}

void TToteSource::BeforeDelete() { BeforeShutdown(); }

void TToteSource::BeforeShutdown() {
  // Closed before FLock is taken, because ChannelDisconnected takes the same lock and could
  // otherwise be held up while the input closes.
  FInput.Close();
  std::lock_guard lock(FLock);
  FConnected = false;
}

bool TToteSource::Configure() {
  TToteDialogRunner runner;
  TToteSettings copy;
  TakeDialog(runner, copy);
  // The dialog works on a copy, so on Cancel, or without a runner, the settings and the open input
  // stay untouched.
  if (!runner || !runner(DialogVariant(), copy)) return false;
  ApplySettings(copy);
  return true;
}

void TToteSource::SaveToXML(IXML* xml) { WriteToteSettings(xml, Settings(), FProtocol.HasFrameChecks); }

void TToteSource::LoadFromXML(IXML* xml) { ApplySettings(ReadToteSettings(xml, FProtocol.HasFrameChecks)); }

std::string TToteSource::GetConfigDescription() {
  std::lock_guard lock(FLock);
  const TToteSettings& s = FSettings;
  const std::string port = std::to_string(s.NetPort);
  // A connected UDP source reads, for instance, "Echo Protocol: UDP Port 21000". The default
  // branches cover serial, and when not connected also stored numbers that name no transport.
  if (FConnected) {
    const std::string version = FProtocol.VersionName(FGameFeed);
    switch (s.ConnectionType) {
      case ctUDP: return version + ": UDP Port " + port;
      case ctTCP: return version + ": TCP Server Port: " + port;
      case ctTCPClient: return version + ": TCP Client " + s.HostName + " Port: " + port;
      default: return version + ": " + device::SerialDescription(s.Serial);
    }
  }
  switch (s.ConnectionType) {
    case ctUDP: return "Not Connected, error connecting to port " + port;
    case ctTCP: return "Not Connected, error opening port " + port;
    case ctTCPClient: return "Not Connected, error connecting to " + s.HostName + " port " + port;
    default: return "Not Connected, please check settings";
  }
}

// ---- receiving -----------------------------------------------------------------------------

std::unique_ptr<device::TChannelState> TToteSource::NewChannelState() { return std::make_unique<TChannel>(*this); }

void TToteSource::ChannelConnected(device::TInputChannel& Channel) {
  bool client;
  {
    std::lock_guard lock(FLock);
    // In client mode the channel is the source's own outgoing connection and decides FConnected.
    // In server mode peers come and go without changing it, since there it tells whether the port
    // is open. The log line is written after the lock is released.
    client = FSettings.ConnectionType == ctTCPClient;
    if (client) FConnected = true;
  }
  if (!client) FLink.Log(false, FProtocol.Word + " TCP client connected: " + Channel.Peer);
}

void TToteSource::ChannelDisconnected(device::TInputChannel& Channel) {
  bool client;
  {
    std::lock_guard lock(FLock);
    client = FSettings.ConnectionType == ctTCPClient;
    if (client) FConnected = false;
  }
  if (!client) FLink.Log(false, FProtocol.Word + " TCP client disconnected: " + Channel.Peer);
}

bool TToteSource::ConnectPrecondition() {
  std::lock_guard lock(FLock);
  return !FSettings.HostName.empty();
}

void TToteSource::ConnectFailed(const std::string&, int) {
  std::lock_guard lock(FLock);
  FConnected = false;
}

void TToteSource::Received(device::TInputChannel& Channel, std::string_view Bytes) {
  // The cast relies on NewChannelState creating nothing but TChannel objects.
  ReceiveOn(static_cast<TChannel&>(*Channel.State), Bytes);
}

void TToteSource::ReceiveOn(TChannel& Channel, std::string_view Bytes) {
  // Logged before framing, so bytes that never become part of a frame show up in the log as well.
  device::LogReceived(static_cast<device::TLogMode>(FLogMode.load(std::memory_order_relaxed)), Bytes,
                      [&](const std::string& Line) { FLink.Log(false, Line); });
  Channel.Framer.Feed(Bytes, Channel);
}

void TToteSource::ReceiveForTest(std::string_view Bytes) {
  // The channel is kept between calls, so a frame may be spread over several of them, as with a
  // real stream.
  if (!FTestChannel) FTestChannel = std::make_unique<TChannel>(*this);
  ReceiveOn(*FTestChannel, Bytes);
}

std::string TToteSource::FrameText(std::string_view Frame) const {
  std::string text = EscapeReceivedBytes(Frame);
  // When the framer leaves the end byte off, it is added here, so the log shows the frame as it
  // was sent under either setting of EndInFrame.
  if (!FProtocol.EndInFrame) device::AppendEscapedBytes(text, std::string_view(reinterpret_cast<const char*>(&FProtocol.End), 1));
  return text;
}

// The caller must hold FLock, because ApplySettings rebuilds FFilter. A frame without a meet name
// folds to an empty string, so it passes only an empty filter or one with an empty item, such as
// the one the end comma of "A," makes.
bool TToteSource::MeetFilterPasses(std::string_view Frame) const {
  if (FFilter.empty()) return true;
  const std::string meet = FoldedName(platform::AnsiToUtf8(FProtocol.Checks->MeetName(Frame)));
  for (const std::string& item : FFilter)
    if (item == meet) return true;
  return false;
}

void TToteSource::FrameReceived(std::string_view Frame) {
  const IToteFrameChecks& checks = *FProtocol.Checks;
  if (Frame.size() < checks.MinFrameLength()) {
    FLink.Error("Rx: message length too short, flushing current buffer [" + FrameText(Frame) + "]");
    return;
  }
  const bool extra = FLogMode.load(std::memory_order_relaxed) == device::logExtra;
  enum class TOutcome : std::uint8_t { Parsed, Failed, Filtered, Mismatch };
  // Starting from Failed means a parser that returns false and a missing parser both end in the
  // parse-error line without a branch of their own.
  TOutcome outcome = TOutcome::Failed;
  std::string version;
  // Nothing a check or the parser throws ends the receiving thread: the frame is dropped
  // with the parse-error line.
  try {
    // The checksum runs before FLock is taken, so readers of the document do not wait for it.
    if (FVerifySums.load(std::memory_order_relaxed) &&
        !checks.Checksum(Frame, extra, [this](bool IsError, std::string_view Msg) { ReportLog(IsError, Msg); })) {
      FLink.Error("Rx: Checksum error, flushing buffer [" + FrameText(Frame) + "]");
      return;
    }
    // The guard ends with the try block, also when the parser throws, so the reports in the switch
    // below run without FLock.
    std::lock_guard lock(FLock);
    // The version is assigned inside the condition so that the mismatch line can quote it. It is
    // compared with the name of the active version, before the filter and the parser see the
    // frame.
    if (FProtocol.HasFrameChecks && !FSettings.IgnoreVersion &&
        (version = checks.Version(Frame)) != FProtocol.VersionName(FGameFeed)) {
      outcome = TOutcome::Mismatch;
    } else if (!MeetFilterPasses(Frame)) {
      outcome = TOutcome::Filtered;
    } else if (FParser && FParser->ParseMessage(Frame, FDataFeed, extra)) {
      outcome = TOutcome::Parsed;
    }
  } catch (const std::exception&) {
    outcome = TOutcome::Failed;
  }
  switch (outcome) {
    case TOutcome::Parsed: FLink.DataChanged(""); break;
    case TOutcome::Failed:
      FLink.Error("Rx: Error parsing message, flushing buffer [" + FrameText(Frame) + "]");
      break;
    case TOutcome::Mismatch:
      FLink.Error("Protocol version mismatched: Message received with verion " + EscapeReceivedBytes(version));
      break;
    case TOutcome::Filtered: break;
  }
}

// ---- requests ------------------------------------------------------------------------------

bool TToteSource::LookupValue(std::string_view Column, std::string_view Row, std::string& Value) {
  long long number = 0;
  // Columns are element paths, so one that reads as a number is refused before the lock is taken.
  if (contract::ReadsAsInteger(Column, number)) return false;
  // Held until the value has been copied out, because the element found belongs to a document that
  // the next frame may change.
  std::lock_guard lock(FLock);
  try {
    const foundation::TXMLElement* element = contract::ElementAtPath(FDataFeed, Column, false);
    if (element == nullptr) return false;
    // Row 0 is the element's text; other numbers name no attribute.
    if (contract::ReadsAsInteger(Row, number)) {
      if (number != 0) return false;
      Row = {};
    }
    return contract::ElementValue(*element, Row, Value);
  } catch (const std::exception&) {
    FLink.Error("Error in setting position four for " + FProtocol.Word + " connection");
    return false;
  }
}

bool TToteSource::GetDataFromXML(TXMLUnicode* Request, std::string& Data) {
  Data.clear();
  if (Request == nullptr) return false;
  std::string column, row;
  contract::ParseFieldRequest(Request, &row, &column, nullptr);
  // Refused only when both names are missing; a request with just one of them goes on to the
  // lookup.
  if (column.empty() && row.empty()) return false;
  std::string value;
  if (!LookupValue(contract::StripAngleBrackets(std::move(column)), contract::StripAngleBrackets(std::move(row)), value))
    return false;
  bool trim;
  {
    // TrimText is read under a short lock of its own, after LookupValue has released FLock.
    std::lock_guard lock(FLock);
    trim = FSettings.TrimText;
  }
  // Trimming also removes control characters at the ends, so a value of blank, 12 and carriage
  // return comes back as 12.
  Data = trim ? std::string(TrimLow(value)) : std::move(value);
  return true;
}

bool TToteSource::GetBrowseData(TXMLUnicode*, std::string_view, IXML* xml) {
  // Held while the whole tree is written, so the host never gets a document with a frame applied
  // halfway through the reply.
  std::lock_guard lock(FLock);
  if (FDataFeed.Root() == nullptr) return false;
  contract::WriteBrowseElement(FDataFeed.Root(), xml, true);
  return true;
}

}  // namespace quillan::plugins::tote
