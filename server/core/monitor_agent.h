#pragma once

// The agent that reports this program to the local monitor service: who it is, its
// application state, a heartbeat, alerts and named status values. It keeps the last value of
// every status, queues each change as a message and sends the queue over the packet link to
// "localhost" at the monitor port; after a reconnection it sends every status again.

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/threads.h"
#include "foundation/tick_clock.h"
#include "foundation/timer_thread.h"
#include "platform/export.h"
#include "server/core/monitor_packets.h"

namespace quillan::server {

using xmlclient::MakePacket;
using xmlclient::TXMLClient;
using xmlclient::TXMLPacket;

enum TVorpaneAppStatus { vasOffline = 0, vasInitializing = 1, vasRunning = 2, vasTerminating = 3, vasCriticalError = 4 };
enum TVorpaneAppType { vatEngine = 0, vatGateway = 1 };
using TVorpaneAppTypes = std::vector<TVorpaneAppType>;  // a set: order and repeats do not matter

inline constexpr std::uint16_t kDefaultMonitorPort = 9875;
inline constexpr int kDefaultMonitorHeartbeat = 5000;
inline constexpr std::size_t kMaxPendingMonitorMsgs = 4096;

// Where the settings live: HKEY_LOCAL_MACHINE "Software\Kalvoro\voMonitor", value "ServerPort"
// (text) and "SharedText", the text behind the login digest that must agree with the service.
inline constexpr std::string_view kMonitorRegistryKey = "Software\\Kalvoro\\voMonitor";

struct QUILLAN_API TMonitorSettings {
  std::uint16_t Port = kDefaultMonitorPort;
  int Heartbeat = kDefaultMonitorHeartbeat;  // ms
  std::string SharedText;                    // of the login digest
};

// Port: the last argument beginning "MONITORPORT:" (any case; the text after its last colon,
// when it is a number), else the registry's "ServerPort" (low 16 bits), else 9875. Heartbeat:
// the last "MONITORHEARTBEAT:" argument, else 5000 ms. Shared text: the registry's
// "SharedText", else the built-in one.
QUILLAN_API TMonitorSettings MonitorSettingsFromArgs(const std::vector<std::string>& Args);
QUILLAN_API std::string DefaultMonitorSharedText();
// 32 hexadecimal digits: MD5 of the UTF-16 text SharedText + Uid.
QUILLAN_API std::string MonitorLoginDigest(std::string_view SharedText, std::string_view Uid);

struct QUILLAN_API TMonitorTableIndex {
  std::string Identifier;
  std::string Value;
  TMonitorTableIndex(std::string_view AIdentifier, std::string_view AValue) : Identifier(AIdentifier), Value(AValue) {}
  TMonitorTableIndex(std::string_view AIdentifier, int AValue) : Identifier(AIdentifier), Value(std::to_string(AValue)) {}
  friend bool operator==(const TMonitorTableIndex&, const TMonitorTableIndex&) = default;
};

class QUILLAN_API TMonitorMsgBase {
 public:
  virtual ~TMonitorMsgBase() = default;
  virtual TXMLPacket* CreatePacket() const = 0;
};

class QUILLAN_API TMonitorAlert : public TMonitorMsgBase {
 public:
  explicit TMonitorAlert(std::string_view Msg) : FMsg(Msg) {}
  TXMLPacket* CreatePacket() const override;

 private:
  std::string FMsg;
};

class QUILLAN_API TMonitorStatus : public TMonitorMsgBase {
 public:
  TMonitorStatus(std::string_view Identifier, std::string_view Value) : FIdentifier(Identifier), FValue(Value) {}
  TXMLPacket* CreatePacket() const override;
  virtual std::unique_ptr<TMonitorStatus> Clone() const { return std::make_unique<TMonitorStatus>(*this); }
  const std::string& Identifier() const { return FIdentifier; }
  const std::string& Value() const { return FValue; }
  void SetValue(std::string_view Value) { FValue = Value; }

 protected:
  std::string FIdentifier;
  std::string FValue;
};

class QUILLAN_API TMonitorElementStatus : public TMonitorStatus {
 public:
  TMonitorElementStatus(std::string_view Identifier, std::vector<TMonitorTableIndex> Indices, std::string_view Value)
      : TMonitorStatus(Identifier, Value), FIndices(std::move(Indices)) {}
  TXMLPacket* CreatePacket() const override;
  std::unique_ptr<TMonitorStatus> Clone() const override { return std::make_unique<TMonitorElementStatus>(*this); }

 protected:
  std::vector<TMonitorTableIndex> FIndices;
};

class QUILLAN_API TMonitorElementRemoval : public TMonitorElementStatus {
 public:
  TMonitorElementRemoval(std::string_view Identifier, std::vector<TMonitorTableIndex> Indices)
      : TMonitorElementStatus(Identifier, std::move(Indices), {}) {}
  TXMLPacket* CreatePacket() const override;
  std::unique_ptr<TMonitorStatus> Clone() const override { return std::make_unique<TMonitorElementRemoval>(*this); }
};

class TMonitorAgent;

class QUILLAN_API TMonitorWatchdogBase {
 public:
  TMonitorWatchdogBase(std::string_view TrapIdentifier, std::string_view StateIdentifier,
                       std::string_view DetailsIdentifier)
      : FTrapIdentifier(TrapIdentifier), FStateIdentifier(StateIdentifier), FDetailsIdentifier(DetailsIdentifier) {}
  virtual ~TMonitorWatchdogBase() = default;
  virtual int GetState() = 0;
  virtual std::string GetStateDetails() = 0;
  virtual bool GetCriticalError() { return false; }
  const std::string& TrapIdentifier() const { return FTrapIdentifier; }
  const std::string& StateIdentifier() const { return FStateIdentifier; }
  const std::string& DetailsIdentifier() const { return FDetailsIdentifier; }
  TMonitorAgent* Agent() const { return FAgent; }

