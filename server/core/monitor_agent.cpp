/*
 * Keeps a table of named status values and a queue of outgoing messages, and delivers the queue to
 * the local monitor service from one agent thread. Callers change the table and queue under FLock
 * and signal that thread; AgentExecute then connects if needed and sends from the front. The
 * client's events track the link, answer the service's greeting with a login digest and queue all
 * statuses again after a loss. A timer thread adds the heartbeat. FLock is not recursive, so it is
 * released before calls that take it again, and Init must run before beats start.
 */
#include "server/core/monitor_agent.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <unistd.h>

#include "foundation/md5.h"
#include "foundation/scrambler.h"
#include "foundation/version_info.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace quillan::server {
namespace {

// The built-in shared text of the login digest, kept scrambled in the program file.
constexpr unsigned char kScrambledSharedText[] = {0x41, 0x0E, 0x30, 0xD8, 0xF1, 0x67, 0x16, 0x74};

// Accepts a value only when the whole text is a number that fits: "12a", "+5", " 5" and the empty
// text fail. Value is left untouched on failure, so callers can preload a default.
bool ParseInt(std::string_view Text, std::int64_t& Value) {
  if (Text.empty()) return false;
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), v);
  if (ec != std::errc() || end != Text.data() + Text.size()) return false;
  Value = v;
  return true;
}

// Only Text is converted to upper case, so Prefix must be given in capitals.
bool StartsWithNoCase(std::string_view Text, std::string_view Prefix) {
  if (Text.size() < Prefix.size()) return false;
  for (std::size_t i = 0; i < Prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(Text[i])) != Prefix[i]) return false;
  return true;
}

// The value after the last colon of the last argument with the prefix, when it is a number.
void ArgumentValue(const std::vector<std::string>& Args, std::string_view Prefix, std::int64_t& Value, bool& Found) {
  for (const auto& arg : Args) {
    if (!StartsWithNoCase(arg, Prefix)) continue;
    // Set before the number is parsed: an argument with a bad number still counts as given. Both
    // prefixes in use end in a colon, so rfind below finds one; "MonitorPort:a:7001" yields 7001.
    Found = true;
    std::int64_t v;
    if (ParseInt(std::string_view(arg).substr(arg.rfind(':') + 1), v)) Value = v;
  }
}

std::string ExecutableFileName() {
  const std::string path = platform::ExecutablePath();
  // Without a slash rfind returns npos, and npos + 1 wraps to 0, which keeps the whole path.
  return path.substr(path.rfind('/') + 1);
}

constexpr std::int64_t kExceptionReportGapMs = 500;

}  // namespace

std::string DefaultMonitorSharedText() {
  // The length is passed explicitly because the array has no terminating zero.
  return foundation::XORCryptString(
      std::string_view(reinterpret_cast<const char*>(kScrambledSharedText), sizeof kScrambledSharedText));
}

TMonitorSettings MonitorSettingsFromArgs(const std::vector<std::string>& Args) {
  TMonitorSettings settings;
  platform::TRegistry registry(platform::TRootKey::HKEY_LOCAL_MACHINE);
  const bool keyOpen = registry.OpenKeyReadOnly(std::string("\\") + std::string(kMonitorRegistryKey));

  std::int64_t port = kDefaultMonitorPort;
  bool portArgument = false;
  ArgumentValue(Args, "MONITORPORT:", port, portArgument);
  // The registry counts only when no port argument was given at all. "MONITORPORT:abc" therefore
  // leaves the default 9875, even if the registry holds a port.
  if (!portArgument && keyOpen) {
    const auto value = registry.ReadValue("ServerPort");
    std::int64_t v;
    if (value && value->Type == platform::TRegDataType::rdString && ParseInt(value->Text, v)) port = v;
  }
  // Larger numbers wrap instead of being refused: 70000 becomes 70000 - 65536 = 4464.
  settings.Port = static_cast<std::uint16_t>(port & 0xFFFF);

  std::int64_t heartbeat = kDefaultMonitorHeartbeat;
  bool heartbeatArgument = false;
  ArgumentValue(Args, "MONITORHEARTBEAT:", heartbeat, heartbeatArgument);
  // Clamped before the narrowing to int: -5 becomes 0, and anything above INT32_MAX becomes
  // INT32_MAX.
  settings.Heartbeat = static_cast<int>(std::clamp<std::int64_t>(heartbeat, 0, INT32_MAX));

  settings.SharedText = keyOpen ? registry.ReadString("SharedText") : std::string();
  // A missing key, a missing value and an empty value all end at the built-in text.
  if (settings.SharedText.empty()) settings.SharedText = DefaultMonitorSharedText();
  return settings;
}

