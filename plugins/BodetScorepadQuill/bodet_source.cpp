/*
 * Frames the bytes of a console, checks each message against the configured game and lets that
 * game's decoder fill a table that is served cell by cell. Framing and the optional checksum run
 * on the receiving thread; the text is then posted to the window thread, where ProcessBodetMessage
 * tests number and game digit and decodes under FLock. Applying settings swaps decoder and table
 * and raises FGeneration, so messages queued earlier are dropped. Requests and the grid copy what
 * they need under the same lock and convert it to UTF-8 on the way out.
 */
#include "plugins/BodetScorepadQuill/bodet_source.h"

#include <algorithm>
#include <charconv>

#include "contract/document_browse.h"
#include "platform/code_page.h"
#include "platform/text_fold.h"
#include "plugins/DeviceKit/grid_request.h"
#include "plugins/DeviceKit/open_report.h"
#include "plugins/DeviceKit/received_bytes.h"
#include "plugins/DeviceKit/soh_framers.h"

namespace quillan::plugins::bodet {

using device::EscapeReceivedBytes;

namespace {

std::string HexPairs(std::string_view Bytes) {
  std::string r;
  device::AppendHexPairs(r, Bytes);
  return r;
}

// Messages without a game digit for handball and basketball.
bool InListA(std::string_view M) {
  // For these two games the data starts right after the number, so there is nothing to compare
  // with the configured game and the check is skipped.
  return M == "20" || M == "36" || M == "37" || M == "38" || M == "50" || M == "98" || M == "99";
}

// Messages with status bits at offset 2 and the game digit at offset 3.
bool InListB(std::string_view M) {
  return M == "11" || M == "18" || M == "06" || M == "07" || M == "26" || M == "01";
}

// A plain range test, so bytes above 0x7F are simply not digits, whether char is signed or not.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The check byte of a frame as the framer hands it out (the byte before STX, STX, ...,
// ETX, check): the byte before STX plus the bytes after STX up to ETX, low seven bits,
// 0x20 added below 0x20.
std::uint8_t FrameCheck(std::string_view Frame) {
  // Frame must not be empty. Index 1, the STX, is left out, and the loop stops before the last
  // byte, which is the check itself. A sum of 0x115 becomes 0x15 and then 0x35, so the result lies
  // between 0x20 and 0x7F.
  unsigned sum = static_cast<std::uint8_t>(Frame[0]);
  for (std::size_t i = 2; i + 1 < Frame.size(); ++i) sum += static_cast<std::uint8_t>(Frame[i]);
  const auto check = static_cast<std::uint8_t>(sum & 0x7F);
  return check < 0x20 ? static_cast<std::uint8_t>(check + 0x20) : check;
}

}  // namespace

// One stream's framer: the serial port or one TCP connection.
class TBodetScorepadSource::TChannel final : public device::TChannelState, public device::IFrameSink {
 public:
  // Serves both as the state kept with a channel and as the sink its framer reports to. It holds a
  // reference to the source, which must outlive it.
  explicit TChannel(TBodetScorepadSource& Source) : FSource(Source) {}
  void FrameReceived(std::string_view Frame) override { FSource.FrameReceived(Frame); }
  void StrayByte(std::uint8_t) override {}
  void FrameDropped(device::TFrameDrop, std::string_view) override { FSource.FLink.Error("Byte limit exceeded"); }

