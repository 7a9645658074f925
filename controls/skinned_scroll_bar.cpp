/*
 * Gives Qt scroll bars a bitmap skin and takes over their arrow and page clicks. TkzScrollBar
 * attaches to a scroll area or a single bar and puts its style and an event filter on the bars;
 * the style answers Qt's questions about size, parts and painting, asking the component for
 * metrics, flags, skin and pressed part. Both use the same CalcThumb geometry, so what is drawn is
 * what a click meets. Left presses on arrows and pages are handled in eventFilter and repeated by
 * a timer, while thumb drags stay with Qt.
 */
#include "controls/skinned_scroll_bar.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionSlider>

#include "controls/paint_tools.h"

namespace quillan::controls {

namespace {

// Source rectangles in the skin: x, y, width, height.
struct TSkinRects {
  QRect FirstArrow, SecondArrow, Page, ThumbStart, ThumbMiddle, ThumbEnd;
};

// Horizontal parts are 16 pixels high and vertical ones 16 wide. The middle piece lies past the
// border at the thumb's start: the normal horizontal one covers x 2 to 8, so stretching it repeats
// no end line. The page has the same rectangle pressed or not.
TSkinRects SkinRects(bool horizontal, bool pressed) {
  if (horizontal)
    return pressed ? TSkinRects{{38, 0, 18, 16}, {38, 17, 18, 16}, {0, 72, 16, 16}, {40, 89, 9, 16}, {42, 89, 7, 16}, {50, 89, 9, 16}}
                   : TSkinRects{{0, 0, 18, 16}, {0, 17, 18, 16}, {0, 72, 16, 16}, {0, 89, 9, 16}, {2, 89, 7, 16}, {10, 89, 9, 16}};
  return pressed ? TSkinRects{{34, 34, 16, 18}, {34, 53, 16, 18}, {17, 72, 16, 16}, {67, 106, 16, 9}, {67, 108, 16, 7}, {84, 106, 16, 9}}
                 : TSkinRects{{0, 34, 16, 18}, {0, 53, 16, 18}, {17, 72, 16, 16}, {0, 106, 16, 9}, {0, 108, 16, 7}, {17, 106, 16, 9}};
}
const QRect kCorner(91, 72, 7, 16);

constexpr TColor kSkinBorder = 0x8396A0, kSkinFace = 0xE8E8E8, kSkinFaceBottom = 0xD0D0D0, kSkinPressed = 0xB8C4C8,
                 kSkinTrack = 0xF2F2F2, kSkinThumb = 0xC5D6D9, kSkinThumbPressed = 0xA7BCC1, kSkinArrow = 0x202020;

enum class TDir { Left, Right, Up, Down };

void PaintArrowBox(QPainter& p, QRect r, TDir dir, bool pressed) {
  const TRect box = FromQRect(r);
  if (pressed)
    FillRect(p, box, kSkinPressed);
  else
    DrawGradient(p, box, kSkinFace, kSkinFaceBottom);
  FrameRect(p, box, kSkinBorder);
  // A small triangle of rows of 1, 3, 5 and 7 pixels, pointing along the bar.
  const int cx = r.x() + r.width() / 2 + (pressed ? 1 : 0), cy = r.y() + r.height() / 2 + (pressed ? 1 : 0);
  // Step i is 2 * i + 1 pixels wide: for Up, i = 0 puts one pixel at cy - 2 and i = 3 puts seven
  // at cy + 1.
  for (int i = 0; i < 4; ++i) {
    switch (dir) {
      case TDir::Up: FillRect(p, {cx - i, cy - 2 + i, cx + i + 1, cy - 1 + i}, kSkinArrow); break;
      case TDir::Down: FillRect(p, {cx - i, cy + 1 - i, cx + i + 1, cy + 2 - i}, kSkinArrow); break;
      case TDir::Left: FillRect(p, {cx - 2 + i, cy - i, cx - 1 + i, cy + i + 1}, kSkinArrow); break;
      case TDir::Right: FillRect(p, {cx + 1 - i, cy - i, cx + 2 - i, cy + i + 1}, kSkinArrow); break;
    }
  }
}

// Paints the built-in skin at the same rectangles that drawing later cuts out, so a change in
// SkinRects moves both. The 101 by 123 image must hold them all: the pressed vertical thumb end
// reaches x 99.
QImage MakeDefaultSkin() {
  QImage img(101, 123, QImage::Format_RGB32);
  img.fill(ToQColor(kSkinTrack));
  QPainter p(&img);
  for (bool pressed : {false, true}) {
    const TSkinRects h = SkinRects(true, pressed), v = SkinRects(false, pressed);
    PaintArrowBox(p, h.FirstArrow, TDir::Left, pressed);
    PaintArrowBox(p, h.SecondArrow, TDir::Right, pressed);
    PaintArrowBox(p, v.FirstArrow, TDir::Up, pressed);
    PaintArrowBox(p, v.SecondArrow, TDir::Down, pressed);
    const TColor thumb = pressed ? kSkinThumbPressed : kSkinThumb;
    // Horizontal thumb strip: start .. end share one run with borders at both ends.
    const QRect hs(h.ThumbStart.x(), h.ThumbStart.y(), h.ThumbEnd.right() - h.ThumbStart.x() + 1, 16);
    FillRect(p, FromQRect(hs), thumb);
    FrameRect(p, FromQRect(hs), kSkinBorder);
    // Vertical thumb: the start (and middle) column has its border on top, the end column at the bottom.
    const TRect vs = FromQRect(QRect(v.ThumbStart.x(), v.ThumbStart.y(), 16, 9));
    const TRect ve = FromQRect(v.ThumbEnd);
    FillRect(p, vs, thumb);
    FillRect(p, ve, thumb);
    FillRect(p, {vs.Left, vs.Top, vs.Right, vs.Top + 1}, kSkinBorder);
    FillRect(p, {vs.Left, vs.Top, vs.Left + 1, vs.Bottom}, kSkinBorder);
    FillRect(p, {vs.Right - 1, vs.Top, vs.Right, vs.Bottom}, kSkinBorder);
    FillRect(p, {ve.Left, ve.Bottom - 1, ve.Right, ve.Bottom}, kSkinBorder);
    FillRect(p, {ve.Left, ve.Top, ve.Left + 1, ve.Bottom}, kSkinBorder);
    FillRect(p, {ve.Right - 1, ve.Top, ve.Right, ve.Bottom}, kSkinBorder);
    FillRect(p, FromQRect(h.Page), kSkinTrack);
    FillRect(p, FromQRect(v.Page), kSkinTrack);
  }
  FillRect(p, FromQRect(kCorner), kSkinTrack);
  return img;
}

bool IsHorizontal(const QStyleOptionComplex* opt) {
  const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(opt);
  return !slider || slider->orientation == Qt::Horizontal;
}

// Reads sliderPosition rather than the value, so the drawn thumb follows a drag even when the
// bar's tracking is off.
TScrollInfo InfoFromOption(const QStyleOptionComplex* opt) {
  const auto* s = qstyleoption_cast<const QStyleOptionSlider*>(opt);
  if (!s) return {};
  return TkzScrollBar::InfoOf(s->minimum, s->maximum, s->pageStep, s->sliderPosition);
}

// A rectangle [from, to) along the bar, full thickness.
QRect Along(const QRect& bar, bool horizontal, int from, int to) {
  if (to < from) to = from;
  return horizontal ? QRect(bar.x() + from, bar.y(), to - from, bar.height())
                    : QRect(bar.x(), bar.y() + from, bar.width(), to - from);
}

// Fills the square between the two bars with the skin's corner piece, stretched to fit. The scroll
// area is its parent, so it can outlive the component; the QPointer is then null and nothing is
// painted.
class TSkinCorner final : public QWidget {
 public:
  TSkinCorner(TkzScrollBar* owner, QWidget* parent) : QWidget(parent), FOwner(owner) {}
  void paintEvent(QPaintEvent*) override {
    if (!FOwner) return;
    QPainter(this).drawImage(rect(), FOwner->Skin(), kCorner);
  }

