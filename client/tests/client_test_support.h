#pragma once

// What the client tests share: a sink that records events, the host's poll-and-dispatch
// loop, and a scripted fake server on a loopback port.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "client/include/voQuillanClient.h"
#include "foundation/client_protocol.h"
#include "foundation/xml_document.h"

namespace quillan::client::testing {

// Records every event with the sink's name; a throwing sink throws on every event.
class TRecordingSink final : public IQuillanClientEvents {
 public:
  struct TEntry {
    std::string Sink;
    int State;  // -1 for a list update
  };
  TRecordingSink(std::string Name, std::vector<TEntry>& Log, bool Throws = false)
      : FName(std::move(Name)), FLog(Log), FThrows(Throws) {}

  bool QueryInterface(const QuillanIID& Iid, void** Object) override {
    if (!SameIID(Iid, IID_IQuillanUnknown) && !SameIID(Iid, IID_IQuillanClientEvents)) return false;
    *Object = this;
    AddRef();
    return true;
  }
  std::uint32_t AddRef() override { return ++FRefs; }
  std::uint32_t Release() override { return --FRefs; }
  void OnStateChange(ConnectionState State) override {
    FLog.push_back({FName, State});
    if (FThrows) throw std::runtime_error("sink failed");
  }
  void OnQuillsUpdated() override {
    FLog.push_back({FName, -1});
    if (FThrows) throw std::runtime_error("sink failed");
  }
  std::uint32_t Refs() const { return FRefs; }

 private:
  std::string FName;
  std::vector<TEntry>& FLog;
  bool FThrows;
  std::uint32_t FRefs = 0;  // owned by the test; only counted
};

// The host's loop: poll the client's event descriptor and dispatch on this thread until
// Done holds (checked after every dispatch) or TimeoutMs passes.
inline bool PumpUntil(IQuillanClient& Client, const std::function<bool()>& Done, int TimeoutMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  if (Done()) return true;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{Client.EventHandle(), POLLIN, 0};
    if (poll(&p, 1, 20) > 0) Client.DispatchEvents();
    if (Done()) return true;
  }
  return false;
}

// Waits for a condition that other threads make true (no events involved).
inline bool WaitUntil(const std::function<bool()>& Done, int TimeoutMs = 10000) {
  for (int waited = 0; waited < TimeoutMs; waited += 2) {
    if (Done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return Done();
}

// A loopback server that accepts one client at a time and speaks raw bytes.
class TFakeServer {
 public:
  TFakeServer() {
    FListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(FListen, 8) != 0)
      throw std::runtime_error("fake server: no port");
    socklen_t len = sizeof addr;
    getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
    FPort = ntohs(addr.sin_port);
  }
  ~TFakeServer() {
    CloseClient();
    close(FListen);
  }
  TFakeServer(const TFakeServer&) = delete;
  TFakeServer& operator=(const TFakeServer&) = delete;

  std::uint16_t Port() const { return FPort; }

  bool Accept(int TimeoutMs = 10000) {
    CloseClient();
    pollfd p{FListen, POLLIN, 0};
    if (poll(&p, 1, TimeoutMs) <= 0) return false;
    FClient = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    int one = 1;
    setsockopt(FClient, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    FPending.clear();
    return FClient >= 0;
  }
  void CloseClient() {
    if (FClient >= 0) close(FClient);
    FClient = -1;
  }

  bool SendRaw(std::string_view Bytes) {
    size_t sent = 0;
    while (sent < Bytes.size()) {
      const ssize_t n = send(FClient, Bytes.data() + sent, Bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  static std::string Frame(std::string_view Xml) {
    return foundation::FormatPacketHeader(static_cast<std::uint32_t>(Xml.size())) + std::string(Xml);
  }
  bool Send(std::string_view Xml) { return SendRaw(Frame(Xml)); }

  // The next packet the client sent (null on time-out or close).
  std::unique_ptr<foundation::TXMLUnicode> Receive(int TimeoutMs = 10000) {
    std::string header, text;
    if (!ReadExactly(foundation::kPacketHeaderSize, header, TimeoutMs)) return nullptr;
    std::uint32_t size = 0;
    if (!foundation::ParsePacketHeader(header.data(), size)) return nullptr;
    if (!ReadExactly(size, text, TimeoutMs)) return nullptr;
    LastText = text;
    auto doc = std::make_unique<foundation::TXMLUnicode>();
    doc->LoadFromString(text);
    return doc;
  }
  // True when the client closed its side within TimeoutMs.
  bool ClosedByPeer(int TimeoutMs = 10000) {
    char buffer[4096];
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{FClient, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      if (recv(FClient, buffer, sizeof buffer, 0) <= 0) return true;
    }
    return false;
  }

  std::string LastText;

 private:
  bool ReadExactly(size_t Size, std::string& Out, int TimeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (FPending.size() < Size) {
      if (std::chrono::steady_clock::now() >= end) return false;
      pollfd p{FClient, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char buffer[65536];
      const ssize_t n = recv(FClient, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      FPending.append(buffer, static_cast<size_t>(n));
    }
    Out = FPending.substr(0, Size);
    FPending.erase(0, Size);
    return true;
  }

  int FListen = -1;
  int FClient = -1;
  std::uint16_t FPort = 0;
  std::string FPending;
};

inline std::string RootAttr(const std::unique_ptr<foundation::TXMLUnicode>& P, std::string_view Name) {
  return P && P->Root() ? P->Root()->Attrib(Name).Value() : std::string();
}

// A loopback port nobody listens on.
inline std::uint16_t ClosedPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  close(s);
  return ntohs(addr.sin_port);
}

// Holds one reference to a client object.
struct TClientRef {
  IQuillanClient* P = nullptr;
  explicit TClientRef(IQuillanClient* Client) : P(Client) {}
  ~TClientRef() {
    if (P != nullptr) P->Release();
  }
  TClientRef(const TClientRef&) = delete;
  TClientRef& operator=(const TClientRef&) = delete;
  IQuillanClient* operator->() const { return P; }
  IQuillanClient& operator*() const { return *P; }
};

}  // namespace quillan::client::testing
