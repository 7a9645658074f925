#pragma once

// The server proxy: turns the client's members into requests, waits for the matching
// reply, keeps the server's source list and type names, and reports state changes to its
// owner. TMonitorThread keeps the connection alive.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/quillan_connection.h"
#include "client/quillan_interfaces.h"
#include "platform/event.h"
#include "platform/export.h"
#include "platform/tick_clock.h"

namespace quillan::client {

struct TQuillanItem {
  std::string FName;
  std::string FFactoryName;  // the plug-in type name
};

// What the proxy tells its owner; called on the connection thread (and on the caller's
// thread by Disconnect), never with the proxy's list lock held.
class IQuillanServerOwner {
 public:
  virtual void StateChanged(TServerClientState State) = 0;
  virtual void QuillsUpdated() = 0;

 protected:
  ~IQuillanServerOwner() = default;
};

class TQuillanServer;

class TMonitorThread {
 public:
  static constexpr std::int64_t kNoopIntervalMs = 5000;

  TMonitorThread(TQuillanServer& Server, platform::TTickClock& Clock);
  ~TMonitorThread() { Stop(); }
  TMonitorThread(const TMonitorThread&) = delete;
  TMonitorThread& operator=(const TMonitorThread&) = delete;
  void Start();
  void Stop();

 private:
  void Execute();
  TQuillanServer& FServer;
  platform::TEvent FEvent;
  std::atomic<bool> FTerminated{false};
  std::thread FThread;
};

class QUILLAN_API TQuillanServer final : public IQuillanServer {
 public:
  static constexpr std::uint32_t kDefaultTimeout = 3000;
  static constexpr const char* kConnectionName = "api";

  explicit TQuillanServer(IQuillanServerOwner& Manager,
                          platform::TTickClock& Clock = platform::TTickClock::Default());
  ~TQuillanServer();
  TQuillanServer(const TQuillanServer&) = delete;
  TQuillanServer& operator=(const TQuillanServer&) = delete;

  // Closes any earlier connection and starts a new one; true when its thread started.
  bool Connect(std::string_view Host, std::int32_t Port);
  void Disconnect();

  bool RefreshQuills();
  bool AddQuillan(std::string_view Name, std::string_view TypeName, std::string_view Config);
  bool DeleteQuillan(std::string_view Name);
  bool GetConfig(std::string_view Name, std::string& Config);
  bool SetConfig(std::string_view Name, std::string_view Config);
  void SendNoop();

  int GetCount();
  bool GetQuill(int Index, TQuillanItem& Item);
  // The last entry whose name equals Name ignoring ASCII case (both empty: equal).
  bool FindQuill(std::string_view Name, TQuillanItem& Item);
  int GetTypeCount();
  bool GetTypeName(int Index, std::string& Name);

  std::uint32_t Timeout() const { return FTimeout.load(); }
  void SetTimeout(std::uint32_t Value) { FTimeout.store(Value); }

  // IQuillanServer
  void SetState(TServerClientState State) override;
  TServerClientState GetState() override { return FState.load(); }
  void PacketReceived(foundation::TXMLUnicode& Packet) override;
  void SetLastResult(std::int32_t Code, TQuillanConnection& Connection) override;
  std::string GetName() override { return {}; }
  std::string GetLastError() override;
  void Disconnected() override {}

 private:
  friend class TMonitorThread;

  // The awaited reply, taken from the packet when it arrives.
  struct TReply {
    bool Success = false;
    std::string Error;
    std::string Config;  // the "cfg" element's text (Base64)
  };
  bool BeginRequest();
  bool SendRequest(TPacket Packet, std::string_view ReplyType, TReply* Reply = nullptr);
  void SetLastErrorText(std::string Text);

  IQuillanServerOwner& FManager;
  platform::TTickClock& FClock;
  std::unique_ptr<TQuillanConnection> FConnection;
  std::mutex FStateLock;  // orders state changes and their notifications
  std::atomic<TServerClientState> FState{CS_DISCONNECTED};
  mutable std::mutex FResultLock;
  std::string FLastResult;
  std::mutex FLock;  // FQuills, FTypeNames
  std::vector<TQuillanItem> FQuills;
  std::vector<std::string> FTypeNames;
  std::mutex FRequestLock;  // one request at a time
  std::mutex FWaitLock;     // FWaitFor, FWaitId, FReply
  platform::TEvent FEvent;
  std::string FWaitFor;
  std::uint32_t FWaitId = 0;
  TReply FReply;
  std::atomic<std::uint32_t> FTimeout{kDefaultTimeout};
  std::unique_ptr<TMonitorThread> FMonitor;
};

}  // namespace quillan::client