std::string MonitorLoginDigest(std::string_view SharedText, std::string_view Uid) {
  return foundation::MD5OfText(std::string(SharedText) + std::string(Uid));
}

// ---- messages ----------------------------------------------------------------------------

TXMLPacket* TMonitorAlert::CreatePacket() const { return MakePacket("alert", FMsg); }

TXMLPacket* TMonitorStatus::CreatePacket() const {
  TXMLPacket* packet = MakePacket("status", "");
  packet->Data().WriteElement(FIdentifier, FValue);
  return packet;
}

// The index elements are written between CreateElement and CloseElement, so they become children
// of the status element.
TXMLPacket* TMonitorElementStatus::CreatePacket() const {
  TXMLPacket* packet = MakePacket("status", "");
  auto& doc = packet->Data();
  doc.CreateElement(FIdentifier, FValue);
  for (const auto& index : FIndices) doc.WriteElement(index.Identifier, index.Value);
  doc.CloseElement();
  return packet;
}

TXMLPacket* TMonitorElementRemoval::CreatePacket() const {
  // The qualified call bypasses virtual dispatch; an unqualified one would call this method again
  // without end. The packet is that of an indexed status with an empty value, told apart by the
  // root's attribute.
  TXMLPacket* packet = TMonitorElementStatus::CreatePacket();
  packet->Data().Root()->AddAttribute("removal", "1");
  return packet;
}

// ---- agent -------------------------------------------------------------------------------

TMonitorAgent::TMonitorAgent(TMonitorSettings Settings, foundation::TTickClock& Clock)
    : FSettings(std::move(Settings)), FClock(Clock) {
  FApplication = ExecutableFileName() + "(" + std::to_string(::getpid()) + ")";
  // The throttle starts counting here, so an exception within the first 500 ms of the agent's life
  // is held back like a repeat.
  FTicksAtStart = FTicksAtLastException = NowMs();
  FClient = std::make_unique<TXMLClient>();
  FClient->OnConnect = [this](TXMLClient*) {
    // Validation is cleared by a lost link or a failed attempt, not here (the reader hands
    // over nothing before this event has run, so the order would be safe either way).
    {
      std::lock_guard lock(FLock);
      FConnecting = false;
    }
    MonitorLog("Connected to Monitor Service");
    // What waited while the link was down goes out now, not at the next beat.
    FAgentThread->SignalStart();
  };
  FClient->OnPacket = [this](TXMLClient*, TXMLPacket* Packet, TXMLPacket*&) { OnPacket(Packet); };
  // FConnecting stays set after a failure: the next attempt belongs to OnReconnect, and
  // ConnectIfNeeded must not start a second one beside it.
  FClient->OnConnectFailure = [this](TXMLClient*) {
    std::lock_guard lock(FLock);
    FValidated = false;
  };
  FClient->OnDisconnect = [this](TXMLClient*) {
    {
      std::lock_guard lock(FLock);
      // Marks the link as being re-established, which keeps ConnectIfNeeded out and lets
      // OnReconnect act.
      FConnecting = true;
      FValidated = false;
      // The statuses are cloned because the table keeps its own objects while the queue gives its
      // up. They join behind whatever is already waiting.
      for (const auto& [key, status] : FStatuses) FPendingMsgs.push_back(status->Clone());
    }
    MonitorLog("Disconnected from Monitor Service");
  };
  // The link's events use the client they are given: while the client is being destroyed
  // its threads still run, and FClient no longer points at it.
  FClient->OnReconnect = [this](TXMLClient* Client) {
    std::uint16_t port = 0;
    {
      std::lock_guard lock(FLock);
      if (FConnecting && !Client->Connected()) port = FServerPort;
    }
    // Called after the lock is released, since the client's events take FLock themselves. Port 0
    // stands for nothing to do.
    if (port != 0) Client->ConnectToAsync("localhost", port);
  };
  FClient->SetReconnectOnFailure(true);
  FClient->SetReconnectInterval(2000);
  FAgentThread = std::make_unique<foundation::TSignalThread>("MonitorAgent");
  FAgentThread->SetOnExecute([this](foundation::TkzThread*) { AgentExecute(); });
  FHeartbeatThread = std::make_unique<foundation::TTimerThread>("MonitorHeartbeat", Clock);
  FHeartbeatThread->OnTimer = [this] { Heartbeat(); };
}

