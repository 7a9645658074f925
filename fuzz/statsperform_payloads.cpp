// Polled payloads of the Stats Perform source: the first byte picks the format and the
// forced encoding, the rest is split at zero bytes into the body and a (column, row)
// lookup served from the document the body became.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "contract/xml_i.h"
#include "plugins/StatsPerformQuill/statsperform_source.h"

using namespace quillan;
using namespace quillan::plugins::statsperform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t options = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t a = input.find('\0');
  const std::string_view body = input.substr(0, a);
  std::string_view column, row;
  if (a != std::string_view::npos) {
    const std::string_view rest = input.substr(a + 1);
    const std::size_t b = rest.find('\0');
    column = rest.substr(0, b);
    if (b != std::string_view::npos) row = rest.substr(b + 1);
  }

  contract::TInterfacePtr<TStatsPerformQuill> source(new TStatsPerformQuill());
  foundation::TXMLUnicode settings;
  settings.CreateElement("settings");
  settings.WriteElement("filetype", std::to_string(options % 3));
  settings.WriteElement("encoding", std::to_string((options >> 2) % 6));
  settings.WriteElement("wrap", (options & 0x80) ? "True" : "False");
  settings.SetCurrentElement(settings.Root());
  contract::TXMLi xml(&settings);
  source->LoadFromXML(&xml);
  source->StatsPerformThreadDataHDL(std::string(body), (options & 0x40) ? "application/json" : "text/xml");

  foundation::TXMLUnicode request;
  request.CreateElement("packet");
  request.AddAttrib("t", "");
  request.AddAttrib("c", column);
  request.AddAttrib("r", row);
  request.SetCurrentElement(request.Root());
  std::string value;
  source->GetDataFromXML(&request, value);
  return 0;
}
