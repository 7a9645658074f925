// The serialiser of TXMLUnicode. Placeholders until the writer lands: they write nothing
// and report failure, so no caller mistakes them for a saved document.

#include "foundation/xml_document.h"

namespace quillan::foundation {

namespace {
constexpr const char* kNoWriter = "XML output is not available";
}

bool TXMLUnicode::SaveToStream(std::ostream& Stream, bool IncludeCRLF) {
  FLastError = kNoWriter;
  return false;
}

void TXMLUnicode::WriteRaw(TTextWriter& Writer, std::string_view Text) {}

bool TXMLUnicode::SaveToString(std::string& Value, bool IncludeCRLF) {
  Value.clear();
  FLastError = kNoWriter;
  return false;
}

bool TXMLUnicode::SaveToFile(const std::string& FileName) {
  FLastError = kNoWriter;
  return false;
}

void TCDATAElement::WriteText(TTextWriter& Writer) {}
void TCDATAElement::WriteTextAndEndTag(TTextWriter& Writer) {}

}  // namespace quillan::foundation
