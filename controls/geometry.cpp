/*
 * Works out, without a painter, the pixels and rectangles the controls paint. LinePixels supplies
 * the edges for Frame3DRings; RoundRectSpans gives the rows of a rounded face, which SpanOutline
 * turns into its border. LayoutGlyphAndText places a picture and a caption in a client rectangle.
 * The functions keep no state and return new values.
 */
#include "controls/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quillan::controls {

// The comparison is strict: rectangles that only touch, such as 0 to 10 and 10 to 20 across, do
// not overlap, nor does an empty one.
bool RectsOverlap(const TRect& a, const TRect& b) {
  return std::max(a.Left, b.Left) < std::min(a.Right, b.Right) &&
         std::max(a.Top, b.Top) < std::min(a.Bottom, b.Bottom);
}

// Bresenham's line: err tells when to step each axis. From (0, 0) to (3, 1) it gives (0, 0), (1,
// 0) and (2, 1); equal end points give nothing.
std::vector<TPoint> LinePixels(int x1, int y1, int x2, int y2) {
  std::vector<TPoint> out;
  int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
  const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  int x = x1, y = y1;
  // Bounded by the line's length; the end pixel is left out.
  const int limit = std::max(dx, -dy);
  for (int n = 0; n < limit; ++n) {
    out.push_back({x, y});
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  return out;
}

std::vector<TFrameRing> Frame3DRings(const TRect& rect, int width) {
  std::vector<TFrameRing> rings;
  // Inclusive corners from here on. A 4 x 4 rectangle gives at most two rings, however large width
  // is.
  TRect r{rect.Left, rect.Top, rect.Right - 1, rect.Bottom - 1};
  for (int i = 0; i < width && r.Left <= r.Right && r.Top <= r.Bottom; ++i) {
    TFrameRing ring;
    auto add = [](std::vector<TPoint>& to, std::vector<TPoint> pts) { to.insert(to.end(), pts.begin(), pts.end()); };
    add(ring.Top, LinePixels(r.Left, r.Bottom, r.Left, r.Top));
    add(ring.Top, LinePixels(r.Left, r.Top, r.Right, r.Top));
    add(ring.Bottom, LinePixels(r.Right, r.Top, r.Right, r.Bottom));
    // Ends at Left - 1 so that the bottom left pixel is included; that pixel is in Top as well, so
    // the list drawn last decides its colour.
    add(ring.Bottom, LinePixels(r.Right, r.Bottom, r.Left - 1, r.Bottom));
    rings.push_back(std::move(ring));
    r = r.Inflated(-1, -1);
  }
  return rings;
}

std::vector<TRowSpan> RoundRectSpans(int w, int h, int corner) {
  std::vector<TRowSpan> spans(std::size_t(std::max(h, 0)));
  if (w <= 0 || h <= 0) return spans;
  const double rad = std::max(corner, 0) / 2.0;
  const int cut = int(std::ceil(rad));
  for (int y = 0; y < h; ++y) {
    int inset = 0;
    if (cut > 0) {
      // Distance of the row from the nearer horizontal edge, measured at pixel centres.
      const int fromEdge = std::min(y, h - 1 - y);
      if (fromEdge < cut) {
        const double dy = rad - (fromEdge + 0.5);
        const double dx = std::sqrt(std::max(0.0, rad * rad - dy * dy));
        // With corner 8, rad is 4 and the rows from the edge inwards get insets 2, 1, 0 and 0.
        inset = std::max(0, int(std::ceil(rad - dx - 0.5)));
        if (corner <= 2) inset = fromEdge == 0 ? 1 : 0;  // the small ellipse only cuts the corner pixel
      }
    }
    inset = std::min(inset, w / 2);
    spans[std::size_t(y)] = {inset, w - inset};
  }
  return spans;
}

std::vector<TPoint> SpanOutline(const std::vector<TRowSpan>& spans, int xOffset, int yOffset) {
  std::vector<TPoint> out;
  const int h = int(spans.size());
  auto inside = [&](int x, int y) {
    // Rows beyond either end count as outside, so the whole first and last rows join the outline.
    if (y < 0 || y >= h) return false;
    return x >= spans[std::size_t(y)].First && x < spans[std::size_t(y)].Last;
  };
  for (int y = 0; y < h; ++y)
    for (int x = spans[std::size_t(y)].First; x < spans[std::size_t(y)].Last; ++x)
      if (!inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1))
        out.push_back({x + xOffset, y + yOffset});
  return out;
}

TGlyphTextLayout LayoutGlyphAndText(const TRect& client, TPoint offset, TFlatButtonLayout layout,
                                    int spacing, int margin, int glyphW, int glyphH, int captionW,
                                    int captionH) {
  using L = TFlatButtonLayout;
  const int w = client.Width(), h = client.Height();
  TGlyphTextLayout out;
  TPoint glyph, text;
  const bool horizontal = layout == L::fblGlyphLeft || layout == L::fblGlyphRight;
  if (horizontal) {
    glyph.Y = (h - glyphH + 1) / 2;
    text.Y = (h - captionH + 1) / 2;
  } else {
    glyph.X = (w - glyphW + 1) / 2;
    text.X = (w - captionW + 1) / 2;
    if (layout == L::fblCenter) {
      glyph.Y = (h - glyphH + 1) / 2;
      text.Y = (h - captionH + 1) / 2;
    }
  }
  // Done before the margin is worked out: a missing part needs no gap, and a spacing of -1 must
  // not take a share of the free length.
  if (captionW == 0 || glyphW == 0) spacing = 0;
  if (margin == -1) {
    // For width 100, glyph 16 and caption 40, freeLen is 44. Spacing 4 gives margin 20, with the
    // glyph at 20 and the text at 40 to 80; spacing -1 gives 14 for both.
    const int freeLen = horizontal ? w - glyphW - captionW : h - glyphH - captionH;
    if (spacing == -1) {
      margin = spacing = freeLen / 3;
    } else {
      margin = (freeLen - spacing + 1) / 2;
    }
  } else if (spacing == -1) {
    // A fixed margin of 10 in the same example gives spacing 17, as much as remains after the
    // caption.
    spacing = horizontal ? (w - margin - glyphW - captionW) / 2 : (h - margin - glyphH - captionH) / 2;
  }
  switch (layout) {
    case L::fblGlyphLeft:
      glyph.X = margin;
      text.X = glyph.X + glyphW + spacing;
      break;
    case L::fblGlyphRight:
      glyph.X = w - margin - glyphW;
      text.X = glyph.X - spacing - captionW;
      break;
    case L::fblGlyphTop:
      glyph.Y = margin;
      text.Y = glyph.Y + glyphH + spacing;
      break;
    case L::fblGlyphBottom:
      glyph.Y = h - margin - glyphH;
      text.Y = glyph.Y - spacing - captionH;
      break;
    case L::fblCenter:
      break;
  }
  out.GlyphPos = {glyph.X + client.Left + offset.X, glyph.Y + client.Top + offset.Y};
  const int tx = client.Left + text.X + offset.X, ty = client.Top + text.Y + offset.Y;
  out.TextBounds = {tx, ty, tx + captionW, ty + captionH};
  out.Margin = margin;
  out.Spacing = spacing;
  return out;
}

}  // namespace quillan::controls
