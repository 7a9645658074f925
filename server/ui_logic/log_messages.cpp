/*
 * Keeps a bounded queue of log messages and renders them as cells, a copied line or a saved file.
 * Append drops from the front once the limit is passed, so row numbers shift by one with each
 * drop. CellText, CopyLine and FileText share TimeText and DateText, which both get their local
 * time from LocalTime.
 */
#include "server/ui_logic/log_messages.h"

#include <cstdio>
#include <ctime>
#include <fstream>

#include <unistd.h>

#include "platform/code_page.h"

namespace quillan::server::ui {

namespace {

std::tm LocalTime(const TMsg& Msg, int& Millis) {
  const auto t = Msg.TimeStamp.time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  Millis = static_cast<int>(ms % 1000);
  // Division truncates toward zero, so a time before 1970 can leave a negative rest: -1 ms gives 0
  // s and -1, corrected to 999 ms of second -1.
  if (Millis < 0) {
    Millis += 1000;
    --secs;
  }
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

}  // namespace

bool TLogMessageList::Append(TMsg Msg) {
  FMessages.push_back(std::move(Msg));
  if (FMessages.size() <= kMaxMessages) return false;
  FMessages.pop_front();
  return true;
}

std::string TLogMessageList::TimeText(const TMsg& Msg) {
  int ms = 0;
  std::tm tm = LocalTime(Msg, ms);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return buf;
}

std::string TLogMessageList::DateText(const TMsg& Msg) {
  int ms = 0;
  std::tm tm = LocalTime(Msg, ms);
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, "%x", &tm);
  return std::string(buf, n);
}

std::string TLogMessageList::CellText(std::size_t Row, TColumn Column) const {
  if (Row >= FMessages.size()) return {};
  const TMsg& m = FMessages[Row];
  switch (Column) {
    case lcTimestamp: return TimeText(m) + " " + DateText(m);
    case lcType: return m.Plugin;
    case lcName: return m.Name;
    case lcMessage: return m.LogMessage;
  }
  return {};
}

std::string TLogMessageList::CopyLine(std::size_t Row) const {
  if (Row >= FMessages.size()) return {};
  const TMsg& m = FMessages[Row];
  return TimeText(m) + "\t" + DateText(m) + "\t" + m.Plugin + "\t" + m.Name + "\t" + m.LogMessage;
}

std::string TLogMessageList::FileText() const {
  std::string out;
  for (const TMsg& m : FMessages)
    out += platform::Utf8ToAnsi(TimeText(m) + "\t" + DateText(m) + "\t" + m.Plugin + "\t" + m.Name + "\t" +
                                m.LogMessage) +
           "\r\n";
  return out;
}

bool TLogMessageList::SaveToFile(const std::string& FileName) const {
  // Written beside the target, so the rename stays within one directory and an existing file keeps
  // its content until the new text is written.
  const std::string tmp = FileName + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    const std::string text = FileText();
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Flushed before the check, so that a failed buffered write is seen here and not after the
    // rename.
    f.flush();
    if (!f) {
      ::unlink(tmp.c_str());
      return false;
    }
  }
  if (std::rename(tmp.c_str(), FileName.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace quillan::server::ui
