#pragma once

// The colours of a flat edit frame: focused, border and flat, where UseAdvColors derives
// the first two from the flat colour by percentages. The control repaints after each
// change in its own way.

#include "controls/control_types.h"
#include "platform/export.h"

namespace quillan::controls {

class QUILLAN_API TFlatFrameColors {
 public:
  TColor ColorFocused() const { return FFocusedColor; }
  TColor ColorBorder() const { return FBorderColor; }
  TColor ColorFlat() const { return FFlatColor; }
  bool UseAdvColors() const { return FUseAdvColors; }
  bool ParentColor() const { return FParentColor; }

 protected:
  TFlatFrameColors(TColor focused, TColor border, TColor flat)
      : FFocusedColor(focused), FBorderColor(border), FFlatColor(flat) {}

  // Indexes: 0 focused, 1 border, 2 flat (which also clears ParentColor); false for any
  // other index, which changes nothing.
  bool StoreColor(int index, TColor color);
  // Indexes: 0 focused, 1 border, the percentage clamped to 0..100; false for any other
  // index, which changes nothing.
  bool StoreAdvColor(int index, int percent);
  // Derives the focused and border colours from the flat one while UseAdvColors is set.
  void ApplyAdvColors();

  bool FUseAdvColors = false;
  int FAdvColorFocused = 10, FAdvColorBorder = 50;
  bool FParentColor = true;
  TColor FFocusedColor, FBorderColor, FFlatColor;
};

}  // namespace quillan::controls
