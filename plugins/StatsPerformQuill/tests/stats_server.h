#pragma once

// The fake statistics API (stats_server.py) as a child process on a free loopback port: the
// feed server of the RSS/HTTP tests with every data request's signature checked.

#include <string>

#include "plugins/RSSQuill/tests/feed_server.h"

namespace quillan::plugins::statsperform::testing {

class TStatsServer : public rss::testing::TFeedServer {
 public:
  explicit TStatsServer(const std::string& Key = "KEY", const std::string& Secret = "SECRET", int Skew = 0)
      : TFeedServer(TPlainService{},
                    {"python3", std::string(QUILLAN_SOURCE_DIR) + "/plugins/StatsPerformQuill/tests/stats_server.py",
                     Key, Secret, std::to_string(Skew)}) {}
};

}  // namespace quillan::plugins::statsperform::testing
