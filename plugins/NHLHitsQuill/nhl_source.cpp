/*
 * Receives the statistics stream over serial, TCP or UDP, keeps its records as XML tables, stores
 * those on disk and answers field requests from them. Bytes pass through their channel's framer,
 * and each framed message is posted to the window thread, which splits it, adds it to the
 * container of its type and rebuilds that type's table. The save thread writes changed tables a
 * little later. FLock guards the settings, the tables and FXML; FRecordLock guards the recorder
 * and is taken before FLock where both are held.
 */
#include "plugins/NHLHitsQuill/nhl_source.h"

#include <cstdlib>
#include <filesystem>

#include "contract/quillan_utils.h"
#include "contract/document_browse.h"
#include "platform/code_page.h"
#include "platform/text_fold.h"
#include "platform/utf8.h"
#include "plugins/DeviceKit/frame_assembler.h"
#include "plugins/DeviceKit/open_report.h"
#include "plugins/DeviceKit/received_bytes.h"

namespace quillan::plugins::nhl {

using device::EscapeReceivedBytes;

namespace {

device::TFramerOptions NHLFraming() {
  device::TFramerOptions options;
  options.Start = 0x02;
  options.End = 0x03;
  options.Capacity = kMaxMessage + 2;  // STX, the message, ETX
  options.OpenWithoutStart = true;     // bytes before the first STX belong to the message
  return options;
}

// Anything below 1 hour counts as 1, so a stored 0 cannot purge at every check. The product is
// 64-bit because 597 hours in milliseconds no longer fits 32 bits; 4 hours give 14400000.
std::int64_t ResetMs(std::int32_t Hours) { return static_cast<std::int64_t>(Hours < 1 ? 1 : Hours) * 3600000LL; }

// The text as UTF-8, an invalid byte as U+FFFD; NUL, CR, STX and ETX removed.
std::string CleanText(std::string_view Bytes) {
  std::string text;
  text.reserve(Bytes.size());
  std::size_t pos = 0;
  while (pos < Bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(Bytes[pos]);
    // ASCII bytes are handled one by one. A line feed is not among the removed characters and
    // stays in the text.
    if (c < 0x80) {
      ++pos;
      if (c != 0 && c != '\r' && c != 0x02 && c != 0x03) text += static_cast<char>(c);
      continue;
    }
    // NextCodePoint moves pos past what it read, so start to pos is the whole sequence and a valid
    // one is copied byte for byte.
    const std::size_t start = pos;
    const std::uint32_t cp = platform::NextCodePoint(Bytes, pos);
    if (cp >= platform::InvalidByteBase)
      platform::AppendUTF8(text, U'\uFFFD');
    else
      text.append(Bytes.substr(start, pos - start));
  }
  return text;
}

// The library's one runtime window and the source it is bound to (window thread only).
struct TRuntimeSlotState {
  std::unique_ptr<INHLRuntimeWindow> Window;
  // Set only while Window exists: Bind runs after the window is made, and Free unbinds before it
  // destroys the window.
  TNHLHITSSource* Bound = nullptr;
};
TRuntimeSlotState& RuntimeSlot() {
  static TRuntimeSlotState slot;
  return slot;
}

}  // namespace

// Binding and freeing of the runtime window, on the window thread.
class TRuntimeWindowSlot {
 public:
  static void Unbind() {
    TRuntimeSlotState& slot = RuntimeSlot();
    if (slot.Bound != nullptr) {
      std::lock_guard lock(slot.Bound->FRecordLock);
      // The callback holds a bare pointer to the window, so it has to go before the window is
      // freed or handed to another source. The lock keeps it from being swapped while a message is
      // being recorded.
      slot.Bound->FRecordGame.OnRecordGameMsg = nullptr;
    }
    if (slot.Window) slot.Window->Bind(nullptr, nullptr);
    slot.Bound = nullptr;
  }
  // Needs an existing window, which ShowRuntime makes first. The source bound before loses its
  // callback through Unbind, so just one source at a time writes to the window.
  static void Bind(TNHLHITSSource& Source) {
    TRuntimeSlotState& slot = RuntimeSlot();
    if (slot.Bound == &Source) return;
    Unbind();
    INHLRuntimeWindow* window = slot.Window.get();
    slot.Window->Bind(&Source.OnIceData, &Source.TeamData);
    {
      std::lock_guard lock(Source.FRecordLock);
      Source.FRecordGame.OnRecordGameMsg = [window](const std::string& Line) { window->LogMessage(Line); };
    }
    slot.Bound = &Source;
  }
  static void Free() {
    Unbind();
    RuntimeSlot().Window.reset();
  }
};

// One stream's framer: the serial port, the UDP socket, or one TCP connection.
class TNHLHITSSource::TChannel final : public device::TChannelState, public device::IFrameSink {
 public:
  // Each channel has its own framer, so a half-received message on one TCP connection is not mixed
  // with the bytes of another.
  explicit TChannel(TNHLHITSSource& Source) : FSource(Source), Framer(NHLFraming(), Source.FClock) {}

