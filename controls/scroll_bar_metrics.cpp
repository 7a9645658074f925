/*
 * Turns a scroll range into pixels and back. CalcThumb lays out arrows, track and thumb;
 * HitTestBar reads that layout to name the part under a point, and PositionFromThumb inverts it
 * for a dragged thumb, keeping the result within the limits of ClampScrollInfo. Max is the last
 * value shown, not the last position, so the page size takes part in each of these steps.
 */
#include "controls/scroll_bar_metrics.h"

#include <algorithm>

namespace quillan::controls {

namespace {

// Widened before subtracting, since the distance between two ints can exceed an int.
std::int64_t Range(const TScrollInfo& info) { return std::int64_t(info.Max) - info.Min; }

// a * b / c rounded half away from zero, for non-negative a, b and positive c.
std::int64_t MulDivRound(std::int64_t a, std::int64_t b, std::int64_t c) { return (a * b + c / 2) / c; }

}  // namespace

int ResolveScrollMetric(int value, int systemMetric) {
  if (value == -1) return systemMetric;
  // For example, -2 with a system metric of 17 gives 34; the cap keeps the product within an int.
  if (value < 0) return int(std::min<std::int64_t>(std::int64_t(-value) * systemMetric, 1 << 20));
  return value;
}

TThumb CalcThumb(int length, int arrow, const TScrollInfo& info, int minThumb) {
  TThumb t;
  length = std::max(length, 0);
  arrow = std::max(arrow, 0);
  t.Arrow = 2 * std::int64_t(arrow) > length ? length / 2 : arrow;
  t.Work = length - 2 * t.Arrow;
  const std::int64_t range = Range(info);
  std::int64_t thumb;
  if (info.Page != 0) {
    // With length 200, arrow 18, range 0..99 and Page 10, Work is 164 and the thumb is (1640 + 50)
    // / 100 = 16. At Pos 45 the offset is 45 * 148 / 90 = 74, so Start is 92.
    thumb = range + 1 > 0 ? MulDivRound(std::max(info.Page, 0), t.Work, range + 1) : t.Work;
    thumb = std::max<std::int64_t>(thumb, minThumb);
  } else {
    // Without a page the thumb is as long as an arrow, and minThumb does not apply.
    thumb = t.Arrow;
  }
  t.Fits = thumb <= t.Work && t.Work > 0;
  t.Length = int(std::min<std::int64_t>(thumb, std::max(t.Work, 0)));
  const std::int64_t denominator = range - std::max(info.Page, 1) + 1;
  std::int64_t offset = 0;
  if (denominator > 0) offset = (std::int64_t(info.Pos) - info.Min) * (t.Work - t.Length) / denominator;
  offset = std::clamp<std::int64_t>(offset, 0, std::max(t.Work - t.Length, 0));
  t.Start = t.Arrow + int(offset);
  return t;
}

TScrollPart HitTestBar(int along, int across, int length, int thickness, int arrow, const TScrollInfo& info,
                       int minThumb) {
  if (across < 0 || across >= thickness || along < 0 || along >= length) return spNone;
  const TThumb t = CalcThumb(length, arrow, info, minThumb);
  if (along < t.Arrow) return spFirstArrow;
  if (along >= length - t.Arrow) return spSecondArrow;
  if (!t.Fits) return spNone;
  if (along >= t.Start && along < t.Start + t.Length) return spThumb;
  return along < t.Start ? spPageBefore : spPageAfter;
}

int PositionFromThumb(int thumbStart, const TThumb& thumb, const TScrollInfo& info) {
  const TScrollInfo limits = ClampScrollInfo(info);
  const std::int64_t low = limits.Min;
  const std::int64_t high = std::max<std::int64_t>(low, std::int64_t(limits.Max) - std::max(limits.Page - 1, 0));
  const std::int64_t travel = std::int64_t(thumb.Work) - thumb.Length;
  const std::int64_t start = std::clamp<std::int64_t>(std::int64_t(thumbStart) - thumb.Arrow, 0, std::max<std::int64_t>(travel, 0));
  const std::int64_t span = Range(info) - std::max(info.Page, 0) + 1;
  if (travel <= 0 || span <= 0) return int(low);
  // Undoing the example in CalcThumb, thumbStart 92 gives 74 * 90 / 148 = 45.
  return int(std::clamp<std::int64_t>(low + start * span / travel, low, high));
}

TScrollInfo ClampScrollInfo(TScrollInfo info) {
  if (info.Max < info.Min) info.Max = info.Min;
  const std::int64_t range = Range(info) + 1;
  // Page is settled before Pos because it sets the highest position: 0..99 with Page 10 stops at
  // 90.
  info.Page = int(std::clamp<std::int64_t>(info.Page, 0, range));
  const std::int64_t high = std::max<std::int64_t>(info.Min, std::int64_t(info.Max) - std::max(info.Page - 1, 0));
  info.Pos = int(std::clamp<std::int64_t>(info.Pos, info.Min, high));
  info.TrackPos = int(std::clamp<std::int64_t>(info.TrackPos, info.Min, high));
  return info;
}

bool ScrollBarActive(const TScrollInfo& info) {
  return std::int64_t(info.Max) >= info.Page && info.Min < info.Max && info.Max != 0;
}

TThumbPieces SplitThumb(int length) {
  length = std::max(length, 0);
  // A length of 25 gives 9, 7, 9; 11 gives 5, 0, 6, the odd pixel going to the end.
  if (length >= 18) return {9, length - 18, 9};
  return {length / 2, 0, length - length / 2};
}

}  // namespace quillan::controls
