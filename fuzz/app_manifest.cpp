// An installed program's manifest ("Key=Value" lines) as the installed-programs list reads it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/installed_apps.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto app = quillan::platform::ParseAppManifest(text);
  for (const auto& [name, value] : app.Values) {
    if (name.empty() || name.find('\n') != std::string::npos || value.find('\n') != std::string::npos) std::abort();
    if (app.Value(name) == std::nullopt) std::abort();
  }
  return 0;
}
