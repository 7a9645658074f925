/*
 * Paints a small square with a mark beside a caption and flips its checked state by mouse,
 * keyboard or accelerator. The state changes along two paths: mouseReleaseEvent flips FChecked
 * itself and then calls Click, while Space and the accelerator go through SetChecked, which calls
 * Click only while FFocused is set. ChangeScale sets the square's size, and CheckRect and
 * paintEvent derive the positions of square, mark and caption from it.
 */
#include "controls/check_box.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "controls/paint_tools.h"

namespace quillan::controls {

TkzCheckBox::TkzCheckBox(QWidget* parent) : TFlatToggle(parent) {
  FColor = 0xDBDBDB;
  FFocusedColor = 0xDBDBDB;
  FDownColor = 0xDBDBDB;
  FMarkColor = 0;
  FBorderColor = 0x555555;
  FFlatColor = 0;  // the filled square's colour
  FTransparent = true;
  StoreControlColor(this, FColor);
}

void TkzCheckBox::SetChecked(bool v) {
  if (FChecked == v) return;
  FChecked = v;
  // FChecked already holds the new value here, so code run by Click reads the state after the
  // change.
  if (FFocused) Click();
  repaint();
}

void TkzCheckBox::SetSquare(bool v) {
  if (FSquare == v) return;
  FSquare = v;
  repaint();
}

void TkzCheckBox::SetLayout(TCheckBoxLayout v) {
  FLayout = v;
  update();
}

void TkzCheckBox::ChangeScale(int m, int d) {
  if (d == 0) return;
  FScaleM = m;
  FScaleD = d;
  // The size starts from the unscaled 11 pixels each time, so repeated calls do not compound.
  // Integer division truncates: 3 / 2 gives 33 / 2 = 16.
  FCheckBoxWidth = FCheckBoxHeight = m * 11 / d;
  update();
}

TRect TkzCheckBox::CheckRect() const {
  const int x = FLayout == TCheckBoxLayout::checkboxLeft ? 1 : width() - FCheckBoxWidth - 1;
  // Ties go to the even pixel: height 20 gives 4.5 and y = 4, height 22 gives 5.5 and y = 6.
  const int y = RoundHalfEven((height() - FCheckBoxHeight) / 2.0);
  return {x, y, x + FCheckBoxWidth, y + FCheckBoxHeight};
}

void TkzCheckBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!FTransparent) FillRect(p, {0, 0, width(), height()}, Color());
  const TRect sq = CheckRect();
  FillRect(p, sq.Inflated(-1, -1), StateFill(Color()));
  if (FChecked) {
    const TColor pen = isEnabled() ? FMarkColor : clBtnShadow;
    const int l = sq.Left, t = sq.Top, r = sq.Right, b = sq.Bottom;
    if (FSquare) {
      FillRect(p, sq.Inflated(-3, -3), FFlatColor);
    } else if (FScaleM == 1 && FScaleD == 1) {
      DrawLine(p, l + 2, t + 4, l + 6, t + 8, pen);
      DrawLine(p, l + 2, t + 5, l + 5, t + 8, pen);
      DrawLine(p, l + 2, t + 6, l + 5, t + 9, pen);
      DrawLine(p, l + 8, t + 2, l + 4, t + 6, pen);
      DrawLine(p, l + 8, t + 3, l + 4, t + 7, pen);
      DrawLine(p, l + 8, t + 4, l + 5, t + 7, pen);
    } else {
      // Converts a distance on the 11-pixel square to the current one: at width 16, s(4) is 6 and
      // s(5) is 7.
      auto s = [&](int n) { return RoundHalfEven(double(n) * FCheckBoxWidth / 11.0); };
      const int e = l + s(5), y = b - 3;
      DrawLine(p, l + 2, t + s(4) + 1, e, y, pen);
      DrawLine(p, l + 2, t + s(4) + 2, e - 1, y, pen);
      DrawLine(p, l + 2, t + s(4) + 3, e - 1, y + 1, pen);
      DrawLine(p, r - 3, t + 2, e - 2, y - 2, pen);
      DrawLine(p, r - 3, t + 3, e - 1, y - 1, pen);
      DrawLine(p, r - 3, t + 4, e - 2, y, pen);
      DrawLine(p, r - 4, t + 3, e - 2, y, pen);
    }
  }
  FrameRect(p, sq, FBorderColor);
  QRect captionRect = FLayout == TCheckBoxLayout::checkboxLeft
                          ? QRect(QPoint(FCheckBoxWidth + 5, 1), QPoint(width() - 2, height() - 2))
                          : QRect(QPoint(1, 1), QPoint(width() - FCheckBoxWidth - 6, height() - 2));
  DrawCaption(p, captionRect, FLayout == TCheckBoxLayout::checkboxRight);
}

void TkzCheckBox::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !isEnabled()) return;
  if (FFocusEnabled) setFocus(Qt::MouseFocusReason);
  FMouseIsDown = true;
  repaint();
  if (OnMouseDown) OnMouseDown(this);
}

void TkzCheckBox::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !isEnabled() || !FMouseIsDown) return;
  FMouseIsDown = false;
  // Qt keeps sending mouse events to the pressed widget, so the release can lie outside it.
  // Dragging off before letting go cancels the toggle but still fires OnMouseUp.
  const QPoint pt = e->position().toPoint();
  if (pt.x() >= 0 && pt.x() < width() && pt.y() >= 0 && pt.y() < height()) {
    // One click: the state changes first, then OnClick once, then OnChange.
    FChecked = !FChecked;
    repaint();
    Click();
    if (OnChange) OnChange(this);
  } else {
    repaint();
  }
  if (OnMouseUp) OnMouseUp(this);
}

void TkzCheckBox::keyPressEvent(QKeyEvent* e) {
  // Repeats of a held Space go to the base class, so one long press toggles once.
  if (e->key() == Qt::Key_Space && FFocused && !e->isAutoRepeat()) {
    SetChecked(!FChecked);
    return;
  }
  QWidget::keyPressEvent(e);
}

bool TkzCheckBox::AcceleratorActivated() {
  // Focus is requested first because SetChecked calls Click only while FFocused is set, which
  // happens in focusInEvent.
  if (focusPolicy() != Qt::NoFocus || FFocusEnabled) setFocus(Qt::ShortcutFocusReason);
  SetChecked(!FChecked);
  return true;
}

void TkzCheckBox::focusInEvent(QFocusEvent*) {
  // OnFocus runs before FFocused is updated and OnEnter after it, so the two handlers can see
  // different focus states.
  if (OnFocus) OnFocus(this);
  if (isEnabled()) FFocused = true;
  if (OnEnter) OnEnter(this);
  update();
}

void TkzCheckBox::focusOutEvent(QFocusEvent*) {
  if (isEnabled()) {
    FMouseInControl = false;
    FFocused = false;
  }
  if (OnExit) OnExit(this);
  update();
}

}  // namespace quillan::controls
