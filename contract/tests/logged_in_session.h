#pragma once

// The real server program with a protocol client that is connected and logged in, for the
// plug-ins' end-to-end tests. Client is null when the server did not start or refused the
// login, so a test asserts on it first.

#include <memory>
#include <string>

#include "foundation/base64.h"
#include "plugins/FileSourceKit/tests/server_session.h"

namespace quillan::contract::testing {

struct TLoggedInSession {
  plugins::testing::TServerProcess Server;
  std::unique_ptr<plugins::testing::TProtocolClient> Client;

  explicit TLoggedInSession(const plugins::testing::TServerProcess::TOptions& Options = {}) : Server(Options) {
    if (Server.Port() == 0) return;
    Client = std::make_unique<plugins::testing::TProtocolClient>(Server.Port());
    if (!Client->Connected() || !Client->Login()) Client.reset();
  }
};

// Replaces the settings of source Name with Settings ("<cfg>...</cfg>") through "sc", as a
// client does; true when the server accepted them.
inline bool SetConfig(plugins::testing::TProtocolClient& Client, const std::string& Name,
                      const std::string& Settings) {
  if (!Client.Send("<packet type=\"sc\" name=\"" + Name + "\"><cfg>" + foundation::EncodeBase64(Settings) +
                   "</cfg></packet>"))
    return false;
  auto reply = Client.WaitForType("sc");
  return reply && reply->Root()->AttribExists("success");
}

// The settings of source Name through "gc" ("<none>" without an answer).
inline std::string GetConfig(plugins::testing::TProtocolClient& Client, const std::string& Name) {
  Client.Send("<packet type=\"gc\" name=\"" + Name + "\"/>");
  auto reply = Client.WaitForType("config");
  if (!reply || reply->Root()->ByName("cfg") == nullptr) return "<none>";
  return foundation::DecodeBase64(reply->Root()->ByName("cfg")->Text().Value());
}

}  // namespace quillan::contract::testing
