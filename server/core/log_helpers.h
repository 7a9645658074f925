#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "platform/export.h"
#include "server/core/log_clock.h"
#include "server/core/log_common.h"

// The one process-wide log and the helpers every server part logs through. Each helper
// does nothing while no log is open. Server lines use the defaults: ilInfo, component 1.
namespace quillan::server {

class TkzLogFile;

// False when a log is already open (nothing changes then). The writer thread is named
// "LogFile" and runs before this returns.
QUILLAN_API bool OpenLogFile(const std::string& Path, const std::string& BaseName, const std::string& VersionString,
                             TLogRotation LogRotation, int64_t MaxFiles, int64_t MaxSize, bool UseDebugString,
                             TLogClock& Clock = TLogClock::Default());
// Writes what is queued, stops the writer and forgets the log.
QUILLAN_API void CloseLogFile();
QUILLAN_API bool LogFileOpen();
// Waits until everything logged before the call is in the file (True when no log is open).
QUILLAN_API bool WaitForLogWritten(int TimeoutMs = -1);

QUILLAN_API void LogMsg(const std::string& Msg, TInfoLevel InfoLevel = ilInfo, uint32_t Components = 1,
                        const std::string& ID = {}, PLogFrequency Frequency = nullptr);
QUILLAN_API void LogMsgNoFlush(const std::string& Msg, TInfoLevel InfoLevel = ilInfo, uint32_t Components = 1,
                               const std::string& ID = {}, PLogFrequency Frequency = nullptr);
QUILLAN_API void LogLines(const std::string& Msg, const std::vector<std::string>& Lines,
                          TInfoLevel InfoLevel = ilInfo, uint32_t Components = 1, const std::string& ID = {},
                          PLogFrequency Frequency = nullptr);
QUILLAN_API void LogStream(const std::string& Msg, std::istream& Stream, bool ABase64Encode,
                           TInfoLevel InfoLevel = ilInfo, uint32_t Components = 1, const std::string& ID = {},
                           PLogFrequency Frequency = nullptr);

}  // namespace quillan::server
