#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/export.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillan::foundation {

// Appends Text with the five characters the document writer escapes (& < > " ') replaced by
// their entities. Every writer of XML text in the system escapes through this one function,
// so replies built by hand stay byte-identical to serialised documents.
QUILLAN_API void AppendXMLEscaped(std::string& Out, std::string_view Text);

namespace xml_detail {
// The characters AppendXMLEscaped replaces.
constexpr bool NeedsXMLEscape(char C) noexcept { return C == '&' || C == '<' || C == '>' || C == '"' || C == '\''; }

#if defined(__SSE2__)
// Bit i set when byte i of V is one of them.
inline int XMLEscapeMask(__m128i V) noexcept {
  const __m128i hit = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(V, _mm_set1_epi8('&')), _mm_cmpeq_epi8(V, _mm_set1_epi8('<'))),
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(V, _mm_set1_epi8('>')), _mm_cmpeq_epi8(V, _mm_set1_epi8('"'))),
                   _mm_cmpeq_epi8(V, _mm_set1_epi8('\''))));
  return _mm_movemask_epi8(hit);
}
#endif

// The first character in [p, end) that AppendXMLEscaped replaces, or end.
inline const char* FindXMLEscape(const char* p, const char* const end) noexcept {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const int mask = XMLEscapeMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
  // The short rest as two overlapping halves, each read within the text: most values are
  // short, and a loop over their characters costs a mispredicted exit each.
  const std::ptrdiff_t left = end - p;
  if (left >= 4) {
    __m128i first, last;
    unsigned keep;
    int width;
    if (left >= 8) {
      first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
      last = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(end - 8));
      keep = 0xFF;
      width = 8;
    } else {
      std::int32_t a, b;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, end - 4, 4);
      first = _mm_cvtsi32_si128(a);
      last = _mm_cvtsi32_si128(b);
      keep = 0xF;
      width = 4;
    }
    const unsigned m1 = static_cast<unsigned>(XMLEscapeMask(first)) & keep;
    if (m1 != 0) return p + __builtin_ctz(m1);
    const unsigned m2 = static_cast<unsigned>(XMLEscapeMask(last)) & keep;
    return m2 != 0 ? end - width + __builtin_ctz(m2) : end;
  }
#endif
  while (p < end && !NeedsXMLEscape(*p)) ++p;
  return p;
}

inline bool HasXMLEscape(std::string_view Text) noexcept {
  return FindXMLEscape(Text.data(), Text.data() + Text.size()) != Text.data() + Text.size();
}

// Copies Text to W (room for Text.size() bytes) and gives the end of the copy, when it
// holds none of the characters AppendXMLEscaped replaces; nullptr when it holds one (then
// some bytes of W may have been written). Each piece is checked and stored from the same
// register, so a text without escapes (most values) costs one pass, not a scan and a copy.
[[gnu::always_inline]] inline char* CopyUnlessXMLEscape(char* W, std::string_view Text) noexcept {
  const char* p = Text.data();
  const std::size_t n = Text.size();
#if defined(__SSE2__)
  if (n >= 16) {
    // Whole pieces, then the last sixteen bytes, overlapping what went before.
    for (std::size_t at = 0; at + 16 < n; at += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
      if (XMLEscapeMask(v) != 0) return nullptr;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(W + at), v);
    }
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
    if (XMLEscapeMask(last) != 0) return nullptr;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(W + n - 16), last);
    return W + n;
  }
  // Shorter texts as two overlapping halves (or first, middle and last byte) joined into one
  // register for one check; the bytes not loaded are zero, which is no character to escape.
  if (n >= 8) {
    const __m128i head = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + n - 8));
    if (XMLEscapeMask(_mm_unpacklo_epi64(head, tail)) != 0) return nullptr;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(W), head);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(W + n - 8), tail);
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    const __m128i both = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(head)),
                                            _mm_cvtsi32_si128(static_cast<int>(tail)));
    if (XMLEscapeMask(both) != 0) return nullptr;
    std::memcpy(W, &head, 4);
    std::memcpy(W + n - 4, &tail, 4);
  } else if (n > 0) {
    // First, middle and last cover every byte of up to three.
    const char a = p[0], b = p[n / 2], c = p[n - 1];
    const int bytes = static_cast<unsigned char>(a) | static_cast<unsigned char>(b) << 8 |
                      static_cast<unsigned char>(c) << 16;
    if (XMLEscapeMask(_mm_cvtsi32_si128(bytes)) != 0) return nullptr;
    W[0] = a;
    W[n / 2] = b;
    W[n - 1] = c;
  }
  return W + n;
#else
  if (FindXMLEscape(p, p + n) != p + n) return nullptr;
  std::memcpy(W, p, n);
  return W + n;
#endif
}
}  // namespace xml_detail

}  // namespace quillan::foundation
