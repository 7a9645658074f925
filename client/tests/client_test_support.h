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
#include "foundation/tests/peer_process.h"
#include "tests/e2e/quillan_server_harness.h"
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

// A loopback server that accepts one client at a time; the accepted connection speaks
// through the harness's protocol client.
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
  ~TFakeServer() { close(FListen); }
  TFakeServer(const TFakeServer&) = delete;
  TFakeServer& operator=(const TFakeServer&) = delete;

  std::uint16_t Port() const { return FPort; }

  bool Accept(int TimeoutMs = 10000) {
    FPeer.Close();
    pollfd p{FListen, POLLIN, 0};
    if (poll(&p, 1, TimeoutMs) <= 0) return false;
    const int client = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return false;
    int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    FPeer.Adopt(client);
    return true;
  }

  static std::string Frame(std::string_view Xml) { return e2e::TProtocolClient::Frame(Xml); }
  bool SendRaw(std::string_view Bytes) { return FPeer.SendRaw(Bytes); }
  bool Send(std::string_view Xml) { return FPeer.Send(Xml); }
  // The next packet the client sent (null on time-out or close).
  e2e::Packet Receive(int TimeoutMs = 10000) { return FPeer.Receive(TimeoutMs); }
  // The next packet, which must be of Type (its text in LastText either way).
  e2e::Packet Expect(std::string_view Type, int TimeoutMs = 10000) { return FPeer.Expect(Type, TimeoutMs); }
  const std::string& LastText() const { return FPeer.LastText; }
  bool ClosedByPeer(int TimeoutMs = 10000) { return FPeer.ClosedByPeer(TimeoutMs); }

 private:
  int FListen = -1;
  std::uint16_t FPort = 0;
  e2e::TProtocolClient FPeer;
};

inline std::string RootAttr(const std::unique_ptr<foundation::TXMLUnicode>& P, std::string_view Name) {
  return P && P->Root() ? P->Root()->Attrib(Name).Value() : std::string();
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
