// The caption line buffer over any byte stream: the first bytes pick the options (line
// count, width, custom sequence, ignore switch), the rest is fed in chunks between timer
// calls. Lines stay within their count, a line is never longer than the width unless it
// holds one word, and no pending word grows past its cap.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugins/CaptionQuill/caption_data.h"

using namespace quillan::plugins::caption;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  quillan::platform::TFakeTickClock clock;
  TCaptionData buffer(clock);
  TCaptionOptions options;
  options.IgnoreCarriageReturn = (data[0] & 1) != 0;
  options.CustomNewline = (data[0] & 2) != 0;
  options.DelayAfterShift = (data[0] & 4) != 0 ? 50 : 0;
  options.CustomNewlineString.assign(reinterpret_cast<const char*>(data + 1), data[1] % 3);  // 0..2 bytes
  buffer.SetOptions(options);
  const int lines = static_cast<std::int8_t>(data[2]) % 12;  // also zero and below
  const int width = data[3] % 120;
  buffer.SetMaxLines(lines);
  buffer.SetMaxLineLength(width);
  std::size_t at = 4;
  while (at < size) {
    const std::size_t chunk = 1 + data[at] % 64;
    const std::size_t take = chunk < size - at ? chunk : size - at;
    buffer.Write(std::string_view(reinterpret_cast<const char*>(data + at), take));
    at += take;
    clock.Advance(40);
    buffer.TimerTick();
    if ((data[at - 1] & 7) == 0) buffer.DataTimeout();
  }
  const int kept = lines < 1 ? 1 : lines;
  if (!buffer.GetLine(kept).empty()) std::abort();
  for (int i = 0; i < kept; ++i)
    if (buffer.GetLine(i).size() > static_cast<std::size_t>(width) + kMaxPendingWord + 2) std::abort();
  return 0;
}
