#pragma once

// The request elements of the client protocol address a value by one-letter attributes
// (t, c, r, o, m). Finding several of them by name walks the attribute list once per name
// and compares each name through the library; this walks it once and compares one byte.

#include <cstddef>

#include "foundation/xml_nodes.h"

namespace quillan::foundation {

// Found[i] := the first attribute of Element named Letters[i] (a one-letter name), or
// nullptr: what Attributes().Find(Letters[i]) gives, for all of them in one pass.
template <std::size_t N>
void FindLetterAttributes(const TXMLElement& Element, const char (&Letters)[N],
                          const TXMLAttribute* (&Found)[N - 1]) noexcept {
  constexpr std::size_t kWanted = N - 1;
  for (const TXMLAttribute*& f : Found) f = nullptr;
  std::size_t missing = kWanted;
  const TXMLAttributes& attributes = Element.Attributes();
  const int count = attributes.Count();
  for (int i = 0; i < count && missing > 0; ++i) {
    const TXMLAttribute* a = attributes.GetValue(i);
    const std::string& name = a->Name();
    if (name.size() != 1) continue;
    for (std::size_t k = 0; k < kWanted; ++k) {
      if (name[0] != Letters[k]) continue;
      if (Found[k] == nullptr) {
        Found[k] = a;
        --missing;
      }
      break;
    }
  }
}

}  // namespace quillan::foundation
