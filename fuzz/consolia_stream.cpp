// The Consolia receive path over any byte stream: the first byte picks tree or flat mode
// and the chunk sizes, the rest is split into elements and applied; a lookup follows every
// chunk. The held bytes stay bounded and the tree never grows past its bound.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugins/ConsoliaQuill/consolia_parser.h"

using namespace quillan::plugins::consolia;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  TConsoliaStore store;
  store.SetSwitches({(data[0] & 1) != 0, (data[0] & 2) != 0, (data[0] & 4) != 0});
  TConsoliaSplitter splitter;
  const std::size_t chunk = 1 + (data[0] >> 3) * 8;
  std::int64_t now = 1000;
  std::string timeout, error, value;
  for (std::size_t at = 1; at < size; at += chunk) {
    const std::size_t take = chunk < size - at ? chunk : size - at;
    now += (data[at] & 0x80) != 0 ? 1500 : 10;
    splitter.Append(std::string_view(reinterpret_cast<const char*>(data + at), take), now, timeout);
    splitter.Split([&](std::string_view Element) { store.Apply(Element, error); });
    if (splitter.Held().size() > kHeldLimit) std::abort();
    store.Lookup("a\\b<2>", "", value);
    store.Lookup("2", "<1>", value);
  }
  if (store.Document().ElementCount() > kMaxTreeElements) std::abort();
  return 0;
}
