#pragma once
// The fake Genius service (fake_genius_service.py) as a child process on a free loopback
// port, with its control requests.
#include <cstdlib>
#include <string>

#include "foundation/tests/peer_process.h"
#include "platform/http_client.h"
#include "plugins/RSSQuill/tests/feed_server.h"

namespace quillan::plugins::genius::testing {

using rss::testing::UrlEncode;

class TFakeGenius {
 public:
  explicit TFakeGenius(const std::string& Key = "secret") {
    if (!FChild.Start({"python3", std::string(QUILLAN_SOURCE_DIR) + "/plugins/GeniusQuill/tests/fake_genius_service.py", Key}))
      return;
    std::string line;
    for (int i = 0; i < 100 && line.find('\n') == std::string::npos; ++i) line += FChild.Receive(1, 100);
    FPort = std::atoi(line.c_str());
  }
  int Port() const { return FPort; }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(FPort); }
  // Bytes to every open stream; the number of open streams.
  int Feed(const std::string& Data) { return std::atoi(Control("/__feed?data=" + UrlEncode(Data)).c_str()); }
  void End() { Control("/__end"); }
  int Streams() { return std::atoi(Control("/__streams").c_str()); }
  std::string Last() { return Control("/__last"); }
  std::string Control(const std::string& PathAndQuery) {
    try {
      platform::THttpClient client;
      platform::THttpRequest request;
      request.URL = Base() + PathAndQuery;
      return client.Execute(request).Body;
    } catch (const std::exception& e) {
      return std::string("control failed: ") + e.what();
    }
  }

 private:
  TPeerProcess FChild;
  int FPort = 0;
};

}  // namespace quillan::plugins::genius::testing
