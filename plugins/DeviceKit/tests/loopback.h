#pragma once

// Loopback peers for tests of device transports: a free port, a datagram, a connection.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace quillan::plugins::device::testing {

inline sockaddr_in Loopback(std::uint16_t Port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(Port);
  return a;
}

// A port of Type (SOCK_STREAM, SOCK_DGRAM) that was free a moment ago.
inline std::uint16_t FreePort(int Type) {
  const int s = ::socket(AF_INET, Type, 0);
  sockaddr_in a = Loopback(0);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t size = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
  ::close(s);
  return ntohs(a.sin_port);
}

// A socket of Type bound to a loopback port and kept (the port stays taken), listening
// when Listen.
struct TTakenPort {
  int Socket = -1;
  std::uint16_t Number = 0;
  explicit TTakenPort(int Type, bool Listen = false) {
    Socket = ::socket(AF_INET, Type, 0);
    sockaddr_in a = Loopback(0);
    ::bind(Socket, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (Listen) ::listen(Socket, 1);
    socklen_t size = sizeof a;
    ::getsockname(Socket, reinterpret_cast<sockaddr*>(&a), &size);
    Number = ntohs(a.sin_port);
  }
  ~TTakenPort() { ::close(Socket); }
  TTakenPort(const TTakenPort&) = delete;
  TTakenPort& operator=(const TTakenPort&) = delete;
};

// A loopback listener that never answers a connect: its accept queue holds one connection
// (its own, never accepted), so the SYN of any other is dropped and the connect hangs, as
// against a host behind a firewall that drops packets.
struct TUnansweringListener {
  TTakenPort Listener{SOCK_STREAM};
  int Filler = -1;
  std::uint16_t Port = Listener.Number;
  TUnansweringListener() {
    ::listen(Listener.Socket, 0);
    Filler = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = Loopback(Port);
    if (::connect(Filler, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
      ::close(Filler);
      Filler = -1;
    }
  }
  ~TUnansweringListener() {
    if (Filler >= 0) ::close(Filler);
  }
  TUnansweringListener(const TUnansweringListener&) = delete;
  TUnansweringListener& operator=(const TUnansweringListener&) = delete;
  bool Ready() const { return Filler >= 0; }
};

inline void SendUdp(std::uint16_t Port, const std::string& Bytes) {
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  const sockaddr_in a = Loopback(Port);
  ::sendto(s, Bytes.data(), Bytes.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  ::close(s);
}

// A connection to a loopback port, retried while the listener comes up; -1 when none came.
inline int ConnectTcp(std::uint16_t Port) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = Loopback(Port);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return s;
    ::close(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

}  // namespace quillan::plugins::device::testing
