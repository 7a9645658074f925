#include "platform/tick_clock.h"

#include <chrono>

namespace quillan::platform {

int64_t TTickClock::NowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TTickClock& TTickClock::Default() {
  static TTickClock clock;
  return clock;
}

}  // namespace quillan::platform
