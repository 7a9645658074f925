#include "plugins/TeleViewQuill/teleview_source.h"

#include "plugins/DeviceKit/soh_framers.h"

namespace quillan::plugins::racetimer {

TTeleviewSource::TTeleviewSource(platform::TTickClock& Clock)
    : TRaceTimerSource(kTeleviewName, "Teleview",
                       {"1/8", "1/4", "1/2", "5/8", "3/4", "7/8", "Mile", "1-1/4", "1-1/2", "1-3/4", "Finish", "MPH"}, Clock) {}

TTeleviewSource::~TTeleviewSource() { Shutdown(); }

std::unique_ptr<TRaceChannel> TTeleviewSource::NewFramer() {
  device::TSohFramerOptions options;
  options.Capacity = 16384;
  options.GapMs = 2000;
  return std::make_unique<TRaceChannelOf<device::TSohFramer>>(*this, options, Clock());
}

// The framer hands out exactly the L bytes the length byte counts (no check byte).
bool TTeleviewSource::FrameBody(std::string_view Frame, std::string_view& Body) {
  Body = Frame;
  return true;
}

}  // namespace quillan::plugins::racetimer
