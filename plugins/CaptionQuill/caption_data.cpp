#include "plugins/CaptionQuill/caption_data.h"

#include <algorithm>
#include <array>

namespace quillan::plugins::caption {

namespace {

// Letters and digits, each byte tested as the character of that code (Latin-1 letters count).
constexpr std::array<bool, 256> kLetterOrDigit = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[static_cast<std::size_t>(c)] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                         c == 0xAA || c == 0xB5 || c == 0xBA || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
  return table;
}();

bool LetterOrDigit(std::uint8_t Ch) { return kLetterOrDigit[Ch]; }

}  // namespace

TCaptionData::TCaptionData(platform::TTickClock& Clock) : FClock(Clock) {}

void TCaptionData::SetOptions(const TCaptionOptions& Options) {
  std::lock_guard lock(FLock);
  FOptions = Options;
  // A match position counts into the old sequence and would mean nothing in the new one. The lines
  // and the pending word stay as they are.
  FCustomNewlinePos = 0;
}

void TCaptionData::SetMaxLines(std::int32_t Value) {
  std::lock_guard lock(FLock);
  FMaxLines = std::max<std::int32_t>(Value, 1);
  if (FLines.size() > static_cast<std::size_t>(FMaxLines)) FLines.resize(static_cast<std::size_t>(FMaxLines));
}

void TCaptionData::SetMaxLineLength(std::int32_t Value) {
  std::lock_guard lock(FLock);
  FMaxLineLength = Value;
}

std::int32_t TCaptionData::MaxLines() const {
  std::lock_guard lock(FLock);
  return FMaxLines;
}

std::int32_t TCaptionData::MaxLineLength() const {
  std::lock_guard lock(FLock);
  return FMaxLineLength;
}

std::size_t TCaptionData::Changes() const {
  std::lock_guard lock(FLock);
  return FChanges;
}

// Must run after FLock is released: a handler that calls GetLine would otherwise wait on its own
// thread's lock.
void TCaptionData::Notify(bool Changed) {
  if (Changed && FOnChanged) FOnChanged();
}

void TCaptionData::Write(std::string_view Bytes) {
  bool changed = false;
  {
    std::lock_guard lock(FLock);
    const std::size_t before = FChanges;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(Bytes.data());
    const std::size_t count = Bytes.size();
    // A byte that may start the custom sequence goes through the character machine.
    const int first = FOptions.CustomNewline && !FOptions.CustomNewlineString.empty()
                          ? static_cast<std::uint8_t>(FOptions.CustomNewlineString[0])
                          : -1;
    for (std::size_t i = 0; i < count;) {
      // A run of letters and digits only grows the word: taken whole, placed at the cap.
      std::size_t end = i;
      if (FCustomNewlinePos == 0 && !FLines.empty())
        while (end < count && LetterOrDigit(bytes[end]) && bytes[end] != first) ++end;
      if (end == i) {
        Char(bytes[i++]);
        continue;
      }
      while (i < end) {
        // Cannot wrap below zero: a word that reaches the cap is placed and emptied at once, so it
        // is shorter than the cap here.
        const std::size_t take = std::min(end - i, kMaxPendingWord - FWordInProgress.size());
        FWordInProgress.append(reinterpret_cast<const char*>(bytes + i), take);
        i += take;
        if (FWordInProgress.size() >= kMaxPendingWord) PlaceWord();
      }
    }
    changed = FChanges != before;
  }
  Notify(changed);
}

void TCaptionData::Char(std::uint8_t Ch) {
  if (FLines.empty()) FLines.emplace_back();
  if (Ch == 9 || Ch == 13) return;
  if (Ch == 10) {
    if (FOptions.IgnoreCarriageReturn) return;
    if (!FWordInProgress.empty()) PlaceWord();
    ShiftLinesLocked();
    return;
  }
  const std::string& sequence = FOptions.CustomNewlineString;
  if (FOptions.CustomNewline && FCustomNewlinePos < sequence.size() &&
      Ch == static_cast<std::uint8_t>(sequence[FCustomNewlinePos])) {
    if (++FCustomNewlinePos == sequence.size()) {
      if (!FWordInProgress.empty()) PlaceWord();
      ShiftLinesLocked();
      FCustomNewlinePos = 0;
    }
    return;
  }
  // The match failed, so the held characters are text after all. With "##" as the sequence, "a#b "
  // holds "#", restores it when "b" arrives, and the blank then places "a#b " as one word.
  if (FCustomNewlinePos > 0) FWordInProgress.append(sequence, 0, FCustomNewlinePos);
  FCustomNewlinePos = 0;
  FWordInProgress.push_back(static_cast<char>(Ch));
  if (!LetterOrDigit(Ch) || FWordInProgress.size() >= kMaxPendingWord) PlaceWord();
}

void TCaptionData::PlaceWord() {
  if (FLines.empty()) FLines.emplace_back();
  // The word's delimiter counts towards the width. At 30, six words of five characters fill the
  // line exactly and a seventh makes 35 and scrolls. A word wider than the line is not cut.
  if (static_cast<std::int64_t>(FLines[0].size() + FWordInProgress.size()) > FMaxLineLength) {
    ShiftLinesLocked();
    // A blank that caused the wrap is dropped, so the new line does not begin with it.
    if (FWordInProgress == " ") FWordInProgress.clear();
  }
  FLines[0] += FWordInProgress;
  FWordInProgress.clear();
  ++FChanges;
}

void TCaptionData::ShiftLines() {
  std::lock_guard lock(FLock);
  ShiftLinesLocked();
}

void TCaptionData::ShiftLinesLocked() {
  FLastShiftTickCount = FClock.NowMs();
  if (FOptions.DelayAfterShift > 0) FInShiftDelay = true;
  // FMaxLines is at least 1, so the other branch has a line to recycle.
  if (FLines.size() < static_cast<std::size_t>(FMaxLines)) {
    FLines.insert(FLines.begin(), std::string());
  } else {
    // The oldest line becomes the new one, keeping its memory: no allocation per line.
    std::rotate(FLines.rbegin(), FLines.rbegin() + 1, FLines.rend());
    FLines[0].clear();
  }
  while (FLines.size() > static_cast<std::size_t>(FMaxLines)) FLines.pop_back();
}

void TCaptionData::TimerTick() {
  bool changed = false;
  {
    std::lock_guard lock(FLock);
    // Strictly more than the delay: with 100 ms, a tick at 100 still hides the line and one at 101
    // shows it.
    if (FInShiftDelay && FClock.NowMs() - FLastShiftTickCount > FOptions.DelayAfterShift) {
      FInShiftDelay = false;
      ++FChanges;
      changed = true;
    }
  }
  Notify(changed);
}

bool TCaptionData::DataTimeout() {
  {
    std::lock_guard lock(FLock);
    if (FWordInProgress.empty()) return false;
    PlaceWord();
  }
  Notify(true);
  return true;
}

std::string TCaptionData::GetLine(int Index) const {
  std::lock_guard lock(FLock);
  if (Index < 0 || static_cast<std::size_t>(Index) >= FLines.size()) return {};
  if (Index == 0 && FInShiftDelay) return {};
  return FLines[static_cast<std::size_t>(Index)];
}

}  // namespace quillan::plugins::caption
