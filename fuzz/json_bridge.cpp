// The JSON bridge on outside text: read, write, read again. Whatever loads must write as
// valid JSON that loads again with every element and attribute accounted for; the same text
// also goes through the path lookups as a path.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/json_bridge.h"
#include "foundation/xml_document.h"
#include "platform/code_page.h"

using namespace quillan::foundation;

namespace {

int Items(const TXMLUnicode& doc) {
  int n = doc.ElementCount();
  for (int i = 0; i < doc.ElementCount(); ++i) n += doc.ElementList().Get(i)->AttributeCount();
  return n;
}

// Deepest nesting of arrays and objects in JSON text (strings skipped).
std::size_t Nesting(std::string_view json) {
  std::size_t depth = 0, deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > deepest) deepest = depth;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TXMLUnicode first;
  if (!first.LoadJSONFromBuffer(data, size)) {
    if (first.Root() != nullptr || first.LastError().empty()) std::abort();
    return 0;
  }
  std::string json;
  first.SaveJSONToText(json);

  // Each element and attribute comes back once (as an element or an attribute), under one
  // more root. Output nested deeper than the reader accepts is refused cleanly instead.
  TXMLUnicode second;
  const bool loaded = second.LoadJSONFromBuffer(json.data(), json.size());
  if (Nesting(json) <= kJSONMaxDepth) {
    if (!loaded) std::abort();
    if (Items(second) != Items(first) + 1) std::abort();
    // The same through the encoded output: UTF-16 with its mark reads back alike.
    first.SetForcedEncoding(quillan::platform::TTextEncoding::teUTF16LE);
    first.SetWriteByteMarker(true);
    std::string bytes;
    first.SaveJSONToString(bytes);
    TXMLUnicode third;
    if (!third.LoadJSONFromBuffer(bytes.data(), bytes.size()) || Items(third) != Items(second)) std::abort();
  } else if (loaded) {
    std::abort();
  }

  const std::string_view path(reinterpret_cast<const char*>(data), size);
  (void)first.ByPathIndexed(path, true);
  (void)first.ByPath(path);
  (void)first.GetElementCountByPath(path);
  return 0;
}