 private:
  QPointer<TkzScrollBar> FOwner;
};

}  // namespace

const QImage& DefaultScrollBarSkin() {
  static const QImage skin = MakeDefaultSkin();
  return skin;
}

bool HookScrollBarAPI() { return true; }

// Style ------------------------------------------------------------------------

TkzScrollBarStyle::TkzScrollBarStyle(TkzScrollBar* owner) : QProxyStyle(), FOwner(owner) {}

// Replaces only the bar's thickness and shortest thumb; other metrics come from the proxied style.
int TkzScrollBarStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  if (metric == PM_ScrollBarExtent) return FOwner->ResolvedThickness();
  if (metric == PM_ScrollBarSliderMin) return FOwner->MinThumb();
  return QProxyStyle::pixelMetric(metric, option, widget);
}

// Splits the bar by the CalcThumb layout. For a bar of 200 with arrows of 18 and a thumb of 16 at
// 92, the groove is 18 to 182, the page before 18 to 92 and the page after 108 to 182. When the
// thumb does not fit, its rectangle is empty and the page after takes the whole track.
QRect TkzScrollBarStyle::subControlRect(ComplexControl cc, const QStyleOptionComplex* opt, SubControl sc,
                                        const QWidget* widget) const {
  if (cc != CC_ScrollBar) return QProxyStyle::subControlRect(cc, opt, sc, widget);
  const bool horizontal = IsHorizontal(opt);
  const QRect bar = opt->rect;
  const int length = horizontal ? bar.width() : bar.height();
  const TThumb t = CalcThumb(length, FOwner->ResolvedArrow(), InfoFromOption(opt), FOwner->MinThumb());
  switch (sc) {
    case SC_ScrollBarSubLine: return Along(bar, horizontal, 0, t.Arrow);
    case SC_ScrollBarAddLine: return Along(bar, horizontal, length - t.Arrow, length);
    case SC_ScrollBarGroove: return Along(bar, horizontal, t.Arrow, length - t.Arrow);
    case SC_ScrollBarSlider: return t.Fits ? Along(bar, horizontal, t.Start, t.Start + t.Length) : QRect();
    case SC_ScrollBarSubPage: return Along(bar, horizontal, t.Arrow, t.Fits ? t.Start : t.Arrow);
    case SC_ScrollBarAddPage: return Along(bar, horizontal, t.Fits ? t.Start + t.Length : length - t.Arrow, length - t.Arrow);
    default: return QRect();
  }
}

