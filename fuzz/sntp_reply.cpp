// A time server's answer as the log collector's time check reads it: the first 8 bytes
// are the transmit time the request carried, the rest is the datagram.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "logcollector/engine/sntp_client.h"

using namespace quillan::logcollector;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::uint64_t transmit = 0;
  for (int i = 0; i < 8; ++i) transmit = (transmit << 8) | data[i];
  const auto reply = ParseSNTPReply(data + 8, size - 8, transmit);
  if (reply) {
    if (size - 8 < kSNTPPacketSize || (data[8] & 7) != 4 || data[9] == 0) std::abort();
    (void)FromNTPTimestamp(reply->Receive);
    (void)FromNTPTimestamp(reply->Transmit);
  }
  return 0;
}
