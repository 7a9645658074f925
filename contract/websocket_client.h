#pragma once

// A WebSocket client for the plug-ins that follow a ws:// or wss:// feed. One named thread
// with its own I/O context runs the connection and delivers every event; Start returns at
// once, Stop closes, cancels and joins, so no event runs once Stop has returned.
//
// TLS (wss://, or ws:// with TLS asked for): TLS 1.2 or later, the peer's certificate
// verified against the system's trust store (SSL_CERT_FILE / SSL_CERT_DIR are honoured),
// its host name checked, the host name sent as SNI.
//
// Watchdog: after a lost connection or a failed attempt up to ReconnectAttempts further
// attempts follow, ReconnectIntervalMs apart; a connection resets the count, a deliberate
// Stop never reconnects.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/export.h"

namespace quillan::contract {

// Largest text message taken; a longer one is an error and closes the connection.
inline constexpr std::size_t kMaxWebSocketMessageSize = 16 * 1024 * 1024;

// The parts of a WebSocket URL the client connects with.
struct TWebSocketURL {
  bool Secure = false;
  std::string Host;  // without brackets for an IPv6 literal
  std::uint16_t Port = 0;
  std::string Target = "/";  // path and query
  std::string HostHeader;    // host, with the port unless it is the default one
};

// ws://, wss:// (and http://, https://) URLs; EnableTLS makes a ws:// URL secure too. The
// port defaults to 443 with TLS, else 80. False with Error for anything else; Error never
// repeats the URL (it may hold secrets).
QUILLAN_API bool ParseWebSocketURL(std::string_view URL, bool EnableTLS, TWebSocketURL& Out, std::string& Error);

struct TWebSocketClientOptions {
  std::string ThreadName = "WebSocketClient";
  int ReconnectIntervalMs = 10000;
  int ReconnectAttempts = 3;
  // Bound on resolving, connecting and each handshake of one attempt.
  int ConnectTimeoutMs = 30000;
  // Bound on the closing handshake of a deliberate Stop.
  int CloseTimeoutMs = 1000;
  std::size_t MaxMessageSize = kMaxWebSocketMessageSize;
};

class QUILLAN_API TWebSocketClient {
 public:
  explicit TWebSocketClient(TWebSocketClientOptions Options = {});
  ~TWebSocketClient();  // Stop
  TWebSocketClient(const TWebSocketClient&) = delete;
  TWebSocketClient& operator=(const TWebSocketClient&) = delete;

  // Events, all on the client's thread; set them before Start. What they throw is dropped.
  std::function<void()> OnConnected;
  std::function<void()> OnDisconnected;  // after OnConnected, once the connection ended
  std::function<void(std::string&& Text)> OnText;  // a whole text message (UTF-8); binary ones are skipped
  std::function<void(const std::string& Text)> OnError;
  // A text message sent right after every opening handshake, before OnConnected (a feed's
  // log-in); none when empty. Set before Start.
  std::string Greeting;

  // Connects to URL on the client's thread (stopping a connection that runs first).
  void Start(const std::string& URL, bool EnableTLS);
  // Ends the connection and the thread; nothing reconnects. Not from an event handler.
  void Stop();
  // One connection attempt when the thread runs and no attempt is running or scheduled
  // (the watchdog gave up, or a connection was never made); returns at once.
  void RequestAttempt();

  bool Running() const;
  bool Connected() const noexcept { return FConnected.load(); }

 private:
  struct TSession;

  const TWebSocketClientOptions FOptions;
  mutable std::mutex FControlLock;  // FSession and FThread
  std::shared_ptr<TSession> FSession;
  std::thread FThread;
  std::atomic<bool> FConnected{false};
};

}  // namespace quillan::contract
