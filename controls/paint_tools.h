#pragma once

// Painting helpers of the owner-drawn controls on QPainter. Pixel-exact: no
// antialiasing, lines leave out their end pixel, rectangles exclude their
// right and bottom edges.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>

#include <vector>

#include "controls/color_utils.h"
#include "controls/geometry.h"
#include "platform/export.h"

namespace quillan::controls {

QUILLAN_API QColor ToQColor(TColor color);
QUILLAN_API TColor FromQColor(const QColor& color);
QUILLAN_API QRect ToQRect(const TRect& r);
QUILLAN_API TRect FromQRect(const QRect& r);

QUILLAN_API void DrawPixels(QPainter& p, const std::vector<TPoint>& pts, TColor color);
QUILLAN_API void DrawLine(QPainter& p, int x1, int y1, int x2, int y2, TColor color);
QUILLAN_API void FillRect(QPainter& p, const TRect& r, TColor color);
// One-pixel border just inside r.
QUILLAN_API void FrameRect(QPainter& p, const TRect& r, TColor color);

// One line per row from the top colour to the bottom colour, computed row by
// row; nothing for an empty or inverted rectangle.
QUILLAN_API void DrawGradient(QPainter& p, const TRect& r, TColor top, TColor bottom);
// The same, clipped to the spans of a region placed at (r.Left, r.Top).
QUILLAN_API void DrawGradientSpans(QPainter& p, const TRect& r, const std::vector<TRowSpan>& spans,
                                   TColor top, TColor bottom);
QUILLAN_API void DrawFrame3D(QPainter& p, const TRect& r, TColor top, TColor bottom, int width);

// The glyph's shape in flat colours: pixels that differ from the mask colour
// become the shadow colour, embossed with the highlight one pixel right and down.
QUILLAN_API QImage CreateMaskedGlyph(const QImage& glyph, TColor maskColor, TColor backColor,
                                     TColor highlightColor, TColor shadowColor, bool emboss);
// Draws source rect of the image stretched into dest; pixels of the transparent
// colour leave the target unchanged.
QUILLAN_API void StretchDrawTransparent(QPainter& p, const QImage& image, const QRect& dest,
                                        TColor transparentColor, const QRect& source);
// Draws image (x, y) onto p leaving out pixels of the transparent colour.
QUILLAN_API void DrawTransparent(QPainter& p, int x, int y, const QImage& image, TColor transparentColor);

QUILLAN_API int FontLineHeight(const QFont& font);
// The font's full height (ascent + descent), the tmHeight of the text metrics.
QUILLAN_API int FontHeight(const QFont& font);

// Caption drawing: enabled in the pen colour given, disabled embossed in the
// button highlight (one pixel right and down) and shadow colours.
QUILLAN_API void DrawCaptionText(QPainter& p, const QRect& r, int flags, const QString& text,
                                 bool enabled, TColor color);

// The letter after '&' (lower case), or 0.
QUILLAN_API QChar AcceleratorOf(const QString& caption);

}  // namespace quillan::controls
