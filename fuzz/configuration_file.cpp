// A configuration file's bytes as the server reads them at start: the document, the check
// that it was read whole, and the clearing of blank layout text. Whatever is judged whole
// must have a root.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/core/configuration_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  quillan::foundation::TXMLUnicode doc;
  std::string why;
  const bool whole = quillan::server::TConfigurationFile::ReadDocumentText(
      std::string_view(reinterpret_cast<const char*>(Data), Size), doc, why);
  if (whole && doc.Root() == nullptr) std::abort();
  if (!whole && why.empty()) std::abort();
  return 0;
}
