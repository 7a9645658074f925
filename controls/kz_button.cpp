/*
 * Draws push buttons of two families and turns mouse, key and accelerator input into clicks. A
 * press sets FShowDownVersion and repaints; the release that completes it goes to DoClick, which
 * flips a group button before it calls Click, while accelerators and dialog keys call Click
 * directly. Click runs OnClick and may close the dialog with the modal result. paintEvent derives
 * the colours from the state, then draws face, caption, picture and focus ring, with
 * GetCaptionRect and GetGlyphRect sharing out the space. Since a handler may destroy the button, a
 * QPointer is tested before members are touched again.
 */
#include "controls/kz_button.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "controls/paint_tools.h"

namespace quillan::controls {

// An '&' marks the accelerator letter that SetKindImpl binds; bkCustom has no caption of its own.
QString KindCaption(TBitBtnKind kind) {
  switch (kind) {
    case TBitBtnKind::bkOK: return QStringLiteral("OK");
    case TBitBtnKind::bkCancel: return QStringLiteral("Cancel");
    case TBitBtnKind::bkHelp: return QStringLiteral("&Help");
    case TBitBtnKind::bkYes: return QStringLiteral("&Yes");
    case TBitBtnKind::bkNo: return QStringLiteral("&No");
    case TBitBtnKind::bkClose: return QStringLiteral("&Close");
    case TBitBtnKind::bkAbort: return QStringLiteral("Abort");
    case TBitBtnKind::bkRetry: return QStringLiteral("&Retry");
    case TBitBtnKind::bkIgnore: return QStringLiteral("&Ignore");
    case TBitBtnKind::bkAll: return QStringLiteral("&All");
    case TBitBtnKind::bkCustom: break;
  }
  return QString();
}

int KindModalResult(TBitBtnKind kind) {
  switch (kind) {
    case TBitBtnKind::bkOK: return 1;
    case TBitBtnKind::bkCancel: return 2;
    case TBitBtnKind::bkYes: return 6;
    case TBitBtnKind::bkNo: return 7;
    case TBitBtnKind::bkAbort: return 3;
    case TBitBtnKind::bkRetry: return 4;
    case TBitBtnKind::bkIgnore: return 5;
    case TBitBtnKind::bkAll: return 12;
    // bkHelp, bkClose and bkCustom give 0, which Click takes as no result, so it leaves the dialog
    // open.
    default: return 0;
  }
}

TButtonCore::TButtonCore(TFamily family, QWidget* parent) : QWidget(parent), FFamily(family) {
  resize(76, 24);
  FHotTrack = true;
  FTransparent = false;
  if (family == TFamily::kz) {
    // Set before any parent colour could be taken: the corners keep 0xB2B2B2.
    FOwnParentColor = true;
  } else {
    FShowFocusRect = true;
    FOwnParentColor = true;  // the vo family's Color follows the parent
  }
  setMouseTracking(false);
  UpdateFocusPolicy();
}

void TButtonCore::UpdateFocusPolicy() {
  setFocusPolicy(!FCanFocus ? Qt::NoFocus : FTabStop ? Qt::StrongFocus : Qt::ClickFocus);
}

void TButtonCore::SetCaption(const QString& caption) {
  FCaption = caption;
  BindAccelerator(this, caption);
  repaint();
}

void TButtonCore::SetColor(TColor color) {
  FColor = color;
  // An own colour ends following the parent. The kz family keeps the flag, because there it
  // governs the corner colour and not FColor.
  if (FFamily == TFamily::vo) FOwnParentColor = false;
  StoreControlColor(this, color);
  update();
}

void TButtonCore::SetFontColor(TColor color) {
  FFontColor = color;
  update();
}

#define QUILLAN_SETTER(Name, Field) \
  void TButtonCore::Set##Name(decltype(Field) v) { \
    if (Field == v) return;                        \
    Field = v;                                     \
    update();                                      \
  }
