#pragma once
// The fake Genius service (fake_genius_service.py) as a child process on a free loopback
// port, with its control requests.
#include <cstdlib>
#include <string>

#include "contract/tests/http_test_peer.h"

namespace quillan::plugins::genius::testing {

using contract::testing::UrlEncode;

class TFakeGenius : public contract::testing::THttpTestPeer {
 public:
  explicit TFakeGenius(const std::string& Key = "secret")
      : THttpTestPeer({"python3", std::string(QUILLAN_SOURCE_DIR) + "/plugins/GeniusQuill/tests/fake_genius_service.py", Key}) {}
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(Port()); }
  // Bytes to every open stream; the number of open streams.
  int Feed(const std::string& Data) { return std::atoi(Control("/__feed?data=" + UrlEncode(Data)).c_str()); }
  void End() { Control("/__end"); }
  int Streams() { return std::atoi(Control("/__streams").c_str()); }
  std::string Last() { return Control("/__last"); }
};

}  // namespace quillan::plugins::genius::testing
