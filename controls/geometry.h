#pragma once

// Plain geometry of the controls' painting: rectangles with exclusive right and
// bottom edges, the pixels of a line that leaves out its end point, the
// rounded face region of the push buttons and the glyph and caption layout.

#include <cstdint>
#include <vector>

#include "platform/export.h"

namespace quillan::controls {

struct TPoint {
  int X = 0, Y = 0;
  bool operator==(const TPoint&) const = default;
};

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  TRect Inflated(int dx, int dy) const { return {Left - dx, Top - dy, Right + dx, Bottom + dy}; }
  TRect Offset(int dx, int dy) const { return {Left + dx, Top + dy, Right + dx, Bottom + dy}; }
  bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
  bool operator==(const TRect&) const = default;
};

QUILLAN_API bool RectsOverlap(const TRect& a, const TRect& b);

// Pixels of a line from (x1, y1) to (x2, y2) without the end pixel.
QUILLAN_API std::vector<TPoint> LinePixels(int x1, int y1, int x2, int y2);

// Pixels of one nested ring per step of DrawFrame3D: the top colour takes the
// left and top edges, the bottom colour the right and bottom ones.
struct TFrameRing {
  std::vector<TPoint> Top, Bottom;
};
QUILLAN_API std::vector<TFrameRing> Frame3DRings(const TRect& rect, int width);

// The rounded face of a push button over a w x h client: per row the span
// [first, last) inside the region; corner is the corner ellipse size
// (0 = plain rectangle). Rows outside the region have first == last.
struct TRowSpan {
  int First = 0, Last = 0;
};
QUILLAN_API std::vector<TRowSpan> RoundRectSpans(int w, int h, int corner);
// The one-pixel outline of those spans (inside pixels with a neighbour outside).
QUILLAN_API std::vector<TPoint> SpanOutline(const std::vector<TRowSpan>& spans, int xOffset = 0,
                                            int yOffset = 0);

enum class TFlatButtonLayout { fblGlyphLeft, fblGlyphRight, fblGlyphTop, fblGlyphBottom, fblCenter };

struct TGlyphTextLayout {
  TRect TextBounds;
  TPoint GlyphPos;
  int Margin = 0, Spacing = 0;
};

// Places a glyph of glyphW x glyphH (one cell) and a caption of captionW x
// captionH (0 x 0 for an empty caption) in the client rectangle; spacing and
// margin of -1 are worked out.
QUILLAN_API TGlyphTextLayout LayoutGlyphAndText(const TRect& client, TPoint offset,
                                                TFlatButtonLayout layout, int spacing, int margin,
                                                int glyphW, int glyphH, int captionW, int captionH);

}  // namespace quillan::controls
