#pragma once

// Small text rules of the Genius feeds.

#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::plugins::genius {

// A feed Boolean: JSON true (through the document bridge "true") or "1", any case; else false.
QUILLAN_API bool FeedBool(std::string_view Text);

// Made / Shots × 100 in single precision, one decimal with a point, halves away from zero,
// then "%"; "0.0%" without shots.
QUILLAN_API std::string ShotPercentage(int Made, int Shots);

}  // namespace quillan::plugins::genius
