#pragma once

// The tote plug-ins' network tests: a source's stored settings for a transport, the real
// server with the steps its end-to-end tests share, and two TCP peers of a source's server
// port that send one frame each with their bytes interleaved.

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "foundation/xml_document.h"
#include "plugins/DeviceKit/tests/device_session.h"
#include "plugins/DeviceKit/tests/loopback.h"
#include "plugins/FileSourceKit/tests/server_session.h"
#include "plugins/ToteSourceKit/tote_settings.h"

namespace quillan::plugins::tote::testing {

// The settings element of the first feed version on a transport.
inline std::string StoredSettings(TConnectionType Kind, std::int32_t Port, int ComPort = 1,
                                  const std::string& Host = "") {
  return plugins::testing::Cfg({{"GameFeed", "0"},
                                {"ConnectionType", std::to_string(Kind)},
                                {"hostname", Host},
                                {"UDPPort", std::to_string(Port)},
                                {"COMPort", std::to_string(ComPort)}});
}

struct TToteSession : device::testing::TDeviceSession {
  struct TBrowse {
    std::unique_ptr<foundation::TXMLUnicode> Reply;
    const foundation::TXMLElement* Feed = nullptr;  // the feed's root element; null when missing
  };

  // A source of Factory added on UDP Port, the port open.
  bool AddUdpSource(const std::string& Name, const std::string& Factory, std::uint16_t Port) {
    return Client->AddSource(Name, Factory, StoredSettings(ctUDP, Port)) &&
           Server.WaitForLog("UDP Port " + std::to_string(Port) + " was successfully opened");
  }
  // Datagram sent to Port until the source Name reports a change (twenty tries at most).
  bool SendUntilChanged(const std::string& Name, std::uint16_t Port, const std::string& Datagram) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      device::testing::SendUdp(Port, Datagram);
      if (Client->WaitForChange(Name, "", std::chrono::milliseconds(500))) return true;
    }
    return false;
  }
  // The browse reply of the source Name's whole document, its root element named FeedName.
  TBrowse Browse(const std::string& Name, const std::string& FeedName) {
    TBrowse b;
    if (!Client->Send("<packet type=\"browse\" quill=\"" + Name + "\" table=\"\"/>")) return b;
    b.Reply = Client->WaitForType("browse");
    const foundation::TXMLElement* data = b.Reply ? b.Reply->Root()->ByName("data") : nullptr;
    b.Feed = data != nullptr ? data->ByName(FeedName) : nullptr;
    return b;
  }
};

struct TTwoPeers {
  int A;
  int B;

  explicit TTwoPeers(std::uint16_t Port) : A(device::testing::ConnectTcp(Port)), B(device::testing::ConnectTcp(Port)) {}
  ~TTwoPeers() { Close(); }
  bool Connected() const { return A >= 0 && B >= 0; }
  // The first CutA bytes of First by A, the first CutB of Second by B, then the rests in the
  // same order, each part in one send and Pause between them. False when a send falls short.
  bool SendInterleaved(const std::string& First, std::size_t CutA, const std::string& Second, std::size_t CutB,
                       std::chrono::milliseconds Pause = {}) const {
    const std::pair<int, std::string> parts[] = {
        {A, First.substr(0, CutA)}, {B, Second.substr(0, CutB)}, {A, First.substr(CutA)}, {B, Second.substr(CutB)}};
    for (std::size_t i = 0; i < std::size(parts); ++i) {
      if (i > 0) std::this_thread::sleep_for(Pause);
      const auto& [peer, bytes] = parts[i];
      if (::send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) return false;
    }
    return true;
  }
  void Close() {
    for (int* peer : {&A, &B})
      if (*peer >= 0) {
        ::close(*peer);
        *peer = -1;
      }
  }
};

}  // namespace quillan::plugins::tote::testing