QUILLAN_SETTER(AlignmentVertical, FAlignmentVertical)
QUILLAN_SETTER(LightTextStyle, FLightTextStyle)
QUILLAN_SETTER(TextHighlightColor, FTextHighlightColor)
QUILLAN_SETTER(TextShadowColor, FTextShadowColor)
QUILLAN_SETTER(TextShadowDepth, FTextShadowDepth)
QUILLAN_SETTER(Alignment, FAlignment)
QUILLAN_SETTER(ShowDownPattern, FShowDownPattern)
QUILLAN_SETTER(ShowFocusRect, FShowFocusRect)
QUILLAN_SETTER(GradientTop, FGradientTop)
QUILLAN_SETTER(GradientBottom, FGradientBottom)
QUILLAN_SETTER(DownGradientTop, FDownGradientTop)
QUILLAN_SETTER(DownGradientBottom, FDownGradientBottom)
QUILLAN_SETTER(BorderColor, FBorderColor)
QUILLAN_SETTER(UseDownGradient, FUseDownGradient)
QUILLAN_SETTER(DownFontColor, FDownFontColor)
#undef QUILLAN_SETTER

void TButtonCore::SetFocusEnabled(bool v) {
  FCanFocus = v;
  UpdateFocusPolicy();
}

void TButtonCore::SetTabStop(bool v) {
  FTabStop = v;
  UpdateFocusPolicy();
}

void TButtonCore::SetHotTrack(bool v) {
  // Without hot tracking paintEvent keeps the plain gradient in every state, and a press shows in
  // the font colour and in the caption moved by a pixel.
  FHotTrack = v;
  FTransparent = v;
  update();
}

void TButtonCore::SetDefault(bool v) {
  FDefault = v;
  update();
}

void TButtonCore::SetCancel(bool v) { FCancel = v; }

void TButtonCore::SetDown(bool v) {
  // Outside a group no button stays down. A button that was down when its index became 0 can still
  // come up, since the group test below lets it through.
  if (FGroupIndex == 0) v = false;
  if (v == FDown) return;
  if (FDown && !FAllowAllUp && FGroupIndex != 0) return;  // a group's down button is released by another
  FDown = v;
  FState = v ? TButtonState::bsExclusive : TButtonState::bsUp;
  update();
  if (v) BroadcastGroup();
}

bool TButtonCore::Active() const {
  auto* focused = qobject_cast<TButtonCore*>(QApplication::focusWidget());
  // While a button of this window has the focus it alone is active, and the default button gives
  // way. With the focus elsewhere, in an edit for example, FDefault decides.
  if (focused && focused->window() == window()) return focused == this;
  return FDefault;
}

// A handler may run a modal loop in which this button's window is freed: after it, only
// what is still there is touched.
void TButtonCore::Click() {
  const QPointer<QDialog> dialog = qobject_cast<QDialog*>(window());
  const int result = FModalResult;
  // Set beforehand so the handler can override it: with a result of 1, a handler that sets 0 makes
  // the comparison fail, and done() is not called.
  if (dialog && result != 0) dialog->setResult(result);
  if (OnClick) OnClick(this);
  // A handler may clear the dialog's result to keep it open.
  if (dialog && result != 0 && dialog->result() == result) dialog->done(result);
}

void TButtonCore::DialogKeyClick() {
  const QPointer<TButtonCore> self(this);
  if (!FDropDownOnEnter) FKeyWasPressed = true;
  Click();
  if (self) FKeyWasPressed = false;
}

bool TButtonCore::AcceleratorActivated() {
  if (!isEnabled() || !isVisible()) return false;
  Click();
  return true;
}

