#pragma once

// Searching a text for any of a few bytes (Bytes, never NUL), sixteen at a time. The keys,
// names and values of requests are short, and a loop over their characters costs a
// mispredicted exit each: a short text is read as overlapping words, never beyond its ends.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillan::foundation::byte_search {

template <char... Bytes>
constexpr bool IsOneOf(char C) noexcept {
  static_assert(((Bytes != '\0') && ...), "the words of a short text are padded with NUL");
  return ((C == Bytes) || ...);
}

#if defined(__SSE2__)
// Bit i set when byte i of V is one of Bytes.
template <char... Bytes>
inline int MatchMask(__m128i V) noexcept {
  static_assert(((Bytes != '\0') && ...), "the words of a short text are padded with NUL");
  __m128i hit = _mm_setzero_si128();
  ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(V, _mm_set1_epi8(Bytes)))), ...);
  return _mm_movemask_epi8(hit);
}

// Every byte of a text of N < 16 bytes at P in one register, as two overlapping halves (or
// first, middle and last byte); the bytes not filled are NUL.
inline __m128i ShortWords(const char* P, std::size_t N) noexcept {
  if (N >= 8) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(P)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(P + N - 8)));
  }
  if (N >= 4) {
    std::int32_t head, tail;
    std::memcpy(&head, P, 4);
    std::memcpy(&tail, P + N - 4, 4);
    return _mm_unpacklo_epi32(_mm_cvtsi32_si128(head), _mm_cvtsi32_si128(tail));
  }
  if (N > 0) {
    return _mm_cvtsi32_si128(static_cast<unsigned char>(P[0]) | static_cast<unsigned char>(P[N / 2]) << 8 |
                             static_cast<unsigned char>(P[N - 1]) << 16);
  }
  return _mm_setzero_si128();
}
#endif

// The first byte of [P, End) that is one of Bytes, or End.
template <char... Bytes>
inline const char* FindAnyOf(const char* P, const char* const End) noexcept {
#if defined(__SSE2__)
  while (End - P >= 16) {
    const int mask = MatchMask<Bytes...>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P)));
    if (mask != 0) return P + __builtin_ctz(static_cast<unsigned>(mask));
    P += 16;
  }
  // The rest as two overlapping halves, each looked at apart to tell where the first is.
  const std::ptrdiff_t left = End - P;
  if (left >= 4) {
    __m128i first, last;
    int width;
    if (left >= 8) {
      first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(P));
      last = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(End - 8));
      width = 8;
    } else {
      std::int32_t a, b;
      std::memcpy(&a, P, 4);
      std::memcpy(&b, End - 4, 4);
      first = _mm_cvtsi32_si128(a);
      last = _mm_cvtsi32_si128(b);
      width = 4;
    }
    const unsigned m1 = static_cast<unsigned>(MatchMask<Bytes...>(first));
    if (m1 != 0) return P + __builtin_ctz(m1);
    const unsigned m2 = static_cast<unsigned>(MatchMask<Bytes...>(last));
    return m2 != 0 ? End - width + __builtin_ctz(m2) : End;
  }
#endif
  while (P < End && !IsOneOf<Bytes...>(*P)) ++P;
  return P;
}

// Whether Text holds any of Bytes.
template <char... Bytes>
inline bool HasAnyOf(std::string_view Text) noexcept {
#if defined(__SSE2__)
  if (Text.size() < 16) return MatchMask<Bytes...>(ShortWords(Text.data(), Text.size())) != 0;
#endif
  return FindAnyOf<Bytes...>(Text.data(), Text.data() + Text.size()) != Text.data() + Text.size();
}

// Copies Text to W (room for Text.size() bytes) and gives the end of the copy, when it
// holds none of Bytes; nullptr when it holds one (then some bytes of W may have been
// written). Each block is checked and stored from the same register: a text without them
// costs one pass, not a search and a copy.
template <char... Bytes>
[[gnu::always_inline]] inline char* CopyUnlessAnyOf(char* W, std::string_view Text) noexcept {
  const char* p = Text.data();
  const std::size_t n = Text.size();
#if defined(__SSE2__)
  if (n >= 16) {
    // Whole blocks, then the last sixteen bytes, overlapping what went before.
    for (std::size_t at = 0; at + 16 < n; at += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
      if (MatchMask<Bytes...>(v) != 0) return nullptr;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(W + at), v);
    }
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
    if (MatchMask<Bytes...>(last) != 0) return nullptr;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(W + n - 16), last);
    return W + n;
  }
  const __m128i words = ShortWords(p, n);
  if (MatchMask<Bytes...>(words) != 0) return nullptr;
  // The same words written back where they were read.
  if (n >= 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(W), words);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(W + n - 8), _mm_unpackhi_epi64(words, words));
  } else if (n >= 4) {
    const std::int32_t head = _mm_cvtsi128_si32(words);
    const std::int32_t tail = _mm_cvtsi128_si32(_mm_srli_si128(words, 4));
    std::memcpy(W, &head, 4);
    std::memcpy(W + n - 4, &tail, 4);
  } else if (n > 0) {
    W[0] = p[0];
    W[n / 2] = p[n / 2];
    W[n - 1] = p[n - 1];
  }
  return W + n;
#else
  if (FindAnyOf<Bytes...>(p, p + n) != p + n) return nullptr;
  std::memcpy(W, p, n);
  return W + n;
#endif
}

}  // namespace quillan::foundation::byte_search
