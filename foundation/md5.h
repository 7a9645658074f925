#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::foundation {

using TMD5Digest = std::array<std::uint8_t, 16>;

// Incremental RFC 1321 MD5. MD5Final wipes the context; MD5Init makes it usable again.
class QUILLAN_API TMD5Context {
 public:
  TMD5Context();
  ~TMD5Context();
  TMD5Context(const TMD5Context&) = delete;
  TMD5Context& operator=(const TMD5Context&) = delete;

 private:
  friend QUILLAN_API void MD5Init(TMD5Context& context);
  friend QUILLAN_API void MD5Update(TMD5Context& context, const void* buffer, std::size_t length);
  friend QUILLAN_API void MD5Final(TMD5Context& context, TMD5Digest& digest);
  void* FCtx;  // the library's digest context
};

QUILLAN_API void MD5Init(TMD5Context& context);
QUILLAN_API void MD5Update(TMD5Context& context, const void* buffer, std::size_t length);
QUILLAN_API void MD5Final(TMD5Context& context, TMD5Digest& digest);

// 32 upper-case hexadecimal digits of the MD5 of the bytes (zero bytes included).
QUILLAN_API std::string MD5OfBuffer(const void* buffer, std::size_t length);
// The MD5 of the text's own (UTF-8) bytes, as 32 upper-case hexadecimal digits.
QUILLAN_API std::string MD5OfString(std::string_view bytes);
// The MD5 of the text's UTF-16 little-endian bytes (the stored form of cache keys and the
// monitor login); empty for an empty text.
QUILLAN_API std::string MD5OfText(std::string_view utf8);

}  // namespace quillan::foundation
