#pragma once

// The log window's lines without the window: at most 5000, oldest first, with the texts of
// the list's columns, the saved file's lines and the copied line.

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>

#include "platform/export.h"

namespace quillan::server::ui {

struct QUILLAN_API TMsg {
  std::chrono::system_clock::time_point TimeStamp;
  std::string Name;    // the source's name, "" for the server
  std::string Plugin;  // the source's type name, or "Server"
  bool IsError = false;
  std::string LogMessage;
};

// Error rows are dark red (red component 200), others black (0x00BBGGRR).
inline constexpr std::uint32_t kLogErrorColor = 200;
inline constexpr std::uint32_t kLogTextColor = 0;
inline constexpr std::uint32_t kLogRowColor = 0xC2C2C2;

class QUILLAN_API TLogMessageList {
 public:
  static constexpr std::size_t kMaxMessages = 5000;
  enum TColumn { lcTimestamp = 0, lcType = 1, lcName = 2, lcMessage = 3 };

  // Appends; true when the oldest line was dropped to keep kMaxMessages.
  bool Append(TMsg Msg);
  void Clear() { FMessages.clear(); }
  void DropOldest() {
    if (!FMessages.empty()) FMessages.pop_front();
  }
  std::size_t Count() const { return FMessages.size(); }
  const TMsg& Item(std::size_t Index) const { return FMessages[Index]; }

  // "hh:nn:ss.zzz" and the date in the locale's short form, of local time.
  static std::string TimeText(const TMsg& Msg);
  static std::string DateText(const TMsg& Msg);
  std::string CellText(std::size_t Row, TColumn Column) const;
  // Time and date joined by TAB, type, name, message, joined by TAB.
  std::string CopyLine(std::size_t Row) const;
  // The saved file: one line per message, time TAB date TAB type TAB name TAB message, CR LF
  // ends, in the ANSI code page.
  std::string FileText() const;
  // Replaces FileName with FileText (atomically); false on failure.
  bool SaveToFile(const std::string& FileName) const;

 private:
  std::deque<TMsg> FMessages;
};

}  // namespace quillan::server::ui
