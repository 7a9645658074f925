#pragma once

// The poll thread of a static Stats Perform source: the contract's HTTP poll thread with
// its URL signed anew for every fetch, the first fetch at once when started; a failed
// status carries the API's "X-Error-Detail-Header", and signatures never reach an error
// text. Saved bodies are "StatsPerform_<time>.dat".

#include <string>

#include "contract/http_poll_thread.h"
#include "platform/tick_clock.h"
#include "plugins/StatsPerformQuill/statsperform_global.h"

namespace quillan::plugins::statsperform {

struct TStatsPerformPollSettings : contract::THttpPollSettings {
  std::string APIKey;
  std::string Secret;
};

class TStatsPerformPollThread : public contract::THttpPollThread {
 public:
  static constexpr const char* kUserAgent = contract::kHttpSourceUserAgent;

  TStatsPerformPollThread(TStatsPerformPollSettings Settings, TUtcClock UtcClock,
                          platform::TTickClock& Clock = platform::TTickClock::Default());
};

}  // namespace quillan::plugins::statsperform
