#pragma once

#include "platform/tick_clock.h"

namespace quillan::foundation {

// The clocks live beside the event that waits on them (platform/event.h).
using platform::TFakeTickClock;
using platform::TTickClock;

}  // namespace quillan::foundation
