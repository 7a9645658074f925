#pragma once

// The receive side of the client protocol's framing: bytes as they arrive in, whole
// documents out. Consumed bytes are dropped before more are read, so a steady flow of
// pushes keeps the buffer at the size of one read plus one unfinished message.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace quillan::client {

class QUILLAN_API TPacketFramer {
 public:
  static constexpr std::size_t kReadChunk = 65536;

  enum class TResult {
    rNeedMore,   // no whole message held: append more bytes
    rPacket,     // Packet holds one document (valid until the next call)
    rBadHeader,  // the 8 characters are not hexadecimal: the connection ends
    rTooLarge    // the announced length exceeds kMaxPacketSize: the connection ends
  };

  // Room for at least Size more bytes at the end of what is held; fill it and Commit.
  char* Reserve(std::size_t Size = kReadChunk);
  void Commit(std::size_t Size);
  void Append(const void* Bytes, std::size_t Size);

  // The next message. A zero length carries no document and is passed over.
  TResult Next(std::string_view& Packet);

  // Length announced by the last header read (0 while a header is awaited).
  std::uint32_t AnnouncedSize() const noexcept { return FRXSize; }
  // Bytes held that no message has consumed yet.
  std::size_t Pending() const noexcept { return FEnd - FPos; }
  std::size_t Capacity() const noexcept { return FBuffer.size(); }
  void Clear() noexcept;

 private:
  void Compact() noexcept;

  std::vector<char> FBuffer;
  std::size_t FPos = 0;  // first unconsumed byte
  std::size_t FEnd = 0;  // end of the bytes held
  std::uint32_t FRXSize = 0;
  bool FHeaderRead = false;
};

}  // namespace quillan::client