QStyle::SubControl TkzScrollBarStyle::hitTestComplexControl(ComplexControl cc, const QStyleOptionComplex* opt,
                                                            const QPoint& pt, const QWidget* widget) const {
  if (cc != CC_ScrollBar) return QProxyStyle::hitTestComplexControl(cc, opt, pt, widget);
  const bool horizontal = IsHorizontal(opt);
  const QPoint local = pt - opt->rect.topLeft();
  const int length = horizontal ? opt->rect.width() : opt->rect.height();
  const int thickness = horizontal ? opt->rect.height() : opt->rect.width();
  switch (HitTestBar(horizontal ? local.x() : local.y(), horizontal ? local.y() : local.x(), length, thickness,
                     FOwner->ResolvedArrow(), InfoFromOption(opt), FOwner->MinThumb())) {
    case spFirstArrow: return SC_ScrollBarSubLine;
    case spSecondArrow: return SC_ScrollBarAddLine;
    case spPageBefore: return SC_ScrollBarSubPage;
    case spPageAfter: return SC_ScrollBarAddPage;
    case spThumb: return SC_ScrollBarSlider;
    default: return SC_None;
  }
}

// Draws the arrows first, then either pages and thumb or a plain track. Pressed arrows and pages
// come from the component, as its filter keeps those presses from Qt; the pressed thumb comes from
// the option, since Qt runs the drag.
void TkzScrollBarStyle::drawComplexControl(ComplexControl cc, const QStyleOptionComplex* opt, QPainter* p,
                                           const QWidget* widget) const {
  if (cc != CC_ScrollBar) {
    QProxyStyle::drawComplexControl(cc, opt, p, widget);
    return;
  }
  const bool horizontal = IsHorizontal(opt);
  const QRect bar = opt->rect;
  const int length = horizontal ? bar.width() : bar.height();
  const TScrollInfo info = InfoFromOption(opt);
  const TThumb t = CalcThumb(length, FOwner->ResolvedArrow(), info, FOwner->MinThumb());
  const auto* sb = qobject_cast<const QScrollBar*>(widget);
  const unsigned flags = FOwner->Flags(sb);
  const TScrollPart pressed = sb && FOwner->PressedOver(sb) ? FOwner->PressedPart(sb) : spNone;
  const bool thumbPressed = (opt->state & State_Sunken) && (opt->activeSubControls & SC_ScrollBarSlider);
  const QImage& skin = FOwner->Skin();
  const TSkinRects normal = SkinRects(horizontal, false), down = SkinRects(horizontal, true);
  auto pick = [&](bool isPressed) -> const TSkinRects& { return isPressed ? down : normal; };

  p->save();
  // Nearest-neighbour stretching keeps the skin's borders sharp.
  p->setRenderHint(QPainter::SmoothPixmapTransform, false);
  p->drawImage(Along(bar, horizontal, 0, t.Arrow), skin, pick(pressed == spFirstArrow).FirstArrow);
  p->drawImage(Along(bar, horizontal, length - t.Arrow, length), skin, pick(pressed == spSecondArrow).SecondArrow);
  // The flag values 1 and 2 block one arrow each; with both set no thumb is drawn. The value 4
  // shows the thumb even where ScrollBarActive says no.
  const bool usable = (ScrollBarActive(info) || (flags & 4)) && (flags & 3) != 3;
  if (usable && t.Fits) {
    const QRect before = Along(bar, horizontal, t.Arrow, t.Start), after = Along(bar, horizontal, t.Start + t.Length, length - t.Arrow);
    if (!before.isEmpty()) p->drawImage(before, skin, pick(pressed == spPageBefore).Page);
    if (!after.isEmpty()) p->drawImage(after, skin, pick(pressed == spPageAfter).Page);
    // The ends keep their size while they fit; a short thumb splits into halves.
    const TThumbPieces pieces = SplitThumb(t.Length);
    const TSkinRects& src = pick(thumbPressed);
    int at = t.Start;
    p->drawImage(Along(bar, horizontal, at, at + pieces.Start), skin, src.ThumbStart);
    at += pieces.Start;
    if (pieces.Middle > 0) p->drawImage(Along(bar, horizontal, at, at + pieces.Middle), skin, src.ThumbMiddle);
    at += pieces.Middle;
    p->drawImage(Along(bar, horizontal, at, at + pieces.End), skin, src.ThumbEnd);
  } else {
    const QRect track = Along(bar, horizontal, t.Arrow, length - t.Arrow);
    if (!track.isEmpty()) p->drawImage(track, skin, normal.Page);
  }
  p->restore();
}

