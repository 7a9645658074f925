#pragma once

// How the server's own parts write log lines: to the log file (LogMsg when Flush, else
// LogMsgNoFlush; nothing while no log file is open) and, one line each, to standard error.

#include <functional>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::server {

QUILLAN_API void ServerLog(std::string_view Msg, bool Flush = true);
// The main window's log, through which the protocol server and batch output report: the
// line reads "Server: " + Msg; the log window shows Msg under the name "Server".
QUILLAN_API void MainWindowLog(std::string_view Msg, bool Flush = true);

// Where lines go besides the log; tests capture them here. Empty: none.
using TServerLogSink = std::function<void(std::string_view Msg, bool Flush)>;
QUILLAN_API void SetServerLogSink(TServerLogSink Sink);

// A source's own line (the host's AddLogMessage): Line is logged as ServerLog(Line, IsError)
// logs it. While a source-line sink is set the line goes to it, with the source's type and
// name, in place of the server sink: the log window shows it once, as the source's.
using TSourceLogSink = std::function<void(bool IsError, std::string_view TypeName, std::string_view SourceName,
                                          std::string_view Msg)>;
QUILLAN_API void SetSourceLogSink(TSourceLogSink Sink);
QUILLAN_API void SourceLog(bool IsError, std::string_view TypeName, std::string_view SourceName,
                           std::string_view Msg, std::string_view Line);

}  // namespace quillan::server