 private:
  friend class TMonitorAgent;
  std::string FTrapIdentifier, FStateIdentifier, FDetailsIdentifier;
  TMonitorAgent* FAgent = nullptr;
};

// Links an exception handler to the agent.
class IAttachMonitorToExceptionHandler {
 public:
  virtual void Attach() = 0;
  virtual void Detach() = 0;

 protected:
  ~IAttachMonitorToExceptionHandler() = default;
};

class QUILLAN_API TMonitorAgent {
 public:
  // The clock times the heartbeat and the exception throttle.
  explicit TMonitorAgent(TMonitorSettings Settings, foundation::TTickClock& Clock = foundation::TTickClock::Default());
  ~TMonitorAgent();
  TMonitorAgent(const TMonitorAgent&) = delete;
  TMonitorAgent& operator=(const TMonitorAgent&) = delete;

  void Init(std::string_view AppTitle, TVorpaneAppTypes AppTypes = {},
            IAttachMonitorToExceptionHandler* AttachToExceptionHandler = nullptr);
  void ReportAppStatus(TVorpaneAppStatus AppStatus);
  void AddStatus(std::string_view Identifier, std::string_view Value);
  void AddStatus(std::string_view Identifier, const char* Value) { AddStatus(Identifier, std::string_view(Value)); }
  void AddStatus(std::string_view Identifier, int Value) { AddStatus(Identifier, std::to_string(Value)); }
  void AddStatus(std::string_view Identifier, const std::vector<bool>& BitValues);
  void AddStatus(std::string_view Identifier, const std::vector<TMonitorTableIndex>& TableIndices,
                 std::string_view Value);
  void AddStatus(std::string_view Identifier, const std::vector<TMonitorTableIndex>& TableIndices, int Value) {
    AddStatus(Identifier, TableIndices, std::to_string(Value));
  }
  void AddStatus(std::string_view Identifier, const std::vector<TMonitorTableIndex>& TableIndices, bool Value) {
    AddStatus(Identifier, TableIndices, std::string_view(Value ? "1" : "0"));
  }
  void RemoveStatus(std::string_view Identifier, const std::vector<TMonitorTableIndex>& TableIndices);
  void AddAlert(std::string_view AlertMsg);
  bool GetStatus(std::string_view Identifier, std::string& Status);
  bool RegisterWatchdog(std::unique_ptr<TMonitorWatchdogBase> Watchdog);
  bool DeregisterWatchdog(TMonitorWatchdogBase* Watchdog);
  void OnExceptionEvent(std::string_view ExceptionDesc);

  const std::string& Application() const { return FApplication; }
  const TMonitorSettings& Settings() const { return FSettings; }
  bool Validated();
  std::string ServiceVersion();
  std::size_t PendingCount();
  bool LinkConnected() const { return FClient->Connected(); }

  // The composed key of an indexed status: Identifier[id:value, id:value].
  static std::string StatusKey(std::string_view Identifier, const std::vector<TMonitorTableIndex>& TableIndices);

 private:
  void Queue(std::unique_ptr<TMonitorMsgBase> Msg);
  void SetStatus(const std::string& Key, std::unique_ptr<TMonitorStatus> Status);
  void ConnectIfNeeded();
  void AgentExecute();
  void Heartbeat();
  void OnPacket(TXMLPacket* Packet);
  void ReportException(const std::string& Desc);
  std::uint32_t Ticks() const;
  std::int64_t NowMs() const;

  TMonitorSettings FSettings;
  foundation::TTickClock& FClock;
  std::mutex FLock;
  std::string FApplication;
  TVorpaneAppTypes FAppTypes;
  std::deque<std::unique_ptr<TMonitorMsgBase>> FPendingMsgs;
  std::map<std::string, std::unique_ptr<TMonitorStatus>> FStatuses;
  std::unique_ptr<TXMLClient> FClient;
  std::uint16_t FServerPort = 0;
  bool FConnecting = false;
  bool FValidated = false;
  std::string FServiceVersion;
  std::unique_ptr<foundation::TSignalThread> FAgentThread;
  std::unique_ptr<foundation::TTimerThread> FHeartbeatThread;
  std::vector<std::unique_ptr<TMonitorWatchdogBase>> FWatchdogs;
  std::mutex FWatchdogLock;
  std::int64_t FTicksAtStart = 0;
  IAttachMonitorToExceptionHandler* FAttachToExceptionHandler = nullptr;
  std::string FLastException;
  bool FHasLastException = false;
  std::int64_t FTicksAtLastException = 0;
  TVorpaneAppStatus FLastReportedAppStatus = vasOffline;
};

// The process-wide agent that start-up creates with the program's arguments; nullptr before
// StartMonitorAgent and after StopMonitorAgent.
QUILLAN_API TMonitorAgent* MonitorAgent();
QUILLAN_API TMonitorAgent& StartMonitorAgent(const std::vector<std::string>& Args, std::string_view AppTitle);
QUILLAN_API void StopMonitorAgent();

}  // namespace quillan::server