QImage TButtonCore::CreateDownPattern() const {
  QImage img(8, 8, QImage::Format_RGB32);
  img.fill(ToQColor(FColor));
  // On a face of 0xC0C0C0 dots of that colour would vanish, so they become 0x808080. They fill the
  // pixels whose x and y are both even or both odd, a checkerboard.
  const QColor dot = ToQColor(ColorToRGB(FColor) == 0xC0C0C0 ? 0x808080 : 0xC0C0C0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if ((x & 1) == (y & 1)) img.setPixelColor(x, y, dot);
  return img;
}

void TButtonCore::DoClick() {
  // A group button flips before the handler runs, so OnClick sees the new FDown; SetDown may
  // refuse to release it.
  if (FGroupIndex != 0)
    SetDown(!FDown);
  else
    RedrawFace();
  const QPointer<TButtonCore> self(this);
  FClicking = true;
  try {
    Click();
  } catch (...) {
    // The flag is cleared on a throw too, or it would stay set after the exception has passed on.
    if (self) FClicking = false;
    throw;
  }
  if (self) FClicking = false;
}

int TButtonCore::CornerSize() const { return FFamily == TFamily::kz ? 2 : FRoundedCorners; }

void TButtonCore::DrawFace(QPainter& p, TColor top, TColor bottom, TColor border) {
  const int w = width(), h = height();
  // kz: its own corner colour; vo: the button's Color, which follows the
  // parent while ParentColor is on.
  const TColor corner = FFamily == TFamily::kz                  ? FParentCol
                        : (FOwnParentColor && parentWidget()) ? ControlColor(parentWidget())
                                                              : FColor;
  // Outside the rounded region shows the corner colour.
  FillRect(p, {0, 0, w, h}, corner);
  // One set of spans serves fill and outline, so the border follows the rounding exactly. A 76 x
  // 24 kz button has corner 2: the first and last rows span 1 to 75, the others 0 to 76.
  const auto spans = RoundRectSpans(w, h, CornerSize());
  DrawGradientSpans(p, {0, 0, w, h}, spans, top, bottom);
  DrawPixels(p, SpanOutline(spans), border);
}

TRect TButtonCore::GetCaptionRect() const {
  const int inset = FFamily == TFamily::kz ? 5 : FCaptionMargins;
  TRect r = TRect{0, 0, width(), height()}.Inflated(-inset, -inset);
  const bool down = FState == TButtonState::bsDown || FState == TButtonState::bsExclusive;
  if (!FHotTrack && ((FGroupIndex != 0 && down) || FShowDownVersion)) r = r.Offset(1, 1);
  if (FHasPicture && HasPicture() && !(FFamily == TFamily::vo && FTextPositionIgnoresGlyph)) {
    const QSize g = GetGlyphSize();
    // kz treats only -1 as automatic, vo any negative margin.
    const bool autoMargin = FFamily == TFamily::kz ? FMargin == -1 : FMargin < 0;
    const int shift = FMargin + g.width() + FSpacing;
    const int shiftV = FMargin + g.height() + FSpacing;
    if (autoMargin) {
      const int th = CaptionHeight(r);
      switch (FLayout) {
        case TButtonLayout::blGlyphLeft: r.Left += shift; break;
        case TButtonLayout::blGlyphRight: r.Right -= shift; break;
        case TButtonLayout::blGlyphTop:
          // Glyph and caption are centred as one block. With height 60, caption 14, glyph 16,
          // spacing 4 and an inset of 5, GetGlyphRect puts the glyph at 13 to 29 and the caption
          // gets 34 to 48.
          r.Top = (height() - th - g.height() - FSpacing) / 2 + g.height() + r.Top;
          r.Bottom = r.Top + th;
          break;
        case TButtonLayout::blGlyphBottom:
          r.Top = (height() - th - g.height() - FSpacing) / 2 + r.Top;
          r.Bottom = r.Top + th;
          break;
      }
    } else {
      switch (FLayout) {
        case TButtonLayout::blGlyphLeft: r.Left += shift; break;
        case TButtonLayout::blGlyphRight: r.Right -= shift; break;
        case TButtonLayout::blGlyphTop: r.Top += shiftV; break;
        case TButtonLayout::blGlyphBottom: r.Bottom -= shiftV; break;
      }
    }
  }
  return r;
}

int TButtonCore::CaptionHeight(const TRect& r) const {
  if (FCaption.isEmpty()) return 0;
  const QFontMetrics fm(font());
  return fm.boundingRect(ToQRect(r), Qt::TextWordWrap | Qt::TextExpandTabs | Qt::AlignHCenter | Qt::TextShowMnemonic,
                         FCaption)
      .height();
}

void TButtonCore::DrawButtonText(QPainter& p, TRect r, int flags) {
  const QFontMetrics fm(p.font());
  const int measureFlags = FFamily == TFamily::kz
                               ? (Qt::TextWordWrap | Qt::TextExpandTabs | Qt::AlignHCenter | Qt::TextShowMnemonic)
                               : (flags | Qt::TextShowMnemonic);
  const int h = FCaption.isEmpty() ? 0 : fm.boundingRect(ToQRect(r), measureFlags, FCaption).height();
  switch (FAlignmentVertical) {
    case TAlignmentVertical::avCenter:
      // A caption taller than that (a squeezed button) would be centred at the end of the
      // range, out of sight: it is left out, with no arithmetic beyond the range.
      if (h > r.Top + r.Bottom) return;
      // For rows 5 to 19 and h = 14 this is (24 - 14) / 2 = 5. The test above keeps the difference
      // from going negative, which unsigned would turn into a huge number.
      r.Top = int(unsigned(r.Top + r.Bottom - h) / 2u);
      r.Bottom = r.Top + h;
      break;
    case TAlignmentVertical::avBottom: r.Top = r.Bottom - h - 1; break;
    case TAlignmentVertical::avTop: break;
  }
  if (layoutDirection() == Qt::RightToLeft) flags = (flags & ~Qt::AlignHorizontal_Mask) | Qt::AlignRight;
  if (isEnabled() && (flags & Qt::AlignRight)) r = r.Offset(-FTextShadowDepth, 0);
  // The text colour travels in the painter's pen, so the pen must be set before this call, as
  // paintEvent does.
  DrawCaptionText(p, ToQRect(r), flags | Qt::AlignTop | Qt::TextShowMnemonic, FCaption, isEnabled(),
                  FromQColor(p.pen().color()));
}

void TButtonCore::DrawCaption(QPainter& p) {
  int flags = AlignmentFlags(FAlignment) | Qt::TextExpandTabs;
  if (FFamily == TFamily::kz)
    flags |= Qt::TextWordWrap;
  else
    flags |= FExtraFaceFlags | Qt::TextSingleLine;
  DrawButtonText(p, GetCaptionRect(), flags);
  if (!FHasPicture) return;
  const TRect g = GetGlyphRect();
  // The image list is used only while KindImpl reports bkCustom, and then goes before FGlyph. A
  // standard kind shows its glyph, if it has one.
  const bool useImage = FImages && FImageIndex != -1 && KindImpl() == TBitBtnKind::bkCustom;
  if (!FGlyph.isNull() && !useImage)
    DrawGlyph(p, g);
  else if (useImage)
    DrawImage(p, g);
}

void TButtonCore::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const bool down = FState == TButtonState::bsDown || FState == TButtonState::bsExclusive || FShowDownVersion;
  TColor top = FGradientTop, bottom = FGradientBottom;
  if (FHotTrack) {
    // Disabled comes before down, and down before hover, so a pressed button under the mouse gets
    // the down colours.
    if (!isEnabled()) {
      top = DarkenColor(FGradientTop, 10);
    } else if (down) {
      if (FUseDownGradient) {
        top = FDownGradientTop;
        bottom = FDownGradientBottom;
      } else {
        top = DarkenColor(FGradientBottom, 20);
        bottom = DarkenColor(FGradientTop, 10);
      }
    } else if (FMouseOverButton) {
      top = LightenColor(FGradientTop, 30);
    }
  }
  DrawFace(p, top, bottom, FBorderColor);
  p.setFont(font());
  p.setPen(ToQColor(down ? FDownFontColor : FFontColor));
  DrawCaption(p);
  if (hasFocus() && FShowFocusRect && width() > 2 && height() > 2) {
    // The ring is the outline of a face two pixels smaller each way, moved in by one: 74 x 22
    // inside 76 x 24. Sizes up to 2 leave no room for it.
    const auto spans = RoundRectSpans(width() - 2, height() - 2, CornerSize());
    DrawPixels(p, SpanOutline(spans, 1, 1), LightenColor(FBorderColor, 40));
  }
}

