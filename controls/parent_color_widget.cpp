/*
 * Resolves the colour on each read instead of caching the parent's; with no parent widget, a
 * following control falls back to FColor.
 */
#include "controls/parent_color_widget.h"

namespace quillan::controls {

TColor TParentColorWidget::Color() const {
  if (FParentColor && parentWidget()) return ControlColor(parentWidget());
  return FColor;
}

void TParentColorWidget::SetColor(TColor c) {
  FColor = c;
  FParentColor = false;
  StoreControlColor(this, c);
  update();
}

void TParentColorWidget::SetParentColor(bool v) {
  FParentColor = v;
  update();
}

}  // namespace quillan::controls
