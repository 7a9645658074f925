// The Genius receive path over any byte stream: the first byte picks the variant and the
// chunk size, the rest is cut into lines (a small limit, so overflow is reached) and each
// line handled by the message tables; lookups into the shot chart follow every chunk. The
// held bytes stay within the limit.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugins/GeniusKit/genius_tables.h"
#include "plugins/GeniusKit/line_reader.h"

using namespace quillan::plugins::genius;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  TGeniusTables tables((data[0] & 1) != 0 ? LiveVariant() : InArenaVariant());
  constexpr std::size_t kLimit = 4096;
  TLineReader reader(kLimit);
  const std::size_t chunk = 1 + (data[0] >> 1) * 4;
  std::string value;
  for (std::size_t at = 1; at < size; at += chunk) {
    const std::size_t take = chunk < size - at ? chunk : size - at;
    reader.Append(std::string_view(reinterpret_cast<const char*>(data + at), take),
                  [&](std::string_view Line) { tables.HandleLine(Line); });
    if (reader.HeldSize() > kLimit) std::abort();
    tables.Lookup("shotchart", "home\\overall\\allshots", "shots", true, true, value);
    tables.Lookup("teams", "teams<2>\\players<1>", "pno", false, false, value);
  }
  return 0;
}
