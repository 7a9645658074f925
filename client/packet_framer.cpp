/*
 * Cuts a byte stream into length-prefixed messages inside one buffer, where FPos to FEnd marks the
 * unread bytes. A reader calls Reserve, fills the space, calls Commit, and then calls Next until
 * it returns rNeedMore. Next remembers a parsed header in FRXSize and FHeaderRead, so a body
 * arriving in pieces resumes without reading the header again.
 */
#include "client/packet_framer.h"

#include <cstring>

#include "foundation/client_protocol.h"

namespace quillan::client {

using foundation::kPacketHeaderSize;

void TPacketFramer::Compact() noexcept {
  if (FPos == 0) return;
  if (FPos < FEnd) std::memmove(FBuffer.data(), FBuffer.data() + FPos, FEnd - FPos);
  FEnd -= FPos;
  FPos = 0;
}

char* TPacketFramer::Reserve(std::size_t Size) {
  Compact();
  if (FBuffer.size() - FEnd < Size) {
    // Doubling keeps repeated growth cheap: with 60000 of 65536 bytes held and 10000 wanted, the
    // buffer becomes 131072.
    std::size_t grown = FBuffer.empty() ? Size : FBuffer.size();
    while (grown - FEnd < Size) grown *= 2;
    FBuffer.resize(grown);
  }
  return FBuffer.data() + FEnd;
}

void TPacketFramer::Commit(std::size_t Size) { FEnd += Size; }

void TPacketFramer::Append(const void* Bytes, std::size_t Size) {
  std::memcpy(Reserve(Size), Bytes, Size);
  Commit(Size);
}

void TPacketFramer::Clear() noexcept {
  FPos = FEnd = 0;
  FRXSize = 0;
  FHeaderRead = false;
}

TPacketFramer::TResult TPacketFramer::Next(std::string_view& Packet) {
  for (;;) {
    if (!FHeaderRead) {
      if (FEnd - FPos < kPacketHeaderSize) return TResult::rNeedMore;
      std::uint32_t size = 0;
      if (!foundation::ParsePacketHeader(FBuffer.data() + FPos, size)) return TResult::rBadHeader;
      if (size > foundation::kMaxPacketSize) {
        // FPos stays on the header, so calling Next again gives the same answer.
        FRXSize = size;
        return TResult::rTooLarge;
      }
      FPos += kPacketHeaderSize;
      FRXSize = size;
      FHeaderRead = size > 0;
      if (!FHeaderRead) continue;
    }
    if (FEnd - FPos < FRXSize) {
      // The whole message in one piece: room for what is still missing.
      if (FBuffer.size() - FPos < FRXSize) {
        Compact();
        if (FBuffer.size() < FRXSize) FBuffer.resize(FRXSize);
      }
      return TResult::rNeedMore;
    }
    Packet = std::string_view(FBuffer.data() + FPos, FRXSize);
    FPos += FRXSize;
    FRXSize = 0;
    FHeaderRead = false;
    return TResult::rPacket;
  }
}

}  // namespace quillan::client
