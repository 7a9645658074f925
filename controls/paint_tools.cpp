/*
 * Paints with QPainter in whole pixels for the owner-drawn controls, converting TColor and TRect
 * to Qt's types on the way. Lines, frames and gradients are reduced to solid fillRect calls, so
 * pen width and line joins play no part in them. Gradients take one colour per row from
 * GradientRowColors, and glyphs and transparent images are keyed by an exact RGB match. The
 * functions share no state, but DrawCaptionText leaves its last pen set on the painter.
 */
#include "controls/paint_tools.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace quillan::controls {

QColor ToQColor(TColor color) {
  const TColor c = ColorToRGB(color);
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

TColor FromQColor(const QColor& color) { return RGBColor(color.red(), color.green(), color.blue()); }

QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

// QRect::right() is left + width - 1, while TRect excludes its right edge, so the far edges are
// built from the size: a QRect at (2, 3) sized 10 by 5 gives {2, 3, 12, 8}.
TRect FromQRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

void DrawPixels(QPainter& p, const std::vector<TPoint>& pts, TColor color) {
  if (pts.empty()) return;
  const QColor c = ToQColor(color);
  for (const TPoint& pt : pts) p.fillRect(pt.X, pt.Y, 1, 1, c);
}

void DrawLine(QPainter& p, int x1, int y1, int x2, int y2, TColor color) {
  DrawPixels(p, LinePixels(x1, y1, x2, y2), color);
}

void FillRect(QPainter& p, const TRect& r, TColor color) {
  if (r.IsEmpty()) return;
  p.fillRect(ToQRect(r), ToQColor(color));
}

void FrameRect(QPainter& p, const TRect& r, TColor color) {
  if (r.IsEmpty()) return;
  const QColor c = ToQColor(color);
  p.fillRect(r.Left, r.Top, r.Width(), 1, c);
  p.fillRect(r.Left, r.Bottom - 1, r.Width(), 1, c);
  p.fillRect(r.Left, r.Top, 1, r.Height(), c);
  p.fillRect(r.Right - 1, r.Top, 1, r.Height(), c);
}

void DrawGradient(QPainter& p, const TRect& r, TColor top, TColor bottom) {
  const std::vector<TColor> rows = GradientRowColors(top, bottom, r.Height());
  for (int i = 0; i < int(rows.size()); ++i)
    if (r.Width() > 0) p.fillRect(r.Left, r.Top + i, r.Width(), 1, ToQColor(rows[std::size_t(i)]));
}

void DrawGradientSpans(QPainter& p, const TRect& r, const std::vector<TRowSpan>& spans, TColor top,
                       TColor bottom) {
  const std::vector<TColor> rows = GradientRowColors(top, bottom, r.Height());
  for (int i = 0; i < int(rows.size()) && i < int(spans.size()); ++i) {
    const TRowSpan s = spans[std::size_t(i)];
    // Spans count from r.Left and leave out Last: First 3 and Last 8 fill five pixels from r.Left
    // + 3. An empty span leaves its row untouched.
    if (s.Last > s.First) p.fillRect(r.Left + s.First, r.Top + i, s.Last - s.First, 1, ToQColor(rows[std::size_t(i)]));
  }
}

void DrawFrame3D(QPainter& p, const TRect& r, TColor top, TColor bottom, int width) {
  for (const TFrameRing& ring : Frame3DRings(r, width)) {
    DrawPixels(p, ring.Top, top);
    DrawPixels(p, ring.Bottom, bottom);
  }
}

QImage CreateMaskedGlyph(const QImage& glyph, TColor maskColor, TColor backColor, TColor highlightColor,
                         TColor shadowColor, bool emboss) {
  const QImage src = glyph.convertToFormat(QImage::Format_RGB32);
  QImage out(src.size(), QImage::Format_RGB32);
  out.fill(ToQColor(backColor));
  // QColor::rgb() includes the alpha byte, so it is masked off here and in the pixels to compare
  // colour alone.
  const QRgb mask = ToQColor(maskColor).rgb() & 0xFFFFFF;
  auto paint = [&](int dx, int dy, TColor color) {
    const QRgb c = ToQColor(color).rgb();
    for (int y = 0; y < src.height(); ++y)
      for (int x = 0; x < src.width(); ++x)
        if ((src.pixel(x, y) & 0xFFFFFF) != mask && out.rect().contains(x + dx, y + dy)) out.setPixel(x + dx, y + dy, c);
  };
  // The highlight goes first so that the shadow copy covers it where both overlap, leaving only a
  // rim at the lower right.
  if (emboss) paint(1, 1, highlightColor);
  paint(0, 0, shadowColor);
  return out;
}

void DrawTransparent(QPainter& p, int x, int y, const QImage& image, TColor transparentColor) {
  const QImage src = image.convertToFormat(QImage::Format_ARGB32);
  QImage masked = src;
  const QRgb key = ToQColor(transparentColor).rgb() & 0xFFFFFF;
  for (int yy = 0; yy < masked.height(); ++yy) {
    QRgb* line = reinterpret_cast<QRgb*>(masked.scanLine(yy));
    for (int xx = 0; xx < masked.width(); ++xx)
      line[xx] = (line[xx] & 0xFFFFFF) == key ? 0 : (line[xx] | 0xFF000000u);
  }
  p.drawImage(x, y, masked);
}

void StretchDrawTransparent(QPainter& p, const QImage& image, const QRect& dest, TColor transparentColor,
                            const QRect& source) {
  if (dest.isEmpty() || source.isEmpty()) return;
  // Nearest-neighbour scaling takes over source colours unchanged; smoothing would blend the
  // transparent colour into its neighbours, and the exact match in DrawTransparent would miss
  // them.
  const QImage part = image.copy(source).scaled(dest.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
  DrawTransparent(p, dest.x(), dest.y(), part, transparentColor);
}

int FontHeight(const QFont& font) { return QFontMetrics(font).height(); }

int FontLineHeight(const QFont& font) {
  // Adds an eighth of the height in floating point, then rounds ties to even: 16 gives 18, and 20
  // gives 22.5 and so 22.
  const double h = FontHeight(font);
  return RoundHalfEven(h + h / 8);
}

void DrawCaptionText(QPainter& p, const QRect& r, int flags, const QString& text, bool enabled, TColor color) {
  if (enabled) {
    p.setPen(ToQColor(color));
    p.drawText(r, flags, text);
  } else {
    p.setPen(ToQColor(clBtnHighlight));
    p.drawText(r.translated(1, 1), flags, text);
    p.setPen(ToQColor(clBtnShadow));
    p.drawText(r, flags, text);
  }
}

QChar AcceleratorOf(const QString& caption) {
  // Skips a doubled ampersand as a literal one, so "A&&B&C" yields c. An ampersand at the very end
  // has no letter after it and is not tested.
  for (int i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] == QLatin1Char('&')) {
      if (caption[i + 1] == QLatin1Char('&')) {
        ++i;
        continue;
      }
      return caption[i + 1].toLower();
    }
  }
  return QChar();
}

}  // namespace quillan::controls
