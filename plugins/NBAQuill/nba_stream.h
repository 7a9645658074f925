#pragma once

// What the stream client sends: the target of the stream query and the authentication
// text sent right after the connection opens.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "contract/websocket_client.h"
#include "foundation/tick_clock.h"
#include "foundation/timer_thread.h"

namespace quillan::plugins::nba {

// Percent-encodes every byte but the unreserved ones.
std::string PercentEncode(std::string_view Text);

// "/ws?gameId=...&format=json&fromMessageId=N&types=sc,bxa,of,gi,te,ev", the game id
// percent-encoded.
std::string StreamTarget(std::string_view GameID, std::int32_t LastMessageID);

// The four-line authentication text (comma after the key kept), the key JSON-escaped;
// nothing for a key holding CR or LF.
std::optional<std::string> AuthenticationMessage(std::string_view APIKey);

// Host cut at its first ":" after leading ":" are dropped.
std::string StreamHost(std::string_view Host);

// The stream client: follows one game over wss, authenticates right after the opening
// handshake, and while the stream is wanted a monitor reopens it every 5 s when it is
// found disconnected, from the resume point given when it was started.
class TNBAWebSocket {
 public:
  explicit TNBAWebSocket(foundation::TTickClock& Clock = foundation::TTickClock::Default(), int ConnectTimeoutMs = 10000);
  ~TNBAWebSocket();
  TNBAWebSocket(const TNBAWebSocket&) = delete;
  TNBAWebSocket& operator=(const TNBAWebSocket&) = delete;

  // Events (set before Start), on the client's or the monitor's thread.
  std::function<void(const std::string&)> OnLog;
  std::function<void(std::string&&)> OnPacket;
  std::function<void()> OnConnectStateChange;

  void Start(const std::string& Host, std::int32_t Port, const std::string& GameID, std::int32_t LastMessageID,
             const std::string& APIKey);
  void Stop();
  bool Connected() const { return FConnected.load(); }
  bool Running() const { return FRunning.load(); }
  // The monitor's check (its timer calls it).
  void OnMonitor();

 private:
  void OpenClient();
  void Log(const std::string& Text);

  foundation::TTickClock& FClock;
  std::mutex FLifeLock;     // Start and Stop, and the monitor
  std::mutex FCommandLock;  // the client and the connection parameters
  std::string FURL;
  std::string FGreeting;
  std::unique_ptr<contract::TWebSocketClient> FClient;
  contract::TWebSocketClientOptions FOptions;
  std::unique_ptr<foundation::TTimerThread> FMonitor;
  std::atomic<bool> FRunning{false};
  std::atomic<bool> FConnected{false};
};

}  // namespace quillan::plugins::nba
