/*
 * Keeps a TCP client connection to a match data server, turns the received lines into tables and
 * answers cell requests from those tables. InitComm opens the connection, ChannelConnected sends
 * the request line, Received cuts the bytes into lines, and UseLine feeds them to FTables and
 * reports the change. FCommLock covers opening and closing, FLock the settings, the tables and
 * FData; where both are held, FCommLock is taken first. FLock is not recursive and Target takes it
 * itself, so it must be released before Target or InitComm is called.
 */
#include "plugins/GeniusSportsInArenaQuill/inarena_source.h"

#include <exception>

#include "contract/document_browse.h"
#include "contract/quillan_utils.h"
#include "foundation/xml_nodes.h"
#include "platform/code_page.h"
#include "plugins/GeniusKit/line_reader.h"

namespace quillan::plugins::genius {

// One connection's unfinished line.
class TGeniusSportsInArenaSource::TChannel final : public device::TChannelState {
 public:
  TLineReader Reader;
};

std::string RequestLine(std::string_view Types) {
  std::string escaped;
  for (const char c : Types) {
    // With a signed char, UTF-8 bytes from 0x80 up would be negative: they would pass the test
    // below 0x20 and index kHex out of range.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      escaped += '\\';
      escaped += c;
    } else if (u < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      escaped += "\\u00";
      escaped += kHex[u >> 4];
      escaped += kHex[u & 15];
    } else {
      escaped += c;
    }
  }
  return platform::Utf8ToAnsi("{\"type\":\"parameters\",\"types\":\"" + escaped + "\"}") + "\r\n";
}

TGeniusSportsInArenaSource::TGeniusSportsInArenaSource(platform::TTickClock& Clock,
                                                       device::TReconnectMonitor::TRandom Random)
    : TSettingsSource(kInArenaName), FClock(Clock), FRandom(std::move(Random)), FPoster(std::make_unique<device::TWindowPoster>()) {}

TGeniusSportsInArenaSource::~TGeniusSportsInArenaSource() {
  // The connection goes first, because its threads call back into this object and report through
  // FLink.
  DeInitComm();
  FLink.Unlink();
}

std::int32_t TGeniusSportsInArenaSource::GetRepresentMode() { return contract::rmTree; }

std::string TGeniusSportsInArenaSource::Target() {
  std::lock_guard lock(FLock);
  return FSettings.FIPAddress + "/" + std::to_string(FSettings.FPort);
}

// --- connection ---

bool TGeniusSportsInArenaSource::InitComm() {
  std::lock_guard comm(FCommLock);
  // Close joins the reader, which uses *FPoster without a lock, so the poster may be replaced only
  // after it. DeInitComm cannot be called here instead, as it locks FCommLock too.
  FInput.Close();
  FPoster->Invalidate();
  FPoster = std::make_unique<device::TWindowPoster>();
  device::TInputSettings input;
  input.Kind = device::TTransportKind::tkTCPClient;
  {
    std::lock_guard lock(FLock);
    input.Host = FSettings.FIPAddress;
    input.NetPort = FSettings.FPort;
  }
  input.ReadSize = 8193;
  input.Reconnect.BaseMs = 3500;
  input.Reconnect.JitterMs = 1000;
  input.Reconnect.FailureLog = device::TFailureLog::flEveryNth;
  input.Reconnect.EveryNth = 6;
  input.Random = FRandom;
  std::string error;
  if (!FInput.Open(input, error)) FLink.Error("Failed connecting TCP Client Host/Port: " + Target() + " (" + error + ")");
  // The state at this moment: false can also mean that the connection has not been made yet.
  return FConnected.load();
}

void TGeniusSportsInArenaSource::DeInitComm() {
  std::lock_guard comm(FCommLock);
  FInput.Close();  // stops the monitor, awaiting a connect in progress, and joins the reader
  FPoster->Invalidate();
  FConnected.store(false);
}

void TGeniusSportsInArenaSource::ConnectFailed(const std::string&, int) {
  FLink.Error("Failed connecting TCP Client Host/Port: " + Target());
}

