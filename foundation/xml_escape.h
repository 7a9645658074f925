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
}  // namespace xml_detail

}  // namespace quillan::foundation
