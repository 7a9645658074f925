/*
 * Turns keys, wheel, button clicks and mouse drags into an integer whose only store is the edit's
 * text. Value parses that text and applies the limits; Step starts from Value and writes back
 * through SetValueText. Steps and the double-click reset ask CanChange first, while a drag asks
 * once, as adjusting begins. Gaining focus strips the percent sign and can record the value to
 * fall back on; losing focus puts a changed number to CanChange before formatting it again.
 */
#include "controls/spin_edit.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QWheelEvent>

#include "controls/paint_tools.h"

namespace quillan::controls {

TkzCustomSpinEdit::TkzCustomSpinEdit(QWidget* parent) : TkzCustomEdit(parent), FButton(new TkzSpinButton(this)) {}

bool TkzCustomSpinEdit::CanChange() {
  // Cleared before each question, so an AbortChange from an earlier one cannot stop this change.
  FAbortChange = false;
  return OnCanChange ? OnCanChange(this) : true;
}

TkzSpinEditInteger::TkzSpinEditInteger(QWidget* parent) : TkzCustomSpinEdit(parent) {
  FButton->resize(22, 10);
  FButton->SetFocusControl(this);
  FButton->OnUpClick = [this](QWidget* s) { UpClick(s); };
  FButton->OnDownClick = [this](QWidget* s) { DownClick(s); };
  FButton->show();
  SetValueText(0);
  PlaceButton();
}

int TkzSpinEditInteger::Value() const {
  // With Percentage on and limits 0 to 100, "150%" loses its sign, parses as 150 and returns 100.
  QString t = text();
  if (FPercentage && t.endsWith(QLatin1Char('%'))) t.chop(1);
  const std::optional<int> parsed = ParseSpinInteger(t.trimmed().toStdString());
  // Text that is not a number reads as the default value, which leaving restores.
  return CheckValue(parsed ? *parsed : FDefaultValue);
}

void TkzSpinEditInteger::SetValue(int v) {
  if (hasFocus()) return;
  SetValueText(v);
}

void TkzSpinEditInteger::SetValueForced(int v) { SetValueText(v); }

void TkzSpinEditInteger::SetValueText(std::int64_t v) {
  QString t = QString::number(CheckValue(v));
  // The sign is left out during typing and dragging; AddSign puts it back on focus loss.
  if (FPercentage && !FLMouseDown && !hasFocus()) t += QLatin1Char('%');
  setText(t);
}

void TkzSpinEditInteger::Step(std::int64_t steps) { SetValueText(StepSpinValue(Value(), steps, FIncrement, FLimits)); }

void TkzSpinEditInteger::SetPercentage(bool v) {
  if (FPercentage == v) return;
  // Both sign helpers do nothing while FPercentage is false, so the old sign goes before the flag
  // changes and the new one comes after.
  RemoveSign();
  FPercentage = v;
  if (!hasFocus()) AddSign();
}

void TkzSpinEditInteger::AddSign() {
  if (!FPercentage) return;
  const QString t = text();
  if (!t.isEmpty() && !t.endsWith(QLatin1Char('%'))) setText(t + QLatin1Char('%'));
}

void TkzSpinEditInteger::RemoveSign() {
  if (!FPercentage) return;
  QString t = text();
  if (!t.isEmpty() && t.endsWith(QLatin1Char('%'))) {
    t.chop(1);
    setText(t);
  }
}

void TkzSpinEditInteger::UpClick(QWidget*) {
  if (!CanChange()) return;
  if (isReadOnly()) {
    QApplication::beep();
    return;
  }
  Step(1);
  if (OnCommitChange) OnCommitChange(this);
}

void TkzSpinEditInteger::DownClick(QWidget*) {
  if (!CanChange()) return;
  if (isReadOnly()) {
    QApplication::beep();
    return;
  }
  Step(-1);
  if (OnCommitChange) OnCommitChange(this);
}

void TkzSpinEditInteger::PlaceButton() {
  // Inside the frame at the right edge; the text stops short of it.
  const int bw = FButton->width();
  FButton->setGeometry(width() - 3 - bw, 3, bw, std::max(height() - 6, 0));
  setTextMargins(0, 0, bw + 3, 0);
}

void TkzSpinEditInteger::resizeEvent(QResizeEvent* e) {
  TkzCustomEdit::resizeEvent(e);
  const int minHeight = FontHeight(font()) + 6;
  if (height() < minHeight) {
    // The new size brings its own resize event, which places the button.
    resize(width(), minHeight);
    return;
  }
  PlaceButton();
}

void TkzSpinEditInteger::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Up)
    UpClick(this);
  else if (e->key() == Qt::Key_Down)
    DownClick(this);
  if (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) {
    e->accept();
    return;
  }
  if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut)) {
    if (FEditorEnabled && !isReadOnly()) TkzCustomEdit::keyPressEvent(e);
    return;
  }
  // Enter reaches the form.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    e->ignore();
    return;
  }
  const QString t = e->text();
  // One bad character rejects the whole key; Ctrl and Alt combinations and keys without text skip
  // the filter.
  if (!t.isEmpty() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    for (QChar c : t)
      if (!IsValidChar(c.unicode())) return;
  }
  TkzCustomEdit::keyPressEvent(e);
}