  void FrameReceived(std::string_view Frame) override { FSource.MessageFramed(Frame.substr(1)); }
  void StrayByte(std::uint8_t) override {}
  void FrameDropped(device::TFrameDrop Reason, std::string_view) override {
    // A start byte drops what was collected without a word; an overflow is reported.
    if (Reason == device::TFrameDrop::fdOverflow) FSource.FLink.Error("Byte limit exceeded");
  }

  TNHLHITSSource& FSource;
  device::TStartEndFramer Framer;
};

TNHLHITSSource::TNHLHITSSource(platform::TTickClock& Clock, platform::TWindowThread* Window, std::string DataRoot)
    : TSettingsSource(kNHLName),
      FClock(Clock),
      FWindow(Window != nullptr ? *Window : device::HostWindowThread()),
      FDataRoot(std::move(DataRoot)),
      FStopSave(true, false, Clock),
      FPoster(FWindow),
      FInput(*this, Clock) {
  FFolder = ResolveDataFolder(FSettings.DataFolder, FDataRoot);
  // The silence is counted from now, so a new source gets a full period before its first purge.
  FResetMonitor.PacketSeen(FClock.NowMs());
  FSaveTimer.SetOnExecute([this](foundation::TkzThread*) { SaveRun(); });
  FSaveTimer.Start();
  // The check runs on the window thread like the message handling, so a purge cannot fall into the
  // middle of a message.
  FPoster.SetTimer(kResetTimerMs, [this] { CheckReset(); });
}

TNHLHITSSource::~TNHLHITSSource() {
  // Nothing may run on this object once its members start to go: no posted message or timer
  // tick, no transport thread, no save run (its pause is woken).
  FPoster.Invalidate();
  FInput.Close();
  FStopSave.Set();
  FSaveTimer.Shutdown();
  // The window goes with any source of the library; it is unbound from its source first.
  if (RuntimeSlot().Window) {
    // From another thread the freeing is sent to the window thread; when that cannot be done, the
    // window is freed right here.
    if (FWindow.IsWindowThread() || !FWindow.Send([] { TRuntimeWindowSlot::Free(); })) TRuntimeWindowSlot::Free();
  }
  {
    std::lock_guard lock(FRecordLock);
    FRecordGame.DeInit();
  }
  FLink.Unlink();
}

// --- life and settings ---

std::int32_t TNHLHITSSource::GetRepresentMode() { return contract::rmTree; }

// Returns a copy made under the lock, as the folder can change while the save thread runs. Empty
// means the stored folder was refused, and callers then neither load nor store.
std::string TNHLHITSSource::DataFolder() {
  std::lock_guard lock(FLock);
  return FFolder;
}

void TNHLHITSSource::SetRuntimeWindowMaker(TRuntimeWindowMaker Maker) {
  std::lock_guard lock(FLock);
  FWindowMaker = std::move(Maker);
}

void TNHLHITSSource::SaveToXML(IXML* xml) { WriteConfig(xml, Settings()); }

void TNHLHITSSource::LoadFromXML(IXML* xml) {
  const TNHLHITSConfig config = ReadConfig(xml);
  {
    // The new settings must be in place before the calls below: Connect reads them through
    // Settings(), and LoadTables and ApplyRecorder read the folder through DataFolder().
    std::lock_guard lock(FLock);
    FSettings = config;
    FFolder = ResolveDataFolder(config.DataFolder, FDataRoot);
    FResetMonitor.SetStaleMs(ResetMs(config.HoursToReset));
  }
  if (FFolder.empty()) FLink.Error("Data folder refused (\"..\" in the path): " + config.DataFolder);
  Connect();
  LoadTables();
  ApplyRecorder(config);
}

// Sets the recorder's folder and switch, and starts it when recording is on. A failure is reported
// only after the lock is released.
void TNHLHITSSource::ApplyRecorder(const TNHLHITSConfig& Config) {
  std::string error;
  bool ok = true;
  {
    std::lock_guard lock(FRecordLock);
    // DataFolder takes FLock while FRecordLock is held. Code that took the two in the opposite
    // order could deadlock with this.
    FRecordGame.GameFolder = DataFolder();
    FRecordGame.SaveGameOnFile = Config.RecordGame;
    if (Config.RecordGame) ok = FRecordGame.Init(error);
  }
  if (!ok) FLink.Error("Game recording not started: " + error);
}

std::string TNHLHITSSource::GetConfigDescription() {
  const TNHLHITSConfig c = Settings();
  return device::ComModeDescription(c.Mode, FConnected.load(), c.NetPort, c.Serial);
}

// Closes the input and the recorder, runs the dialog on a copy of the settings, then starts both
// again whether the user chose OK or cancelled. Without a dialog runner it returns before anything
// is closed.
bool TNHLHITSSource::Configure() {
  TNHLDialogRunner runner;
  TNHLHITSConfig copy;
  TakeDialog(runner, copy);
  if (!runner) return false;
  Disconnect();
  // The copy still holds the settings from before the dialog, so this stops the recorder exactly
  // when those had it switched on.
  if (copy.RecordGame) {
    std::lock_guard lock(FRecordLock);
    FRecordGame.DeInit();
  }
  // The dialog runs without the lock: requests and the save thread go on meanwhile.
  bool reset = false;
  const bool ok = runner(copy, reset);
  if (ok) {
    if (reset) {
      // The purge comes before the new folder is set, because it deletes the stored files from the
      // folder in FFolder, which is still the old one.
      PurgeData();
      ClearRuntimeWindow();
      FLink.Log(false, "Game Data Reset.");
    }
    std::lock_guard lock(FLock);
    FSettings = copy;
    FFolder = ResolveDataFolder(copy.DataFolder, FDataRoot);
    FResetMonitor.SetStaleMs(ResetMs(copy.HoursToReset));
  }
  // Settings() is read again here: the edited values after OK, the unchanged ones after a cancel.
  ApplyRecorder(Settings());
  Connect();
  return ok;
}

// --- transport ---

bool TNHLHITSSource::Connect() {
  const TNHLHITSConfig c = Settings();
  // Opening the input restarts the silence count, so time spent closed, for example in the dialog,
  // does not lead to a purge.
  FResetMonitor.PacketSeen(FClock.NowMs());
  device::TInputSettings input;
  input.NetPort = c.NetPort;
  input.Serial = c.Serial;
  input.ReadSize = 8193;
  input.DatagramSize = 8192;
  input.DropTrailingZeros = true;
  input.RaiseModemLinesWithoutFlowControl = true;
  switch (c.Mode) {
    case sgmTCP: input.Kind = device::TTransportKind::tkTCPServer; break;
    case sgmUDP: input.Kind = device::TTransportKind::tkUDP; break;
    case sgmSerial: input.Kind = device::TTransportKind::tkSerial; break;
    // A stored mode outside 0 to 2 closes the input and leaves the source disconnected.
    default: FInput.Close(); FConnected.store(false); return false;
  }
  std::string error;
  const bool open = FInput.Open(input, error);
  // This flag decides whether data is taken at all: Received, HandleMessage and ProcessMessage
  // each drop their input while it is false.
  FConnected.store(open);
  // Connection lines are information, the serial port's failure too; the reason an open
  // failed is also the last error.
  if (c.Mode == sgmSerial) {
    FLink.Log(false, open ? "Serial RS232 Connected." : "Serial RS232  - Not Connected.");
    if (!open) FLink.SetLastError(error);
  } else if (!open) {
    FLink.SetLastError("Cannot open " + device::TransportText(input) + ": " + error);
    FLink.Log(false, FLink.LastError());
  } else if (c.Mode == sgmUDP) {
    FLink.Log(false, "UDP client listening...");
  }
  return open;
}

void TNHLHITSSource::Disconnect() {
  FInput.Close();
  // Messages posted before the close may still be waiting for the window thread; with the flag
  // cleared, HandleMessage discards them.
  FConnected.store(false);
  FLink.Log(false, "Client Disconnected.");
}

std::unique_ptr<device::TChannelState> TNHLHITSSource::NewChannelState() { return std::make_unique<TChannel>(*this); }

void TNHLHITSSource::Received(device::TInputChannel& Channel, std::string_view Bytes) {
  if (!FConnected.load(std::memory_order_relaxed)) return;
  // The cast holds because NewChannelState makes every channel state of this source a TChannel.
  auto& channel = static_cast<TChannel&>(*Channel.State);
  channel.Framer.Feed(Bytes, channel);
}

void TNHLHITSSource::ChannelConnected(device::TInputChannel&) { FLink.Log(false, "TCP Client Connected."); }

void TNHLHITSSource::ChannelDisconnected(device::TInputChannel&) { FLink.Log(false, "TCP Client Disconnected."); }

void TNHLHITSSource::ReceiveForTest(std::string_view Bytes) {
  // The channel is kept between calls, so a test can feed one message in several pieces.
  if (!FTestChannel) FTestChannel = std::make_unique<TChannel>(*this);
  FTestChannel->Framer.Feed(Bytes, *FTestChannel);
}

void TNHLHITSSource::MessageFramed(std::string_view Message) {
  if (Message.empty()) return;  // STX ETX: nothing to parse, nothing to log
  // The bytes are copied because the view belongs to the framer and the handler runs later.
  // Posting also brings parsing to the window thread, the only one the containers may be used on.
  FPoster.Post([this, message = std::string(Message)] { HandleMessage(message); });
}

// --- messages (window thread) ---

void TNHLHITSSource::HandleMessage(const std::string& Message) {
  if (!FConnected.load()) return;  // arrived while the input was closed
  if (!ProcessMessage(Message)) FLink.Log(true, "Invalid Message: " + EscapeReceivedBytes(Message));
}

// Returns true when a container accepted the record and its table was rebuilt. False makes
// HandleMessage log the message as invalid.
bool TNHLHITSSource::ProcessMessage(std::string_view Bytes) {
  if (!FConnected.load()) return false;
  // Counted before any check, so even a malformed message shows that the sender is alive and puts
  // off the reset.
  FResetMonitor.PacketSeen(FClock.NowMs());
  if (Bytes.empty() || Bytes.find('|') == std::string_view::npos) return false;
  const std::string text = CleanText(Bytes);
  {
    // The runtime window shows what the recorder records: nothing while recording is off.
    std::lock_guard lock(FRecordLock);
    if (FRecordGame.SaveGameOnFile) FRecordGame.RecordGameMsg(text);
  }
  // The fields are views into text and are valid only until this method returns; whatever is kept
  // must be copied.
  TFields fields;
  std::size_t at = 0;
  // One field more than there are bars, empty ones included: "3||H|" gives "3", "", "H" and "". So
  // fields[0] always exists.
  for (;;) {
    const std::size_t bar = text.find('|', at);
    fields.emplace_back(std::string_view(text).substr(at, bar == std::string::npos ? std::string::npos : bar - at));
    if (bar == std::string::npos) break;
    at = bar + 1;
  }
  // Text that is no integer leaves type empty; value_or(0) then sends it to the default branch,
  // the same as an unknown number.
  const auto type = ParseKey(fields[0]);
  if (!type) FLink.SetLastError("'" + std::string(fields[0]) + "' is not a valid integer value");
  switch (type.value_or(0)) {
    // The table is rebuilt only when Add accepts the record. The comma turns the void call into
    // true, so the result of the case is that of Add.
    case 1: return PlayersData.Add(fields) && (Rebuild("PlayersData", PlayersData), true);
    case 2: return GoalieData.Add(fields) && (Rebuild("GoalieData", GoalieData), true);
    case 3: return TeamData.Add(fields) && (Rebuild("TeamData", TeamData), true);
    case 4: return PenaltyData.Add(fields) && (Rebuild("PenaltyData", PenaltyData), true);
    case 5: return GoalData.Add(fields) && (Rebuild("GoalData", GoalData), true);
    case 6: return ThreeStarsData.Add(fields) && (Rebuild("ThreeStarsData", ThreeStarsData), true);
    case 7: return ShootoutData.Add(fields) && (Rebuild("ShootoutData", ShootoutData), true);
    case 8: return ShootoutLineupData.Add(fields) && (Rebuild("ShootoutLineupData", ShootoutLineupData), true);
    case 9:
      OnIceData.SetPlayersData(&PlayersData);
      return OnIceData.Add(fields) && (Rebuild("OnIceData", OnIceData), true);
    default:
      FLink.Log(false, "Unknown Message Type: " + EscapeReceivedBytes(fields[0]));
      FLink.Log(false, "Unknown Message Data: " + EscapeReceivedBytes(Bytes));
      return false;
  }
}

// Writes the whole table anew from its container and marks it for storing. The table object itself
// is reused, so a rebuild does not change the order of the tables.
template <class TContainer>
void TNHLHITSSource::Rebuild(const char* Table, const TContainer& Container) {
  {
    std::lock_guard lock(FLock);
    TTable* table = FindTable(Table, true);
    table->XML->Clear();
    Container.SaveToXML(*table->XML);
    table->FChanged = true;
    // FXML may still point at this document, whose former content is gone.
    if (FXML == table->XML.get()) FXML = nullptr;
  }
  // The flag is set before the thread is signalled, so the run this wakes finds it and reports the
  // change.
  FPendingChange.store(true);
  FSaveTimer.SignalStart();
}

// --- tables ---

TTable* TNHLHITSSource::FindTable(std::string_view Name, bool Create) {
  // Compares names exactly, as the source's own table names are passed in; requests go through
  // FindTableFold. The caller holds FLock. Tables are held by pointer, so a returned address stays
  // good when the vector grows.
  for (auto& table : FTables)
    if (table->Name == Name) return table.get();
  if (!Create) return nullptr;
  FTables.push_back(std::make_unique<TTable>());
  FTables.back()->Name = Name;
  return FTables.back().get();
}

TTable* TNHLHITSSource::FindTableFold(std::string_view Name) {
  for (auto& table : FTables)
    if (platform::SameTextFold(table->Name, Name)) return table.get();
  return nullptr;
}

// Runs on the save thread. The pause at the start gathers a burst of messages into one round of
// writing, and FStopSave cuts it short when the source is destroyed.
void TNHLHITSSource::SaveRun() {
  if (FStopSave.WaitFor(std::chrono::milliseconds(kSaveDelayMs))) return;  // the source is going
  // Taken before the tables are looked at: a change that comes in during this run sets the flag
  // again and is reported by the next one.
  const bool report = FPendingChange.exchange(false);
  const std::string folder = DataFolder();
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
  }
  for (const char* name : kStoreOrder) {
    // The lock is taken anew for each table, so requests and messages can get in between two
    // files.
    std::lock_guard lock(FLock);
    TTable* table = FindTable(name, false);
    if (table == nullptr || !table->FChanged) continue;
    if (folder.empty()) {
      table->FChanged = false;  // nowhere to store it
      continue;
    }
    const std::string file = folder + name + ".xml";
    if (!table->XML->SaveToFile(file)) {
      // Kept changed: a later run stores it.
      FLink.Log(true, "Could not store table " + std::string(name) + " to " + file);
      // The run ends at the first failure; the tables after this one also keep their mark and wait
      // for a later run.
      break;
    }
    table->FChanged = false;
  }
  if (report) FLink.DataChanged("");
}

