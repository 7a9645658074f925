#pragma once

// The time check: one SNTP query over UDP (RFC 4330). Only an answer from the queried
// address and port, in server mode, with a stratum other than 0 and echoing our transmit
// time as its originate time counts; any other datagram is ignored until the time-out.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/export.h"

namespace quillan::logcollector {

using TSystemTime = std::chrono::system_clock::time_point;

inline constexpr std::size_t kSNTPPacketSize = 48;
inline constexpr int kSNTPTimeoutMs = 2000;
inline constexpr std::uint16_t kSNTPPort = 123;

// NTP timestamps: seconds since 1900 in the high 32 bits, the fraction in the low 32.
QUILLAN_API std::uint64_t ToNTPTimestamp(TSystemTime Time);
QUILLAN_API TSystemTime FromNTPTimestamp(std::uint64_t Timestamp);

// A client-mode request (version 4) carrying Transmit as its transmit timestamp.
QUILLAN_API std::array<std::uint8_t, kSNTPPacketSize> BuildSNTPRequest(std::uint64_t Transmit);

// The times of a valid answer to the request sent with Transmit; nothing for any other
// datagram.
struct TSNTPReply {
  std::uint64_t Receive = 0;   // when the server received the request
  std::uint64_t Transmit = 0;  // when it answered
};
QUILLAN_API std::optional<TSNTPReply> ParseSNTPReply(const std::uint8_t* Data, std::size_t Size,
                                                     std::uint64_t Transmit);

// Asks Host:Port for the time; the server's time now (this computer's clock corrected by
// the measured offset), or nothing with Error set. Blocks up to TimeoutMs.
QUILLAN_API std::optional<TSystemTime> QuerySNTPTime(const std::string& Host, std::uint16_t Port, int TimeoutMs,
                                                     std::string& Error);

}  // namespace quillan::logcollector
