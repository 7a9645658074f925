#pragma once

// The fake statistics API (stats_server.py) as a child process on a free loopback port.

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/tests/peer_process.h"
#include "plugins/RSSQuill/tests/feed_server.h"

namespace quillan::plugins::statsperform::testing {

class TStatsServer {
 public:
  explicit TStatsServer(const std::string& Key = "KEY", const std::string& Secret = "SECRET", int Skew = 0) {
    if (!FChild.Start({"python3", std::string(QUILLAN_SOURCE_DIR) + "/plugins/StatsPerformQuill/tests/stats_server.py",
                       Key, Secret, std::to_string(Skew)}))
      return;
    std::string line;
    for (int i = 0; i < 100 && line.find('\n') == std::string::npos; ++i) line += FChild.Receive(1, 100);
    FPort = std::atoi(line.c_str());
  }
  int Port() const { return FPort; }
  std::string URL(const std::string& Path) const { return "http://127.0.0.1:" + std::to_string(FPort) + Path; }
  using TAnswer = rss::testing::TFeedServer::TAnswer;
  bool Set(const std::string& Path, const TAnswer& A) {
    std::string query = "/__set?path=" + rss::testing::UrlEncode(Path) + "&status=" + std::to_string(A.Status) +
                        "&reason=" + rss::testing::UrlEncode(A.Reason) + "&type=" +
                        rss::testing::UrlEncode(A.ContentType) + "&body=" + rss::testing::UrlEncode(A.Body) +
                        "&gzip=" + (A.Gzip ? "1" : "0") + "&delay=" + std::to_string(A.DelaySeconds);
    for (const auto& h : A.Headers) query += "&header=" + rss::testing::UrlEncode(h);
    return Control(query) == "ok";
  }
  int Count(const std::string& Path) {
    return std::atoi(Control("/__count?path=" + rss::testing::UrlEncode(Path)).c_str());
  }
  // "METHOD query body-length" of the last accepted request to Path.
  std::string Request(const std::string& Path) { return Control("/__request?path=" + rss::testing::UrlEncode(Path)); }

 private:
  std::string Control(const std::string& PathAndQuery) {
    try {
      platform::THttpClient client;
      platform::THttpRequest request;
      request.URL = "http://127.0.0.1:" + std::to_string(FPort) + PathAndQuery;
      return client.Execute(request).Body;
    } catch (const std::exception& e) {
      return std::string("control failed: ") + e.what();
    }
  }

  TPeerProcess FChild;
  int FPort = 0;
};

}  // namespace quillan::plugins::statsperform::testing