void TButtonCore::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !isEnabled()) return;
  if (FCanFocus) {
    setFocus(Qt::MouseFocusReason);
    // In an inactive window hasFocus() is false although the button is the window's focus widget;
    // the press counts then. It is dropped only when the focus ended up elsewhere.
    if (!hasFocus() && window()->focusWidget() != this) return;
  }
  FShowDownVersion = true;
  RedrawFace();
  FDragging = true;
}

// Qt reports the second press of a quick pair as a double click; without this every other fast
// click would be lost.
void TButtonCore::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

void TButtonCore::mouseMoveEvent(QMouseEvent* e) {
  if (!FDragging) return;
  const QPoint pt = e->position().toPoint();
  const bool inside = pt.x() >= 0 && pt.x() < width() && pt.y() >= 0 && pt.y() < height();
  if (inside != FShowDownVersion) {
    FShowDownVersion = inside;
    RedrawFace();
  }
}

void TButtonCore::mouseReleaseEvent(QMouseEvent* e) {
  if (!FDragging || e->button() != Qt::LeftButton) return;
  // Cleared before DoClick, because the handler may run an event loop in which the button must
  // already be up.
  FDragging = false;
  FShowDownVersion = false;
  const QPoint pt = e->position().toPoint();
  const QPointer<TButtonCore> self(this);
  if (pt.x() >= 0 && pt.x() < width() && pt.y() >= 0 && pt.y() < height()) DoClick();
  if (self) RedrawFace();
}

