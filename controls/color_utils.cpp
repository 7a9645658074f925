/*
 * Translates colours between packed channels, the system colour table and HSL, and derives
 * lighter, darker and gradient colours from them. CalcAdvColor goes through the double HSL model
 * on an integer scale, whereas DarkenColor and LightenColor use the byte versions RGBToHSL and
 * HSLToRGB. Derived colours first pass through ColorToRGB, which reads one process-wide table that
 * SetSystemColor and ResetSystemColors change, so the same system colour can give a different
 * result later.
 */
#include "controls/color_utils.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quillan::controls {

namespace {

// The position of an entry is its system colour index. Slot 25 has no name in TSysColorIndex but
// must stay, or COLOR_HOTLIGHT and the entries after it would shift by one.
constexpr std::array<TColor, COLOR_COUNT> kDefaultSystemColors = {
    RGBColor(200, 200, 200), RGBColor(0, 0, 0),       RGBColor(153, 180, 209), RGBColor(191, 205, 219),
    RGBColor(240, 240, 240), RGBColor(255, 255, 255), RGBColor(100, 100, 100), RGBColor(0, 0, 0),
    RGBColor(0, 0, 0),       RGBColor(0, 0, 0),       RGBColor(180, 180, 180), RGBColor(244, 247, 252),
    RGBColor(171, 171, 171), RGBColor(0, 120, 215),   RGBColor(255, 255, 255), RGBColor(240, 240, 240),
    RGBColor(160, 160, 160), RGBColor(109, 109, 109), RGBColor(0, 0, 0),       RGBColor(0, 0, 0),
    RGBColor(255, 255, 255), RGBColor(105, 105, 105), RGBColor(227, 227, 227), RGBColor(0, 0, 0),
    RGBColor(255, 255, 225), RGBColor(181, 181, 181), RGBColor(0, 102, 204),   RGBColor(185, 209, 234),
    RGBColor(215, 228, 242), RGBColor(51, 153, 255),  RGBColor(240, 240, 240)};

std::array<TColor, COLOR_COUNT>& SystemTable() {
  static std::array<TColor, COLOR_COUNT> table = kDefaultSystemColors;
  return table;
}

}  // namespace

TColor ColorToRGB(TColor color) {
  if (!IsSystemColor(color)) return color & 0x00FFFFFF;
  const int index = int(color & 0xFF);
  // An index past the table yields black instead of reading beyond the array.
  if (index >= COLOR_COUNT) return 0;
  return SystemTable()[index];
}

void SetSystemColor(int index, TColor rgb) {
  // The mask drops the high byte, so a table entry is always plain RGB and never refers to another
  // system colour.
  if (index >= 0 && index < COLOR_COUNT) SystemTable()[index] = rgb & 0x00FFFFFF;
}

void ResetSystemColors() { SystemTable() = kDefaultSystemColors; }

// nearbyint follows the current floating-point rounding mode; under the default one 2.5 gives 2
// and 3.5 gives 4.
int RoundHalfEven(double v) { return int(std::nearbyint(v)); }

// Computes one channel from the hue: it rises from m1 to m2 over the first sixth, stays at m2 up
// to one half, falls back by two thirds and then stays at m1. The hue wraps by one turn only,
// which is enough for the thirds that HSLToColor adds and subtracts.
int HueToChannel(double hue, double m1, double m2) {
  if (hue < 0) hue += 1;
  if (hue > 1) hue -= 1;
  double v;
  if (6 * hue < 1)
    v = m1 + (m2 - m1) * hue * 6;
  else if (2 * hue < 1)
    v = m2;
  else if (3 * hue < 2)
    v = m1 + (m2 - m1) * (2.0 / 3.0 - hue) * 6;
  else
    v = m1;
  return std::clamp(RoundHalfEven(v * 255), 0, 255);
}

TColor HSLToColor(double h, double s, double l) {
  if (s == 0) {
    const int v = std::clamp(RoundHalfEven(l * 255), 0, 255);
    return RGBColor(v, v, v);
  }
  // Pure red, h = 0, s = 1, l = 0.5, gives m2 = 1 and m1 = 0, hence channels 255, 0, 0.
  const double m2 = l <= 0.5 ? l * (1 + s) : l + s - l * s;
  const double m1 = 2 * l - m2;
  return RGBColor(HueToChannel(h + 1.0 / 3.0, m1, m2), HueToChannel(h, m1, m2),
                  HueToChannel(h - 1.0 / 3.0, m1, m2));
}

TColor ScaledHSLToColor(int h, int s, int l) {
  // Hue divides by 239 but saturation and lightness by 240, mirroring the factors in
  // ColorToScaledHSL.
  return HSLToColor(double(h) / (HSLScale - 1), double(s) / HSLScale, double(l) / HSLScale);
}

void ColorToHSL(TColor rgb, double& h, double& s, double& l) {
  const double r = GetRValue(rgb) / 255.0, g = GetGValue(rgb) / 255.0, b = GetBValue(rgb) / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  l = (mx + mn) / 2;
  // Greys have no hue, and leaving here also avoids dividing by a zero difference below.
  if (mx == mn) {
    h = s = 0;
    return;
  }
  const double d = mx - mn;
  s = l < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
  if (mx == r)
    h = (g - b) / d;
  else if (mx == g)
    h = 2 + (b - r) / d;
  else
    h = 4 + (r - g) / d;
  h /= 6;
  // Hue turns negative when red is the largest channel and blue exceeds green; adding a full turn
  // brings it back into 0..1.
  if (h < 0) h += 1;
}

