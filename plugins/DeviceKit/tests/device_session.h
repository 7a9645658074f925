#pragma once

// The real server with a logged-in protocol client, for the device sources' end-to-end
// tests: cells read until they show a value (a change push at a time) and settings set
// over the protocol.

#include <chrono>
#include <memory>
#include <string>

#include "foundation/base64.h"
#include "contract/tests/logged_in_session.h"

namespace quillan::plugins::device::testing {

struct TDeviceSession : contract::testing::TLoggedInSession {
  using TLoggedInSession::TLoggedInSession;

  std::string Get(const std::string& Source, const std::string& C, const std::string& R) {
    return Client->GetText(Source, "t=\"\" c=\"" + e2e::XmlAttr(C) + "\" r=\"" + e2e::XmlAttr(R) + "\"");
  }
  // Waits until the cell reads Want, a change push at a time (about ten seconds at most).
  bool WaitForValue(const std::string& Source, const std::string& C, const std::string& R, const std::string& Want) {
    for (int i = 0; i < 20; ++i) {
      if (Get(Source, C, R) == Want) return true;
      Client->WaitForChange(Source, "", std::chrono::milliseconds(500));
    }
    return false;
  }
  // A set-configuration request with the settings element Settings ("<cfg>...</cfg>").
  bool SetConfig(const std::string& Source, const std::string& Settings) {
    Client->Send("<packet type=\"sc\" id=\"9\" name=\"" + Source + "\"><cfg>" + foundation::EncodeBase64(Settings) +
                 "</cfg></packet>");
    auto reply = Client->WaitForType("sc");
    return reply && reply->Root()->AttribExists("success");
  }
};

}  // namespace quillan::plugins::device::testing
