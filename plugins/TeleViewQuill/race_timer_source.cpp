/*
 * Turns the byte streams of a race timer into a table of one time per legend and serves it as
 * cells or a Split/Time grid. Bytes from the transport lose their trailing zeros and go to the
 * framer of their own stream. Each frame that framer completes passes the device's FrameBody
 * check, is parsed by ReadRaceMessage and is written to FTimes under FLock. The change is reported
 * once the lock is free. Configuration calls end in ApplySettings, which reopens the transport but
 * leaves the collected times alone.
 */
#include "plugins/TeleViewQuill/race_timer_source.h"

#include <charconv>

#include "contract/document_browse.h"
#include "platform/code_page.h"
#include "plugins/DeviceKit/grid_request.h"
#include "plugins/DeviceKit/open_report.h"
#include "plugins/DeviceKit/received_bytes.h"

namespace quillan::plugins::racetimer {

using device::EscapeReceivedBytes;

namespace {

constexpr std::uint8_t kSOH = 0x01;

// Trims spaces and control bytes at both ends. The cast matters where char is signed: a byte above
// 0x7F would otherwise compare as negative and be trimmed as well.
std::string_view TrimLow(std::string_view Text) {
  while (!Text.empty() && static_cast<std::uint8_t>(Text.front()) <= 0x20) Text.remove_prefix(1);
  while (!Text.empty() && static_cast<std::uint8_t>(Text.back()) <= 0x20) Text.remove_suffix(1);
  return Text;
}

// True only if the whole text is a number. "1/4" parses as 1 but stops at the slash, so it stays a
// legend and does not become row 1. Value may have been overwritten even when the result is false.
bool WholeNumber(const std::string& Text, long long& Value) {
  const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return !Text.empty() && error == std::errc() && end == Text.data() + Text.size();
}

}  // namespace

// The entries are views into Body, so Message must not outlive the bytes it was read from.
bool ReadRaceMessage(std::string_view Body, TRaceMessage& Message, std::string& Error) {
  Message = {};
  if (const auto zero = Body.find('\0'); zero != std::string_view::npos) Body = Body.substr(0, zero);
  if (Body.size() < 4) {
    Error = "frame of " + std::to_string(Body.size()) + " bytes has no message";
    return false;
  }
  const auto type = static_cast<std::uint8_t>(Body[2]);
  // The type is checked before the count, so an unknown type with count "0" is an error and not a
  // reset.
  if (type != 0x21 && type != 0x22) {
    Error = "Invalid message type: " + std::to_string(type);
    return false;
  }
  if (static_cast<std::uint8_t>(Body[3]) < '0') {
    Error = "invalid entry count " + std::to_string(static_cast<std::uint8_t>(Body[3]));
    return false;
  }
  // The count is one character offset from '0', and characters above '9' simply go on counting:
  // ':' is 10. The size check below bounds them.
  const std::size_t n = static_cast<std::uint8_t>(Body[3]) - '0';
  if (n == 0) {
    Message.Reset = true;
    return true;
  }
  const std::size_t width = type == 0x21 ? 6 : 7;
  // All legends come first, then all times. Two entries of type "!" put the legends at 4 to 15 and
  // the times at 16 to 27, so the body needs 4 + 12 + 12 = 28 bytes.
  const std::size_t times = 4 + 6 * n;
  if (times + width * n > Body.size()) {
    Error = std::to_string(n) + " entries need " + std::to_string(times + width * n) + " bytes, the frame holds " +
            std::to_string(Body.size());
    return false;
  }
  Message.Entries.reserve(n);
  for (std::size_t e = 0; e < n; ++e)
    Message.Entries.emplace_back(TrimLow(Body.substr(4 + 6 * e, 6)), TrimLow(Body.substr(times + width * e, width)));
  return true;
}

// --- channels ---

void TRaceChannel::FrameReceived(std::string_view Frame) { FSource.FrameReceived(Frame); }

// A gap shows the bytes that were held, escaped for the log; any other reason is reported as the
// byte limit.
void TRaceChannel::FrameDropped(device::TFrameDrop Reason, std::string_view Held) {
  if (Reason == device::TFrameDrop::fdGap)
    FSource.FLink.Error("Rx: Data timeout exceeded, discarding buffer: [" + EscapeReceivedBytes(Held) + "]");
  else
    FSource.FLink.Error("Serial Rx: byte limit exceeded");
}

// --- the source ---

TRaceTimerSource::TRaceTimerSource(std::string Name, std::string Device, std::vector<std::string> Legends,
                                   platform::TTickClock& Clock)
    : TConfiguredSource(std::move(Name)),
      FDevice(std::move(Device)),
      FLegends(std::move(Legends)),
      FClock(Clock),
      FTimes(FLegends.size()) {}

// The input closes before the link is cut, so no reader is still reporting through it.
TRaceTimerSource::~TRaceTimerSource() {
  Shutdown();
  FLink.Unlink();
}

void TRaceTimerSource::Shutdown() { FInput.Close(); }

void TRaceTimerSource::ApplySettings(const TRaceTimerSettings& Settings) {
  ApplyAndOpen(FInput, Settings, [&] { FLogMode.store(Settings.LogMode); }, [&] { return OpenTransport(); });
}

// A failure shows in the configuration description, and a line says why.
bool TRaceTimerSource::OpenTransport() {
  // Works on a copy, so the open and its log line use one consistent set of values.
  const TRaceTimerSettings s = Settings();
  device::TInputSettings input;
  input.NetPort = s.NetPort;
  input.Serial = s.Serial;
  input.DatagramSize = 8192;
  input.ReadSize = 8192;
  input.SerialOnWindowThread = true;
  input.TCPOnWindowThread = true;
  input.RaiseModemLinesWithoutFlowControl = true;
  input.Kind = device::ComModeKind(s.Mode);
  std::string error;
  const bool ok = FInput.Open(input, error);
  if (!ok) FLink.Log(true, "Cannot open " + device::TransportText(input) + ": " + error);
  return ok;
}

void TRaceTimerSource::SaveToXML(IXML* xml) {
  const TRaceTimerSettings s = Settings();
  xml->WriteElement("desc", s.Description);
  device::WriteComModeTransport(xml, s.Mode, s.Serial, s.NetPort);
  xml->WriteElementInt("sopchar", s.SOP);
  xml->WriteElementInt("eopchar", s.EOP);
  xml->WriteElementInt("logmode", s.LogMode);
}

// Starts from LoadDefaults() and not from the current settings: a key missing from the XML goes
// back to its default instead of keeping the value of an earlier load.
void TRaceTimerSource::LoadFromXML(IXML* xml) {
  TRaceTimerSettings s = LoadDefaults();
  s.Description = xml->TextByName("desc")->AsString(s.Description);
  device::ReadComModeTransport(xml, s.Mode, s.Serial, s.NetPort);
  s.SOP = static_cast<std::uint8_t>(xml->TextByName("sopchar")->AsInteger(s.SOP));
  s.EOP = static_cast<std::uint8_t>(xml->TextByName("eopchar")->AsInteger(s.EOP));
  s.LogMode = xml->TextByName("logmode")->AsInteger(s.LogMode);
  ApplySettings(s);
}

std::string TRaceTimerSource::GetConfigDescription() {
  std::lock_guard lock(FLock);
  return device::ComModeDescription(FSettings.Mode, FConnected, FSettings.NetPort, FSettings.Serial);
}

// --- receiving ---

std::unique_ptr<device::TChannelState> TRaceTimerSource::NewChannelState() { return NewFramer(); }

void TRaceTimerSource::Received(device::TInputChannel& Channel, std::string_view Bytes) {
  // Serial and UDP reads are logged (TCP connections have a peer and are not).
  if (Channel.Peer.empty()) LogReceived(Bytes);
  // Done after logging, so the log has the bytes as they came. A chunk of zeros alone never
  // reaches the framer.
  Bytes = device::WithoutTrailingZeros(Bytes);
  if (!Bytes.empty()) static_cast<TRaceChannel&>(*Channel.State).Feed(Bytes);
}

// Takes the path of Received without the logging. The channel is kept between calls, so a frame
// may be split over several of them.
void TRaceTimerSource::ReceiveForTest(std::string_view Bytes) {
  if (!FTestChannel) FTestChannel = NewFramer();
  Bytes = device::WithoutTrailingZeros(Bytes);
  if (!Bytes.empty()) FTestChannel->Feed(Bytes);
}

// Exact match, case included; -1 for a legend this device does not have.
int TRaceTimerSource::LegendIndex(std::string_view Legend) const {
  for (std::size_t i = 0; i < FLegends.size(); ++i)
    if (FLegends[i] == Legend) return static_cast<int>(i);
  return -1;
}

void TRaceTimerSource::FrameReceived(std::string_view Frame) {
  std::string_view body;
  if (Frame.empty() || static_cast<std::uint8_t>(Frame[0]) != kSOH || !FrameBody(Frame, body)) return;
  TRaceMessage message;
  std::string error;
  if (!ReadRaceMessage(body, message, error)) {
    // An unknown type is logged as it stands; other errors also name the device and show the
    // frame's bytes.
    FLink.Log(true, error.rfind("Invalid message type: ", 0) == 0
                        ? error
                        : "Invalid " + FDevice + " frame, dropped: " + error + " [" + EscapeReceivedBytes(Frame) + "]");
    return;
  }
  {
    std::lock_guard lock(FLock);
    if (message.Reset)
      for (auto& time : FTimes) time.clear();
    // Unknown legends are skipped, and if a legend occurs twice the later time wins.
    for (const auto& [legend, time] : message.Entries)
      if (const int i = LegendIndex(legend); i >= 0) FTimes[static_cast<std::size_t>(i)].assign(time);
  }
  // Reported outside FLock, so a listener may ask for cells at once. It is sent even when no
  // legend matched.
  FLink.DataChanged("");
}

// --- requests ---

std::string TRaceTimerSource::TimeOf(int Row) {
  std::lock_guard lock(FLock);
  if (Row < 1 || Row > static_cast<int>(FTimes.size())) return {};
  return platform::AnsiToUtf8(FTimes[static_cast<std::size_t>(Row - 1)]);
}

bool TRaceTimerSource::GetDataFromXML(TXMLUnicode* Request, std::string& Data) {
  Data.clear();
  std::string column, row;
  if (Request == nullptr) return false;
  device::ReadCellRequest(Request, column, row);
  column = std::string(contract::StripAngleBrackets(column));
  row = std::string(contract::StripAngleBrackets(row));
  long long number = 0;
  // Column 0 is the legend and any other number the time. Names are compared by case further down,
  // so "split" also gives the time.
  if (WholeNumber(column, number)) column = number == 0 ? "Split" : "Time";
  int index = -1;
  if (WholeNumber(row, number)) {
    // Rows count from 1; a number outside the legends is refused and not tried as a legend.
    if (number < 1 || number > static_cast<long long>(FLegends.size())) return false;
    index = static_cast<int>(number - 1);
  } else {
    index = LegendIndex(row);
  }
  if (index < 0) return false;
  std::string text;
  {
    std::lock_guard lock(FLock);
    text = column == "Split" ? FLegends[static_cast<std::size_t>(index)] : FTimes[static_cast<std::size_t>(index)];
  }
  Data = platform::AnsiToUtf8(text);
  return true;
}

void TRaceTimerSource::WriteGrid(IXML* xml) {
  std::vector<std::string> times;
  {
    std::lock_guard lock(FLock);
    // Copying first keeps the lock short and gives all rows the times of one moment. FTimes has
    // one element per legend from the constructor on, so the index below stays in range.
    times = FTimes;
  }
  xml->WriteElementInt("usecolumn", 0);
  xml->CreateElement("columns");
  xml->WriteElement("v", "Split");
  xml->WriteElement("v", "Time");
  xml->CloseElement();
  xml->CreateElement("rows");
  for (std::size_t i = 0; i < FLegends.size(); ++i) {
    xml->CreateElement("row");
    xml->WriteElement("v", FLegends[i]);
    xml->WriteElement("v", platform::AnsiToUtf8(times[i]));
    xml->CloseElement();
  }
  xml->CloseElement();
}

}  // namespace quillan::plugins::racetimer
