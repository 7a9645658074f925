/*
 * Draws a flat button and turns mouse input into clicks and group toggles, with a variant that
 * clicks repeatedly while held. The event handlers change FState, FMouseInControl and FDragging
 * and ask for a repaint; paintEvent then picks fill, frame and glyph cell from them. FDown is the
 * lasting toggle, while FState is the look of the moment. A press starts a drag, moves change the
 * look, and the release settles the toggle before Click runs. The timer variant relies on the drag
 * that the base press handler begins.
 */
#include "controls/speed_button.h"

#include <QCursor>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "controls/paint_tools.h"

namespace quillan::controls {

TkzSpeedButton::TkzSpeedButton(QWidget* parent)
    : TAdvColorWidget(parent, 0xE1EAEB, true, 0xE1EAEB, 0xC5D6D9, 0x8396A0) {
  setGeometry(0, 0, 25, 25);
  setFocusPolicy(Qt::NoFocus);
}

void TkzSpeedButton::SetCaption(const QString& c) {
  FCaption = c;
  BindAccelerator(this, c);
  update();
}

void TkzSpeedButton::SetColors(int index, TColor color) {
  switch (index) {
    case 0: FFocusedColor = color; break;
    case 1: FDownColor = color; break;
    case 2: FBorderColor = color; break;
    case 3: FColorHighlight = color; break;
    case 4: FColorShadow = color; break;
    default: return;
  }
  update();
}

void TkzSpeedButton::SetTransparentMode(TTransparentMode m) {
  FTransparentMode = m;
  update();
}

// Group 0 has no toggle, so a request for down becomes false there. A button that is down goes up
// only with FAllowAllUp; without it the request is dropped and the button stays down.
void TkzSpeedButton::SetDown(bool v) {
  if (FGroupIndex == 0) v = false;
  if (v == FDown) return;
  if (FDown && !FAllowAllUp) return;
  FDown = v;
  if (v) {
    if (FState == TButtonState::bsUp) update();
    FState = TButtonState::bsExclusive;
    // Comes after FDown and FState are set, so whatever the group does in response finds this
    // button already down.
    BroadcastGroup();
  } else {
    FState = TButtonState::bsUp;
    repaint();
  }
}

// Takes the cells to be square: 64 x 16 gives 4 cells, while 80 x 16 would give 5, above the limit
// of 4, and counts as one picture. A 20 x 16 image is no whole multiple and keeps the previous
// count, so a caller that wants another count calls SetNumGlyphs afterwards.
void TkzSpeedButton::SetGlyph(const QImage& g) {
  FGlyph = g;
  if (!g.isNull() && g.height() > 0 && g.width() % g.height() == 0) {
    const int n = g.width() / g.height();
    FNumGlyphs = n > 4 ? 1 : std::max(n, 1);
  }
  update();
}

void TkzSpeedButton::SetLayout(TFlatButtonLayout l) {
  if (FLayout == l) return;
  FLayout = l;
  update();
}

void TkzSpeedButton::SetMargin(int v) {
  if (v < -1 || v == FMargin) return;
  FMargin = v;
  update();
}

void TkzSpeedButton::SetNumGlyphs(int v) {
  v = std::clamp(v, 1, 4);
  if (v == FNumGlyphs) return;
  FNumGlyphs = v;
  update();
}

void TkzSpeedButton::SetSpacing(int v) {
  if (v == FSpacing) return;
  FSpacing = v;
  update();
}

void TkzSpeedButton::SetFontColor(TColor c) {
  FFontColor = c;
  update();
}

void TkzSpeedButton::MouseEnter() {
  if (!isEnabled() || FMouseInControl) return;
  FMouseInControl = true;
  update();
  if (OnMouseEnter) OnMouseEnter(this);
}

// Ignored during a drag, so the button stays hot while held even if the pointer moves off. The
// release handler makes up for the missed leave.
void TkzSpeedButton::MouseLeave() {
  if (!isEnabled() || !FMouseInControl || FDragging) return;
  FMouseInControl = false;
  update();
  if (OnMouseLeave) OnMouseLeave(this);
}

// Finishes the enclosing dialog first if a modal result is set (0 means none), then runs OnClick.
// FDown is not touched: the toggle belongs to mouseReleaseEvent, so an accelerator or a direct
// call does not flip it.
void TkzSpeedButton::Click() {
  auto* dialog = qobject_cast<QDialog*>(window());
  if (dialog && FModalResult != 0) dialog->done(FModalResult);
  if (OnClick) OnClick(this);
}

bool TkzSpeedButton::Inside(QPoint pt) const {
  // The row just below the button still counts.
  return pt.x() >= 0 && pt.x() < width() && pt.y() >= 0 && pt.y() <= height();
}

void TkzSpeedButton::Recheck() {
  if (!isEnabled()) return;
  const bool under = rect().contains(mapFromGlobal(QCursor::pos()));
  // Set to the opposite of the truth so that the guard in MouseEnter or MouseLeave lets the call
  // through, which then sets it right.
  FMouseInControl = !under;
  if (under)
    MouseEnter();
  else
    MouseLeave();
}

void TkzSpeedButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !isEnabled()) return;
  if (!FDown) {
    FState = TButtonState::bsDown;
    update();
  }
  FDragging = true;
  if (OnMouseDown) OnMouseDown(this);
}

