#pragma once

// A scripted WebSocket server for tests, on 127.0.0.1 with an ephemeral port, plain or TLS.
// It counts connections and sessions, records the SNI name a TLS client sent, and sends
// text (whole or fragmented) and binary messages to its open sessions; it can also refuse
// the handshake, never answer it, or drop every connection on cue.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quillan::plugins::testing {

enum class TPeerMode { pmAccept, pmRefuseHandshake, pmHangHandshake };

struct TPeerOptions {
  bool Tls = false;
  std::string CertificatePem;  // with Tls
  std::string KeyPem;
  TPeerMode Mode = TPeerMode::pmAccept;

  static TPeerOptions WithMode(TPeerMode Mode) {
    TPeerOptions options;
    options.Mode = Mode;
    return options;
  }
  static TPeerOptions WithTls(std::string CertificatePem, std::string KeyPem) {
    TPeerOptions options;
    options.Tls = true;
    options.CertificatePem = std::move(CertificatePem);
    options.KeyPem = std::move(KeyPem);
    return options;
  }
};

class TWebSocketPeer {
 public:
  explicit TWebSocketPeer(TPeerOptions Options = {});
  ~TWebSocketPeer();
  TWebSocketPeer(const TWebSocketPeer&) = delete;
  TWebSocketPeer& operator=(const TWebSocketPeer&) = delete;

  std::uint16_t Port() const;
  // "ws://127.0.0.1:<port>/feed" (wss with TLS), or with another host name.
  std::string URL(const std::string& Host = "127.0.0.1") const;

  void SetMode(TPeerMode Mode);
  int Connections() const;  // TCP connections accepted
  int Sessions() const;     // WebSocket handshakes completed
  int OpenSessions() const;
  std::string LastSNI() const;
  std::string LastTarget() const;  // request target of the last opening handshake
  std::vector<std::string> Received() const;  // text messages clients sent, in order
  bool WaitForReceived(std::size_t Count, std::chrono::milliseconds Timeout = std::chrono::seconds(10)) const;
  bool WaitForConnections(int Count, std::chrono::milliseconds Timeout = std::chrono::seconds(10)) const;
  bool WaitForOpenSessions(int Count, std::chrono::milliseconds Timeout = std::chrono::seconds(10)) const;

  // To every open session; true once written to all (false when none is open or a write
  // failed). Fragment > 0 sends the text in frames of that many bytes.
  bool SendText(const std::string& Text, std::size_t Fragment = 0);
  // Count copies of Text, queued at once (a flood that waits only for the writes).
  bool SendTextRepeated(const std::string& Text, int Count);
  bool SendBinary(const std::string& Bytes);
  // Closes every connection at once, without a closing handshake.
  void DropAll();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace quillan::plugins::testing