// Component --------------------------------------------------------------------

TkzScrollBar::TkzScrollBar(QObject* parent) : QObject(parent), FStyle(std::make_unique<TkzScrollBarStyle>(this)) {}

// The bars use the style without owning it, so they must drop it before FStyle is destroyed.
TkzScrollBar::~TkzScrollBar() { Detach(); }

const QImage& TkzScrollBar::Skin() const {
  if (FImage && !FImage->Bitmap().isNull()) return FImage->Bitmap();
  return DefaultScrollBarSkin();
}

TScrollInfo TkzScrollBar::InfoOf(int minimum, int maximum, int pageStep, int position) {
  // Qt's maximum is the last position; the range form's maximum is the last
  // value shown, a page further.
  TScrollInfo info;
  info.Min = minimum;
  info.Page = std::max(pageStep, 0);
  // A Qt maximum of 90 with a page of 10 becomes 99, and the last position is 99 - 10 + 1 = 90
  // again. The sum is taken in 64 bits and clamped, as a large page could overflow an int.
  info.Max = int(std::clamp<std::int64_t>(std::int64_t(maximum) + std::max(info.Page - 1, 0), INT32_MIN, INT32_MAX));
  info.Pos = info.TrackPos = position;
  return info;
}

void TkzScrollBar::SetTarget(QWidget* target) {
  if (target == FTarget) return;
  // The old bars are released first, since Attach appends to FBars and overwrites FTarget; a null
  // target stops after this.
  Detach();
  if (target) Attach(target);
}

