/*
 * Runs a radio button from mouse and keyboard input down to its painted circle, dot and caption.
 * Changes of the checked state go through SetCheckedQuiet, which clears the other buttons of the
 * group; SetChecked adds a Click when the button is focused, while mouse release and the space key
 * call Click themselves. A release counts only after a press, as FMouseIsDown links the two.
 */
#include "controls/radio_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "controls/paint_tools.h"

namespace quillan::controls {

TkzRadioButton::TkzRadioButton(QWidget* parent) : TFlatToggle(parent) {
  FColor = 0xB2B2B2;
  FFocusedColor = 0xDBDBDB;
  FDownColor = 0xDBDBDB;
  FMarkColor = 0;
  FBorderColor = 0;
  FFlatColor = 0xDBDBDB;
  FTransparent = false;
  StoreControlColor(this, FColor);
  // Matches the unchecked start: SetCheckedQuiet returns early on an equal state and would not set
  // the tab stop itself.
  SetTabStop(false);
}

void TkzRadioButton::SetCheckedQuiet(bool v) {
  if (FChecked == v) return;
  SetTabStop(v);
  FChecked = v;
  // Only siblings with the same FGroupIndex are cleared. They get SetChecked(false), which neither
  // enters this loop nor clicks, so the calls end there.
  if (v && parentWidget())
    for (QObject* child : parentWidget()->children())
      if (auto* other = qobject_cast<TkzRadioButton*>(child); other && other != this && other->FGroupIndex == FGroupIndex)
        other->SetChecked(false);
  repaint();
}

void TkzRadioButton::SetChecked(bool v) {
  // Must be read before SetCheckedQuiet, which makes FChecked equal to v.
  const bool checking = v && !FChecked;
  SetCheckedQuiet(v);
  if (checking && FFocused) Click();
}

void TkzRadioButton::SetLayout(TRadioButtonLayout v) {
  FLayout = v;
  update();
}

TRect TkzRadioButton::CircleRect() const {
  if (FLayout == TRadioButtonLayout::radioLeft) return {1, 3, 11, 13};
  return {width() - 11, 3, width() - 1, 13};
}

void TkzRadioButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!FTransparent) FillRect(p, {0, 0, width(), height()}, Color());
  const TRect box = CircleRect();
  // An ellipse inside (Left, Top)..(Right - 1, Bottom - 1), outline included.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(ToQColor(FBorderColor));
  p.setBrush(ToQColor(StateFill(FFlatColor)));
  // The pen adds one pixel to the size given, so 9 by 9 covers the 10 by 10 box. Likewise the 3 by
  // 3 dot covers 4 pixels, leaving 3 on either side.
  p.drawEllipse(QRect(box.Left, box.Top, box.Width() - 1, box.Height() - 1));
  if (FChecked) {
    const QColor dot = ToQColor(isEnabled() ? FMarkColor : clBtnShadow);
    p.setPen(dot);
    p.setBrush(dot);
    p.drawEllipse(QRect(box.Left + 3, box.Top + 3, 3, 3));
  }
  p.setBrush(Qt::NoBrush);
  const QRect captionRect = FLayout == TRadioButtonLayout::radioLeft
                                ? QRect(QPoint(16, 1), QPoint(width() - 2, height() - 2))
                                : QRect(QPoint(1, 1), QPoint(width() - 17, height() - 2));
  DrawCaption(p, captionRect, FLayout == TRadioButtonLayout::radioRight);
}

void TkzRadioButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !isEnabled()) return;
  setFocus(Qt::MouseFocusReason);
  FMouseIsDown = true;
  repaint();
  if (OnMouseDown) OnMouseDown(this);
}

void TkzRadioButton::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !isEnabled() || !FMouseIsDown) return;
  FMouseIsDown = false;
  const QPoint pt = e->position().toPoint();
  if (pt.x() >= 0 && pt.x() <= width() && pt.y() >= 0 && pt.y() <= height()) {
    // One click: checked first (it never unchecks itself), then OnClick once.
    SetCheckedQuiet(true);
    Click();
  } else {
    repaint();
  }
  if (OnMouseUp) OnMouseUp(this);
}

void TkzRadioButton::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Space && !e->isAutoRepeat()) {
    // SetChecked would already Click a focused button, so the quiet form keeps this to one Click.
    SetCheckedQuiet(true);
    Click();
    return;
  }
  QWidget::keyPressEvent(e);
}

bool TkzRadioButton::AcceleratorActivated() {
  setFocus(Qt::ShortcutFocusReason);
  return true;
}

void TkzRadioButton::focusInEvent(QFocusEvent*) {
  if (isEnabled()) FFocused = true;
  if (OnEnter) OnEnter(this);
  repaint();
}

void TkzRadioButton::focusOutEvent(QFocusEvent*) {
  if (isEnabled()) {
    FMouseInControl = false;
    FFocused = false;
  }
  if (OnExit) OnExit(this);
  repaint();
}

void TkzRadioButton::leaveEvent(QEvent*) {
  if (!FMouseIsDown) MouseLeave();
}

}  // namespace quillan::controls
