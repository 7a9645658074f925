// Delimited text from a feed: rows split by SplitLine and read by the four lookups. The
// first byte picks the quoting, delimiter and lookup options; the rest is split at zero
// bytes into the body, the newline marker, and (column, row) pairs to look up.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/RSSQuill/rss_text_rows.h"

using namespace quillan::plugins::rss;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t options = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string_view> parts;
  for (std::size_t from = 0; parts.size() < 34;) {
    const std::size_t end = input.find('\0', from);
    parts.push_back(input.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
    if (end == std::string_view::npos) break;
    from = end + 1;
  }

  static constexpr std::uint32_t kDelimiters[] = {44, 59, 9, 1, 0, 0xB6, 58, 124};
  TTextFormat format;
  format.UpdateQuoteSettings(static_cast<TQuoteEscapeChar>(options % 3), static_cast<TQuoteEscapeType>((options >> 2) & 1));
  format.SetDelimiterCode(kDelimiters[(options >> 3) & 7]);
  if (parts.size() > 1 && !parts[1].empty()) format.Newline = std::string(parts[1]);
  const TTextLookupOptions lookup{(options & 0x40) != 0, (options & 0x80) != 0};

  TTextRows rows(SplitRows(parts[0]), format);
  if (options & 0x02) rows.StripEmptyRows();
  for (std::size_t i = 2; i + 1 < parts.size(); i += 2) {
    TTextLookup out;
    TextLookup(rows, lookup, parts[i], parts[i + 1], out);
  }
  return 0;
}