void TkzSpinEditInteger::wheelEvent(QWheelEvent* e) {
  const int delta = e->angleDelta().y();
  if (delta != 0 && CanChange()) Step(delta > 0 ? 1 : -1);
  e->accept();
}

void TkzSpinEditInteger::mouseDoubleClickEvent(QMouseEvent* e) {
  if (CanChange()) SetValueText(FDefaultValue);
  if (OnDblClick) OnDblClick(this);
  TkzCustomEdit::mouseDoubleClickEvent(e);
}

void TkzSpinEditInteger::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    FLMouseDown = true;
    FMouseDownPos = e->position().toPoint();
  }
  TkzCustomEdit::mousePressEvent(e);
}

void TkzSpinEditInteger::mouseMoveEvent(QMouseEvent* e) {
  if (!FLMouseDown || FMouseSelect) {
    TkzCustomEdit::mouseMoveEvent(e);
    return;
  }
  const QPoint pt = e->position().toPoint();
  if (!FMouseAdjust) {
    if (std::abs(pt.x() - FMouseDownPos.x()) > 2) {
      FMouseSelect = true;
      TkzCustomEdit::mouseMoveEvent(e);
      return;
    }
    if (std::abs(pt.y() - FMouseDownPos.y()) > 2) {
      // The handler may return true and still have called AbortChange. Dropping FLMouseDown sends
      // later moves to the base, so it is not asked again during this drag.
      if (!CanChange() || FAbortChange) {
        FLMouseDown = false;
        FMouseSelect = false;
        return;
      }
      // Anchoring here keeps the pixels spent on the threshold from counting as steps.
      FMouseDownPos = pt;
      setCursor(Qt::BlankCursor);
      QCursor::setPos(mapToGlobal(pt));
      FMouseAdjust = true;
    }
    return;
  }
  // Anchor y 40 and event y 37 give Step(3). The move caused by putting the cursor back has the
  // anchor's y and is dropped.
  if (pt.y() != FMouseDownPos.y()) {
    // Up is more; the cursor goes back so the value follows the mouse while it stays put.
    Step(std::int64_t(FMouseDownPos.y()) - pt.y());
    QCursor::setPos(mapToGlobal(FMouseDownPos));
  }
}

void TkzSpinEditInteger::mouseReleaseEvent(QMouseEvent* e) {
  TkzCustomEdit::mouseReleaseEvent(e);
  RemoveSign();
  if (e->button() == Qt::MiddleButton) return;
  EndAdjust();
  FMouseSelect = false;
  FLMouseDown = false;
  if (OnCommitChange) OnCommitChange(this);
}

void TkzSpinEditInteger::EndAdjust() {
  // Focus loss and hiding also end up here, so a drag cut short gives the cursor back.
  if (FMouseAdjust) unsetCursor();
  FMouseAdjust = false;
}

void TkzSpinEditInteger::focusInEvent(QFocusEvent* e) {
  RemoveSign();
  // Taken before typing starts, so a refused entry returns to the value found on entering.
  if (FAutoDefault) FDefaultValue = Value();
  TkzCustomEdit::focusInEvent(e);
  if (FAutoSelect && !FLMouseDown) selectAll();
}

void TkzSpinEditInteger::focusOutEvent(QFocusEvent* e) {
  TkzCustomEdit::focusOutEvent(e);  // OnExit still sees the text as typed
  const int value = Value();
  // A value equal to the default needs no permission. With default 10, a refused 12 goes back to
  // 10.
  if (value == FDefaultValue || CanChange()) {
    SetValueText(value);
  } else {
    SetValueText(FDefaultValue);
    if (OnChange) OnChange(this);
  }
  AddSign();
  EndAdjust();
}

void TkzSpinEditInteger::hideEvent(QHideEvent* e) {
  EndAdjust();
  TkzCustomEdit::hideEvent(e);
}

}  // namespace quillan::controls
