/*
 * Draws a flat three-pixel frame around an inner plain-text editor and keeps both in one face
 * colour, focused or flat. Colour setters and focus, hover, enable and parent changes end in
 * ApplyLook, which asks FocusedLook for the face, hands it to the editor through its palette and
 * schedules a repaint of the frame. Text lives only in the editor, so the text methods just pass
 * through to it.
 */
#include "controls/memo.h"

#include <QApplication>
#include <QPainter>

#include "controls/paint_tools.h"

namespace quillan::controls {

TkzMemo::TkzMemo(QWidget* parent)
    : QWidget(parent), TFlatFrameColors(0xFFFFFF, 0x8396A0, 0xE1EAEB), FEditor(new QPlainTextEdit(this)) {
  FEditor->setFrameStyle(QFrame::NoFrame);
  setFocusProxy(FEditor);
  setFocusPolicy(Qt::StrongFocus);
  // With the editor as focus proxy, focus events go to it and not to the memo, so the filter is
  // how the memo learns of them.
  FEditor->installEventFilter(this);
  SetScrollBars(TScrollStyle::ssNone);
  resize(185, 89);
  SetWordWrap(true);
  FEditor->setTabChangesFocus(true);
  ApplyLook();
  connect(FEditor, &QPlainTextEdit::textChanged, this, [this] {
    // hasFocus() follows the focus proxy, so it is true while the editor has the focus. Text set
    // from code on an unfocused memo does not fire OnChange.
    if (hasFocus() && OnChange) OnChange(this);
  });
}

void TkzMemo::SetScrollBars(TScrollStyle s) {
  FScrollBars = s;
  const bool h = s == TScrollStyle::ssHorizontal || s == TScrollStyle::ssBoth;
  const bool v = s == TScrollStyle::ssVertical || s == TScrollStyle::ssBoth;
  FEditor->setHorizontalScrollBarPolicy(h ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  FEditor->setVerticalScrollBarPolicy(v ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

// Empty text gives a list with one empty string, not an empty list.
QStringList TkzMemo::Lines() const { return FEditor->toPlainText().split(QLatin1Char('\n')); }

void TkzMemo::SetLines(const QStringList& lines) { FEditor->setPlainText(lines.join(QLatin1Char('\n'))); }

void TkzMemo::SetColors(int index, TColor color) {
  if (!StoreColor(index, color)) return;
  ApplyLook();
}

void TkzMemo::SetAdvColor(int index, int percent) {
  if (!StoreAdvColor(index, percent)) return;
  if (FUseAdvColors) {
    ApplyAdvColors();
    ApplyLook();
  }
}

void TkzMemo::SetUseAdvColors(bool v) {
  if (FUseAdvColors == v) return;
  FUseAdvColors = v;
  // Runs first so that, when switched on, the flat colour is already the parent's before
  // ApplyAdvColors.
  SetParentColor(v);
  ApplyAdvColors();
  ApplyLook();
}

void TkzMemo::SetParentColor(bool v) {
  if (FParentColor == v) return;
  FParentColor = v;
  if (v && parentWidget()) FFlatColor = ControlColor(parentWidget());
  ApplyLook();
}

void TkzMemo::ParentColorChanged() {
  if (FUseAdvColors) {
    if (parentWidget()) FFlatColor = ControlColor(parentWidget());
    ApplyAdvColors();
  } else if (FParentColor && parentWidget()) {
    FFlatColor = ControlColor(parentWidget());
  }
  ApplyLook();
}

bool TkzMemo::FocusedLook() const {
  if (hasFocus()) return true;
  // Hovering lights the frame unless another memo holds the focus.
  QWidget* focused = QApplication::focusWidget();
  // The focus widget is normally a memo's inner editor, hence the check of its parent.
  const bool memoFocused = focused && (qobject_cast<TkzMemo*>(focused) || qobject_cast<TkzMemo*>(focused->parentWidget()));
  return FMouseInControl && !memoFocused;
}

void TkzMemo::ApplyLook() {
  const QColor face = ToQColor(FocusedLook() ? FFocusedColor : FFlatColor);
  QPalette pal = palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    pal.setColor(group, QPalette::Base, face);
    pal.setColor(group, QPalette::Window, face);
  }
  FEditor->setPalette(pal);
  // Stores the flat colour even while the focused face is showing.
  StoreControlColor(this, FFlatColor);
  update();
}

void TkzMemo::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const TColor face = FocusedLook() ? FFocusedColor : FFlatColor;
  TRect r{0, 0, width(), height()};
  FrameRect(p, r, FBorderColor);
  r = r.Inflated(-1, -1);
  FrameRect(p, r, face);
  r = r.Inflated(-1, -1);
  FrameRect(p, r, face);
}

// Leaves room for the border and two face rings: a 185 x 89 memo gets a 179 x 83 editor. Below 6
// pixels the size stops at 0.
void TkzMemo::resizeEvent(QResizeEvent*) { FEditor->setGeometry(3, 3, std::max(width() - 6, 0), std::max(height() - 6, 0)); }

bool TkzMemo::eventFilter(QObject* watched, QEvent* e) {
  if (watched == FEditor && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) ApplyLook();
  return QWidget::eventFilter(watched, e);
}

void TkzMemo::enterEvent(QEnterEvent* e) {
  QWidget::enterEvent(e);
  FMouseInControl = true;
  ApplyLook();
}

void TkzMemo::leaveEvent(QEvent* e) {
  QWidget::leaveEvent(e);
  FMouseInControl = false;
  ApplyLook();
}

void TkzMemo::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::EnabledChange) ApplyLook();
  if (e->type() == QEvent::ParentChange && FParentColor && parentWidget()) {
    FFlatColor = ControlColor(parentWidget());
    ApplyLook();
  }
}

}  // namespace quillan::controls
