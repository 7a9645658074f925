#pragma once

// How the server's own parts write log lines. Every line goes to the process's log; Flush
// marks lines that are written at once (and shown in the log window where one exists).

#include <functional>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::server {

QUILLAN_API void ServerLog(std::string_view Msg, bool Flush = true);

// Where lines go besides the log; tests capture them here. Empty: none.
using TServerLogSink = std::function<void(std::string_view Msg, bool Flush)>;
QUILLAN_API void SetServerLogSink(TServerLogSink Sink);

}  // namespace quillan::server