  TBodetScorepadSource& FSource;
  device::TSohStxEtxFramer Framer{4096};
};

TBodetScorepadSource::TBodetScorepadSource(platform::TWindowThread* Window)
    : TConfiguredSource(kBodetName),
      FPoster(Window != nullptr ? std::make_unique<device::TWindowPoster>(*Window)
                                : std::make_unique<device::TWindowPoster>()) {}

TBodetScorepadSource::~TBodetScorepadSource() {
  // Posted tasks capture this. The input is closed first, so that no frame can post another one
  // after the poster has been invalidated.
  FInput.Close();
  FPoster->Invalidate();
  FLink.Unlink();
}

// --- life and settings ---

void TBodetScorepadSource::SetGameFeed(std::int32_t Game) {
  // An unknown number is reported and leaves decoder and table as they were.
  if (Game < 0 || Game >= kGameTypeCount) {
    FLink.Error("Unknown Game Type");
    return;
  }
  if (!HasDecoder(Game)) return;  // table tennis, badminton, 3x3: the previous decoder and rows stay
  FBodetSport = MakeDecoder(Game);
  // The table takes its rows from the new decoder, and Bind comes last because it needs the table
  // already replaced.
  FGameData = TGameData(FBodetSport->RowNames());
  FBodetSport->Bind(FGameData);
}

void TBodetScorepadSource::ApplySettings(const TBodetSettings& Settings) {
  ApplyAndOpen(
      FInput, Settings,
      [&] {
        SetGameFeed(Settings.GameFeed);
        // Copies for code that reads them without FLock.
        FLogMode.store(Settings.LogMode);
        FGameFeed.store(Settings.GameFeed);
        FChecksumEnabled.store(Settings.ChecksumEnabled);
        // Messages are refused from here until the last callback stores the result of opening.
        FConnectedFlag.store(false);
        // A message carries the generation in force when it was framed, so raising it invalidates
        // those still queued for the previous decoder.
        FGeneration.fetch_add(1);
      },
      [&] { return OpenTransport(); }, [&](bool Open) { FConnectedFlag.store(Open); });
}

bool TBodetScorepadSource::OpenTransport() {
  const TBodetSettings s = Settings();
  FLink.Log(false, "Configured for " + GameName(s.GameFeed));
  device::TInputSettings input;
  input.NetPort = s.TCPPort;
  input.Serial = s.Serial;
  input.ReadSize = 8193;
  input.DropTrailingZeros = true;
  std::string error;
  // Everything but ctSerial takes the TCP path, the same test as in BeforeShutdown and
  // GetConfigDescription.
  if (s.ConnectionType != ctSerial) {
    input.Kind = device::TTransportKind::tkTCPServer;
    return FInput.Open(input, error);  // a failure shows in the configuration description
  }
  input.Kind = device::TTransportKind::tkSerial;
  return device::OpenAndReport(FInput, input, "Bodet Scorepad", FLink);
}

void TBodetScorepadSource::BeforeDelete() { BeforeShutdown(); }

// Only the serial port closes; the TCP server listens until the source goes.
void TBodetScorepadSource::BeforeShutdown() {
  if (Settings().ConnectionType != ctSerial) return;
  // FConfigLock keeps a reconfiguration from reopening the port meanwhile. FLock is taken only
  // after Close, since the transport has to be stopped outside it.
  std::lock_guard config(FConfigLock);
  FInput.Close();
  std::lock_guard lock(FLock);
  FConnected = false;
  FConnectedFlag.store(false);
}

// The transport closes while the dialog is shown.
bool TBodetScorepadSource::Configure() {
  TDialogRunner runner;
  TBodetSettings copy;
  TakeDialog(runner, copy);
  // Without a dialog the method leaves before the transport is touched.
  if (!runner) return false;
  FInput.Close();
  // The dialog edits a copy and runs with no lock taken here, so requests are still answered while
  // it is open.
  const bool accepted = runner(copy);
  if (accepted) {
    ApplySettings(copy);
    return true;
  }
  // Cancelled: the transport reopens with the settings in force; the rows stay.
  std::lock_guard config(FConfigLock);
  // The generation is not raised on this path, because decoder and table are unchanged and
  // messages already queued still fit them.
  const bool open = OpenTransport();
  std::lock_guard lock(FLock);
  FConnected = open;
  FConnectedFlag.store(open);
  return false;
}

// The element names must match those in LoadFromXML; a name that differs would silently load as
// its default.
void TBodetScorepadSource::SaveToXML(IXML* xml) {
  const TBodetSettings s = Settings();
  xml->WriteElementInt("GameFeed", s.GameFeed);
  xml->WriteElementBool("TrimText", s.TrimText);
  xml->WriteElementInt("ConnectionType", s.ConnectionType);
  xml->WriteElementInt("TCPPort", s.TCPPort);
  device::WriteSerialSettings(xml, s.Serial);
  xml->WriteElementBool("ChecksumEnabled", s.ChecksumEnabled);
  xml->WriteElementInt("LogMode", s.LogMode);
}

void TBodetScorepadSource::LoadFromXML(IXML* xml) {
  TBodetSettings s;
  // A missing key gives ice hockey, while a source that was never loaded starts with game 0.
  s.GameFeed = xml->TextByName("GameFeed")->AsInteger(kLoadGameFeed);
  s.TrimText = xml->TextByName("TrimText")->AsBool(true);
  // Normalised on loading: a stored 5 becomes ctTCPServer and is written back as 1.
  s.ConnectionType = xml->TextByName("ConnectionType")->AsInteger(ctTCPServer) == ctSerial ? ctSerial : ctTCPServer;
  s.TCPPort = xml->TextByName("TCPPort")->AsInteger(4001);
  device::ReadSerialSettings(xml, s.Serial);
  s.ChecksumEnabled = xml->TextByName("ChecksumEnabled")->AsBool(false);
  s.LogMode = xml->TextByName("LogMode")->AsInteger(device::logNone);
  // Loading also opens the transport, so the source starts receiving without a further call.
  ApplySettings(s);
}

std::string TBodetScorepadSource::GetConfigDescription() {
  std::lock_guard lock(FLock);
  const TBodetSettings& s = FSettings;
  const std::string game = GameName(s.GameFeed);
  const std::string port = std::to_string(s.TCPPort);
  const bool tcp = s.ConnectionType != ctSerial;
  if (FConnected)
    return tcp ? game + ": Running TCP Server Port: " + port : game + ": " + device::SerialDescription(s.Serial);
  if (tcp) return game + ": Not Connected, error opening port " + port;
  return game + ": Not Connected to serial port, please check settings.: " + device::SerialDescription(s.Serial);
}

// --- receiving ---

std::unique_ptr<device::TChannelState> TBodetScorepadSource::NewChannelState() { return std::make_unique<TChannel>(*this); }

void TBodetScorepadSource::ChannelConnected(device::TInputChannel& Channel) {
  FLink.Log(false, "TCP client connected: " + Channel.Peer);
}

void TBodetScorepadSource::ChannelDisconnected(device::TInputChannel& Channel) {
  FLink.Log(false, "TCP client disconnected: " + Channel.Peer);
}

void TBodetScorepadSource::Received(device::TInputChannel& Channel, std::string_view Bytes) {
  // The cast holds because NewChannelState creates nothing but TChannel. The framer lives in the
  // channel, so a frame split over several reads is put together, and streams of different clients
  // do not mix.
  auto& channel = static_cast<TChannel&>(*Channel.State);
  channel.Framer.Feed(Bytes, channel);
}

void TBodetScorepadSource::ReceiveForTest(std::string_view Bytes) {
  // Created once and kept, so a frame may be spread over several calls.
  if (!FTestChannel) FTestChannel = std::make_unique<TChannel>(*this);
  FTestChannel->Framer.Feed(Bytes, *FTestChannel);
}

// On the thread that read the frame's last byte.
void TBodetScorepadSource::FrameReceived(std::string_view Frame) {
  const auto mode = static_cast<device::TLogMode>(FLogMode.load(std::memory_order_relaxed));
  const bool ascii = mode == device::logASCII || mode == device::logBoth;
  const bool hex = mode == device::logHEX || mode == device::logBoth;
  if (ascii) FLink.Log(false, "Data (ASCII): \t" + EscapeReceivedBytes(Frame));
  if (hex) FLink.Log(false, "Data (Hex): \t" + HexPairs(Frame));
  // The check byte is the last one of the frame. A frame that fails is dropped whole, before
  // anything is posted.
  if (FChecksumEnabled.load(std::memory_order_relaxed) && FrameCheck(Frame) != static_cast<std::uint8_t>(Frame.back())) {
    FLink.Error("Checksum error, flushing buffer!");
    if (ascii) FLink.Log(true, "Buffer Data [ASCII]: \t[" + EscapeReceivedBytes(Frame) + "]");
    if (hex) FLink.Log(true, "Buffer Data [HEX]: \t[" + HexPairs(Frame) + "]");
    return;
  }
  // Before STX, STX, one byte outside the text, the text, ETX, check.
  if (Frame.size() < 6) return;
  // The text is copied because Frame is only a view and the task runs later. Five bytes surround
  // it, three before and two after, so a frame of 6 bytes yields one character. The generation is
  // read now, not when the task runs.
  FPoster->Post([this, text = std::string(Frame.substr(3, Frame.size() - 5)), generation = FGeneration.load()] {
    MessageReceived(text, generation);
  });
}

// On the window thread.
void TBodetScorepadSource::MessageReceived(const std::string& Text, std::uint64_t Generation) {
  // Tested on arrival, since settings may have changed or the port closed while the message was
  // queued.
  if (Generation != FGeneration.load() || !FConnectedFlag.load()) return;
  if (!ProcessBodetMessage(Text)) FLink.Log(true, "Invalid Message: " + EscapeReceivedBytes(Text));
}

bool TBodetScorepadSource::ProcessBodetMessage(std::string_view D) {
  // Tested again because this method is public and can be called without MessageReceived.
  if (!FConnectedFlag.load() || D.empty()) return false;
  const auto data = [D] { return EscapeReceivedBytes(D); };  // for error lines only
  if (D.size() < 2) {
    FLink.Log(true, "Message Number is incomplete. Data: " + data());
    return false;
  }
  const std::string_view M = D.substr(0, 2);
  if (M.find_first_not_of(' ') == std::string_view::npos) {
    FLink.Log(true, "Message Number is empty. Data: " + data());
    return false;
  }
  if (!IsDigit(M[0]) || !IsDigit(M[1])) {
    FLink.Log(true, "Invalid Message Number. Message Number: " + EscapeReceivedBytes(M) + " Data: " + data());
    return false;
  }
  const std::int32_t configured = FGameFeed.load(std::memory_order_relaxed);
  std::int32_t game = configured;
  if (!(InListA(M) && (configured == gtHandball || configured == gtBasketball))) {
    // In InListB messages the status bits push the digit one place back. For basketball, message
    // 30 has it at offset 2 and message 18 at offset 3.
    const std::size_t at = InListB(M) ? 3 : 2;
    // Guards the access to D[at]: "30" alone passes the number tests but has no offset 2.
    if (D.size() <= at) {
      FLink.Log(true, "Message too short for its game digit. Data: " + data());
      return false;
    }
    const char digit = D[at];
    if (!IsDigit(digit)) {
      FLink.Log(true, "Invalid GameType. GameType: " + EscapeReceivedBytes(D.substr(at, 1)) + " Data: " + data());
      return false;
    }
    const int received = digit - '0';
    // Floorball arrives with the ice hockey digit, so that one is expected; game then stays
    // floorball, and log lines name the configured sport.
    if (configured == gtFloorball ? received != gtIceHockey : received != configured) {
      FLink.Log(true,
                "Mismatch in Game Type. Game Type received in data and Game Type set in configuration. Data: " + data());
      return false;
    }
    if (configured != gtFloorball) game = received;
  }
  // These two tests must precede decoding: for a game without a decoder SetGameFeed keeps the
  // previous one, which would otherwise read another sport's message.
  if (ToBeImplemented(game)) {
    FLink.Log(false, "Implementation pending for " + GameName(game));
    return false;
  }
  if (!HasDecoder(game)) {
    FLink.Log(false, "Game Type not defined.");
    return false;
  }
  bool decoded = false;
  std::string failure;
  {
    // The lock covers only the decoding. The error text is copied out, so that logging and the
    // change report happen after release.
    std::lock_guard lock(FLock);
    // Empty until a game with a decoder has been applied.
    if (!FBodetSport) return false;
    decoded = FBodetSport->Process(D, FGameData);
    if (!decoded) failure = FBodetSport->LastError();
  }
  if (!decoded) {
    FLink.Log(true, "Error processing " + GameName(game) + " data. Data: " + data());
    FLink.Log(true, failure);
    return false;
  }
  FLink.DataChanged("");
  return true;
}

// --- requests ---

int TBodetScorepadSource::RowCount() {
  std::lock_guard lock(FLock);
  return FGameData.Count();
}

std::string TBodetScorepadSource::RowValue(int Row) {
  std::lock_guard lock(FLock);
  // Rows count from 1 for callers and from 0 in the table.
  if (Row < 1 || Row > FGameData.Count()) return {};
  return platform::AnsiToUtf8(FGameData.Value(Row - 1));
}

bool TBodetScorepadSource::GetDataFromXML(TXMLUnicode* Request, std::string& Data) {
  Data.clear();
  std::string column, row;
  if (Request == nullptr || !device::ReadCellRequest(Request, column, row)) return false;
  column = std::string(contract::StripAngleBrackets(column));
  row = std::string(contract::StripAngleBrackets(row));
  int number = 0;
  // The whole text must be a number: "3" is accepted, "3a", an empty row and "0" are refused.
  const auto [end, error] = std::from_chars(row.data(), row.data() + row.size(), number);
  if (column.empty() || error != std::errc() || end != row.data() + row.size() || number < 1) return false;
  std::string text;
  {
    std::lock_guard lock(FLock);
    // Checked under the lock, because applying another game can make the table shorter.
    if (number > FGameData.Count()) return false;
    if (platform::SameTextFold(column, "Values"))
      text = FGameData.Value(number - 1);
    else if (platform::SameTextFold(column, "Description"))
      text = FGameData.Name(number - 1);
    else
      return false;
    // Applies to names as well as values; RowValue and the grid do not trim.
    if (FSettings.TrimText) text = device::TrimControls(text);
  }
  Data = platform::AnsiToUtf8(text);
  return true;
}

// The decoder's records in table order; none for a game without a decoder, which is said.
void TBodetScorepadSource::WriteGrid(IXML* xml) {
  // Collected under the lock and written after it, so building the XML does not hold up decoding.
  std::vector<std::pair<std::string, std::string>> rows;
  std::int32_t game;
  {
    std::lock_guard lock(FLock);
    game = FSettings.GameFeed;
    // HasDecoder is needed too, since FBodetSport may still be the decoder of an earlier game.
    if (FBodetSport && HasDecoder(game)) {
      // Rows set the order and fields are looked up by name, because a decoder may store them
      // differently, as basketball does. The values come from the decoder's fields, not from the
      // table.
      for (int row = 0; row < FGameData.Count(); ++row)
        for (int field = 0; field < FBodetSport->FieldCount(); ++field)
          if (FBodetSport->FieldName(field) == FGameData.Name(row))
            rows.emplace_back(FGameData.Name(row), platform::AnsiToUtf8(FBodetSport->FieldValue(field)));
    }
  }
  if (ToBeImplemented(game)) FLink.Log(false, GameName(game) + " to be implemented.");
  // The callbacks receive row numbers from 1, hence the - 1.
  device::WriteDescriptionValuesGrid(
      xml, static_cast<int>(rows.size()), [&](int Row) { return rows[static_cast<std::size_t>(Row - 1)].first; },
      [&](int Row) { return rows[static_cast<std::size_t>(Row - 1)].second; });
}

}  // namespace quillan::plugins::bodet
