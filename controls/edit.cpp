/*
 * Paints a flat frame over a QLineEdit and turns its text, mouse, focus and key events into the
 * control's own callbacks. The colour setters store through TFlatFrameColors, then refresh the
 * palette or repaint; paintEvent lets the base draw first and RedrawFrame cover its outer pixels.
 * A text change runs Change, which calls OnChange at once or through a restartable timer. A press
 * or mouse focus sets FWasNotFocused, and the following release uses it up to select the text.
 */
#include "controls/edit.h"

#include <QKeyEvent>
#include <QPainter>

#include "controls/paint_tools.h"

namespace quillan::controls {

TkzCustomEdit::TkzCustomEdit(QWidget* parent) : QLineEdit(parent), TFlatFrameColors(0xDBDBDB, 0x555555, 0xDBDBDB) {
  // Qt's own frame goes, and the 3-pixel margins keep the text clear of what RedrawFrame paints
  // there. AdjustHeight then replaces the height of 19 with the font height plus 6.
  setFrame(false);
  setContentsMargins(3, 3, 3, 3);
  resize(121, 19);
  ApplyPalette();
  AdjustHeight();
  connect(this, &QLineEdit::textChanged, this, [this] { Change(); });
}

TkzCustomEdit::~TkzCustomEdit() = default;

void TkzCustomEdit::Clear() { clear(); }

void TkzCustomEdit::SetColors(int index, TColor color) {
  if (!StoreColor(index, color)) return;
  ApplyPalette();
  update();
}

void TkzCustomEdit::SetAdvColor(int index, int percent) {
  if (!StoreAdvColor(index, percent)) return;
  if (FUseAdvColors) {
    ApplyAdvColors();
    update();
  }
}

void TkzCustomEdit::SetUseAdvColors(bool v) {
  if (FUseAdvColors == v) return;
  FUseAdvColors = v;
  SetParentColor(v);
  ApplyAdvColors();
  update();
}

void TkzCustomEdit::SetParentColor(bool v) {
  if (FParentColor == v) return;
  FParentColor = v;
  // A copy taken now: a later change of the parent's colour reaches the corners only through
  // another copy, here or on ParentChange.
  if (v && parentWidget()) FParentCol = ControlColor(parentWidget());
  update();
}

void TkzCustomEdit::SetAlignment(TAlignment a) {
  FAlignment = a;
  setAlignment(Qt::Alignment(AlignmentFlags(a)) | Qt::AlignVCenter);
}

void TkzCustomEdit::SetDrawBorder(bool v) {
  if (FDrawBorder == v) return;
  FDrawBorder = v;
  update();
}

void TkzCustomEdit::SetBorderWidth(int v) {
  if (FBorderWidth == v) return;
  FBorderWidth = std::max(v, 0);
  update();
}

void TkzCustomEdit::ApplyPalette() {
  // The face stays in the flat colour, enabled or not.
  QPalette pal = palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    pal.setColor(group, QPalette::Base, ToQColor(FFlatColor));
    pal.setColor(group, QPalette::Window, ToQColor(FFlatColor));
  }
  setPalette(pal);
  StoreControlColor(this, FFlatColor);
}

void TkzCustomEdit::AdjustHeight() { resize(width(), FontHeight(font()) + 6); }

