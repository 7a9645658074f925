#pragma once

// The JSON bridge: JSON text becomes a document under an element "root", and a document is
// written as JSON (TXMLUnicode::SaveJSONTo*). The mapping, for a JSON value V put into an
// element E:
//   object:  a scalar member becomes an attribute of E (spaces in its name become U+00A0),
//            an object member a child element named after it, an array member one child
//            per item, named after the member; E's attributes are sorted by name as they
//            stand after each object member (later scalar members follow in order);
//   array:   one child "array" per item;
//   scalar:  E's text: a string's decoded characters, a number's own JSON text, "true",
//            "false" or "null".
// Every element is etString; member order is kept; duplicate names are all kept.

#include <cstddef>
#include <iosfwd>
#include <string>

#include <boost/json/fwd.hpp>

#include "foundation/xml_document.h"
#include "platform/export.h"

namespace quillan::foundation {

class TTextReader;

// JSON nesting (arrays and objects) that the loaders accept; deeper text is refused.
inline constexpr std::size_t kJSONMaxDepth = 512;

class QUILLAN_API TJSONUnicode {
 public:
  // Clear XML, then read Size bytes in XML's ForcedEncoding (else by byte-order mark, UTF-8
  // by default; bytes that are no UTF-8 read as U+FFFD, as in the XML reader) as strict
  // JSON (RFC 8259) and build the tree. False with LastError for anything else; the
  // document is then left empty.
  static bool LoadFromBuffer(const void* Buf, std::size_t Size, TXMLUnicode* XML);
  // The whole stream, from position 0, read block by block.
  static bool LoadFromStream(std::istream& Stream, TXMLUnicode* XML);
  // False for a missing or unreadable file. DenyWrite has no effect.
  static bool LoadFromFile(const std::string& FileName, bool DenyWrite, TXMLUnicode* XML);
  // Maps a value the caller has parsed: an element "root" is created under the cursor
  // (it is the root only in an empty document); XML is not cleared. False for nullptr, and
  // when mapping stopped part-way (what was mapped stays, LastError tells why).
  static bool LoadFromJSON(const boost::json::value* JSON, TXMLUnicode* XML);
  // Maps JSON into the cursor element (nothing without a cursor); LastError tells when
  // mapping stopped part-way.
  static void AddJSONValue(const boost::json::value& JSON, TXMLUnicode* XML);

 private:
  static bool Load(TXMLUnicode* XML, TTextReader& Reader);
};

}  // namespace quillan::foundation
