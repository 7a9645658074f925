/*
 * Feeds a parameter store from a TCP client connection and answers cell requests from it. Bytes
 * pass from Received to ReceiveOn, through the connection's own splitter, and each cut element
 * goes into FStore; requests reach the same store through LookupLocked. A separate announcer
 * thread polls the store's change flag and reports it, so the receive path does not call
 * DataChanged itself. The connection and that thread start in ApplySettings or LoadFromXML, not in
 * the constructor, and both methods take FConfigLock before FLock.
 */
#include "plugins/ConsoliaQuill/consolia_source.h"

#include <vector>

#include "contract/quillan_utils.h"
#include "foundation/xml_nodes.h"
#include "platform/thread_support.h"
#include "plugins/DeviceKit/grid_request.h"

namespace quillan::plugins::consolia {

// One connection's held bytes.
class TConsoliaSource::TChannel final : public device::TChannelState {
 public:
  // A new state starts with an empty splitter, so half an element left by one channel is not
  // joined to the bytes of another.
  TConsoliaSplitter Splitter;
};

TConsoliaSource::TConsoliaSource(platform::TTickClock& Clock)
    : TConfiguredSource(kConsoliaName), FClock(Clock), FAnnouncerWake(false, false, Clock) {}

TConsoliaSource::~TConsoliaSource() {
  // The announcer and the input both report through FLink, so they end before it is unlinked.
  StopAnnouncer();
  FInput.Close();
  FLink.Unlink();
}

// --- life and settings ---

std::int32_t TConsoliaSource::GetRepresentMode() {
  std::lock_guard lock(FLock);
  return FStore.Tree() ? contract::rmTree : contract::rmGrid;
}

bool TConsoliaSource::DataChangedFlag() {
  std::lock_guard lock(FLock);
  return FStore.Changed();
}

namespace {

TConsoliaSwitches SwitchesOf(const TConsoliaSettings& Settings) {
  return {Settings.DataAsTree, Settings.IncludeParams, Settings.WrapIndices};
}

}  // namespace

bool TConsoliaSource::OpenConnection(const TConsoliaSettings& Settings) {
  device::TInputSettings input;
  input.Kind = device::TTransportKind::tkTCPClient;
  input.Host = Settings.Hostname;
  input.NetPort = Settings.TCPPort;
  input.ReadSize = 4096;
  input.Reconnect.BaseMs = 3500;
  input.Reconnect.JitterMs = 1000;  // 0..999 more
  input.Reconnect.FailureLog = device::TFailureLog::flOncePer;
  input.Reconnect.OncePerMs = 300000;
  input.Reconnect.CheckLogEveryNth = 1;  // ConnectionCheck picks the first of every six
  std::string error;
  const bool ok = FInput.Open(input, error);
  if (!ok) FLink.Error("Failed opening TCP port " + std::to_string(Settings.TCPPort));
  return ok;
}

void TConsoliaSource::ApplySettings(const TConsoliaSettings& Settings) {
  std::lock_guard config(FConfigLock);
  // Read before Reconfigure closes the input, because both callbacks need to know whether a
  // connection stood before the change.
  const bool wasOpen = FInput.IsOpen();
  device::Reconfigure(
      FInput, FLock,
      [&] {
        if (wasOpen) FConnected = false;
        FStore.ClearTree();
        FSettings = Settings;
        FStore.SetSwitches(SwitchesOf(Settings));
        // FLogging and FPort repeat two settings as atomics, so the connection events and
        // ReceiveOn can read them without FLock.
        FLogging.store(Settings.Logging);
        FPort.store(Settings.TCPPort);
      },
      [&] {
        if (wasOpen) FLink.Log(false, "Connection monitor shut down.");
        return OpenConnection(Settings);
      });
  StartAnnouncer();
}

bool TConsoliaSource::Configure() {
  TDialogRunner runner;
  TConsoliaSettings copy;
  TakeDialog(runner, copy);
  // A stored port outside 1..65535 is replaced before the dialog shows it: 0 or 70000 becomes
  // 2222.
  if (copy.TCPPort < 1 || copy.TCPPort > 65535) copy.TCPPort = TConsoliaSettings().TCPPort;
  if (!runner || !runner(copy)) return false;
  ApplySettings(copy);
  return true;
}

void TConsoliaSource::SaveToXML(IXML* xml) {
  const TConsoliaSettings s = Settings();
  xml->WriteElementInt("TCPPort", s.TCPPort);
  xml->WriteElement("Hostname", s.Hostname);
  xml->WriteElementBool("logging", s.Logging);
  xml->WriteElementBool("tree", s.DataAsTree);
  xml->WriteElementBool("params", s.IncludeParams);
  xml->WriteElementBool("wrap", s.WrapIndices);
}

void TConsoliaSource::LoadFromXML(IXML* xml) {
  TConsoliaSettings s;
  s.TCPPort = xml->TextByName("TCPPort")->AsInteger(2222);
  // Only a missing element gives "localhost"; a stored host name is taken as it stands.
  s.Hostname = xml->ElementExists("Hostname") ? xml->TextByName("Hostname")->AsString("") : "localhost";
  s.Logging = xml->TextByName("logging")->AsBool(false);
  s.DataAsTree = xml->TextByName("tree")->AsBool(false);
  s.IncludeParams = xml->TextByName("params")->AsBool(false);
  s.WrapIndices = xml->TextByName("wrap")->AsBool(false);
  {
    std::lock_guard config(FConfigLock);
    {
      // This inner block ends before the input is touched, so connecting does not hold up requests
      // waiting for FLock. Unlike ApplySettings, loading keeps the tree already built.
      std::lock_guard lock(FLock);
      FSettings = s;
      FStore.SetSwitches(SwitchesOf(s));
      FLogging.store(s.Logging);
      FPort.store(s.TCPPort);
    }
    // A standing connection stays: a new host or port is used when it has ended.
    if (FInput.IsOpen())
      FInput.SetClientTarget(s.Hostname, s.TCPPort);
    else
      OpenConnection(s);
  }
  StartAnnouncer();
}

// --- the announcer ---

void TConsoliaSource::Announce() {
  bool report = false;
  {
    std::lock_guard lock(FLock);
    // Taking the flag also clears it, so several changes within one interval give one report, and
    // a change arriving during the report sets the flag again for the next pass.
    report = FStore.TakeChanged();
  }
  if (report) FLink.DataChanged("");
}

// Replaces a running announcer, since assigning to a joinable std::thread ends the process. The
// join waits for a pass that may need FLock, so the caller must not hold FLock, nor be the
// announcer thread itself.
void TConsoliaSource::StartAnnouncer() {
  std::lock_guard lock(FAnnouncerLock);
  if (FAnnouncer.joinable()) {
    FAnnouncerStop.store(true);
    FAnnouncerWake.Set();
    FAnnouncer.join();
  }
  // Cleared only after the join: earlier, the old thread could miss its stop. The reset removes a
  // signal the old thread may have left unconsumed, which would cut the new thread's first wait
  // short.
  FAnnouncerStop.store(false);
  FAnnouncerWake.Reset();
  FAnnouncer = std::thread([this] {
    platform::SetCurrentThreadName("ConsoliaAnnouncer");
    while (!FAnnouncerStop.load()) {
      // The wait is both the interval and the stop signal; the flag is tested again after it so
      // that a stopping thread makes no further report.
      FAnnouncerWake.WaitFor(std::chrono::milliseconds(kAnnounceMs));
      if (FAnnouncerStop.load()) break;
      // An exception leaving the thread function would terminate the process, so a failed pass is
      // dropped and the loop goes on.
      try {
        Announce();
      } catch (...) {
      }
    }
  });
}

void TConsoliaSource::StopAnnouncer() {
  std::lock_guard lock(FAnnouncerLock);
  FAnnouncerStop.store(true);
  FAnnouncerWake.Set();
  // The joinable test lets BeforeDelete, BeforeShutdown and the destructor each call this in turn.
  if (FAnnouncer.joinable()) FAnnouncer.join();
}

void TConsoliaSource::BeforeDelete() { StopAnnouncer(); }
void TConsoliaSource::BeforeShutdown() { StopAnnouncer(); }

// --- connection events ---

void TConsoliaSource::ChannelConnected(device::TInputChannel&) {
  {
    std::lock_guard lock(FLock);
    FConnected = true;
  }
  const std::string port = std::to_string(FPort.load());
  FLink.Error("TCP Port " + port + " was successfully opened", false);
  if (FLogging.load()) FLink.Log(false, "Socket on port " + port + " state changed to Connected");
}

void TConsoliaSource::ChannelDisconnected(device::TInputChannel&) {
  {
    std::lock_guard lock(FLock);
    FConnected = false;
  }
  const std::string port = std::to_string(FPort.load());
  FLink.Error("TCP Port " + port + " was disconnected");
  if (FLogging.load()) FLink.Log(false, "Socket on port " + port + " state changed to Disconnected");
}

void TConsoliaSource::ConnectFailed(const std::string&, int) {
  FLink.Error("Failed opening TCP port " + std::to_string(FPort.load()));
}

void TConsoliaSource::ConnectionCheck(int Check) {
  // Checks 1, 7 and 13 are logged, as (7 - 1) % 6 is 0; checks 2 to 6 are skipped.
  if (!FLogging.load() || (Check - 1) % 6 != 0) return;
  const bool connected = Connected();
  FLink.Log(false, "Connection Check: Socket on port " + std::to_string(FPort.load()) + " is " +
                       (connected ? "connected" : "not connected"));
}

// --- receiving ---

std::unique_ptr<device::TChannelState> TConsoliaSource::NewChannelState() { return std::make_unique<TChannel>(); }

void TConsoliaSource::Received(device::TInputChannel& Channel, std::string_view Bytes) {
  // The cast holds because NewChannelState creates nothing but TChannel.
  ReceiveOn(static_cast<TChannel&>(*Channel.State), Bytes);
}

void TConsoliaSource::ReceiveForTest(std::string_view Bytes) {
  // Kept between calls, so an element may be split over several of them.
  if (!FTestChannel) FTestChannel = std::make_unique<TChannel>();
  ReceiveOn(*FTestChannel, Bytes);
}

void TConsoliaSource::ReceiveOn(TChannel& Channel, std::string_view Bytes) {
  std::string timeout;
  Channel.Splitter.Append(Bytes, FClock.NowMs(), timeout);
  if (!timeout.empty()) FLink.Error(timeout);
  // Logged before Split consumes anything, so the line shows the bytes held from earlier reads
  // together with the new ones.
  if (FLogging.load(std::memory_order_relaxed)) FLink.Log(false, "RX: " + std::string(Channel.Splitter.Held()));
  // Refusals are collected here and logged after the loop, when FLock is free; those gathered
  // before an exception are still logged.
  std::vector<std::string> errors;
  try {
    std::string error;
    const bool dropped = Channel.Splitter.Split([&](std::string_view Element) {
      bool applied;
      {
        // Locked per element, not per read, so requests can get in between two elements of a long
        // chunk.
        std::lock_guard lock(FLock);
        applied = FStore.Apply(Element, error);
      }
      if (!applied) errors.push_back(std::move(error));
    });
    if (dropped) errors.emplace_back(kOverflowText);
  } catch (const std::exception& e) {
    errors.push_back(std::string("Exception during consolia data parsing: ") + e.what());
  }
  for (const std::string& e : errors) FLink.Log(true, e);
}

// --- requests ---

bool TConsoliaSource::LookupLocked(TXMLUnicode* Request, const foundation::TXMLElement* Cell, std::string& Value) {
  // The caller holds FLock. Both attributes may be keys that are resolved against the request
  // before the store sees them.
  const std::string column = contract::ResolveRequestKey(Cell->Attrib("c").Value(), Request);
  const std::string row = contract::ResolveRequestKey(Cell->Attrib("r").Value(), Request);
  return FStore.Lookup(column, row, Value);
}

bool TConsoliaSource::GetDataFromXML(TXMLUnicode* Request, std::string& Data) {
  Data.clear();
  if (Request == nullptr || Request->Current() == nullptr) return false;
  std::lock_guard lock(FLock);
  std::string value;
  if (!LookupLocked(Request, Request->Current(), value)) return false;
  FData = value;
  Data = std::move(value);
  return true;
}

bool TConsoliaSource::GetMultiDataFromXML(TXMLUnicode* Request, TResultArray& Data) {
  if (Request == nullptr || Request->Current() == nullptr) return false;
  std::lock_guard lock(FLock);
  const foundation::TXMLElement* cells = Request->Current();
  const bool tree = FStore.Tree();
  bool any = false;
  std::size_t k = 0;
  std::string value;
  for (int i = 0; i < cells->Count(); ++i) {
    const foundation::TXMLElement* cell = cells->GetElement(i);
    // Only "mr" cells count towards k: for the children mr, x, mr the results go to Data[0] and
    // Data[1]. Cells beyond the size of Data are ignored.
    if (cell->Name() != "mr") continue;
    if (k >= Data.size()) break;
    value.clear();
    const bool found = LookupLocked(Request, cell, value);
    if (found) {
      any = true;
      FData = value;
      Data[k] = value;
    } else if (!tree) {
      // A flat miss empties its slot, while a tree miss leaves the caller's text there; k advances
      // either way, so later cells keep their places.
      Data[k].clear();
    }
    ++k;
  }
  // After a flat batch that found a value, the next announcer pass reports a change even if no new
  // element came.
  if (any && !tree) FStore.SetChanged();
  return any;
}

bool TConsoliaSource::BeginGetData() { return true; }
void TConsoliaSource::EndGetData() {}

bool TConsoliaSource::BeginUpdates() {
  // Returns with FLock held, so EndUpdates must follow once on the same thread; until then the
  // receiving thread waits at its next element.
  FLock.lock();
  return true;
}

void TConsoliaSource::EndUpdates() { FLock.unlock(); }

bool TConsoliaSource::GetBrowseData(TXMLUnicode*, std::string_view, IXML* xml) {
  std::lock_guard lock(FLock);
  FStore.WriteBrowse(xml);
  return true;
}

bool TConsoliaSource::GetListData(std::string_view, std::string_view, std::string_view, IXML* xml) {
  std::lock_guard lock(FLock);
  if (FStore.Tree()) return false;
  FStore.WriteFlatGrid(xml);
  return true;
}

std::string TConsoliaSource::GetConfigDescription() {
  std::lock_guard lock(FLock);
  const std::string port = std::to_string(FSettings.TCPPort);
  return FConnected ? "TCP Port " + port : "Not Connected, error connecting to port " + port;
}

}  // namespace quillan::plugins::consolia