// Fills the XML documents from the stored files and leaves the containers as they are. A table
// without a file is skipped silently, as on a first start.
void TNHLHITSSource::LoadTables() {
  const std::string folder = DataFolder();
  if (folder.empty()) return;
  for (const char* name : kLoadOrder) {
    const std::string file = folder + name + ".xml";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) continue;
    std::lock_guard lock(FLock);
    TTable* table = FindTable(name, true);
    table->XML->Clear();
    if (!table->XML->LoadFromFile(file)) {
      FLink.Log(true, "Could not load stored table " + std::string(name) + " from " + file);
      if (FXML == table->XML.get()) FXML = nullptr;
      // A table that failed to load is dropped rather than offered half read. The pointer table is
      // invalid afterwards, so FXML has to be compared before this.
      std::erase_if(FTables, [&](const auto& t) { return t.get() == table; });
    }
  }
}

// Calls Clear on the containers, deletes the stored file of each table, then drops the tables
// themselves. Listeners are told after the lock is released.
void TNHLHITSSource::PurgeData() {
  {
    std::lock_guard lock(FLock);
    GoalData.Clear();
    GoalieData.Clear();
    OnIceData.Clear();
    PenaltyData.Clear();
    PlayersData.Clear();
    ShootoutData.Clear();
    ShootoutLineupData.Clear();
    TeamData.Clear();
    ThreeStarsData.Clear();
    for (const auto& table : FTables) {
      std::error_code ec;
      // FFolder is read directly because FLock is already held here. Removing a file that does not
      // exist sets no error, so a table not yet stored logs nothing.
      if (!FFolder.empty()) std::filesystem::remove(FFolder + table->Name + ".xml", ec);
      if (ec) FLink.Log(true, "Could not delete stored table " + table->Name + ": " + ec.message());
    }
    FTables.clear();
    // The documents were destroyed with their tables, so the pointer must not outlive them.
    FXML = nullptr;
  }
  FLink.DataChanged("");
}