void TkzCustomEdit::RedrawFrame(QPainter& p) {
  const int w = width(), h = height();
  TRect r{0, 0, w, h};
  if (FDrawBorder) {
    for (QPoint c : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)})
      FillRect(p, {c.x(), c.y(), c.x() + 1, c.y() + 1}, FParentCol);
    DrawLine(p, 1, 0, w - 1, 0, FBorderColor);
    DrawLine(p, w - 1, 1, w - 1, h - 1, FBorderColor);
    DrawLine(p, w - 2, h - 1, 0, h - 1, FBorderColor);
    DrawLine(p, 0, 1, 0, h - 1, FBorderColor);
    r = r.Inflated(-1, -1);
    FrameRect(p, r, FFlatColor);
    r = r.Inflated(-1, -1);
    FrameRect(p, r, FFlatColor);
    // r is now two pixels in, so these dots sit on the corners of the first flat ring, at (1, 1)
    // for the top left, and round the border from inside.
    for (QPoint c : {QPoint(r.Left - 1, r.Top - 1), QPoint(r.Right, r.Top - 1), QPoint(r.Left - 1, r.Bottom),
                     QPoint(r.Right, r.Bottom)})
      FillRect(p, {c.x(), c.y(), c.x() + 1, c.y() + 1}, FBorderColor);
  } else {
    for (int i = 0; i < 3; ++i) {
      FrameRect(p, r, FFlatColor);
      r = r.Inflated(-1, -1);
    }
    r = r.Inflated(1, 1);
  }
  // Widths up to 3 add nothing. A width of 5 adds two more flat rows at the top and at the bottom,
  // rows 3 and 4 from each edge; the sides stay at three pixels.
  for (int i = 3; i < FBorderWidth; ++i) {
    r = r.Inflated(0, -1);
    FrameRect(p, r, FFlatColor);
  }
}

void TkzCustomEdit::paintEvent(QPaintEvent* e) {
  QLineEdit::paintEvent(e);
  QPainter p(this);
  RedrawFrame(p);
}

void TkzCustomEdit::Change() {
  if (!hasFocus() || !OnChange) return;
  if (FDelay == 0) {
    OnChange(this);
    return;
  }
  if (!FTimer) {
    FTimer = CreateRepeatTimer();
    FTimer->OnTimer = [this] {
      // The timer may repeat, so it is stopped before the one call it is for; OnChange is tested
      // again since it may have been cleared meanwhile.
      FTimer->Stop();
      if (OnChange) OnChange(this);
    };
  }
  // Each change restarts the wait: with a delay of 300 ms, changes at 0, 100 and 200 ms give one
  // call at about 500 ms.
  FTimer->Stop();
  FTimer->Start(FDelay);
}

void TkzCustomEdit::mousePressEvent(QMouseEvent* e) {
  if (!hasFocus()) FWasNotFocused = FSelectOnEnter;
  QLineEdit::mousePressEvent(e);
}

void TkzCustomEdit::mouseReleaseEvent(QMouseEvent* e) {
  QLineEdit::mouseReleaseEvent(e);
  // Comes after the base has handled the release, so its cursor placement cannot undo the
  // selection.
  if (FSelectOnEnter && FWasNotFocused) selectAll();
  FWasNotFocused = false;
  if (OnClick) OnClick(this);
}

void TkzCustomEdit::changeEvent(QEvent* e) {
  QLineEdit::changeEvent(e);
  if (e->type() == QEvent::FontChange) AdjustHeight();
  if (e->type() == QEvent::EnabledChange) update();
  if (e->type() == QEvent::ParentChange && FParentColor && parentWidget()) FParentCol = ControlColor(parentWidget());
}

void TkzCustomEdit::focusInEvent(QFocusEvent* e) {
  // The press that brought the focus is the first click.
  if (e->reason() == Qt::MouseFocusReason) FWasNotFocused = FSelectOnEnter;
  QLineEdit::focusInEvent(e);
  if (OnEnter) OnEnter(this);
}

void TkzCustomEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  if (OnExit) OnExit(this);
}

void TkzCustomEdit::keyPressEvent(QKeyEvent* e) {
  if (FWantTabs && e->key() == Qt::Key_Tab && e->modifiers() == Qt::NoModifier) {
    insert(QStringLiteral("\t"));
    return;
  }
  QLineEdit::keyPressEvent(e);
  // Enter reaches the form unless the edit wants it.
  if (FWantReturns && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) e->accept();
}

bool TkzCustomEdit::focusNextPrevChild(bool next) {
  // Refusing the focus move makes Qt hand Tab to keyPressEvent, which inserts it.
  if (FWantTabs) return false;
  return QLineEdit::focusNextPrevChild(next);
}

}  // namespace quillan::controls