void TkzScrollBar::SetImage(TkzScrollBarImage* image) {
  if (image == FImage) return;
  // Cuts the old image's signals, which would otherwise go on repainting these bars.
  if (FImage) disconnect(FImage, nullptr, this, nullptr);
  FImage = image;
  auto repaint = [this] {
    for (const auto& bar : FBars)
      if (bar) bar->update();
    if (FCorner) FCorner->update();
  };
  if (image) {
    connect(image, &TkzScrollBarImage::Changed, this, repaint);
    // A destroyed image also asks for a repaint; update() only schedules it, so painting comes
    // after the destructor has finished.
    connect(image, &QObject::destroyed, this, repaint);
  }
  repaint();
}

// Takes over both bars and the corner of a scroll area, or one bar alone. Any other widget is only
// remembered in FTarget.
void TkzScrollBar::Attach(QWidget* target) {
  FTarget = target;
  std::vector<QScrollBar*> bars;
  if (auto* area = qobject_cast<QAbstractScrollArea*>(target)) {
    bars = {area->horizontalScrollBar(), area->verticalScrollBar()};
    auto* corner = new TSkinCorner(this, area);
    area->setCornerWidget(corner);
    FCorner = corner;
  } else if (auto* bar = qobject_cast<QScrollBar*>(target)) {
    bars = {bar};
  }
  for (QScrollBar* bar : bars) {
    // setStyle does not take ownership, so FStyle stays with the component. The geometry update
    // has to follow because the thickness comes from the new style.
    bar->setStyle(FStyle.get());
    bar->installEventFilter(this);
    bar->updateGeometry();
    bar->update();
    FBars.emplace_back(bar);
  }
  if (auto* area = qobject_cast<QAbstractScrollArea*>(target)) area->updateGeometry();
}

void TkzScrollBar::Detach() {
  // Stopping the timer and clearing the click first means that no repeat can reach a bar that is
  // being released.
  if (FTimer) FTimer->Stop();
  FClickBar = nullptr;
  FClickPart = spNone;
  for (const auto& bar : FBars)
    if (bar) {
      bar->removeEventFilter(this);
      bar->setStyle(nullptr);
    }
  FBars.clear();
  // Removes the corner only if it is still the one set by Attach; another one set in the meantime
  // stays.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(FTarget.data()); area && FCorner && area->cornerWidget() == FCorner)
    area->setCornerWidget(nullptr);
  FCorner = nullptr;
  FTarget = nullptr;
}

// Returns whether the arrow bits, values 1 and 2, changed. Going from 1 to 5 returns false, yet
// the new value is stored and the bars repaint.
bool TkzScrollBar::EnableScrollBar(Qt::Orientation bar, unsigned flags) {
  unsigned& target = bar == Qt::Horizontal ? FHorzFlags : FVertFlags;
  const bool changed = (target & 3) != (flags & 3);
  target = flags;
  for (const auto& b : FBars)
    if (b) b->update();
  return changed;
}

