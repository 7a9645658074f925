#pragma once

// The real server program with a protocol client that is connected and logged in, for the
// plug-ins' end-to-end tests. Client is null when the server did not start or refused the
// login, so a test asserts on it first.

#include <memory>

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

}  // namespace quillan::contract::testing