void TButtonCore::enterEvent(QEnterEvent*) {
  FMouseOverButton = true;
  if (OnMouseEnter) OnMouseEnter(this);
  if (FHotTrack) update(GetHotTrackRect());
}

void TButtonCore::leaveEvent(QEvent*) {
  FMouseOverButton = false;
  if (OnMouseLeave) OnMouseLeave(this);
  if (FHotTrack) update(GetHotTrackRect());
}

void TButtonCore::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Space && !(e->modifiers() & Qt::AltModifier)) {
    // vo clicks on Space only with FClickOnSpace, but the key is consumed either way. Alt+Space
    // passes on below.
    if (FFamily == TFamily::kz || FClickOnSpace) {
      FKeyToggle = true;
      FShowDownVersion = true;
      RedrawFace();
    }
    return;
  }
  // Enter and Escape travel on to the window, which finds the button they click.
  e->ignore();
}

void TButtonCore::keyReleaseEvent(QKeyEvent* e) {
  // A held key sends auto-repeat releases too; taking them would click again and again.
  if (e->key() != Qt::Key_Space || e->isAutoRepeat()) {
    e->ignore();
    return;
  }
  FShowDownVersion = false;
  // Only a release that follows this button's own press clicks.
  const QPointer<TButtonCore> self(this);
  if (FKeyToggle) {
    // Reset first, so a release handled inside the handler's own event loop does not click twice.
    FKeyToggle = false;
    DoClick();
  }
  if (self) RedrawFace();
}

void TButtonCore::focusInEvent(QFocusEvent*) { FocusRepaint(); }

void TButtonCore::focusOutEvent(QFocusEvent*) {
  // Losing the focus cancels a Space press, while a mouse press in progress keeps its down look.
  FKeyToggle = false;
  FShowDownVersion = FDragging && FShowDownVersion;
  update();
}

void TButtonCore::changeEvent(QEvent* e) {
  if (e->type() == QEvent::EnabledChange) {
    if (!isEnabled()) {
      // Disabling in mid-press forgets the press, so the later release clicks nothing.
      FDragging = false;
      FShowDownVersion = false;
      FKeyToggle = false;
    }
    update();
  } else if (e->type() == QEvent::FontChange) {
    update();
  }
  QWidget::changeEvent(e);
}

void TButtonCore::showEvent(QShowEvent* e) {
  // By now the button sits in its window; at construction it may not have had a parent yet.
  InstallDialogKeys(this);
  QWidget::showEvent(e);
}

// Pictures -------------------------------------------------------------------

bool TButtonCore::HasPicture() const { return (FImages && FImageIndex != -1) || !FGlyph.isNull(); }

