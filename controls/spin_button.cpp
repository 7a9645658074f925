/*
 * Joins two repeating buttons into one up and down control and passes their clicks on as OnUpClick
 * and OnDownClick. An event filter sees a left press before the half does, so the focus moves
 * first and the half then handles the press itself. FFocusedButton is the half that Space clicks;
 * it carries tbFocusRect while the control has the focus.
 */
#include "controls/spin_button.h"

#include <QEvent>
#include <QKeyEvent>

#include "controls/paint_tools.h"

namespace quillan::controls {

// Row 4 stays empty in both directions, so the bottom left pixel keeps the fill colour, which the
// button's paintEvent reads as the transparent one.
QImage DefaultSpinGlyph(bool up) {
  QImage img(5, 5, QImage::Format_RGB32);
  img.fill(ToQColor(0x008080));
  const QColor black(0, 0, 0);
  for (int row = 0; row < 3; ++row) {
    const int y = up ? row + 1 : 3 - row;  // one, three, five pixels from the tip
    for (int x = 2 - row; x <= 2 + row; ++x) img.setPixelColor(x, y, black);
  }
  return img;
}

// For a width of 21, Width is 20 and half is 10: Up covers columns 0 to 9 and Down 9 to 18,
// sharing column 9.
TSpinHalves AdjustSpinSize(int w, int h) {
  TSpinHalves out;
  if (w % 2 != 0) --w;
  const int half = w / 2;
  out.Width = w;
  out.Up = {0, 0, half, h};
  out.Down = {half - 1, 0, half, h};
  return out;
}

TkzSpinButton::TkzSpinButton(QWidget* parent)
    : QWidget(parent), FUpButton(new TTimerSpeedButton(this)), FDownButton(new TTimerSpeedButton(this)) {
  FFocusedButton = FUpButton;
  setFocusPolicy(Qt::NoFocus);
  for (TTimerSpeedButton* half : {FUpButton, FDownButton}) {
    half->SetTimeBtnState(tbAllowTimer);
    half->installEventFilter(this);
    half->show();
  }
  FUpButton->OnClick = [this](QWidget*) {
    if (OnUpClick) OnUpClick(this);
  };
  FDownButton->OnClick = [this](QWidget*) {
    if (OnDownClick) OnDownClick(this);
  };
  SetUpGlyph(QImage());
  SetDownGlyph(QImage());
  resize(21, 10);
}

void TkzSpinButton::SetUpGlyph(const QImage& g) {
  if (!g.isNull()) {
    FUpButton->SetGlyph(g);
    return;
  }
  FUpButton->SetGlyph(DefaultSpinGlyph(true));
  FUpButton->SetNumGlyphs(1);
  FUpButton->SetMargin(2);
  FUpButton->SetLayout(TFlatButtonLayout::fblGlyphTop);
}

void TkzSpinButton::SetDownGlyph(const QImage& g) {
  if (!g.isNull()) {
    FDownButton->SetGlyph(g);
    return;
  }
  FDownButton->SetGlyph(DefaultSpinGlyph(false));
  FDownButton->SetNumGlyphs(1);
  FDownButton->SetMargin(2);
  FDownButton->SetLayout(TFlatButtonLayout::fblGlyphBottom);
}

void TkzSpinButton::resizeEvent(QResizeEvent*) {
  const TSpinHalves halves = AdjustSpinSize(width(), height());
  // The resize this causes arrives with an even width, so it does not repeat.
  if (halves.Width != width()) resize(halves.Width, height());
  FUpButton->setGeometry(halves.Up.Left, halves.Up.Top, halves.Up.Right, halves.Up.Bottom);
  FDownButton->setGeometry(halves.Down.Left, halves.Down.Top, halves.Down.Right, halves.Down.Bottom);
  // Replaces the margin set with the default arrows: a height of 10 and a 5 pixel glyph give (10 -
  // 5) / 4 = 1.
  for (TTimerSpeedButton* half : {FUpButton, FDownButton})
    half->SetMargin((height() - half->Glyph().height()) / 4);
}

bool TkzSpinButton::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
    HalfMouseDown(watched == FUpButton ? FUpButton : FDownButton);
  return QWidget::eventFilter(watched, e);
}

// A FocusControl that can take the focus and lacks it gets it; otherwise this control takes it,
// provided it is a tab stop.
void TkzSpinButton::HalfMouseDown(TTimerSpeedButton* half) {
  SetFocusBtn(half);
  QWidget* target = FFocusControl;
  if (target && target->focusPolicy() & Qt::TabFocus && target->isEnabled() && target->isVisible() &&
      !target->hasFocus()) {
    target->setFocus(Qt::MouseFocusReason);
    return;
  }
  if (TabStop() && !hasFocus() && isEnabled()) setFocus(Qt::MouseFocusReason);
}

void TkzSpinButton::SetFocusBtn(TTimerSpeedButton* b) {
  if (!TabStop() || !isEnabled() || b == FFocusedButton) return;
  // Clears only the focus bit, so tbAllowTimer stays and the half keeps repeating.
  FFocusedButton->SetTimeBtnState(FFocusedButton->TimeBtnState() & ~tbFocusRect);
  FFocusedButton = b;
  if (hasFocus()) {
    FFocusedButton->SetTimeBtnState(FFocusedButton->TimeBtnState() | tbFocusRect);
    update();
  }
}

void TkzSpinButton::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Space: FFocusedButton->Click(); break;
    case Qt::Key_Up:
      // The focused half moves before the click, so a later Space repeats the same direction if
      // the control is a tab stop.
      SetFocusBtn(FUpButton);
      FUpButton->Click();
      break;
    case Qt::Key_Down:
      SetFocusBtn(FDownButton);
      FDownButton->Click();
      break;
    default: break;
  }
}

void TkzSpinButton::focusInEvent(QFocusEvent*) {
  FFocusedButton->SetTimeBtnState(FFocusedButton->TimeBtnState() | tbFocusRect);
  FFocusedButton->update();
}

void TkzSpinButton::focusOutEvent(QFocusEvent*) {
  FFocusedButton->SetTimeBtnState(FFocusedButton->TimeBtnState() & ~tbFocusRect);
  FFocusedButton->update();
}

}  // namespace quillan::controls
