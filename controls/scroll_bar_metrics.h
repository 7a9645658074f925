#pragma once

// The arithmetic of the skinned scroll bars, free of any toolkit: thumb size
// and place, hit testing, the position a dragged thumb stands for and the
// limits a scroll state keeps. 64-bit throughout; nothing divides by zero.

#include <cstdint>

#include "platform/export.h"

namespace quillan::controls {

// The scroll state: range minimum..maximum, a page, a position.
struct TScrollInfo {
  int Min = 0, Max = 0, Page = 0, Pos = 0, TrackPos = 0;
};

// Parts of a bar; the numbers are also the scroll codes sent.
enum TScrollPart : int {
  spNone = -1,
  spFirstArrow = 0,
  spSecondArrow = 1,
  spPageBefore = 2,
  spPageAfter = 3,
  spThumb = 5
};

struct TThumb {
  int Arrow = 0;   // arrow length used (half the bar when two do not fit)
  int Work = 0;    // the length between the arrows
  int Length = 0;  // thumb length
  int Start = 0;   // thumb start from the bar's start
  bool Fits = false;
};

// -1: the system metric; -n: n times it; 0 or more: pixels.
QUILLAN_API int ResolveScrollMetric(int value, int systemMetric);

QUILLAN_API TThumb CalcThumb(int length, int arrow, const TScrollInfo& info, int minThumb = 11);
QUILLAN_API TScrollPart HitTestBar(int along, int across, int length, int thickness, int arrow,
                                   const TScrollInfo& info, int minThumb = 11);
// The position for a thumb dragged to thumbStart (from the bar's start), limited to the range.
QUILLAN_API int PositionFromThumb(int thumbStart, const TThumb& thumb, const TScrollInfo& info);
// Page limited to max - min + 1, position to min .. max - max(page - 1, 0).
QUILLAN_API TScrollInfo ClampScrollInfo(TScrollInfo info);
// A bar is active when max >= page, min < max and max != 0.
QUILLAN_API bool ScrollBarActive(const TScrollInfo& info);

// The thumb drawn in three pieces: fixed ends (9 pixels each while they fit,
// otherwise half the thumb each) and a stretched middle.
struct TThumbPieces {
  int Start = 0, Middle = 0, End = 0;
};
QUILLAN_API TThumbPieces SplitThumb(int length);

}  // namespace quillan::controls