unsigned TkzScrollBar::Flags(const QScrollBar* bar) const {
  if (!bar) return 0;
  return bar->orientation() == Qt::Horizontal ? FHorzFlags : FVertFlags;
}

// The null test matters because FClickBar is null between presses and would equal a null bar.
TScrollPart TkzScrollBar::PressedPart(const QScrollBar* bar) const { return bar && bar == FClickBar ? FClickPart : spNone; }

bool TkzScrollBar::PressedOver(const QScrollBar* bar) const { return bar && bar == FClickBar && FClickOver; }

TScrollPart TkzScrollBar::HitTest(QScrollBar* bar, QPoint pt) const {
  const bool horizontal = bar->orientation() == Qt::Horizontal;
  const TScrollInfo info = InfoOf(bar->minimum(), bar->maximum(), bar->pageStep(), bar->sliderPosition());
  return HitTestBar(horizontal ? pt.x() : pt.y(), horizontal ? pt.y() : pt.x(), horizontal ? bar->width() : bar->height(),
                    horizontal ? bar->height() : bar->width(), ResolvedArrow(), info, MinThumb());
}

// Does one step for the held part. It does nothing while the pointer is off that part, so the
// scrolling pauses although the timer runs on.
void TkzScrollBar::Fire() {
  if (!FClickBar || !FClickOver) return;
  switch (FClickPart) {
    case spFirstArrow: FClickBar->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case spSecondArrow: FClickBar->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    case spPageBefore: FClickBar->triggerAction(QAbstractSlider::SliderPageStepSub); break;
    case spPageAfter: FClickBar->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
    default: break;
  }
}

// Returning true keeps the event from the bar, so Qt starts no press of its own; false leaves it
// to Qt.
bool TkzScrollBar::eventFilter(QObject* watched, QEvent* e) {
  auto* bar = qobject_cast<QScrollBar*>(watched);
  if (!bar) return false;
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    // A quick second click arrives as a double click and has to scroll like the first.
    case QEvent::MouseButtonDblClick: {
      auto* me = static_cast<QMouseEvent*>(e);
      if (me->button() != Qt::LeftButton) return true;  // other buttons do nothing on a bar
      const TScrollPart part = HitTest(bar, me->position().toPoint());
      if (part == spThumb || part == spNone) return false;  // Qt drags the thumb
      const unsigned flags = Flags(bar);
      // A blocked arrow swallows the press, so nothing is recorded, scrolled or repeated.
      if ((part == spFirstArrow && (flags & 1)) || (part == spSecondArrow && (flags & 2))) return true;
      FClickBar = bar;
      FClickPart = part;
      FClickOver = true;
      Fire();
      // The timer is made once and reused. Its first wait is the 300 given to Start; the handler
      // then shortens it to 55 for the repeats.
      if (!FTimer) {
        FTimer = CreateRepeatTimer();
        FTimer->OnTimer = [this] {
          FTimer->SetInterval(55);
          Fire();
        };
      }
      FTimer->Start(300);
      bar->update();
      return true;
    }
    case QEvent::MouseMove: {
      if (bar != FClickBar) return false;
      // Leaving the part suspends the repeat and the pressed look, and coming back resumes both.
      const bool over = HitTest(bar, static_cast<QMouseEvent*>(e)->position().toPoint()) == FClickPart;
      if (over != FClickOver) {
        FClickOver = over;
        bar->update();
      }
      return true;
    }
    case QEvent::MouseButtonRelease: {
      if (bar != FClickBar) return false;
      if (FTimer) FTimer->Stop();
      FClickBar = nullptr;
      FClickPart = spNone;
      FClickOver = false;
      bar->update();
      return true;
    }
    default: return false;
  }
}

}  // namespace quillan::controls