void ColorToScaledHSL(TColor rgb, int& h, int& s, int& l) {
  double dh, ds, dl;
  ColorToHSL(rgb, dh, ds, dl);
  h = RoundHalfEven((HSLScale - 1) * dh);
  s = RoundHalfEven(HSLScale * ds);
  l = RoundHalfEven(HSLScale * dl);
}

TColor CalcAdvColor(TColor baseColor, TColor currentColor, int percent, bool darker) {
  if (percent == 0) return currentColor;
  int h, s, l;
  ColorToScaledHSL(ColorToRGB(baseColor), h, s, l);
  // The lightness is lifted by 10 before the percentage applies; the bounds
  // keep a lighter variant at least as light as the base (up to the scale's
  // top, 240) and a darker one at most as light as the base.
  const int lifted = l + 10;
  // With l = 120, a darker 50 gives 130 - 50 = 80 and a lighter 50 gives 180. A darker 5 would
  // give 125 and is held at 120, so darkening shows only above 10 percent.
  const int newL = darker ? std::min(l, std::max(0, lifted - percent))
                          : std::max(l, std::min(HSLScale, lifted + percent));
  return ScaledHSLToColor(h, s, newL);
}

void RGBToHSL(TColor color, std::uint8_t& h, std::uint8_t& s, std::uint8_t& l) {
  double dh, ds, dl;
  ColorToHSL(ColorToRGB(color), dh, ds, dl);
  h = std::uint8_t(std::clamp(RoundHalfEven(dh * 240), 0, 255));
  s = std::uint8_t(std::clamp(RoundHalfEven(ds * 240), 0, 255));
  l = std::uint8_t(std::clamp(RoundHalfEven(dl * 240), 0, 255));
}

TColor HSLToRGB(int hb, int sb, int lb) {
  const double h = hb / 239.0, s = sb / 240.0, l = lb / 240.0;
  const double v = l < 0.5 ? l * (1 + s) : l + s - l * s;
  // Black leaves here, which also keeps the division by v below from meeting zero.
  if (v <= 0) return 0;
  const double m = 2 * l - v;
  const double sv = (v - m) / v;
  const double h6 = 6 * h;
  int sextant = int(h6);
  const double fract = h6 - sextant;
  const double vsf = v * sv * fract;
  const double mid1 = m + vsf, mid2 = v - vsf;
  double r, g, b;
  // RGBToHSL can return hue 240, and 240 / 239 lands just past a full turn in sextant 6, which is
  // the same as sextant 0.
  if (sextant >= 6) sextant = 0;
  switch (sextant) {
    case 0: r = v; g = mid1; b = m; break;
    case 1: r = mid2; g = v; b = m; break;
    case 2: r = m; g = v; b = mid1; break;
    case 3: r = m; g = mid2; b = v; break;
    case 4: r = mid1; g = m; b = v; break;
    default: r = v; g = m; b = mid2; break;
  }
  auto channel = [](double c) { return std::clamp(RoundHalfEven(std::min(c, 1.0) * 255), 0, 255); };
  return RGBColor(channel(r), channel(g), channel(b));
}

TColor DarkenColor(TColor color, int amount) {
  std::uint8_t h, s, l;
  RGBToHSL(color, h, s, l);
  // Stops at black. White has lightness 240, so an amount of 20 leaves 220, which comes back as
  // 234 in each channel.
  const int newL = int(l) - amount > 0 ? int(l) - amount : 0;
  return HSLToRGB(h, s, newL);
}

TColor LightenColor(TColor color, int amount) {
  std::uint8_t h, s, l;
  RGBToHSL(color, h, s, l);
  // Capped at 255 rather than 240: HSLToRGB clamps the channels, so the top
  // of the range reaches full intensity.
  return HSLToRGB(h, s, std::min(int(l) + amount, 255));
}

std::vector<TColor> GradientRowColors(TColor top, TColor bottom, int rows) {
  std::vector<TColor> out;
  if (rows <= 0) return out;
  // A system colour is a table index, not channels: translate it first.
  top = ColorToRGB(top);
  bottom = ColorToRGB(bottom);
  const int t[3] = {GetRValue(top), GetGValue(top), GetBValue(top)};
  const int b[3] = {GetRValue(bottom), GetGValue(bottom), GetBValue(bottom)};
  float step[3];
  // Dividing by rows rather than rows - 1 means the last row stops one step short of bottom: 0 to
  // 100 in 4 rows gives 0, 25, 50, 75.
  for (int c = 0; c < 3; ++c) step[c] = float(b[c] - t[c]) / float(rows);
  out.reserve(std::size_t(rows));
  for (int i = 0; i < rows; ++i) {
    int ch[3];
    for (int c = 0; c < 3; ++c) {
      const int lo = std::min(t[c], b[c]), hi = std::max(t[c], b[c]);
      // Rounding up applies to the signed offset: 0 to 10 in 4 rows gives 0, 3, 5, 8, and 10 to 0
      // gives 10, 8, 5, 3. The clamp keeps float error from leaving the range between the two
      // ends.
      ch[c] = std::clamp(t[c] + int(std::ceil(float(i) * step[c])), lo, hi);
    }
    out.push_back(RGBColor(ch[0], ch[1], ch[2]));
  }
  return out;
}

std::uint16_t MinWord(std::uint16_t a, std::uint16_t b) { return a < b ? a : b; }

}  // namespace quillan::controls
