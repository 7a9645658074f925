#pragma once

// The tote plug-ins' network tests: a source's stored settings for a transport, and two TCP
// peers of a source's server port that send one frame each with their bytes interleaved.

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <iterator>
#include <thread>
#include <utility>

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