TMonitorAgent::~TMonitorAgent() {
  if (FAttachToExceptionHandler) FAttachToExceptionHandler->Detach();
  FAttachToExceptionHandler = nullptr;
  // The heartbeat ends first because a beat uses the client and signals the agent thread.
  FHeartbeatThread->Shutdown();
  FAgentThread->Shutdown();
  // The link's events may still signal the (ended) agent thread until the client is gone.
  FClient.reset();
}

std::int64_t TMonitorAgent::NowMs() const { return FClock.NowMs(); }

// The cut to 32 bits makes the count wrap to 0 after 2^32 ms, about 49.7 days.
std::uint32_t TMonitorAgent::Ticks() const { return static_cast<std::uint32_t>(NowMs() - FTicksAtStart); }

void TMonitorAgent::Init(std::string_view AppTitle, TVorpaneAppTypes AppTypes,
                         IAttachMonitorToExceptionHandler* AttachToExceptionHandler) {
  {
    std::lock_guard lock(FLock);
    FAttachToExceptionHandler = AttachToExceptionHandler;
    // Stored before the first AddStatus, which signals the agent thread and so can start the
    // connection whose login reads FAppTypes.
    FAppTypes = std::move(AppTypes);
  }
  const std::string exe = platform::ExecutablePath();
  AddStatus("voAppName", AppTitle);
  AddStatus("voAppVersion", foundation::GetVersionText("v"));
  AddStatus("voAppFilename", exe.substr(exe.rfind('/') + 1));
  AddStatus("voAppProcessId", static_cast<int>(::getpid()));
  AddStatus("voAppSupplier", "Kalvoro");
  // Keeps the trailing slash: "/opt/app/run" gives the folder "/opt/app/" and the file name "run".
  AddStatus("voAppFolder", exe.substr(0, exe.rfind('/') + 1));
  ReportAppStatus(vasInitializing);
  if (AttachToExceptionHandler) AttachToExceptionHandler->Attach();
  FHeartbeatThread->ResetTimer(FSettings.Heartbeat, false);
  // Here, not in the constructor: the beat calls into the whole agent.
  FHeartbeatThread->Start();
}

// Identifier "Q" with row 1 and col 2 gives "Q[row:1, col:2]". The order of the indices is part of
// the key, so the same indices in another order name a different status.
std::string TMonitorAgent::StatusKey(std::string_view Identifier, const std::vector<TMonitorTableIndex>& TableIndices) {
  std::string key(Identifier);
  if (TableIndices.empty()) return key;
  key += "[";
  for (std::size_t i = 0; i < TableIndices.size(); ++i) {
    if (i) key += ", ";
    key += TableIndices[i].Identifier + ":" + TableIndices[i].Value;
  }
  return key + "]";
}