// Purges once no message has come for the configured hours. Connecting counts as a sign of life
// too.
void TNHLHITSSource::CheckReset() {
  const std::int64_t now = FClock.NowMs();
  if (!FResetMonitor.Check(now)) return;
  PurgeData();
  ClearRuntimeWindow();
  FResetMonitor.PacketSeen(now);  // the next purge needs another silence of the same length
  FLink.Log(false, "No respones from NHLHits Server for " + std::to_string(Settings().HoursToReset) +
                       " hour(s). Game Data has been reset, if any.");
}

std::string TNHLHITSSource::TableText(std::string_view Name) {
  std::lock_guard lock(FLock);
  TTable* table = FindTableFold(Name);
  std::string text;
  if (table != nullptr) table->XML->SaveToString(text, false);
  return text;
}

std::size_t TNHLHITSSource::TableCount() {
  std::lock_guard lock(FLock);
  return FTables.size();
}

// --- requests ---

bool TNHLHITSSource::GetValue(std::string_view Table, std::string_view Column, std::string_view Row) {
  // The caller holds FLock, because the result goes into the shared FData and FXML. Column picks
  // the element and Row an attribute of it; an empty Row asks for the element's text.
  TTable* table = FindTableFold(Table);
  if (table == nullptr) return false;
  // Remembers the document last used, even when the lookup then fails. This is why code that
  // clears or drops a document also resets FXML.
  FXML = table->XML.get();
  // An empty Column means the root, which is null in an empty document; that counts as not found.
  foundation::TXMLElement* element = Column.empty() ? FXML->Root() : FXML->ByPathIndexed(Column, true);
  if (element == nullptr) return false;
  if (Row.empty()) {
    FData = element->Text().Value();
    return true;
  }
  const foundation::TXMLAttribute* attribute = element->Attributes().Find(Row);
  if (attribute == nullptr) return false;
  FData = attribute->Value();
  return true;
}

