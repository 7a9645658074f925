#pragma once

#include <string>
#include <string_view>

#include "foundation/byte_search.h"
#include "platform/export.h"

namespace quillan::foundation {

// Appends Text with the five characters the document writer escapes (& < > " ') replaced by
// their entities. Every writer of XML text in the system escapes through this one function,
// so replies built by hand stay byte-identical to serialised documents.
QUILLAN_API void AppendXMLEscaped(std::string& Out, std::string_view Text);

namespace xml_detail {
// The first character in [p, end) that AppendXMLEscaped replaces, or end.
inline const char* FindXMLEscape(const char* p, const char* const end) noexcept {
  return byte_search::FindAnyOf<'&', '<', '>', '"', '\''>(p, end);
}

// Copies Text to W (room for Text.size() bytes) and gives the end of the copy, when it
// holds none of the characters AppendXMLEscaped replaces; nullptr when it holds one.
[[gnu::always_inline]] inline char* CopyUnlessXMLEscape(char* W, std::string_view Text) noexcept {
  return byte_search::CopyUnlessAnyOf<'&', '<', '>', '"', '\''>(W, Text);
}
}  // namespace xml_detail

}  // namespace quillan::foundation
