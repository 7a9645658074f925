#pragma once

// TCaptionData: received caption bytes as a roll-up display of a few lines of limited
// width. Characters gather into a word that carries its delimiter; a finished word goes on
// the newest line (index 0) or starts a new one when it would not fit; a line feed or the
// custom sequence starts a new line; a scroll forgets the oldest line and can hide the new
// line for a delay.
//
// One lock guards every operation, so the writer (window or UDP thread), the timer and the
// readers of requests never meet half-way. OnChanged is called after the lock is left,
// once per operation that changed visible text.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"
#include "platform/tick_clock.h"

namespace quillan::plugins::caption {

// A word with no delimiter in sight is placed as it stands at this length.
inline constexpr std::size_t kMaxPendingWord = 1024;

struct TCaptionOptions {
  bool IgnoreCarriageReturn = false;
  bool CustomNewline = false;
  std::string CustomNewlineString;
  std::int32_t DelayAfterShift = 0;  // ms
};

class QUILLAN_API TCaptionData {
 public:
  using TChangedEvent = std::function<void()>;

  explicit TCaptionData(platform::TTickClock& Clock = platform::TTickClock::Default());

  void SetOptions(const TCaptionOptions& Options);
  // At least one line is kept.
  void SetMaxLines(std::int32_t Value);
  void SetMaxLineLength(std::int32_t Value);
  std::int32_t MaxLines() const;
  std::int32_t MaxLineLength() const;
  void SetOnChanged(TChangedEvent Event) { FOnChanged = std::move(Event); }

  void Write(std::string_view Bytes);
  // Line Index (0 the newest); empty past the lines and for line 0 during the shift delay.
  std::string GetLine(int Index) const;
  void ShiftLines();
  // Ends a shift delay that has run out.
  void TimerTick();
  // Places a pending word; true when there was one.
  bool DataTimeout();
  // Words placed and delays ended so far (tests).
  std::size_t Changes() const;

 private:
  void Char(std::uint8_t Ch);        // under FLock
  void PlaceWord();                  // under FLock
  void ShiftLinesLocked();           // under FLock
  void Notify(bool Changed);        // after FLock

  platform::TTickClock& FClock;
  mutable std::mutex FLock;
  TCaptionOptions FOptions;
  std::vector<std::string> FLines;  // 0 the newest
  std::int32_t FMaxLines = 3;
  std::int32_t FMaxLineLength = 30;
  std::string FWordInProgress;
  std::int64_t FLastShiftTickCount = 0;
  bool FInShiftDelay = false;
  std::size_t FCustomNewlinePos = 0;  // characters of the sequence matched so far
  std::size_t FChanges = 0;
  TChangedEvent FOnChanged;
};

}  // namespace quillan::plugins::caption
