// The TeleView and TeleTimer sources over any byte stream: the first byte chooses the
// device, the rest arrives in chunks of 1..97 bytes through the framer, the frame check
// and the message reader, which must stay within each frame.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plugins/TeleTimerQuill/teletimer_source.h"
#include "plugins/TeleViewQuill/teleview_source.h"

using namespace quillan::plugins::racetimer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  quillan::contract::TInterfacePtr<TRaceTimerSource> source;
  if (data[0] & 1)
    source = quillan::contract::TInterfacePtr<TRaceTimerSource>(new TTeletimerSource());
  else
    source = quillan::contract::TInterfacePtr<TRaceTimerSource>(new TTeleviewSource());
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (std::size_t at = 0, step = 1; at < stream.size(); at += step, step = step % 97 + 1)
    source->ReceiveForTest(stream.substr(at, step));
  for (int row = 0; row <= 13; ++row) (void)source->TimeOf(row);
  return 0;
}
