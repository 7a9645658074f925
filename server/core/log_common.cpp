/*
 * Supplies the level names and limits used by the log outputs and builds one syslog line from a
 * log entry. A TSysLogMessage starts with this machine's and process's identity, Assign copies the
 * entry's data in, and ToSysLog formats the result without changing the message.
 */
#include "server/core/log_common.h"

#include <unistd.h>

#include <cstdio>

#include "foundation/module_info.h"

namespace quillan::server {

namespace {

constexpr std::string_view kTags[kInfoLevelCount] = {
    "[ Emergency ] ", "[ Alert     ] ", "[ Critical  ] ", "[ Error     ] ",
    "[ Warning   ] ", "[ Notice    ] ", "[ Info      ] ", "[ Debug     ] ",
};

std::string OrNil(const std::string& Text) { return Text.empty() ? std::string("-") : Text; }

// Read once: neither changes while the process runs.
const std::string& OwnHostName() {
  static const std::string name = [] {
    std::string host = foundation::GetComputerDNSName();
    // Only the first label of a DNS name is kept, so "build7.lan" becomes "build7". The cut at 255
    // is the RFC 5424 limit for the host field.
    const auto dot = host.find('.');
    if (dot != std::string::npos) host.resize(dot);
    if (host.size() > 255) host.resize(255);
    return host;
  }();
  return name;
}

const std::string& OwnProcessName() {
  static const std::string name = foundation::GetModuleName(nullptr);
  return name;
}

}  // namespace

// The index is clamped, so a value cast from a larger number gets the debug tag and never reads
// past the table.
std::string_view InfoLevelTag(TInfoLevel Level) { return kTags[Level <= ilDebug ? Level : ilDebug]; }

// The comparison is made in 64 bits before narrowing: 256 cast straight to the 8-bit enum would
// wrap to 0, the most severe level.
TInfoLevel InfoLevelInBounds(int64_t Value) {
  if (Value < 0) return ilEmergency;
  return Value > ilDebug ? ilDebug : static_cast<TInfoLevel>(Value);
}

TSysLogMessage::TSysLogMessage()
    : HostName(OwnHostName()), ProcessName(OwnProcessName()), ProcessID(std::to_string(getpid())) {}

// The attached stream, the components and the ID are left behind, so only the text of an entry
// reaches syslog.
void TSysLogMessage::Assign(const TLogObject& LogObject) {
  TimeStamp = LogObject.TimeStamp;
  Severity = LogObject.InfoLevel;
  FMessage = LogObject.Msg;
}

std::string TSysLogMessage::ToSysLog() const {
  const TLogTimeParts t = UTCParts(TimeStamp);
  char head[80];
  // The priority packs facility and severity into one number: facility 16 with ilError (3) gives
  // 16 * 8 + 3 = 131. The trailing Z is right only because the parts come from UTCParts.
  std::snprintf(head, sizeof head, "<%d>%d %04d-%02d-%02dT%02d:%02d:%02d.%03dZ ", Facility * 8 + Severity, Version,
                t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.MilliSecond);
  std::string text = head;
  text.reserve(text.size() + HostName.size() + ProcessName.size() + FMessage.size() + 32);
  text += OrNil(HostName);
  text += ' ';
  text += OrNil(ProcessName);
  text += ' ';
  text += OrNil(ProcessID);
  text += ' ';
  text += OrNil(MessageID);
  text += ' ';
  text += StructData.ToString();
  text += ' ';
  text += FMessage;
  return text;
}

}  // namespace quillan::server