void TMonitorAgent::SetStatus(const std::string& Key, std::unique_ptr<TMonitorStatus> Status) {
  {
    std::lock_guard lock(FLock);
    auto it = FStatuses.find(Key);
    // An unchanged value is neither stored nor sent again, so repeating a status costs no traffic.
    // The table gets a clone and the queue takes the original, because a queued message must keep
    // its value when the table entry changes later.
    if (it != FStatuses.end() && it->second->Value() == Status->Value()) return;
    FStatuses[Key] = Status->Clone();
    FPendingMsgs.push_back(std::move(Status));
  }
  FAgentThread->SignalStart();
}

void TMonitorAgent::AddStatus(std::string_view Identifier, std::string_view Value) {
  SetStatus(std::string(Identifier), std::make_unique<TMonitorStatus>(Identifier, Value));
}

void TMonitorAgent::AddStatus(std::string_view Identifier, const std::vector<bool>& BitValues) {
  std::string bits;
  // The first element becomes the leftmost digit: {true, false, true} gives "101".
  for (bool b : BitValues) bits.push_back(b ? '1' : '0');
  AddStatus(Identifier, bits);
}

void TMonitorAgent::AddStatus(std::string_view Identifier, const std::vector<TMonitorTableIndex>& TableIndices,
                              std::string_view Value) {
  SetStatus(StatusKey(Identifier, TableIndices), std::make_unique<TMonitorElementStatus>(Identifier, TableIndices, Value));
}

void TMonitorAgent::RemoveStatus(std::string_view Identifier, const std::vector<TMonitorTableIndex>& TableIndices) {
  {
    std::lock_guard lock(FLock);
    auto it = FStatuses.find(StatusKey(Identifier, TableIndices));
    // A removal is queued only for a status that is in the table. It goes behind earlier messages
    // for the same key, so the service sees the value first and its removal after.
    if (it != FStatuses.end()) {
      FStatuses.erase(it);
      FPendingMsgs.push_back(std::make_unique<TMonitorElementRemoval>(Identifier, TableIndices));
    }
  }
  FAgentThread->SignalStart();
}

// Unlike SetStatus this drops no repeats, so equal alerts are each sent.
void TMonitorAgent::Queue(std::unique_ptr<TMonitorMsgBase> Msg) {
  {
    std::lock_guard lock(FLock);
    FPendingMsgs.push_back(std::move(Msg));
  }
  FAgentThread->SignalStart();
}

void TMonitorAgent::AddAlert(std::string_view AlertMsg) { Queue(std::make_unique<TMonitorAlert>(AlertMsg)); }

// An indexed status is found only by its composed key from StatusKey. Status is left untouched
// when the result is false.
bool TMonitorAgent::GetStatus(std::string_view Identifier, std::string& Status) {
  std::lock_guard lock(FLock);
  auto it = FStatuses.find(std::string(Identifier));
  if (it == FStatuses.end()) return false;
  Status = it->second->Value();
  return true;
}

void TMonitorAgent::ReportAppStatus(TVorpaneAppStatus AppStatus) {
  TVorpaneAppStatus reported = AppStatus;
  {
    std::lock_guard lock(FWatchdogLock);
    // A critical watchdog overrides only vasRunning; the other states are reported as given.
    // GetCriticalError runs under FWatchdogLock, so it must not register or deregister watchdogs.
    if (AppStatus == vasRunning)
      for (const auto& w : FWatchdogs)
        if (w->GetCriticalError()) reported = vasCriticalError;
  }
  {
    std::lock_guard lock(FLock);
    // Keeps the state the caller asked for, not the vasCriticalError that may have replaced it.
    FLastReportedAppStatus = AppStatus;
  }
  AddStatus("voAppStatus", static_cast<int>(reported));
  AddAlert("voAppStatusEvent");
}

bool TMonitorAgent::RegisterWatchdog(std::unique_ptr<TMonitorWatchdogBase> Watchdog) {
  if (!Watchdog) return false;
  std::lock_guard lock(FWatchdogLock);
  for (const auto& w : FWatchdogs) {
    // Watchdogs clash on the trap identifier, or on the state identifier when the new one has no
    // trap. A refused watchdog is destroyed on return, since the caller has handed over ownership.
    const bool clash = Watchdog->TrapIdentifier().empty() ? w->StateIdentifier() == Watchdog->StateIdentifier()
                                                           : w->TrapIdentifier() == Watchdog->TrapIdentifier();
    if (clash) {
      MonitorLog("Watchdog already registerd for trap: \"" + Watchdog->TrapIdentifier() + "\", state: \"" +
                 Watchdog->StateIdentifier() + "\".");
      return false;
    }
  }
  Watchdog->FAgent = this;
  FWatchdogs.push_back(std::move(Watchdog));
  return true;
}

