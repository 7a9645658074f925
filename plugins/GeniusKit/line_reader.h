#pragma once

// Cuts a Genius byte stream into lines as the bytes arrive: every LF ends a line (the line
// handed on includes it; a CR before it stays), whether or not the line can be used, and
// only the unfinished line is held. An unfinished line beyond the limit is dropped and
// reported; collecting starts again with the next bytes.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::plugins::genius {

inline constexpr std::size_t kMaxLineBytes = 26214400;  // 25 MiB
inline constexpr const char* kLineOverflowText = "Error: Data size can not be more than 25MB.";

class QUILLAN_API TLineReader {
 public:
  using TLineSink = std::function<void(std::string_view Line)>;

  explicit TLineReader(std::size_t MaxBytes = kMaxLineBytes) : FMaxBytes(MaxBytes) {}
  // Lines completed by Bytes go to Sink in order; true when held bytes were dropped.
  bool Append(std::string_view Bytes, const TLineSink& Sink);
  void Clear() { FHeld.clear(); }
  std::size_t HeldSize() const { return FHeld.size(); }

 private:
  std::size_t FMaxBytes;
  std::string FHeld;
};

}  // namespace quillan::plugins::genius
