#pragma once

// A control with focused, down and border colours that UseAdvColors derives from its own
// colour (then following the parent's) by percentages.

#include "controls/parent_color_widget.h"
#include "platform/export.h"

namespace quillan::controls {

class QUILLAN_API TAdvColorWidget : public TParentColorWidget {
  Q_OBJECT
 public:
  TColor ColorFocused() const { return FFocusedColor; }
  TColor ColorDown() const { return FDownColor; }
  TColor ColorBorder() const { return FBorderColor; }
  // Indexes 0..2: focused, down, border; the percentage clamped to 0..100.
  void SetAdvColor(int index, int percent);
  bool UseAdvColors() const { return FUseAdvColors; }
  // Also sets ParentColor to the same value.
  void SetUseAdvColors(bool v);

 protected:
  TAdvColorWidget(QWidget* parent, TColor color, bool parentColor, TColor focused, TColor down, TColor border)
      : TParentColorWidget(parent, color, parentColor), FFocusedColor(focused), FDownColor(down), FBorderColor(border) {}
  void ApplyAdvColors();

  bool FUseAdvColors = false;
  int FAdvColorFocused = 10, FAdvColorDown = 10, FAdvColorBorder = 50;
  TColor FFocusedColor, FDownColor, FBorderColor;
};

}  // namespace quillan::controls
