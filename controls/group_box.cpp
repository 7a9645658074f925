/*
 * Draws a titled box into an off-screen image and copies it to the widget, and passes the
 * caption's accelerator on to a child. CaptionRect is the base of the layout: its height sets
 * where band and frame lie, its width how wide the gap in the frame is. The setters store a value
 * and queue a repaint; the body colour is also stored for ControlColor.
 */
#include "controls/group_box.h"

#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include "controls/paint_tools.h"

namespace quillan::controls {

namespace {

// A polyline that leaves out only its last point.
void Polyline(QPainter& p, std::initializer_list<QPoint> pts, TColor color) {
  const QPoint* prev = nullptr;
  for (const QPoint& pt : pts) {
    if (prev) DrawLine(p, prev->x(), prev->y(), pt.x(), pt.y(), color);
    prev = &pt;
  }
}

// The caption as drawn: "&File" gives "File", "A && B" gives "A & B", and a single '&' at the end
// stays. Measuring the raw text would make the gap too wide.
QString Displayed(const QString& caption) {
  QString out;
  for (int i = 0; i < caption.size(); ++i) {
    if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) ++i;
    out += caption[i];
  }
  return out;
}

}  // namespace

TGroupBoxCore::TGroupBoxCore(QWidget* parent) : QWidget(parent) {
  resize(185, 105);
  // Stored at once so that ControlColor finds the default before any SetColor.
  StoreControlColor(this, FColor);
}

#define QUILLAN_GB_SETTER(Name, Field)            \
  void TGroupBoxCore::Set##Name(decltype(Field) v) { \
    if (Field == v) return;                        \
    Field = v;                                     \
    update();                                      \
  }
QUILLAN_GB_SETTER(ColorTop, FTopColor)
QUILLAN_GB_SETTER(ColorBorder, FBorderColor)
QUILLAN_GB_SETTER(Border, FBorder)
QUILLAN_GB_SETTER(FontColor, FFontColor)
#undef QUILLAN_GB_SETTER

void TGroupBoxCore::SetCaption(const QString& c) {
  FCaption = c;
  BindAccelerator(this, c);
  update();
}

void TGroupBoxCore::SetColor(TColor c) {
  FColor = c;
  StoreControlColor(this, c);
  update();
}

void TGroupBoxCore::SetTransparent(bool v) {
  FTransparent = v;
  update();
}

QRect TGroupBoxCore::CaptionRect() const {
  const QFontMetrics fm(font());
  const int h = fm.height();
  // An empty caption has no width but keeps its height, which paintEvent still needs for the band.
  const int w = FCaption.isEmpty() ? 0 : fm.horizontalAdvance(Displayed(FCaption));
  if (layoutDirection() == Qt::RightToLeft) return QRect(width() - w - 10, 0, w, h);
  return QRect(10, 0, w, h);
}

void TGroupBoxCore::paintEvent(QPaintEvent*) {
  const int W = width(), H = height();
  QImage face(W, H, QImage::Format_ARGB32_Premultiplied);
  face.fill(Qt::transparent);
  {
    QPainter p(&face);
    p.setFont(font());
    const QRect cap = CaptionRect();
    // With a caption height of 16, m is 8: the band fills rows 0 to 9, and the full frame starts
    // at row 10.
    const int h = cap.height(), w = cap.width(), m = h / 2;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    if (!FTransparent) {
      FillRect(p, {0, 0, W, m + 2}, FTopColor);
      FillRect(p, {0, m + 2, W, H}, FColor);
    }
    // Left to right with w = 40, the caption covers x 10 to 50; the frame goes from x = 5 round
    // the box to x = 52, which leaves the gap.
    if (FBorder == TGroupBoxBorder::brFull) {
      const int y = m + 2;
      if (!rtl && w < 1)
        FrameRect(p, {0, 0, W, H}, FBorderColor);
      else if (!rtl)
        Polyline(p, {{5, y}, {0, y}, {0, H - 1}, {W - 1, H - 1}, {W - 1, y}, {w + 12, y}}, FBorderColor);
      else
        Polyline(p, {{W - w - 15, y}, {0, y}, {0, H - 1}, {W - 1, H - 1}, {W - 1, y}, {W - 7, y}}, FBorderColor);
    } else {
      const int y = m;
      if (!rtl) {
        DrawLine(p, 5, y, 0, y, FBorderColor);
        DrawLine(p, W - 1, y, w + 12, y, FBorderColor);
      } else {
        DrawLine(p, W - 5, y, W, y, FBorderColor);
        DrawLine(p, 1, y, W - w - 12, y, FBorderColor);
      }
    }
    DrawCaptionText(p, cap, Qt::TextSingleLine | Qt::TextShowMnemonic | (rtl ? Qt::AlignRight : Qt::AlignLeft), FCaption,
                    isEnabled(), FFontColor);
  }
  QPainter(this).drawImage(0, 0, face);
}

bool TGroupBoxCore::AcceleratorActivated() {
  // Focus goes to the first child that takes it.
  for (QWidget* child : findChildren<QWidget*>())
    if (child->isVisible() && child->isEnabled() && child->focusPolicy() != Qt::NoFocus) {
      child->setFocus(Qt::ShortcutFocusReason);
      return true;
    }
  // No child can take the focus, so the accelerator counts as not taken.
  return false;
}

void TGroupBoxCore::changeEvent(QEvent* e) {
  if (e->type() == QEvent::EnabledChange || e->type() == QEvent::FontChange ||
      e->type() == QEvent::LayoutDirectionChange)
    update();
  QWidget::changeEvent(e);
}

void TGroupBoxCore::moveEvent(QMoveEvent* e) {
  // Moving changes what lies behind the box.
  if (FTransparent) update();
  QWidget::moveEvent(e);
}

}  // namespace quillan::controls
