/*
 * Adapts the shared race timer source to the Teletimer: its legends, its framing and its frame
 * check. Received bytes pass through the framer from NewFramer, which cuts them at EOT; FrameBody
 * then checks length, sum and end, and gives the base class the part that holds the message.
 */
#include "plugins/TeleTimerQuill/teletimer_source.h"

#include "plugins/DeviceKit/received_bytes.h"
#include "plugins/DeviceKit/soh_framers.h"

namespace quillan::plugins::racetimer {

// Writing i + 1 < L avoids the wrap that L - 1 would have at 0. Bytes 01 05 7F with L = 4 add up
// to 133, kept as 5.
std::uint8_t TeletimerCheckSum(std::string_view Frame, std::size_t L) {
  unsigned sum = 0;
  for (std::size_t i = 0; i + 1 < L && i < Frame.size(); ++i) sum = (sum + static_cast<std::uint8_t>(Frame[i])) & 0x7F;
  return static_cast<std::uint8_t>(sum);
}

// The order of the legends sets the row numbers: "1/8" is row 1 and "Finish" row 11.
TTeletimerSource::TTeletimerSource(platform::TTickClock& Clock)
    : TRaceTimerSource(kTeletimerName, "Teletimer",
                       {"1/8", "1/4", "1/2", "5/8", "3/4", "7/8", "Mile", "1-1/4", "1-1/2", "1-3/4", "Finish"}, Clock) {}

// Shuts down while virtual calls still reach this class; after this body they no longer would.
TTeletimerSource::~TTeletimerSource() { Shutdown(); }

std::unique_ptr<TRaceChannel> TTeletimerSource::NewFramer() {
  device::TSohFramerOptions options;
  options.Capacity = 16384;
  options.GapMs = 2000;
  options.EndsBy = device::TSohFrameEnd::seEndByte;
  options.End = device::kEOT;
  // Keeps an early 0x04, such as a length byte of 4, from ending the frame.
  options.MinHeldBeforeEnd = 5;
  return std::make_unique<TRaceChannelOf<device::TSohFramer>>(*this, options, Clock());
}

// Frame: f[0] .. f[k], EOT at k. L = f[1]: the check byte at L-1 and EOT at L, or, when
// the sum is 4 (the value of EOT), EOT at L-1 in the check byte's place.
bool TTeletimerSource::FrameBody(std::string_view Frame, std::string_view& Body) {
  // Needs at least two bytes, for the wrap here and for Frame[1] below.
  const std::size_t k = Frame.size() - 1;
  const std::size_t L = static_cast<std::uint8_t>(Frame[1]);
  // With 20 bytes held k is 19, so L = 25 would put the check byte at 24, past the end.
  if (L < 4 || L - 1 > k) {
    Link().Log(true, "Invalid Teletimer frame, dropped: length " + std::to_string(L) + " with " +
                         std::to_string(Frame.size()) + " bytes held [" + device::EscapeReceivedBytes(Frame) + "]");
    return false;
  }
  const std::uint8_t sum = TeletimerCheckSum(Frame, L);
  std::size_t eot = L - 1;
  if (sum != device::kEOT) {
    if (static_cast<std::uint8_t>(Frame[L - 1]) != sum) {
      Link().Log(true, "Invalid checksum from Teletimer");
      return false;
    }
    eot = L;
    if (eot > k) {
      Link().Log(true, "Invalid Teletimer frame, dropped: no end at " + std::to_string(L) + " [" +
                           device::EscapeReceivedBytes(Frame) + "]");
      return false;
    }
  }
  if (static_cast<std::uint8_t>(Frame[eot]) != device::kEOT) return false;
  // SOH and the length byte stay in front, so positions in Body equal those in Frame. Body is a
  // view and lives only as long as the frame's bytes.
  Body = Frame.substr(0, L - 1);
  return true;
}

}  // namespace quillan::plugins::racetimer