void TGeniusSportsInArenaSource::ChannelConnected(device::TInputChannel& Channel) {
  std::string types;
  {
    std::lock_guard lock(FLock);
    types = FSettings.FMessageTypes;
  }
  static_cast<TChannel&>(*Channel.State).Reader.Clear();
  // FConnected becomes true only once the request is written, so an open socket alone does not
  // count as connected.
  if (Channel.Write && Channel.Write(RequestLine(types))) {
    FConnected.store(true);
    FLink.Log(false, "TCP Server connected Host/Port: " + Target());
    return;
  }
  // Without the request the server sends nothing: close, and let the monitor try again.
  FLink.Log(true, "Connection request sent but failed to connect to TCP Server. " + Target());
  Channel.Refuse = true;
}

void TGeniusSportsInArenaSource::ChannelDisconnected(device::TInputChannel& Channel) {
  // The exchange ties the log line to a connection that was reported: a channel refused in
  // ChannelConnected never set the flag and ends silently here.
  const bool was = FConnected.exchange(false);
  // Drops a half-received line, which must not be joined to the first bytes of a later connection.
  static_cast<TChannel&>(*Channel.State).Reader.Clear();
  if (!was) return;
  std::string ip, port;
  {
    std::lock_guard lock(FLock);
    ip = FSettings.FIPAddress;
    port = std::to_string(FSettings.FPort);
  }
  FLink.Log(false, "TCP Server disconnected: " + ip + ":" + port);
}

std::unique_ptr<device::TChannelState> TGeniusSportsInArenaSource::NewChannelState() {
  // The static_casts to TChannel in the channel callbacks rely on this type.
  return std::make_unique<TChannel>();
}

void TGeniusSportsInArenaSource::Received(device::TInputChannel& Channel, std::string_view Bytes) {
  device::TWindowPoster& poster = *FPoster;
  const bool dropped = static_cast<TChannel&>(*Channel.State).Reader.Append(Bytes, [&](std::string_view Line) {
    // The line is copied because the posted call runs later, when the bytes behind the view may be
    // gone.
    poster.Post([this, line = std::string(Line)] { UseLine(line); });
  });
  if (dropped) FLink.Log(true, kLineOverflowText);
}

std::string TGeniusSportsInArenaSource::UseLine(std::string_view Line) {
  TGeniusOutcome outcome;
  bool logging;
  {
    std::lock_guard lock(FLock);
    logging = FSettings.FEnableLogging;
    outcome = FTables.HandleLine(Line);
  }
  // Reported after FLock is left, so that a receiver asking for a cell in response does not lock
  // it twice. Errors are logged even with logging switched off.
  for (const TGeniusLogLine& l : outcome.Log) {
    if (l.Kind == TGeniusLogKind::glError)
      FLink.Log(true, l.Text);
    else if (logging)
      FLink.Log(false, l.Text);
  }
  FLink.DataChanged(outcome.Changed);
  return outcome.Changed;
}

// --- settings ---

void TGeniusSportsInArenaSource::SaveToXML(IXML* xml) {
  const TQNConfig c = Settings();
  xml->WriteElementInt("port", c.FPort);
  xml->WriteElement("ipAddress", c.FIPAddress);
  xml->WriteElementBool("wrapIndices", c.FWrapIndices);
  xml->WriteElementBool("enableLogging", c.FEnableLogging);
  xml->WriteElement("messageTypes", c.FMessageTypes);
}

void TGeniusSportsInArenaSource::LoadFromXML(IXML* xml) {
  TQNConfig c;
  c.FPort = xml->TextByName("port")->AsInteger(7677);
  c.FIPAddress = xml->TextByName("ipAddress")->AsString("");
  c.FWrapIndices = xml->TextByName("wrapIndices")->AsBool(false);
  c.FEnableLogging = xml->TextByName("enableLogging")->AsBool(false);
  // A missing element gives the default types, while one that is present but empty stays empty.
  c.FMessageTypes =
      xml->ElementExists("messageTypes") ? xml->TextByName("messageTypes")->AsString("") : std::string(kDefaultMessageTypes);
  {
    std::lock_guard lock(FLock);
    FSettings = c;
  }
  InitComm();
}

