#pragma once

// Skinned scroll bars: a style on Qt's own scroll bars of a target control
// that draws them from a skin picture, sizes the thumb with our arithmetic and
// repeats arrow and page clicks with our timing (at once, after 300 ms, then
// every 55 ms while the pointer stays on the part).

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QProxyStyle>

#include <memory>
#include <vector>

#include "controls/control_types.h"
#include "controls/scroll_bar_metrics.h"
#include "platform/export.h"

class QScrollBar;

namespace quillan::controls {

class TkzScrollBar;

// The skin picture; its layout: arrows, page areas, thumb pieces and corner at
// fixed places (see DefaultScrollBarSkin).
class QUILLAN_API TkzScrollBarImage : public QObject {
  Q_OBJECT
 public:
  explicit TkzScrollBarImage(QObject* parent = nullptr) : QObject(parent) {}
  const QImage& Bitmap() const { return FBmp; }
  void SetBitmap(const QImage& bmp) {
    FBmp = bmp.copy();
    emit Changed();
  }
 signals:
  void Changed();

 private:
  QImage FBmp;
};

// Our own skin, drawn once per process in the layout the bars copy from.
QUILLAN_API const QImage& DefaultScrollBarSkin();

// Qt's scroll bars are styled rather than intercepted, so there is nothing to
// install; kept so programs can call it at start as before.
QUILLAN_API bool HookScrollBarAPI();

// The style the component puts on its target's scroll bars.
class QUILLAN_API TkzScrollBarStyle : public QProxyStyle {
  Q_OBJECT
 public:
  explicit TkzScrollBarStyle(TkzScrollBar* owner);
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr, const QWidget* widget = nullptr) const override;
  QRect subControlRect(ComplexControl cc, const QStyleOptionComplex* opt, SubControl sc,
                       const QWidget* widget = nullptr) const override;
  SubControl hitTestComplexControl(ComplexControl cc, const QStyleOptionComplex* opt, const QPoint& pt,
                                   const QWidget* widget = nullptr) const override;
  void drawComplexControl(ComplexControl cc, const QStyleOptionComplex* opt, QPainter* p,
                          const QWidget* widget = nullptr) const override;

 private:
  TkzScrollBar* FOwner;
};

class QUILLAN_API TkzScrollBar : public QObject {
  Q_OBJECT
 public:
  explicit TkzScrollBar(QObject* parent = nullptr);
  ~TkzScrollBar() override;

  QWidget* Target() const { return FTarget; }
  // A scroll area (its two bars) or a scroll bar; the old target gets its own look back.
  void SetTarget(QWidget* target);
  TkzScrollBarImage* Image() const { return FImage; }
  // Without an image (or once it is freed) the default skin is used.
  void SetImage(TkzScrollBarImage* image);
  const QImage& Skin() const;

  // -1: the system metric (16), -n: n times it, 0 or more: pixels.
  int ArrowLength() const { return FArrowLength; }
  void SetArrowLength(int v) { FArrowLength = v; }
  int Thickness() const { return FThickness; }
  void SetThickness(int v) { FThickness = v; }
  int ResolvedArrow() const { return ResolveScrollMetric(FArrowLength, kSystemMetric); }
  int ResolvedThickness() const { return ResolveScrollMetric(FThickness, kSystemMetric); }
  int MinThumb() const { return 11; }
  // Flags 1 (first arrow) and 2 (second arrow) disable the arrows of that bar;
  // 4 always shows the thumb. Returns whether the arrow flags changed.
  bool EnableScrollBar(Qt::Orientation bar, unsigned flags);
  unsigned Flags(const QScrollBar* bar) const;

  // The scroll state of a Qt bar in the range/page/position form.
  static TScrollInfo InfoOf(int minimum, int maximum, int pageStep, int position);
  // The part being clicked and repeated (spNone when idle) and whether the pointer is on it.
  TScrollPart PressedPart(const QScrollBar* bar) const;
  bool PressedOver(const QScrollBar* bar) const;
  TRepeatTimer* RepeatTimer() const { return FTimer.get(); }

  static constexpr int kSystemMetric = 16;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void Attach(QWidget* target);
  void Detach();
  void Fire();
  TScrollPart HitTest(QScrollBar* bar, QPoint pt) const;

  QPointer<QWidget> FTarget;
  QPointer<TkzScrollBarImage> FImage;
  std::unique_ptr<TkzScrollBarStyle> FStyle;
  std::vector<QPointer<QScrollBar>> FBars;
  QPointer<QWidget> FCorner;
  int FArrowLength = -1, FThickness = -1;
  unsigned FHorzFlags = 0, FVertFlags = 0;
  // The click in progress.
  QPointer<QScrollBar> FClickBar;
  TScrollPart FClickPart = spNone;
  bool FClickOver = false;
  std::unique_ptr<TRepeatTimer> FTimer;
};

}  // namespace quillan::controls