// Erasing frees the watchdog, so the caller's pointer is dead after true. The pointer must refer
// to a live object even if it was not registered, because the message reads its trap identifier.
bool TMonitorAgent::DeregisterWatchdog(TMonitorWatchdogBase* Watchdog) {
  if (!Watchdog) return false;
  std::lock_guard lock(FWatchdogLock);
  auto it = std::find_if(FWatchdogs.begin(), FWatchdogs.end(), [&](const auto& w) { return w.get() == Watchdog; });
  if (it == FWatchdogs.end()) {
    MonitorLog("No watchdog registered for \"" + Watchdog->TrapIdentifier() + "\".");
    return false;
  }
  FWatchdogs.erase(it);
  return true;
}

void TMonitorAgent::ReportException(const std::string& Desc) {
  AddStatus("voAppLastException", Desc);
  AddAlert("voAppExceptionEvent");
}

void TMonitorAgent::OnExceptionEvent(std::string_view ExceptionDesc) {
  {
    std::lock_guard lock(FLock);
    const std::int64_t now = NowMs();
    // Within the gap only the newest text is kept, for AgentExecute to report later. After a
    // report at 1000 ms, events at 1300 and 1500 are held, the second replacing the first, and one
    // at 1501 is reported at once and discards the held text.
    if (now - FTicksAtLastException <= kExceptionReportGapMs) {
      FLastException = ExceptionDesc;
      FHasLastException = true;
      return;
    }
    FTicksAtLastException = now;
    FLastException.clear();
    FHasLastException = false;
  }
  ReportException(std::string(ExceptionDesc));
}

bool TMonitorAgent::Validated() {
  std::lock_guard lock(FLock);
  return FValidated;
}

std::string TMonitorAgent::ServiceVersion() {
  std::lock_guard lock(FLock);
  return FServiceVersion;
}

std::size_t TMonitorAgent::PendingCount() {
  std::lock_guard lock(FLock);
  return FPendingMsgs.size();
}

void TMonitorAgent::ConnectIfNeeded() {
  std::uint16_t port = 0;
  {
    std::lock_guard lock(FLock);
    if (FConnecting || FClient->Connected()) return;
    // Set under the lock before connecting, so the agent and heartbeat threads cannot both start
    // an attempt. OnConnect clears it.
    FConnecting = true;
    if (FServerPort == 0) FServerPort = FSettings.Port;
    port = FServerPort;
  }
  FClient->ConnectToAsync("localhost", port);
}

void TMonitorAgent::AgentExecute() {
  ConnectIfNeeded();
  std::string deferred;
  bool report = false;
  {
    // The held exception is moved out under the lock and reported after it, because
    // ReportException takes FLock again through SetStatus.
    std::lock_guard lock(FLock);
    const std::int64_t now = NowMs();
    if (FHasLastException && now - FTicksAtLastException > kExceptionReportGapMs) {
      deferred = std::move(FLastException);
      FLastException.clear();
      FHasLastException = false;
      FTicksAtLastException = now;
      report = true;
    }
  }
  if (report) ReportException(deferred);
  if (FClient->Connected()) {
    for (;;) {
      TXMLPacket* packet = nullptr;
      {
        std::lock_guard lock(FLock);
        if (FPendingMsgs.empty()) break;
        // The packet is built under the lock but sent without it, so callers can go on queueing
        // during a slow send.
        packet = FPendingMsgs.front()->CreatePacket();
      }
      if (!FClient->SendPacket(packet)) break;  // the message stays first for the next run
      std::lock_guard lock(FLock);
      // The front is still the message just sent: others only append, and messages are removed
      // only in this method.
      if (!FPendingMsgs.empty()) FPendingMsgs.pop_front();
    }
  } else {
    // Without a link the queue is cut to its bound from the oldest end: of 4100 waiting messages
    // the first 4 are dropped.
    std::lock_guard lock(FLock);
    while (FPendingMsgs.size() > kMaxPendingMonitorMsgs) FPendingMsgs.pop_front();
  }
}