bool TNHLHITSSource::GetDataFromXML(TXMLUnicode* Request, std::string& Data) {
  // Cleared first, so the caller gets empty text whenever false is returned, including after an
  // exception.
  Data.clear();
  try {
    std::string row, column, table;
    contract::ParseFieldRequest(Request, &row, &column, &table);
    // Held until FData is copied out, or another request could overwrite the value in between.
    std::lock_guard lock(FLock);
    if (!GetValue(table, contract::StripAngleBrackets(column), contract::StripAngleBrackets(row))) return false;
    Data = FData;
    return true;
  } catch (const std::exception&) {
    FLink.Log(true, "Exception in GetDataFromXML");
    return false;
  }
}

bool TNHLHITSSource::GetTables(IXML* xml) {
  std::lock_guard lock(FLock);
  contract::WriteTableList(xml, FTables, [](const auto& Table) -> std::string_view { return Table->Name; });
  return true;
}

bool TNHLHITSSource::GetBrowseData(TXMLUnicode*, std::string_view Table, IXML* xml) {
  std::lock_guard lock(FLock);
  TTable* table = FindTableFold(Table);
  // An unknown table and one without a root element are refused alike, before anything is written
  // to xml.
  if (table == nullptr || table->XML->Root() == nullptr) return false;
  contract::WriteBrowseElement(table->XML->Root(), xml, false);
  FXML = table->XML.get();
  return true;
}

void TNHLHITSSource::GetCaps(TQuillanCaps& Caps) { Caps.bHasRuntimeForm = true; }

// --- runtime window (window thread) ---

void TNHLHITSSource::ShowRuntime() {
  TRuntimeWindowMaker maker;
  {
    std::lock_guard lock(FLock);
    // The maker is copied so that it runs below without the lock held.
    maker = FWindowMaker;
  }
  TRuntimeSlotState& slot = RuntimeSlot();
  // A window made earlier, even by another source of the library, is used again; Bind then moves
  // it to this source. Without a maker, or when it yields no window, nothing is shown.
  if (!slot.Window) {
    if (!maker) return;
    slot.Window = maker();
    if (!slot.Window) return;
  }
  TRuntimeWindowSlot::Bind(*this);
  slot.Window->Show();
}

void TNHLHITSSource::ClearRuntimeWindow() {
  if (RuntimeSlot().Window) RuntimeSlot().Window->ResetMainForm();
}

}  // namespace quillan::plugins::nhl
