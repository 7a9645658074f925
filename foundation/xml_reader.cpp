// The reader of TXMLUnicode. Placeholders until the reader lands: they read nothing and
// report failure.

#include "foundation/xml_document.h"

namespace quillan::foundation {

namespace {
constexpr const char* kNoReader = "XML input is not available";
}

bool TXMLUnicode::LoadFromFile(const std::string& FileName) { return false; }

bool TXMLUnicode::LoadFromStream(std::istream& Stream, std::int32_t MaxRead,
                                 IXMLUnicodeProgressNotifier* ProgressNotifier) {
  return false;
}

bool TXMLUnicode::LoadFromFileInMemory(const std::string& FileName) { return false; }

bool TXMLUnicode::LoadFromBuffer(const void* Buf, std::size_t Size, IXMLUnicodeProgressNotifier* ProgressNotifier) {
  FLastError = kNoReader;
  return false;
}

void TXMLUnicode::LoadFromString(std::string_view Value) {}

void TXMLUnicode::LoadFromSegment(const void* Buf, std::size_t Size) {}

}  // namespace quillan::foundation
