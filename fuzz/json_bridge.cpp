// The JSON bridge on outside text: read, write, read again. Whatever loads must write as
// valid JSON that loads again with every element and attribute accounted for; the same text
// also goes through the path lookups as a path. The parser must accept what Boost.JSON's
// accepts, with the same events, whole or cut in two.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_bridge.h"
#include "foundation/tests/json_event_record.h"
#include "foundation/text_reader.h"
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

// The text as the bridge parses it: decoded to UTF-8, a leading mark left out.
std::string DecodedText(std::string_view bytes) {
  TTextReader reader(bytes, quillan::platform::TTextEncoding::teNone);
  std::string text;
  std::string_view piece;
  while (reader.Read(piece)) text += piece;
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

void CompareWithBoost(std::string_view bytes, bool loaded) {
  using namespace quillan::foundation::json_events;
  const std::string text = DecodedText(bytes);
  const TResult ours = ParseOurs(text);
  if (ours.Accepted != loaded) std::abort();
  const TResult boost = ParseBoost(text);
  // Numbers stay text: an exponent beyond Boost.JSON's binary range is no reason to refuse.
  const bool hugeExponent = ours.Accepted && boost.Error == boost::json::error::exponent_overflow;
  if (!hugeExponent && ours.Accepted != boost.Accepted) std::abort();
  if (ours.Accepted && boost.Accepted && ours.Events != boost.Events) std::abort();
  // Cut anywhere, the text reads the same.
  const std::size_t cut = bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]) * text.size() / 256;
  const std::string_view t(text);
  const TResult split = ParseOurs(std::vector<std::string_view>{t.substr(0, cut), t.substr(cut)});
  if (split.Accepted != ours.Accepted || (ours.Accepted && split.Events != ours.Events)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TXMLUnicode first;
  const bool loaded = first.LoadJSONFromBuffer(data, size);
  CompareWithBoost(std::string_view(reinterpret_cast<const char*>(data), size), loaded);
  if (!loaded) {
    if (first.Root() != nullptr || first.LastError().empty()) std::abort();
    return 0;
  }
  std::string json;
  first.SaveJSONToText(json);

  // Each element and attribute comes back once (as an element or an attribute), under one
  // more root. Output nested deeper than the reader accepts is refused cleanly instead.
  TXMLUnicode second;
  const bool reloaded = second.LoadJSONFromBuffer(json.data(), json.size());
  if (Nesting(json) <= kJSONMaxDepth) {
    if (!reloaded) std::abort();
    if (Items(second) != Items(first) + 1) std::abort();
    // The same through the encoded output: UTF-16 with its mark reads back alike.
    first.SetForcedEncoding(quillan::platform::TTextEncoding::teUTF16LE);
    first.SetWriteByteMarker(true);
    std::string bytes;
    first.SaveJSONToString(bytes);
    TXMLUnicode third;
    if (!third.LoadJSONFromBuffer(bytes.data(), bytes.size()) || Items(third) != Items(second)) std::abort();
  } else if (reloaded) {
    std::abort();
  }

  const std::string_view path(reinterpret_cast<const char*>(data), size);
  (void)first.ByPathIndexed(path, true);
  (void)first.ByPath(path);
  (void)first.GetElementCountByPath(path);
  return 0;
}
