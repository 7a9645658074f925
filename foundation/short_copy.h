#pragma once

// Copying the short names and values of documents without a call per copy.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quillan::foundation::xml_detail {

// Copies n bytes (sizeof(T) <= n <= 2 * sizeof(T)) as two overlapping words.
template <typename T>
inline void CopyEnds(char* w, const char* src, std::size_t n) noexcept {
  T head, tail;
  std::memcpy(&head, src, sizeof(T));
  std::memcpy(&tail, src + n - sizeof(T), sizeof(T));
  std::memcpy(w, &head, sizeof(T));
  std::memcpy(w + n - sizeof(T), &tail, sizeof(T));
}

// Copies n bytes to w, reading only within the source; the end of what was written.
inline char* CopyShort(char* w, const char* src, std::size_t n) noexcept {
  if (n >= 16) {
    std::memcpy(w, src, n);
  } else if (n >= 8) {
    CopyEnds<std::uint64_t>(w, src, n);
  } else if (n >= 4) {
    CopyEnds<std::uint32_t>(w, src, n);
  } else if (n > 0) {
    w[0] = src[0];
    w[n / 2] = src[n / 2];
    w[n - 1] = src[n - 1];
  }
  return w + n;
}

}  // namespace quillan::foundation::xml_detail
