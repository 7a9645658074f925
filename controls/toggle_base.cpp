/*
 * Keeps the state shared by owner-drawn toggles and turns it into colours and caption text.
 * Setters and events change a field and call update(), which only schedules a repaint; StateFill
 * and DrawCaption then read the fields during painting.
 */
#include "controls/toggle_base.h"

#include <QEvent>
#include <QPainter>

#include "controls/paint_tools.h"

namespace quillan::controls {

TFlatToggle::TFlatToggle(QWidget* parent) : TAdvColorWidget(parent, 0xDBDBDB, false, 0xDBDBDB, 0xDBDBDB, 0x555555) {
  resize(121, 17);
  // Applies the FTabStop default, since a plain QWidget takes no focus.
  UpdateFocusPolicy();
}

void TFlatToggle::SetCaption(const QString& caption) {
  FCaption = caption;
  // Rebinds on each change, because the accelerator comes from the caption.
  BindAccelerator(this, caption);
  update();
}

void TFlatToggle::SetFontColor(TColor c) {
  FFontColor = c;
  update();
}

void TFlatToggle::SetTransparent(bool v) {
  FTransparent = v;
  update();
}

void TFlatToggle::SetTabStop(bool v) {
  FTabStop = v;
  UpdateFocusPolicy();
}

// TabFocus covers the keyboard only; Qt doesn't move the focus here on a click.
void TFlatToggle::UpdateFocusPolicy() { setFocusPolicy(FTabStop ? Qt::TabFocus : Qt::NoFocus); }

void TFlatToggle::SetColors(int index, TColor color) {
  switch (index) {
    case 0: FFocusedColor = color; break;
    case 1: FDownColor = color; break;
    case 2: FMarkColor = color; break;
    case 3: FBorderColor = color; break;
    case 4: FFlatColor = color; break;
    // An unknown index changes nothing and skips the repaint.
    default: return;
  }
  update();
}

TColor TFlatToggle::Colors(int index) const {
  switch (index) {
    case 0: return FFocusedColor;
    case 1: return FDownColor;
    case 2: return FMarkColor;
    case 3: return FBorderColor;
    case 4: return FFlatColor;
    default: return 0;
  }
}

// Index 2 is the border here, whereas in Colors it is the mark and the border is 3.
int TFlatToggle::AdvColor(int index) const {
  return index == 0 ? FAdvColorFocused : index == 1 ? FAdvColorDown : index == 2 ? FAdvColorBorder : 0;
}

void TFlatToggle::MouseEnter() {
  if (!isEnabled() || FMouseInControl) return;
  FMouseInControl = true;
  update();
}

void TFlatToggle::MouseLeave() {
  if (!isEnabled() || !FMouseInControl) return;
  FMouseInControl = false;
  update();
}

// The down colour needs focus or hover as well: a held button that has lost both shows the normal
// fill.
TColor TFlatToggle::StateFill(TColor normal) const {
  const bool lit = FFocused || FMouseInControl;
  if (lit && FMouseIsDown) return FDownColor;
  if (lit) return FFocusedColor;
  return normal;
}

void TFlatToggle::DrawCaption(QPainter& p, const QRect& r, bool alignRight) {
  const int flags = Qt::TextWordWrap | Qt::AlignTop | Qt::TextShowMnemonic | (alignRight ? Qt::AlignRight : Qt::AlignLeft);
  p.setFont(font());
  DrawCaptionText(p, r, flags, FCaption, isEnabled(), FFontColor);
}

void TFlatToggle::changeEvent(QEvent* e) {
  if (e->type() == QEvent::EnabledChange) {
    if (!isEnabled()) {
      // MouseLeave ignores disabled toggles, so without this reset the toggle could still look
      // hovered once enabled again.
      FMouseInControl = false;
      FMouseIsDown = false;
    }
    update();
  } else if (e->type() == QEvent::ParentChange || e->type() == QEvent::FontChange) {
    if (FUseAdvColors) ApplyAdvColors();
    update();
  }
  QWidget::changeEvent(e);
}

void TFlatToggle::moveEvent(QMoveEvent* e) {
  // A transparent toggle's background depends on where it lies, so a move needs a repaint too.
  if (FTransparent) update();
  QWidget::moveEvent(e);
}

void TFlatToggle::resizeEvent(QResizeEvent* e) {
  if (FTransparent) update();
  QWidget::resizeEvent(e);
}

}  // namespace quillan::controls
