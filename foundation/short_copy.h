#pragma once

// Copying and telling apart the short names and values of documents without a call each.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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

// Whether A and B hold the same bytes; short ones are compared as two overlapping words.
inline bool SameShort(std::string_view A, std::string_view B) noexcept {
  const std::size_t n = A.size();
  if (n != B.size()) return false;
  const char* a = A.data();
  const char* b = B.data();
  const auto same = [a, b, n]<typename T>(T) {
    T a0, a1, b0, b1;
    std::memcpy(&a0, a, sizeof(T));
    std::memcpy(&b0, b, sizeof(T));
    std::memcpy(&a1, a + n - sizeof(T), sizeof(T));
    std::memcpy(&b1, b + n - sizeof(T), sizeof(T));
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  };
  if (n > 16) return std::memcmp(a, b, n) == 0;
  if (n >= 8) return same(std::uint64_t{});
  if (n >= 4) return same(std::uint32_t{});
  // First, middle and last cover every byte of up to three.
  return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
}

// A text's size and two (overlapping) words of it: all of a text of up to 16 bytes, so
// that two such keys are equal exactly when the texts are.
struct TShortKey {
  std::uint64_t A, B, Size;
  bool operator==(const TShortKey&) const noexcept = default;
};

inline TShortKey ShortKeyOf(std::string_view Text) noexcept {
  const char* p = Text.data();
  const std::size_t n = Text.size();
  TShortKey key{0, 0, n};
  if (n >= 8) {
    std::memcpy(&key.A, p, 8);
    std::memcpy(&key.B, p + n - 8, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    key.A = a;
    key.B = b;
  } else if (n > 0) {
    key.A = std::uint64_t{static_cast<unsigned char>(p[0])} << 16 |
            std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 | static_cast<unsigned char>(p[n - 1]);
  }
  return key;
}

}  // namespace quillan::foundation::xml_detail
