#include "plugins/CaptionQuill/caption_data.h"

#include <algorithm>

namespace quillan::plugins::caption {

namespace {

bool LetterOrDigit(std::uint8_t Ch) {
  // The byte is tested as the character of that code (Latin-1 letters count).
  if ((Ch >= '0' && Ch <= '9') || (Ch >= 'A' && Ch <= 'Z') || (Ch >= 'a' && Ch <= 'z')) return true;
  return Ch == 0xAA || Ch == 0xB5 || Ch == 0xBA || (Ch >= 0xC0 && Ch != 0xD7 && Ch != 0xF7);
}

}  // namespace

TCaptionData::TCaptionData(platform::TTickClock& Clock) : FClock(Clock) {}

void TCaptionData::SetOptions(const TCaptionOptions& Options) {
  std::lock_guard lock(FLock);
  FOptions = Options;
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

void TCaptionData::Notify(bool Changed) {
  if (Changed && FOnChanged) FOnChanged();
}

void TCaptionData::Write(std::string_view Bytes) {
  bool changed = false;
  {
    std::lock_guard lock(FLock);
    const std::size_t before = FChanges;
    for (const char c : Bytes) Char(static_cast<std::uint8_t>(c));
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
  if (FCustomNewlinePos > 0) FWordInProgress.append(sequence, 0, FCustomNewlinePos);
  FCustomNewlinePos = 0;
  FWordInProgress.push_back(static_cast<char>(Ch));
  if (!LetterOrDigit(Ch) || FWordInProgress.size() >= kMaxPendingWord) PlaceWord();
}

void TCaptionData::PlaceWord() {
  if (FLines.empty()) FLines.emplace_back();
  if (static_cast<std::int64_t>(FLines[0].size() + FWordInProgress.size()) > FMaxLineLength) {
    ShiftLinesLocked();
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
  FLines.insert(FLines.begin(), std::string());
  while (FLines.size() > static_cast<std::size_t>(FMaxLines)) FLines.pop_back();
}

void TCaptionData::TimerTick() {
  bool changed = false;
  {
    std::lock_guard lock(FLock);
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