void TMonitorAgent::Heartbeat() {
  ConnectIfNeeded();
  // Beats are queued only while the link is up, so they do not pile up during an outage. The value
  // counts units of 10 ms: 5000 ms after the start it is "500".
  if (FClient->Connected()) AddStatus("voAppHeartbeat", std::to_string(Ticks() / 10));
}

// Handles the two steps of the handshake: "serverinfo" brings the uid that the login digest is
// made from, and the "login" message brings the verdict.
void TMonitorAgent::OnPacket(TXMLPacket* Packet) {
  auto& doc = Packet->Data();
  doc.SetRoot();
  if (Packet->PacketType() == "serverinfo") {
    const std::string version = doc.TextByName("version").AsString();
    const std::int32_t protocol = doc.TextByName("protocolversion").AsInteger(0);
    const std::string uid = doc.TextByName("uid").AsString();
    {
      std::lock_guard lock(FLock);
      // Stored before the protocol check, so ServiceVersion also answers for a service whose
      // protocol is refused and gets no login.
      FServiceVersion = version;
    }
    if (protocol != 1) {
      MonitorLog("Monitoring protocol mismatch for monitor service version: " + version);
      return;
    }
    TVorpaneAppTypes types;
    {
      std::lock_guard lock(FLock);
      types = FAppTypes;
    }
    // Works on the copy, outside the lock. Sorting comes first because unique removes only
    // neighbouring repeats: {1, 0, 1} becomes {0, 1}.
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    TXMLPacket* login = MakePacket("login", MonitorLoginDigest(FSettings.SharedText, uid));
    login->Data().WriteElement("appname", FApplication);
    for (auto t : types) login->Data().WriteElement("apptype", std::to_string(static_cast<int>(t)));
    if (Packet->Client())
      Packet->Client()->SendPacket(login);
    else
      delete login;
  } else if (Packet->PacketType() == "msg" && Packet->PacketSubType() == "login") {
    const bool success = doc.TextByName("success").AsBool(false);
    {
      std::lock_guard lock(FLock);
      FValidated = success;
    }
    if (success) {
      MonitorLog("Connection with Monitor Service validated");
      FAgentThread->SignalStart();
    } else {
      MonitorLog("Failed to handshake with Monitor Service");
    }
  }
}

// ---- the process-wide agent --------------------------------------------------------------

namespace {
std::mutex gAgentLock;
std::unique_ptr<TMonitorAgent> gAgent;
}  // namespace

TMonitorAgent* MonitorAgent() {
  std::lock_guard lock(gAgentLock);
  // The lock covers only the lookup, so the pointer must not be used once StopMonitorAgent has
  // been called.
  return gAgent.get();
}

TMonitorAgent& StartMonitorAgent(const std::vector<std::string>& Args, std::string_view AppTitle) {
  std::lock_guard lock(gAgentLock);
  // Later calls return the running agent and ignore their arguments. The lock is held through
  // Init, so MonitorAgent cannot hand out an agent that is still being set up.
  if (!gAgent) {
    gAgent = std::make_unique<TMonitorAgent>(MonitorSettingsFromArgs(Args));
    gAgent->Init(AppTitle);
  }
  return *gAgent;
}

void StopMonitorAgent() {
  std::unique_ptr<TMonitorAgent> agent;
  {
    std::lock_guard lock(gAgentLock);
    // The agent is destroyed when the function returns, after the lock is released. Threads asking
    // for it during the shutdown get nullptr instead of waiting.
    agent = std::move(gAgent);
  }
}

}  // namespace quillan::server
