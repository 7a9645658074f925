// The RTD receive path over any byte stream: a source with fields of the lengths the first
// bytes give (negative and huge ones too) frames chunks of 1..97 bytes, writes packets into
// its image and reads every field back.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plugins/RTDQuill/rtd_source.h"

using namespace quillan::plugins;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  static quillan::contract::TInterfacePtr<rtd::TRTDSource> source(new rtd::TRTDSource());
  rtd::TRTDConfig config;
  config.Serial.Port = 250;  // no device: the stream is fed directly
  for (int i = 0; i < 3; ++i) {
    rtd::TRTDField field;
    field.Name = "F" + std::to_string(i);
    const auto b = static_cast<std::int8_t>(data[i]);
    field.Length = b == -128 ? 2000000000 : b;
    field.Trim = (data[i] & 1) != 0;
    config.AddField(field);
  }
  config.Recalc();
  source->ApplySettings(config);
  const std::string_view stream(reinterpret_cast<const char*>(data) + 3, size - 3);
  for (std::size_t at = 0, step = 1; at < stream.size(); at += step, step = step % 97 + 1)
    source->ReceiveForTest(stream.substr(at, step));
  for (int i = 0; i < 3; ++i) (void)source->FieldText(i);
  return 0;
}