QSize TButtonCore::GetGlyphSize() const {
  if (FImages && FImageIndex != -1) return FImages->ImageSize();
  if (FGlyph.isNull()) return QSize(0, 0);
  // The glyph image is a strip of equal cells side by side: 32 x 16 with two cells gives 16 x 16.
  return QSize(FGlyph.width() / std::max(FNumGlyphs, 1), FGlyph.height());
}

TRect TButtonCore::GetGlyphRect() const {
  // The plain button's caption rectangle, before the picture moves it.
  const int inset = FFamily == TFamily::kz ? 5 : FCaptionMargins;
  TRect r = TRect{0, 0, width(), height()}.Inflated(-inset, -inset);
  const bool down = FState == TButtonState::bsDown || FState == TButtonState::bsExclusive;
  if (!FHotTrack && ((FGroupIndex != 0 && down) || FShowDownVersion)) r = r.Offset(1, 1);
  if (FShowDownVersion) r = r.Offset(-1, -1);
  const QSize g = GetGlyphSize();
  const int gw = g.width(), gh = g.height();
  const bool autoMargin = FFamily == TFamily::kz ? FMargin == -1 : FMargin < 0;
  if (autoMargin) {
    const int th = CaptionHeight(r);
    switch (FLayout) {
      case TButtonLayout::blGlyphRight: r.Left = r.Right - gw; break;
      case TButtonLayout::blGlyphTop: r.Top = (height() - th - gh - FSpacing) / 2; break;
      case TButtonLayout::blGlyphBottom: r.Top += th + (height() - th - gh - FSpacing) / 2; break;
      case TButtonLayout::blGlyphLeft: break;
    }
  } else {
    // Matches GetCaptionRect. On a kz button with inset 5, margin 4, glyph 16 and spacing 4, a
    // left glyph covers x 9 to 25 and the text starts at 29.
    switch (FLayout) {
      case TButtonLayout::blGlyphLeft: r.Left += FMargin; break;
      case TButtonLayout::blGlyphRight: r.Left = r.Right - FMargin - gw; break;
      case TButtonLayout::blGlyphTop: r.Top += FMargin; break;
      case TButtonLayout::blGlyphBottom: r.Top = r.Bottom - FMargin - gh; break;
    }
  }
  if (FLayout == TButtonLayout::blGlyphTop || FLayout == TButtonLayout::blGlyphBottom)
    r.Left += (r.Right - r.Left - gw + 1) / 2;
  else
    r.Top += (r.Bottom - r.Top - gh + 1) / 2;
  r.Right = r.Left + gw;
  r.Bottom = r.Top + gh;
  if (FShowDownVersion) r = r.Offset(1, 1);
  return r;
}

void TButtonCore::DrawGlyph(QPainter& p, const TRect& r) {
  const int w = r.Width(), h = r.Height();
  if (w <= 0 || h <= 0 || FGlyph.isNull()) return;
  const QRect source = (FNumGlyphs >= 2 && !isEnabled()) ? QRect(w, 0, w, h) : QRect(0, 0, w, h);
  // The bottom left pixel of the first cell names the transparent colour. r can be taller than the
  // glyph when an image list sets its size, hence the limit.
  const TColor transparent = FromQColor(FGlyph.pixelColor(0, std::min(h, FGlyph.height()) - 1));
  StretchDrawTransparent(p, FGlyph, QRect(r.Left, r.Top, w, h), transparent, source);
}

void TButtonCore::DrawImage(QPainter& p, const TRect& r) {
  if (!FImages) return;
  auto valid = [&](int i) { return i >= 0 && i < FImages->Count(); };
  // Without a disabled image the normal one is drawn in grey; an index outside the list draws
  // nothing, as Image() would throw.
  if (FDisabledIndex == -1) {
    if (!valid(FImageIndex)) return;
    QImage img = FImages->Image(FImageIndex);
    if (!isEnabled()) img = img.convertToFormat(QImage::Format_Grayscale8);
    p.drawImage(r.Left, r.Top, img);
  } else {
    const int index = isEnabled() ? FImageIndex : FDisabledIndex;
    if (valid(index)) p.drawImage(r.Left, r.Top, FImages->Image(index));
  }
}

