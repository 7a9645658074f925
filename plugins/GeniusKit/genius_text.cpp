#include "plugins/GeniusKit/genius_text.h"

#include <cmath>

namespace quillan::plugins::genius {

bool FeedBool(std::string_view Text) {
  if (Text == "1") return true;
  if (Text.size() != 4) return false;
  static constexpr char kTrue[] = "true";
  for (std::size_t i = 0; i < 4; ++i)
    if ((Text[i] | 0x20) != kTrue[i]) return false;
  return true;
}

std::string ShotPercentage(int Made, int Shots) {
  if (Shots == 0) return "0.0%";
  const float value = static_cast<float>(Made) / static_cast<float>(Shots) * 100.0f;
  // Tenths rounded half away from zero on the single-precision value.
  // Digits written by hand: a point whatever the process locale.
  const long long tenths = std::llround(static_cast<double>(value) * 10.0);
  const long long whole = (tenths < 0 ? -tenths : tenths);
  return std::string(tenths < 0 ? "-" : "") + std::to_string(whole / 10) + "." + std::to_string(whole % 10) + "%";
}

}  // namespace quillan::plugins::genius
