/*
 * Measures how far this computer's clock is off with one UDP exchange and returns the corrected
 * time. QuerySNTPTime resolves the host, connects a socket, sends the packet from BuildSNTPRequest
 * and polls until ParseSNTPReply accepts a datagram or the deadline passes. The transmit value
 * ties the two helpers together: it goes out in the request and has to come back unchanged.
 * Timestamps are converted back to system time before they are subtracted, which keeps differences
 * right across the 2036 era change.
 */
#include "logcollector/engine/sntp_client.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace quillan::logcollector {

namespace {

using namespace std::chrono;

// Seconds from 1900 (NTP) to 1970 (Unix).
constexpr std::uint64_t kNTPToUnix = 2208988800ull;

// Assembles eight bytes in network order, most significant first: 00 00 00 01 followed by four
// zero bytes gives 1 << 32.
std::uint64_t ReadTimestamp(const std::uint8_t* At) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | At[i];
  return v;
}

// Difference A - B of two timestamps in nanoseconds (they lie within decades of each other).
double Difference(std::uint64_t A, std::uint64_t B) {
  const auto a = FromNTPTimestamp(A).time_since_epoch(), b = FromNTPTimestamp(B).time_since_epoch();
  return static_cast<double>(duration_cast<nanoseconds>(a - b).count());
}

struct TSocket {
  int Fd = -1;
  ~TSocket() {
    if (Fd >= 0) ::close(Fd);
  }
};

}  // namespace

std::uint64_t ToNTPTimestamp(TSystemTime Time) {
  const auto since = Time.time_since_epoch();
  const auto secs = duration_cast<seconds>(since);
  const auto frac = duration_cast<nanoseconds>(since - secs).count();
  const std::uint64_t seconds1900 = static_cast<std::uint64_t>(secs.count()) + kNTPToUnix;
  // Nanoseconds stay below 10^9, under 2^30, so the shift fits 64 bits. Half a second, 500000000,
  // becomes 0x80000000.
  const std::uint64_t fraction = (static_cast<std::uint64_t>(frac) << 32) / 1000000000ull;
  return (seconds1900 << 32) | (fraction & 0xFFFFFFFFull);
}

TSystemTime FromNTPTimestamp(std::uint64_t Timestamp) {
  // Era 0 ends in 2036: seconds values below 2^31 belong to era 1 (RFC 4330, 3).
  std::int64_t secs = static_cast<std::int64_t>(Timestamp >> 32);
  // Seconds 0 become 2^32, a moment in February 2036, while 0x80000000 stays in era 0 and means
  // January 1968.
  if (secs < 0x80000000ll) secs += 0x100000000ll;
  const std::uint64_t fraction = Timestamp & 0xFFFFFFFFull;
  const auto nanos = static_cast<std::int64_t>((fraction * 1000000000ull) >> 32);
  return TSystemTime(duration_cast<TSystemTime::duration>(seconds(secs - static_cast<std::int64_t>(kNTPToUnix)) +
                                                          nanoseconds(nanos)));
}

std::array<std::uint8_t, kSNTPPacketSize> BuildSNTPRequest(std::uint64_t Transmit) {
  std::array<std::uint8_t, kSNTPPacketSize> packet{};
  packet[0] = (0 << 6) | (4 << 3) | 3;  // no leap warning, version 4, client
  // Big-endian: byte 40 takes bits 63 to 56, byte 47 the lowest eight.
  for (int i = 0; i < 8; ++i) packet[40 + i] = static_cast<std::uint8_t>(Transmit >> (56 - 8 * i));
  return packet;
}

std::optional<TSNTPReply> ParseSNTPReply(const std::uint8_t* Data, std::size_t Size, std::uint64_t Transmit) {
  if (Data == nullptr || Size < kSNTPPacketSize) return std::nullopt;
  const int mode = Data[0] & 7;
  const int version = (Data[0] >> 3) & 7;
  const int stratum = Data[1];
  if (mode != 4 || version == 0 || stratum == 0) return std::nullopt;
  if (ReadTimestamp(Data + 24) != Transmit) return std::nullopt;
  TSNTPReply reply;
  reply.Receive = ReadTimestamp(Data + 32);
  reply.Transmit = ReadTimestamp(Data + 40);
  if (reply.Transmit == 0) return std::nullopt;
  return reply;
}

std::optional<TSystemTime> QuerySNTPTime(const std::string& Host, std::uint16_t Port, int TimeoutMs,
                                         std::string& Error) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(Port);
  if (const int rc = ::getaddrinfo(Host.c_str(), service.c_str(), &hints, &found); rc != 0 || !found) {
    Error = rc != 0 ? gai_strerror(rc) : "no address";
    return std::nullopt;
  }
  TSocket sock;
  sock.Fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // A connected socket receives datagrams from the queried address and port only.
  const bool connected = sock.Fd >= 0 && ::connect(sock.Fd, found->ai_addr, found->ai_addrlen) == 0;
  ::freeaddrinfo(found);
  if (!connected) {
    Error = std::strerror(errno);
    return std::nullopt;
  }

  // The low bits of the fraction are random, so a forged answer has to have seen the request.
  std::random_device random;
  const TSystemTime sent = system_clock::now();
  // The mask clears 16 bits of the fraction, so the value sent differs from the clock by less than
  // 2^-16 s, about 15 microseconds. The offset is worked out from sent, which the random bits do
  // not touch.
  const std::uint64_t transmit = (ToNTPTimestamp(sent) & ~0xFFFFull) | (random() & 0xFFFFu);
  const auto request = BuildSNTPRequest(transmit);
  if (::send(sock.Fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
    Error = std::strerror(errno);
    return std::nullopt;
  }

  // One steady-clock deadline covers the whole wait: ignored datagrams and interrupted polls do
  // not extend it, nor does a change of the system time.
  const auto deadline = steady_clock::now() + milliseconds(TimeoutMs);
  for (;;) {
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{sock.Fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    std::uint8_t buffer[512];
    const ssize_t n = ::recv(sock.Fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // On a connected UDP socket a closed port at the other end can surface here as a refused
    // connection, so the query may fail well before the deadline.
    if (n < 0) {
      Error = std::strerror(errno);
      return std::nullopt;
    }
    const TSystemTime arrived = system_clock::now();
    const auto reply = ParseSNTPReply(buffer, static_cast<std::size_t>(n), transmit);
    if (!reply) continue;
    // Clock offset ((T2 - T1) + (T3 - T4)) / 2, with T1 and T4 on this computer's clock.
    const std::uint64_t t1 = ToNTPTimestamp(sent), t4 = ToNTPTimestamp(arrived);
    // Example: this clock is 5 s slow and each way takes 10 ms. With T1 = 0, T2 and T3 are 5.010
    // and T4 is 0.020, so (5.010 + 4.990) / 2 = 5 s; equal delays cancel out.
    const double offset = (Difference(reply->Receive, t1) + Difference(reply->Transmit, t4)) / 2;
    return system_clock::now() + duration_cast<TSystemTime::duration>(nanoseconds(static_cast<std::int64_t>(offset)));
  }
  Error = "No answer from the time server";
  return std::nullopt;
}

}  // namespace quillan::logcollector
