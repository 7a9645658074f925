#pragma once

// A scripted HTTP test service (a program of Python's standard library) as a child process
// on a free loopback port: it prints its port on its first line and takes control requests
// as plain GETs. The HTTP sources' test peers build on it.

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/tests/peer_process.h"
#include "platform/http_client.h"

namespace quillan::contract::testing {

// Text for a control request's query: letters, digits, "-_.~/" stay, the rest is %XX.
inline std::string UrlEncode(std::string_view Text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : Text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

class THttpTestPeer {
 public:
  // Args: the command line; Port stays 0 when it does not start.
  explicit THttpTestPeer(const std::vector<std::string>& Args) {
    if (!FChild.Start(Args)) return;
    std::string line;
    for (int i = 0; i < 100 && line.find('\n') == std::string::npos; ++i) line += FChild.Receive(1, 100);
    FPort = std::atoi(line.c_str());
  }
  int Port() const { return FPort; }

  // The body of the answer to a control request; "control failed: ..." when none came.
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

 private:
  TPeerProcess FChild;
  int FPort = 0;
};

}  // namespace quillan::contract::testing
