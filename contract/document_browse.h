#pragma once

// What the document-based sources share for requests into one of their documents: the
// element a column path names, and the browse output of a whole document. Neither moves
// the document's cursor.

#include <string>
#include <string_view>

#include "contract/xml_interfaces.h"
#include "foundation/xml_document.h"
#include "platform/export.h"

namespace quillan::contract {

// The element Column names: the root for an empty column, else the indexed path from the
// root (name<n>, name<MAX>, searches); null when there is none.
QUILLAN_API const foundation::TXMLElement* ElementAtPath(const foundation::TXMLUnicode& Document,
                                                         std::string_view Column, bool Wrap);

// The value of a request cell in Element: its text, or its attribute Row when Row is
// given; false (Value untouched) when there is no such attribute.
QUILLAN_API bool ElementValue(const foundation::TXMLElement& Element, std::string_view Row, std::string& Value);

// The same in Document (null: none) at the element Column names. Value is cleared first;
// false when there is no such element or attribute. Throws what the path lookup throws.
QUILLAN_API bool DocumentCellValue(const foundation::TXMLUnicode* Document, std::string_view Column,
                                   std::string_view Row, bool Wrap, std::string& Value);

// Writes Root and everything below it through xml, depth first and without recursion:
// each element with its text and attributes in document order. With CDATASections a CDATA
// element is written as such (WriteCDATAElement), else like any other element.
QUILLAN_API void WriteBrowseElement(const foundation::TXMLElement* Root, IXML* xml, bool CDATASections);

// Text without a "<" at its start and a ">" at its end, when it has both. Inline: every
// cell read strips its keys.
inline std::string_view StripAngleBrackets(std::string_view Text) noexcept {
  if (Text.size() >= 2 && Text.front() == '<' && Text.back() == '>') return Text.substr(1, Text.size() - 2);
  return Text;
}

// A request key that reads as an integer: an optional sign and at most 18 decimal digits.
QUILLAN_API bool ReadsAsInteger(std::string_view Text, long long& Value);

}  // namespace quillan::contract