void TkzSpeedButton::mouseMoveEvent(QMouseEvent* e) {
  if (!FDragging) return;
  const bool inside = Inside(e->position().toPoint());
  // Dragging off a raised button shows it up and coming back presses it again; one that is down
  // stays exclusive wherever the pointer goes.
  const TButtonState next = FDown ? TButtonState::bsExclusive : inside ? TButtonState::bsDown : TButtonState::bsUp;
  if (next != FState) {
    FState = next;
    update();
  }
}

void TkzSpeedButton::mouseReleaseEvent(QMouseEvent* e) {
  if (!FDragging || e->button() != Qt::LeftButton) return;
  // Must come before MouseLeave and Recheck below, because MouseLeave does nothing while a drag is
  // on.
  FDragging = false;
  const bool inside = Inside(e->position().toPoint());
  if (FGroupIndex == 0) {
    FState = TButtonState::bsUp;
    FMouseInControl = false;
    if (inside) update();
  } else if (inside) {
    SetDown(!FDown);
    if (FDown) repaint();
  } else {
    if (FDown) FState = TButtonState::bsExclusive;
    repaint();
  }
  if (inside)
    Click();
  else
    MouseLeave();
  if (OnMouseUp) OnMouseUp(this);
  Recheck();
}

// On a button that is down, the second press only reports OnDblClick; no drag starts, so the
// release that follows is ignored. Otherwise it is handled as a plain press, so quick clicks on a
// raised button all count.
void TkzSpeedButton::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && FDown) {
    if (OnDblClick) OnDblClick(this);
    return;
  }
  mousePressEvent(e);
}

void TkzSpeedButton::enterEvent(QEnterEvent*) { MouseEnter(); }

void TkzSpeedButton::leaveEvent(QEvent*) { MouseLeave(); }

void TkzSpeedButton::changeEvent(QEvent* e) {
  if (e->type() == QEvent::EnabledChange) {
    if (!isEnabled()) {
      FMouseInControl = false;
      FState = TButtonState::bsDisabled;
      FDragging = false;
    } else if (FState == TButtonState::bsDisabled) {
      // FDown survives being disabled, so a toggled button comes back pressed.
      FState = FDown && FGroupIndex != 0 ? TButtonState::bsExclusive : TButtonState::bsUp;
    }
    update();
  } else if (e->type() == QEvent::ParentChange || e->type() == QEvent::PaletteChange) {
    if (FUseAdvColors) ApplyAdvColors();
    update();
  }
  QWidget::changeEvent(e);
}

void TkzSpeedButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  const QFontMetrics fm(font());
  const int gh = FGlyph.isNull() ? 0 : FGlyph.height();
  const int gw = FGlyph.isNull() ? 0 : FGlyph.width() / std::max(FNumGlyphs, 1);
  // Brings FState in line with isEnabled before drawing, since fill, frame and glyph cell are
  // chosen from FState.
  if (isEnabled() && FState == TButtonState::bsDisabled)
    FState = FDown && FGroupIndex != 0 ? TButtonState::bsExclusive : TButtonState::bsUp;
  if (!isEnabled()) {
    FState = TButtonState::bsDisabled;
    FDragging = false;
  }
  const bool pressed = FState == TButtonState::bsDown || FState == TButtonState::bsExclusive;
  const QSize textSize = FCaption.isEmpty() ? QSize(0, 0)
                                            : fm.boundingRect(QRect(0, 0, width(), 0),
                                                              Qt::TextSingleLine | Qt::TextShowMnemonic, FCaption)
                                                  .size();
  const TGlyphTextLayout layout =
      LayoutGlyphAndText({0, 0, width(), height()}, pressed ? TPoint{1, 1} : TPoint{0, 0}, FLayout, FSpacing, FMargin,
                         gw, gh, textSize.width(), textSize.height());
  FGlyphPos = layout.GlyphPos;
  FTextBounds = layout.TextBounds;

  const TRect client{0, 0, width(), height()};
  const bool hot = FMouseInControl;
  auto fill = [&](TColor c) { FillRect(p, client, c); };
  // tmNotFocused fills the background only while hot, tmNone at all times; in another mode nothing
  // is filled here.
  if (FTransparentMode == TTransparentMode::tmNotFocused && hot) {
    switch (FState) {
      case TButtonState::bsUp: fill(FFocusedColor); break;
      case TButtonState::bsDisabled: fill(Color()); break;
      case TButtonState::bsDown: fill(FDownColor); break;
      case TButtonState::bsExclusive: fill(FFocusedColor); break;
    }
  } else if (FTransparentMode == TTransparentMode::tmNone) {
    switch (FState) {
      case TButtonState::bsUp: fill(hot ? FFocusedColor : Color()); break;
      case TButtonState::bsDisabled: fill(Color()); break;
      case TButtonState::bsDown: fill(FDownColor); break;
      case TButtonState::bsExclusive: fill(hot ? FFocusedColor : FDownColor); break;
    }
  }
  if (FState == TButtonState::bsUp && hot)
    DrawFrame3D(p, client, FColorHighlight, FColorShadow, 1);
  else if (FState == TButtonState::bsUp || FState == TButtonState::bsDisabled)
    DrawFrame3D(p, client, FBorderColor, FBorderColor, 1);
  else
    DrawFrame3D(p, client, FColorShadow, FColorHighlight, 1);

  if (!FGlyph.isNull() && gw > 0) {
    int cell = 0;
    // Cells run up, disabled, down, exclusive. With 2 cells both pressed states fall back to cell
    // 0, with 3 they share cell 2, and only 4 cells give bsExclusive its own.
    if (FNumGlyphs > 1) {
      switch (FState) {
        case TButtonState::bsUp: cell = 0; break;
        case TButtonState::bsDisabled: cell = 1; break;
        case TButtonState::bsDown: cell = FNumGlyphs >= 3 ? 2 : 0; break;
        case TButtonState::bsExclusive: cell = FNumGlyphs == 4 ? 3 : FNumGlyphs == 3 ? 2 : 0; break;
      }
    }
    const int left = cell * gw;
    // The last cell also takes the pixels left over by the division: 50 wide with 3 cells gives gw
    // 16, so cell 2 starts at 32 and is 18 wide.
    const int cellW = cell == FNumGlyphs - 1 ? FGlyph.width() - left : gw;
    QImage temp = FGlyph.copy(left, 0, FNumGlyphs == 1 ? FGlyph.width() : cellW, gh);
    // The bottom left pixel of the whole picture sets the transparent colour, whichever cell is
    // drawn.
    TColor mask = FromQColor(FGlyph.pixelColor(0, gh - 1));
    if (FNumGlyphs == 1 && FState == TButtonState::bsDisabled) {
      temp = CreateMaskedGlyph(temp, clBlack, clBtnFace, clBtnHighlight, clBtnShadow, true);
      mask = FromQColor(temp.pixelColor(0, temp.height() - 1));
    }
    DrawTransparent(p, FGlyphPos.X, FGlyphPos.Y, temp, mask);
  }
  if (!FCaption.isEmpty())
    DrawCaptionText(p, ToQRect(FTextBounds), Qt::TextSingleLine | Qt::AlignCenter | Qt::TextShowMnemonic, FCaption,
                    isEnabled(), FFontColor);
}

TTimerSpeedButton::TTimerSpeedButton(QWidget* parent) : TkzSpeedButton(parent) {}

TTimerSpeedButton::~TTimerSpeedButton() = default;

void TTimerSpeedButton::mousePressEvent(QMouseEvent* e) {
  TkzSpeedButton::mousePressEvent(e);
  // The base handler sets FDragging only for a left press on an enabled button, so testing it
  // afterwards keeps other presses from starting the timer.
  if (!(FTimeBtnState & tbAllowTimer) || !FDragging) return;
  if (!FRepeatTimer) {
    FRepeatTimer = CreateRepeatTimer();
    FRepeatTimer->OnTimer = [this] { RepeatTick(); };
  }
  FRepeatTimer->Start(400);
}

// Clicks only while FState is bsDown: moving off makes it bsUp, so ticks pass without a click
// until the pointer returns, and a button that is down in its group does not repeat. Held for 650
// ms, it clicks at about 400, 500 and 600 ms, and once more on a release inside.
void TTimerSpeedButton::RepeatTick() {
  FRepeatTimer->SetInterval(100);
  if (FState == TButtonState::bsDown && FDragging) {
    try {
      Click();
    } catch (...) {
      // A failing click must not keep repeating; nothing may escape into the event loop.
      FRepeatTimer->Stop();
    }
  }
}

void TTimerSpeedButton::mouseReleaseEvent(QMouseEvent* e) {
  TkzSpeedButton::mouseReleaseEvent(e);
  if (FRepeatTimer) FRepeatTimer->Stop();
}

}  // namespace quillan::controls
