#pragma once

// How the server's own parts write log lines: to the log file (LogMsg when Flush, else
// LogMsgNoFlush; nothing while no log file is open) and, one line each, to standard error.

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
