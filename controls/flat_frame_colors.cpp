/*
 * Keeps the stored frame colours and percentages in step with the setters: checks the index,
 * clamps the percentage and derives colours from the flat one.
 */
#include "controls/flat_frame_colors.h"

#include <algorithm>

#include "controls/paint_tools.h"

namespace quillan::controls {

bool TFlatFrameColors::StoreColor(int index, TColor color) {
  switch (index) {
    case 0: FFocusedColor = color; break;
    case 1: FBorderColor = color; break;
    case 2:
      FFlatColor = color;
      FParentColor = false;
      break;
    default: return false;
  }
  return true;
}

bool TFlatFrameColors::StoreAdvColor(int index, int percent) {
  percent = std::clamp(percent, 0, 100);
  if (index == 0)
    FAdvColorFocused = percent;
  else if (index == 1)
    FAdvColorBorder = percent;
  else
    return false;
  return true;
}

void TFlatFrameColors::ApplyAdvColors() {
  if (!FUseAdvColors) return;
  // The results replace the stored colours, so clearing UseAdvColors later does not bring the
  // earlier ones back.
  FFocusedColor = CalcAdvColor(FFlatColor, FFocusedColor, FAdvColorFocused, false);
  FBorderColor = CalcAdvColor(FFlatColor, FBorderColor, FAdvColorBorder, true);
}

}  // namespace quillan::controls
