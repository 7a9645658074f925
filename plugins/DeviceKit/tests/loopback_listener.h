#pragma once

// A loopback TCP listener that plays a device or a server the source connects to: accepts
// with a time-out, sends, and closes connections to make the source reconnect.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "plugins/DeviceKit/tests/loopback.h"

namespace quillan::plugins::device::testing {

class TLoopbackListener {
 public:
  TLoopbackListener() {
    FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(FSocket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = Loopback(0);
    ::bind(FSocket, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(FSocket, 4);
    socklen_t size = sizeof a;
    ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&a), &size);
    Port = ntohs(a.sin_port);
  }
  ~TLoopbackListener() {
    CloseClient();
    ::close(FSocket);
  }
  TLoopbackListener(const TLoopbackListener&) = delete;
  TLoopbackListener& operator=(const TLoopbackListener&) = delete;

  // Waits up to TimeoutMs for the next connection (the one before is closed).
  bool Accept(int TimeoutMs = 10000) {
    CloseClient();
    pollfd p{FSocket, POLLIN, 0};
    if (::poll(&p, 1, TimeoutMs) <= 0) return false;
    FClient = ::accept(FSocket, nullptr, nullptr);
    return FClient >= 0;
  }
  bool Send(const std::string& Bytes) {
    return FClient >= 0 && ::send(FClient, Bytes.data(), Bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(Bytes.size());
  }
  // Bytes the peer sent, waiting up to TimeoutMs for the first; empty on time-out or close.
  std::string Receive(int TimeoutMs = 10000) {
    if (FClient < 0) return {};
    pollfd p{FClient, POLLIN, 0};
    if (::poll(&p, 1, TimeoutMs) <= 0) return {};
    char buffer[4096];
    const ssize_t n = ::recv(FClient, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }
  void CloseClient() {
    if (FClient >= 0) ::close(FClient);
    FClient = -1;
  }

  std::uint16_t Port = 0;

 private:
  int FSocket = -1;
  int FClient = -1;
};

}  // namespace quillan::plugins::device::testing
