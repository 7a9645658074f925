// Entity decoding of text from documents, and hash-table keys made of arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/entity_codec.h"
#include "foundation/hash_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string_view text(reinterpret_cast<const char*>(Data), Size);
  const std::string decoded = quillan::foundation::DecodeEntities(text);
  // Text without "&" passes unchanged; a reference never grows into more than its own length.
  if (text.find('&') == std::string_view::npos && decoded != text) std::abort();
  if (decoded.size() > text.size()) std::abort();

  // Any byte string, valid UTF-8 or not, must be found again under both foldings.
  for (bool caseSensitive : {false, true}) {
    quillan::foundation::THashTable table(97);
    table.SetCaseSensitive(caseSensitive);
    table.Add(text, const_cast<std::uint8_t*>(Data));
    if (table.Lookup(text)->Data() != Data) std::abort();
    table.SetCaseSensitive(!caseSensitive);
    if (table.Lookup(text)->Data() != Data) std::abort();
  }
  return 0;
}
