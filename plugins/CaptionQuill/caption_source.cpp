/*
 * Connects a transport to the caption buffer and answers requests from it. Settings pass from
 * LoadFromXML to ApplySettings, which closes the old transport, spreads the values and opens the
 * new one through OpenTransport. Bytes arrive in Received, go through Deliver into FData, and
 * changes come back out through FLink. Deliver and TimerTick share FLastDataTickCount, which
 * measures silence. Mode, log mode and timeout are copied into atomics so that the receive path
 * and the timer read them without FLock.
 */
#include "plugins/CaptionQuill/caption_source.h"

#include <algorithm>
#include <charconv>

#include "platform/code_page.h"
#include "platform/text_fold.h"
#include "plugins/DeviceKit/grid_request.h"
#include "plugins/DeviceKit/received_bytes.h"

namespace quillan::plugins::caption {

namespace {

constexpr int kTimerMs = 100;
// Checked on the timer's 100 ms beat, so the word appears at the first tick more than 300 ms after
// the last data.
constexpr std::int64_t kWordPlacementMs = 300;  // silence after which a pending word is placed

bool ParseInt(std::string_view Text, int& Value) {
  // from_chars accepts a minus sign but no plus. The whole text must be used up, so "2x" fails
  // although a number was read; Value counts only when the result is true.
  if (!Text.empty() && Text.front() == '+') Text.remove_prefix(1);
  if (Text.empty()) return false;
  const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return error == std::errc() && end == Text.data() + Text.size();
}

// Zero bytes carry no caption text; a device may send them anywhere in a chunk.
std::string WithoutZeros(std::string_view Bytes) {
  std::string text(Bytes);
  std::erase(text, '\0');
  return text;
}

TCaptionOptions OptionsOf(const TCaptionConfig& Config) {
  TCaptionOptions options;
  options.IgnoreCarriageReturn = Config.IgnoreCarriageReturn;
  options.CustomNewline = Config.CustomNewline;
  options.CustomNewlineString = Config.CustomNewlineString;
  options.DelayAfterShift = Config.DelayAfterShift;
  return options;
}

}  // namespace

int CaptionColumn(std::string_view Column) {
  int number = 0;
  // A numeric text is settled here: "3" gives 0 and is not tried as a name.
  if (ParseInt(Column, number)) return number == 1 || number == 2 ? number : 0;
  if (platform::SameTextFold(Column, "Description")) return 1;
  if (platform::SameTextFold(Column, "Values")) return 2;
  return 0;
}

// Three spellings lead to one numbering: "<0>", "1" and "Line1" all give 1, because the bracketed
// form counts from zero. The INT_MAX test keeps number + 1 from overflowing. Plain numbers are
// returned unbounded, even negative ones, so the caller must check the range.
int CaptionRow(std::string_view Row) {
  int number = 0;
  if (Row.size() >= 2 && Row.front() == '<' && Row.back() == '>')
    return ParseInt(Row.substr(1, Row.size() - 2), number) && number >= 0 && number < INT_MAX ? number + 1 : 0;
  if (ParseInt(Row, number)) return number;
  if (Row.size() > 4 && platform::SameTextFold(Row.substr(0, 4), "Line") && ParseInt(Row.substr(4), number))
    return number;
  return 0;
}

TCaptionSource::TCaptionSource(platform::TTickClock& Clock) : TConfiguredSource(kCaptionName), FClock(Clock), FData(Clock) {
  // FData calls this after leaving its own lock, so whoever is told may read the lines straight
  // away. Capturing this is sound because FData is a member and ends with the source.
  FData.SetOnChanged([this] { FLink.DataChanged(""); });
}

TCaptionSource::~TCaptionSource() {
  // The timer and the input go first, since their callbacks use FData and FLink.
  FTimer.Stop();
  FInput.Close();
  FLink.Unlink();
}

// --- life and settings ---

void TCaptionSource::ApplySettings(const TCaptionConfig& Config) {
  // Held for the whole change, so two reloads cannot mix their closing and opening steps.
  std::lock_guard config(FConfigLock);
  // A live source closes its old transport first: a reload must not leave it feeding.
  FTimer.Stop();
  const bool open = device::Reconfigure(
      FInput, FLock,
      [&] {
        FSettings = Config;
        FConnected = false;
        FMode.store(Config.Mode);
        FLogMode.store(Config.LogMode);
        FTimeoutEnabled.store(Config.TimeoutEnabled);
        FDataTimeout.store(Config.DataTimeout);
        // A host name under two characters makes ConnectPrecondition answer false.
        FHostUsable.store(Config.HostName.size() >= 2);
        FData.SetOptions(OptionsOf(Config));
        FData.SetMaxLineLength(Config.CharsPerLine);
        FData.SetMaxLines(Config.MaxLines);
      },
      [&] { return OpenTransport(Config); });
  {
    std::lock_guard lock(FLock);
    // The TCP client counts as connected once its device answers.
    if (Config.Mode != sgmTCPClient) FConnected = open;
  }
  // Started even when the transport did not open; the tick works on the buffer and needs no
  // connection.
  FTimer.Start(kTimerMs, [this] { TimerTick(); });
}

bool TCaptionSource::OpenTransport(const TCaptionConfig& Config) {
  device::TInputSettings input;
  input.NetPort = Config.NetPort;
  input.Host = Config.HostName;
  input.Serial = Config.Serial;
  input.DatagramSize = 4096;
  input.ReadSize = 4096;
  input.SerialOnWindowThread = true;
  input.TCPOnWindowThread = true;
  input.RaiseModemLinesWithoutFlowControl = true;
  input.DropTrailingZeros = true;
  input.Reconnect.BaseMs = 2500;
  input.Reconnect.FailureLog = device::TFailureLog::flNever;
  switch (Config.Mode) {
    case sgmSerial: input.Kind = device::TTransportKind::tkSerial; break;
    case sgmUDP: input.Kind = device::TTransportKind::tkUDP; break;
    case sgmTCPClient: input.Kind = device::TTransportKind::tkTCPClient; break;
    // An unknown stored mode, such as 7, also becomes a TCP server, matching the default texts of
    // GetConfigDescription.
    default: input.Kind = device::TTransportKind::tkTCPServer; break;
  }
  std::string error;
  const bool ok = FInput.Open(input, error);
  if (!ok) FLink.Log(true, "CaptionSource: cannot open the input: " + error);
  return ok;
}

void TCaptionSource::SaveToXML(IXML* xml) {
  const TCaptionConfig c = Settings();
  device::WriteComModeTransport(xml, c.Mode, c.Serial, c.NetPort);
  xml->WriteElementInt("logmode", c.LogMode);
  xml->WriteElementBool("timeouten", c.TimeoutEnabled);
  xml->WriteElementInt("timeout", c.DataTimeout);
  xml->WriteElementInt("maxlines", c.MaxLines);
  xml->WriteElementInt("chars", c.CharsPerLine);
  xml->WriteElementInt("delayshift", c.DelayAfterShift);
  xml->WriteElement("hostname", c.HostName);
  xml->WriteElementBool("customnewline", c.CustomNewline);
  // The sequence is kept as 8-bit text because it is compared with raw received bytes; the XML
  // holds UTF-8, and LoadFromXML converts it back.
  xml->WriteElement("customnewlinestr", platform::AnsiToUtf8(c.CustomNewlineString));
  xml->WriteElementBool("ignorecr", c.IgnoreCarriageReturn);
}

void TCaptionSource::LoadFromXML(IXML* xml) {
  TCaptionConfig c;  // a missing key takes a new source's value, but flow control is hardware
  c.Serial.FlowControl = 0;
  device::ReadComModeTransport(xml, c.Mode, c.Serial, c.NetPort);
  c.LogMode = xml->TextByName("logmode")->AsInteger(0);
  c.TimeoutEnabled = xml->TextByName("timeouten")->AsBool(true);
  c.DataTimeout = xml->TextByName("timeout")->AsInteger(2);
  // A stored 0 becomes 1 and 25 becomes 10. ApplySettings does not apply this range itself.
  c.MaxLines = std::clamp(xml->TextByName("maxlines")->AsInteger(3), kMinDisplayLines, kMaxDisplayLines);
  c.CharsPerLine = xml->TextByName("chars")->AsInteger(30);
  c.DelayAfterShift = xml->TextByName("delayshift")->AsInteger(100);
  // Only a missing element means localhost; one that is present but empty stays empty, and the
  // client then has no usable host.
  c.HostName = xml->ElementExists("hostname") ? xml->TextByName("hostname")->AsString("") : "localhost";
  c.CustomNewline = xml->TextByName("customnewline")->AsBool(false);
  c.CustomNewlineString = platform::Utf8ToAnsi(xml->TextByName("customnewlinestr")->AsString(""));
  c.IgnoreCarriageReturn = xml->TextByName("ignorecr")->AsBool(false);
  ApplySettings(c);
}

std::string TCaptionSource::GetConfigDescription() {
  std::lock_guard lock(FLock);
  const TCaptionConfig& c = FSettings;
  const std::string port = std::to_string(c.NetPort);
  if (FConnected) {
    switch (c.Mode) {
      case sgmUDP: return "UDP Port " + port;
      case sgmTCPClient: return "TCP Client " + c.HostName + ":" + port;
      case sgmSerial: return device::SerialDescription(c.Serial);
      default: return "TCP Port " + port;
    }
  }
  switch (c.Mode) {
    case sgmTCPClient: return "Not Connected, error connecting to:" + c.HostName + ":" + port;
    case sgmSerial: return "Not Connected, please check settings";
    default: return "Not Connected, error connecting to port " + port;
  }
}

// --- receiving ---

bool TCaptionSource::ConnectPrecondition() { return FHostUsable.load(); }

void TCaptionSource::ChannelConnected(device::TInputChannel& Channel) {
  // For a server mode FConnected tells that the port is open, so a client coming or going does not
  // alter it.
  if (FMode.load() != sgmTCPClient) {
    FLink.Log(false, "Client connected to caption source...");
    return;
  }
  {
    std::lock_guard lock(FLock);
    FConnected = true;
  }
  FLink.Log(false, "CaptionSource: Connected to device: " + Channel.Peer);
}

void TCaptionSource::ChannelDisconnected(device::TInputChannel& Channel) {
  if (FMode.load() != sgmTCPClient) return;
  {
    std::lock_guard lock(FLock);
    FConnected = false;
  }
  FLink.Log(false, "CaptionSource: Disconnected from device: " + Channel.Peer);
}

void TCaptionSource::Received(device::TInputChannel&, std::string_view Bytes) {
  // Relaxed loads are enough: both values only choose how the bytes are logged, and the bytes are
  // delivered whatever they say.
  const auto mode = static_cast<device::TLogMode>(FLogMode.load(std::memory_order_relaxed));
  const std::int32_t kind = FMode.load(std::memory_order_relaxed);
  if (kind == sgmTCP || kind == sgmTCPClient) {
    if (mode == device::logASCII || mode == device::logBoth)
      FLink.Log(false, "Rx: \t" + device::EscapeReceivedBytes(Bytes));
  } else {
    device::LogReceived(mode, Bytes, [&](const std::string& Line) { FLink.Log(false, Line); });
  }
  Deliver(Bytes);
}

void TCaptionSource::Deliver(std::string_view Bytes) {
  // Stamped before the write, so a tick falling in between sees fresh data and does not place a
  // half-received word. Zero bytes count as activity too.
  FLastDataTickCount.store(FClock.NowMs());
  if (Bytes.find('\0') == std::string_view::npos)
    FData.Write(Bytes);
  else
    FData.Write(WithoutZeros(Bytes));
}

void TCaptionSource::TimerTick() {
  const std::int64_t now = FClock.NowMs();
  FData.TimerTick();
  const std::int64_t last = FLastDataTickCount.load();
  // Leaves before the subtraction below, which would overflow with INT64_MIN, and keeps an unused
  // source from scrolling.
  if (last == kNoData) return;
  if (FTimeoutEnabled.load() && std::llabs(now - last) > std::int64_t{FDataTimeout.load()} * 1000) {
    // Restarting the count gives one scroll per timeout: with 2 seconds, a silent display moves up
    // one line about every two seconds, not on each tick. ShiftLines does not call the change
    // handler, so the report is made here.
    FLastDataTickCount.store(now);
    FData.ShiftLines();
    FLink.DataChanged("");
    return;
  }
  if (std::llabs(now - last) > kWordPlacementMs && FData.DataTimeout()) {
    FLastDataTickCount.store(now);
    FLink.DataChanged("");
  }
}

// --- requests ---

std::string TCaptionSource::LineText(int Row) { return platform::AnsiToUtf8(FData.GetLine(Row - 1)); }

bool TCaptionSource::GetDataFromXML(TXMLUnicode* Request, std::string& Data) {
  std::string column, row;
  if (Request == nullptr || !device::ReadCellRequest(Request, column, row)) return false;
  // The column is only checked; both columns return the same text.
  if (CaptionColumn(column) == 0) return false;
  const int line = CaptionRow(row);
  // The limit is the configured number of lines, not those filled so far: a row still without text
  // succeeds with an empty string.
  if (line < 1 || line > FData.MaxLines()) return false;
  Data = LineText(line);
  return true;
}

void TCaptionSource::WriteGrid(IXML* xml) {
  // Read once, so row count, labels and texts agree even if the setting changes meanwhile. With 3
  // lines, row 1 is Line3 and row 3 is Line1.
  const int lines = FData.MaxLines();
  xml->WriteElementInt("usecolumn", 0);
  // Row k of the grid is display line lines - k + 1: the top line first.
  device::WriteDescriptionValuesGrid(
      xml, lines, [&](int Row) { return "Line" + std::to_string(lines - Row + 1); },
      [&](int Row) { return LineText(lines - Row + 1); });
}

}  // namespace quillan::plugins::caption