// Leaves the connection alone: a new address or port takes effect at the next InitComm, which
// Configure calls afterwards.
void TGeniusSportsInArenaSource::ApplyConfig(const TQNConfig& Config) {
  bool cleared = false;
  {
    std::lock_guard lock(FLock);
    FSettings = Config;
    if (Config.FClearData) {
      FTables.RemoveTables();
      FTables.FShotChartGenerated = true;
      cleared = true;
    }
  }
  if (cleared) {
    FLink.Log(false, "Table(s) data cleared.");
    FLink.DataChanged("");
  }
}

bool TGeniusSportsInArenaSource::Configure() {
  TInArenaDialogRunner runner;
  TQNConfig copy;
  TakeDialog(runner, copy);
  // Without a dialog the connection is left running.
  if (!runner) return false;
  DeInitComm();
  bool ok = false;
  try {
    ok = runner(copy);
  } catch (const std::exception& e) {
    FLink.Log(true, e.what());
  }
  if (ok) ApplyConfig(copy);
  // Reached after OK, Cancel and a std::exception from the dialog alike, so the connection closed
  // above is opened again, with the old settings unless OK was given.
  InitComm();
  return ok;
}

// --- requests ---

bool TGeniusSportsInArenaSource::LookupCell(TXMLUnicode* Request, const foundation::TXMLElement* Cell,
                                            std::string_view T, std::string& Value) {
  // The keys are resolved before FLock is taken; the lock then covers the lookup, the wrap setting
  // and FData together.
  const std::string c = contract::ResolveRequestKey(Cell->Attrib("c").Value(), Request);
  const std::string r = contract::ResolveRequestKey(Cell->Attrib("r").Value(), Request);
  std::lock_guard lock(FLock);
  if (!FTables.Lookup(T, contract::StripAngleBrackets(c), contract::StripAngleBrackets(r), false, FSettings.FWrapIndices,
                      Value))
    return false;
  FData = Value;
  return true;
}

bool TGeniusSportsInArenaSource::GetDataFromXML(TXMLUnicode* Request, std::string& Data) {
  // Cleared first, so a false result leaves no earlier text behind.
  Data.clear();
  if (Request == nullptr || Request->Current() == nullptr) return false;
  const foundation::TXMLElement* cell = Request->Current();
  const std::string t = contract::ResolveRequestKey(cell->Attrib("t").Value(), Request);
  try {
    std::string value;
    if (!LookupCell(Request, cell, t, value)) return false;
    Data = std::move(value);
    return true;
  } catch (const std::exception&) {
    FLink.Log(true, "Exception in GetDataFromXML. Table:" + t + " ,Column:" + cell->Attrib("c").Value() +
                        " ,Row:" + cell->Attrib("r").Value());
    return false;
  }
}

bool TGeniusSportsInArenaSource::GetMultiDataFromXML(TXMLUnicode* Request, TResultArray& Data) {
  if (Request == nullptr || Request->Current() == nullptr) return false;
  const foundation::TXMLElement* cells = Request->Current();
  const std::string t = contract::ResolveRequestKey(cells->Attrib("t").Value(), Request);
  std::size_t k = 0;
  std::string value;
  for (int i = 0; i < cells->Count(); ++i) {
    const foundation::TXMLElement* cell = cells->GetElement(i);
    if (cell->Name() != "mr") continue;
    if (k >= Data.size()) break;  // more cells than places: the rest have nowhere to go
    // A failed lookup leaves its place as it was but still uses it up, so answers stay matched to
    // their cells. With children mr, x, mr the places are 0 and 1, as k counts only the mr
    // elements.
    if (LookupCell(Request, cell, t, value)) Data[k] = value;
    ++k;
  }
  return true;
}

bool TGeniusSportsInArenaSource::GetTables(IXML* xml) {
  // Held for the whole write, so UseLine cannot change the tables halfway through.
  std::lock_guard lock(FLock);
  FTables.WriteTables(xml);
  return true;
}

bool TGeniusSportsInArenaSource::GetBrowseData(TXMLUnicode*, std::string_view Table, IXML* xml) {
  std::lock_guard lock(FLock);
  return FTables.WriteBrowse(Table, false, xml);
}

std::string TGeniusSportsInArenaSource::GetConfigDescription() {
  // The "Unable to connect" text also appears before a first attempt has finished and while a
  // reconnect is pending.
  return (FConnected.load() ? "Connected to Server: " : "Unable to connect to Server: ") + Target();
}

}  // namespace quillan::plugins::genius
