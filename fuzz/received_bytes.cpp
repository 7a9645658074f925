// Received device bytes as log text: whatever arrives, the escaped text holds no control
// character and is valid UTF-8, and the hex line has three characters per byte.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/utf8.h"
#include "plugins/DeviceKit/received_bytes.h"

using namespace quillan::plugins::device;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = EscapeReceivedBytes(bytes);
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
  for (std::size_t at = 0; at < text.size();)
    if (quillan::platform::NextCodePoint(text, at) >= quillan::platform::InvalidByteBase) std::abort();
  if (RxHexLine(bytes).size() != 14 + 3 * size + 2) std::abort();
  unsigned sum = 0;
  for (const char c : bytes) sum += static_cast<unsigned char>(c);
  const unsigned check = (sum & 0x7F) < 0x20 ? (sum & 0x7F) + 0x20 : (sum & 0x7F);
  if (SevenBitSum(bytes) != check) std::abort();
  return 0;
}
