#pragma once

// Colour arithmetic of the owner-drawn controls: two HSL scales, the derived
// colours of the UseAdvColors option, darken/lighten and the row colours of a
// vertical gradient. Free of any toolkit so it is tested as plain functions.

#include <cstdint>
#include <vector>

#include "platform/export.h"

namespace quillan::controls {

// 0x00BBGGRR; a high byte of 0xFF names a system colour by its low byte.
using TColor = std::uint32_t;

constexpr TColor RGBColor(int r, int g, int b) {
  return TColor(r & 0xFF) | (TColor(g & 0xFF) << 8) | (TColor(b & 0xFF) << 16);
}
constexpr int GetRValue(TColor c) { return int(c & 0xFF); }
constexpr int GetGValue(TColor c) { return int((c >> 8) & 0xFF); }
constexpr int GetBValue(TColor c) { return int((c >> 16) & 0xFF); }

// System colour indexes (the low byte of a system colour value).
enum TSysColorIndex : int {
  COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2, COLOR_INACTIVECAPTION = 3,
  COLOR_MENU = 4, COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6, COLOR_MENUTEXT = 7, COLOR_WINDOWTEXT = 8,
  COLOR_CAPTIONTEXT = 9, COLOR_ACTIVEBORDER = 10, COLOR_INACTIVEBORDER = 11, COLOR_APPWORKSPACE = 12,
  COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15, COLOR_BTNSHADOW = 16,
  COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18, COLOR_INACTIVECAPTIONTEXT = 19, COLOR_BTNHIGHLIGHT = 20,
  COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23, COLOR_INFOBK = 24,
  COLOR_HOTLIGHT = 26, COLOR_GRADIENTACTIVECAPTION = 27, COLOR_GRADIENTINACTIVECAPTION = 28,
  COLOR_MENUHILIGHT = 29, COLOR_MENUBAR = 30, COLOR_COUNT = 31
};

constexpr TColor SystemColor(int index) { return 0xFF000000u | TColor(index & 0xFF); }
constexpr TColor clBtnFace = SystemColor(COLOR_BTNFACE);
constexpr TColor clBtnShadow = SystemColor(COLOR_BTNSHADOW);
constexpr TColor clBtnHighlight = SystemColor(COLOR_BTNHIGHLIGHT);
constexpr TColor clWindow = SystemColor(COLOR_WINDOW);
constexpr TColor clWindowText = SystemColor(COLOR_WINDOWTEXT);
constexpr TColor clHighlight = SystemColor(COLOR_HIGHLIGHT);
constexpr TColor clGray = 0x808080;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clBlack = 0x000000;
constexpr TColor clFuchsia = 0xFF00FF;

constexpr bool IsSystemColor(TColor c) { return (c >> 24) == 0xFF; }

// The RGB value of a colour; system colours come from the process-wide table
// (defaults of a standard desktop scheme, replaceable with SetSystemColor).
QUILLAN_API TColor ColorToRGB(TColor color);
QUILLAN_API void SetSystemColor(int index, TColor rgb);
QUILLAN_API void ResetSystemColors();

// Rounding to nearest, ties to even.
QUILLAN_API int RoundHalfEven(double v);

// The integer HSL scale of the double model.
constexpr int HSLScale = 240;

QUILLAN_API int HueToChannel(double hue, double m1, double m2);
QUILLAN_API TColor HSLToColor(double h, double s, double l);
QUILLAN_API TColor ScaledHSLToColor(int h, int s, int l);
QUILLAN_API void ColorToHSL(TColor rgb, double& h, double& s, double& l);
QUILLAN_API void ColorToScaledHSL(TColor rgb, int& h, int& s, int& l);

// Percent in 0..100; the lighter variant is never darker than the base and
// the darker one never lighter.
QUILLAN_API TColor CalcAdvColor(TColor baseColor, TColor currentColor, int percent, bool darker);

// Byte scale: hue to 240 on the way in, hue over 239 on the way back.
QUILLAN_API void RGBToHSL(TColor color, std::uint8_t& h, std::uint8_t& s, std::uint8_t& l);
QUILLAN_API TColor HSLToRGB(int h, int s, int l);
QUILLAN_API TColor DarkenColor(TColor color, int amount);
QUILLAN_API TColor LightenColor(TColor color, int amount);

// One RGB colour per row of a vertical gradient of `rows` rows (empty when
// rows <= 0); system colours are translated first.
QUILLAN_API std::vector<TColor> GradientRowColors(TColor top, TColor bottom, int rows);

QUILLAN_API std::uint16_t MinWord(std::uint16_t a, std::uint16_t b);

}  // namespace quillan::controls
