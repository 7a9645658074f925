// The ITF template reader over any text: fields come only from FIELD<i> sections present,
// in order, however large NUMFIELDS is.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plugins/RTDQuill/itf_template.h"

using namespace quillan::plugins;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  rtd::TRTDConfig config;
  rtd::ImportITFText(text, config);
  if (static_cast<std::size_t>(config.FieldCount()) > size) std::abort();
  config.Recalc();
  if (config.TotalLength() < 0 || config.FeedSize() > static_cast<std::size_t>(rtd::kMaxFeedSize)) std::abort();
  return 0;
}