void TButtonCore::SetGlyphImpl(const QImage& glyph) {
  FGlyph = glyph;
  FModifiedGlyph = true;
  if (!FGlyph.isNull() && FGlyph.height() != 0 && FGlyph.width() % FGlyph.height() == 0) {
    // Square cells are assumed: 64 x 16 gives 4, while 80 x 16 gives 5, beyond the limit, and
    // falls back to 1. Other proportions keep the earlier count.
    const int n = FGlyph.width() / FGlyph.height();
    FNumGlyphs = (n >= 1 && n <= 4) ? n : 1;
  }
  update();
}

TBitBtnKind TButtonCore::KindImpl() const {
  if (FKind == TBitBtnKind::bkCustom) return FKind;
  const bool isDefault = FKind == TBitBtnKind::bkOK || FKind == TBitBtnKind::bkYes;
  const bool isCancel = FKind == TBitBtnKind::bkCancel || FKind == TBitBtnKind::bkNo;
  // A kind holds only while the values it set are unchanged. After SetCancel(true) a bkOK button
  // reports bkCustom, and reports bkOK again once that is undone, because FKind stays.
  if (FDefault != isDefault || FCancel != isCancel || FModalResult != KindModalResult(FKind) || FModifiedGlyph)
    return TBitBtnKind::bkCustom;
  return FKind;
}

void TButtonCore::SetKindImpl(TBitBtnKind kind) {
  if (kind == FKind) return;
  if (kind != TBitBtnKind::bkCustom) {
    SetDefault(kind == TBitBtnKind::bkOK || kind == TBitBtnKind::bkYes);
    SetCancel(kind == TBitBtnKind::bkCancel || kind == TBitBtnKind::bkNo);
    FCaption = KindCaption(kind);
    BindAccelerator(this, FCaption);
    FModalResult = KindModalResult(kind);
    FGlyph = QImage();
    FNumGlyphs = 2;
    // SetGlyphImpl's mark is cleared, or KindImpl would go on reporting bkCustom.
    FModifiedGlyph = false;
  }
  FKind = kind;
  update();
}

void TButtonCore::SetLayoutImpl(TButtonLayout v) {
  if (FLayout == v) return;
  FLayout = v;
  update();
}

void TButtonCore::SetMarginImpl(int v) {
  if (FFamily == TFamily::vo && v < -1) return;
  if (FMargin == v) return;
  FMargin = v;
  update();
}

void TButtonCore::SetNumGlyphsImpl(int v) {
  v = std::clamp(v, 1, 4);
  if (FNumGlyphs == v) return;
  FNumGlyphs = v;
  update();
}

void TButtonCore::SetSpacingImpl(int v) {
  if (FSpacing == v) return;
  FSpacing = v;
  update();
}

void TButtonCore::SetImageIndexImpl(int v) {
  if (FImageIndex == v) return;
  FImageIndex = v;
  update();
}

void TButtonCore::SetDisabledIndexImpl(int v) {
  if (FDisabledIndex == v) return;
  FDisabledIndex = v;
  update();
}

void TButtonCore::SetImagesImpl(TImageList* images) {
  // Otherwise a replaced list would still repaint this button, and the same list set twice would
  // do so twice.
  if (FImagesLink) disconnect(FImagesLink);
  FImages = images;
  if (images) FImagesLink = connect(images, &TImageList::Changed, this, [this] { update(); });
  update();
}

// kz family --------------------------------------------------------------------

TkzCustomButton::TkzCustomButton(QWidget* parent) : TButtonCore(TFamily::kz, parent) {}

void TkzCustomButton::SetParentColor(bool v) {
  if (FOwnParentColor == v) return;
  FOwnParentColor = v;
  // The colour is copied when the flag goes from off to on; switching it off keeps the last copy.
  if (v && parentWidget()) {
    FParentCol = ControlColor(parentWidget());
    update();
  }
}

// FColor is stored here because SetColor has not run yet.
TkzButton::TkzButton(QWidget* parent) : TkzCustomButton(parent) { StoreControlColor(this, FColor); }

TkzBitButton::TkzBitButton(QWidget* parent) : TBitButtonProperties(parent) { EnablePicture(); }

}  // namespace quillan::controls
