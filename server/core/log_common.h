#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/export.h"
#include "server/core/log_clock.h"

// Types shared by the log file writer and the syslog output.
namespace quillan::server {

// A lower ordinal is more severe; the ordinals are also the syslog severities.
enum TInfoLevel : uint8_t { ilEmergency, ilAlert, ilCritical, ilError, ilWarning, ilNotice, ilInfo, ilDebug };
inline constexpr int kInfoLevelCount = 8;

// The 14-character tag written before the text: "[ ", the name padded to 9, " ] ".
QUILLAN_API std::string_view InfoLevelTag(TInfoLevel Level);
// Values above ilDebug become ilDebug.
QUILLAN_API TInfoLevel InfoLevelInBounds(int64_t Value);

struct TLogLevel {
  uint32_t Components = 0;
  TInfoLevel InfoLevel = ilInfo;
};

// Minimum spacing between two written entries with the same ID.
struct TLogFrequency {
  uint16_t Years = 0, Months = 0, Weeks = 0, Days = 0, Hours = 0, Minutes = 0, Seconds = 0, MilliSeconds = 0;
};
using PLogFrequency = const TLogFrequency*;

enum TLogRotation { lrNone, lrDaily, lrWeekly, lrMonthly, lrSize };

// One queued entry; its receiver owns it.
struct TLogObject {
  int64_t TimeStamp = 0;  // UTC ms since 1970, taken when the entry was queued
  std::string Msg;        // the writer puts the level tag in front before it is written
  bool HasStream = false;
  std::string Stream;  // the attached block, written between the object markers
  bool Flush = false;
  TInfoLevel InfoLevel = ilInfo;
  uint32_t Components = 0;
  std::string ID;  // empty: never rate-limited
  TLogFrequency Frequency;
};

// No message carries structured data: the RFC 5424 nil value.
struct TSysLogStructData {
  std::string ToString() const { return "-"; }
};

// One log entry as an RFC 5424 message.
class QUILLAN_API TSysLogMessage {
 public:
  // Facility 16 (local use 0), version 1, this machine's host name, this program's file
  // name and process id.
  TSysLogMessage();

  void Assign(const TLogObject& LogObject);
  // "<PRI>1 TIMESTAMP HOSTNAME APP-NAME PROCID - - MSG" in one line. Empty header fields
  // are written as the nil value "-", as the format requires.
  std::string ToSysLog() const;

  int Facility = 16;
  TInfoLevel Severity = ilEmergency;
  int Version = 1;
  int64_t TimeStamp = 0;  // UTC ms since 1970
  std::string HostName;
  std::string ProcessName;
  std::string ProcessID;
  std::string MessageID;
  TSysLogStructData StructData;

  const std::string& Msg() const { return FMessage; }
  void SetMsg(std::string Value) { FMessage = std::move(Value); }

 private:
  std::string FMessage;
};

}  // namespace quillan::server
