// What the log collector takes from outside and turns into names: the console program's
// arguments (split at zero bytes) with its switch values, and file paths and site texts
// that become archive entry and file names.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "logcollector/cli/switches.h"
#include "logcollector/engine/file_names.h"

using namespace quillan::logcollector;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  for (std::size_t from = 0; args.size() < 32;) {
    const std::size_t end = input.find('\0', from);
    args.emplace_back(input.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
    if (end == std::string_view::npos) break;
    from = end + 1;
  }
  const cli::TSwitches switches(args);
  for (const char* name : {"station", "desc", "fullinfo", "useproxy", "quiet", "help"}) {
    (void)switches.Has(name);
    if (const auto value = switches.Value(name)) {
      (void)cli::SplitFullInfo(*value);
      if (const auto proxy = cli::ParseProxySwitch(*value); proxy && (proxy->Port < 0 || proxy->Port > 65535))
        std::abort();
    }
  }

  const std::string entry = ZipEntryName(input);
  if (!entry.empty() && (entry.front() == '/' || entry.find("//") != std::string::npos)) std::abort();
  for (std::size_t at = 0; (at = entry.find("..", at)) != std::string::npos; ++at) {
    const bool starts = at == 0 || entry[at - 1] == '/';
    const bool ends = at + 2 == entry.size() || entry[at + 2] == '/';
    if (starts && ends) std::abort();
  }
  try {
    const std::string name = SanitizeFileName(input);
    if (name.empty() || name.find_first_of("/\\:*?\"<>|") != std::string::npos) std::abort();
  } catch (const ELogCollectorError&) {
  }
  return 0;
}
