/*
 * Keeps three percentages and, while the mode is on, recomputes the focused, down and border
 * colours from the control's own colour whenever a setter changes something.
 */
#include "controls/adv_color_widget.h"

#include <algorithm>

#include "controls/paint_tools.h"

namespace quillan::controls {

void TAdvColorWidget::SetAdvColor(int index, int percent) {
  // 150 is stored as 100. The value is kept even with the mode off and takes effect once it is
  // turned on.
  percent = std::clamp(percent, 0, 100);
  switch (index) {
    case 0: FAdvColorFocused = percent; break;
    case 1: FAdvColorDown = percent; break;
    case 2: FAdvColorBorder = percent; break;
    default: return;
  }
  ApplyAdvColors();
  update();
}

void TAdvColorWidget::SetUseAdvColors(bool v) {
  if (FUseAdvColors == v) return;
  FUseAdvColors = v;
  FParentColor = v;
  ApplyAdvColors();
  update();
}

void TAdvColorWidget::ApplyAdvColors() {
  if (!FUseAdvColors) return;
  const TColor base = Color();
  FFocusedColor = CalcAdvColor(base, FFocusedColor, FAdvColorFocused, false);
  FDownColor = CalcAdvColor(base, FDownColor, FAdvColorDown, true);
  FBorderColor = CalcAdvColor(base, FBorderColor, FAdvColorBorder, true);
}

}  // namespace quillan::controls
