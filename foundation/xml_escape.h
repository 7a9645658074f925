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

// Whether Text holds one of them. A text of 4 to 16 bytes (most values) is read as two
// overlapping halves, within the text, and checked in one compare instead of byte by byte.
inline bool HasXMLEscape(std::string_view Text) noexcept {
  const char* p = Text.data();
  const std::size_t n = Text.size();
#if defined(__SSE2__)
  if (n >= 4 && n <= 16) {
    __m128i v;
    if (n >= 8) {
      v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + n - 8)));
    } else {
      std::int32_t a, b;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + n - 4, 4);
      v = _mm_unpacklo_epi32(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b));  // the rest: zeros
    }
    return XMLEscapeMask(v) != 0;
  }
#endif
  for (std::size_t i = 0; i < n; ++i)
    if (NeedsXMLEscape(p[i])) return true;
  return false;
}
}  // namespace xml_detail

}  // namespace quillan::foundation
