#pragma once

// The poll thread of a static RSS/HTTP source: the contract's HTTP poll thread, whose first
// fetch comes one interval after it starts; saved bodies are "RSS_<time>.dat".

#include <cstdint>

#include "contract/http_poll_thread.h"
#include "platform/http_client.h"
#include "platform/tick_clock.h"

namespace quillan::plugins::rss {

using TRSSPollSettings = contract::THttpPollSettings;

class TRSSPollThread : public contract::THttpPollThread {
 public:
  static constexpr const char* kUserAgent = contract::kHttpSourceUserAgent;

  explicit TRSSPollThread(TRSSPollSettings Settings, platform::TTickClock& Clock = platform::TTickClock::Default());

  // The request of one fetch, headers in their order.
  static platform::THttpRequest BuildRequest(const TRSSPollSettings& Settings);
};

}  // namespace quillan::plugins::rss
